// A mounted disc named by its volume label: the mount table says which device
// is mounted at a folder, and the label is read from that device's volume
// descriptors. The table is a file of the test's own, the "device" a disc
// image from the disc writer.
#include "host/inputs/mounted_disc_label.h"

#include "tools/disc_writer/disc_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Only a disc's root has the disc's label: a folder below it, or any folder
// that is no mount point, has none (on Windows too, where every folder lies
// on a labelled drive).
TEST(MountedDiscLabelOf, AFolderThatIsNoMountPointHasNone) {
  const fs::path folder = fs::temp_directory_path() / "kelp-no-mount-point";
  fs::create_directories(folder);
  EXPECT_EQ(host::mountedDiscLabel(folder.string()), std::nullopt);
  EXPECT_EQ(host::mountedDiscLabel((folder / "missing").string()), std::nullopt);
  fs::remove_all(folder);
}

#ifndef _WIN32

class MountedDiscLabel : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("kelp-mounted-label-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "cd rom");
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string makeImage(const std::string& name, const discwriter::WriteOptions& options) {
    discwriter::Disc disc = discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", std::vector<std::uint8_t>(4096, 1)}},
                                                  options);
    std::string path = (folder / name).string();
    EXPECT_TRUE(discwriter::writeFile(path, disc.sectors));
    return path;
  }

  std::string writeTable(const std::string& lines) {
    std::string path = (folder / "mountinfo").string();
    std::ofstream(path) << lines;
    return path;
  }

  // A mountinfo line of `type` from `source` at `place` (spaces escaped as the kernel writes them).
  static std::string line(const std::string& place, const std::string& type, const std::string& source) {
    std::string escaped;
    for (char c : place) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    return "36 25 7:0 / " + escaped + " ro,relatime shared:1 - " + type + " " + source + " ro\n";
  }

  fs::path folder;
};

TEST_F(MountedDiscLabel, TheLabelOfTheDiscMountedAtTheFolder) {
  discwriter::WriteOptions labelled;
  labelled.volumeLabel = "HOLIDAY_1994";
  discwriter::WriteOptions bridge = labelled;
  bridge.volumeLabel = "KODAK_PCD";
  bridge.cdiLabel = true;  // a CD-i label before the primary descriptor
  const std::string image = makeImage("disc.iso", labelled);
  const std::string bridgeImage = makeImage("bridge.iso", bridge);
  const std::string notADisc = (folder / "mountinfo").string();  // any file without descriptors
  const std::string place = (folder / "cd rom").string();
  const std::string elsewhere = folder.string();
  struct Case {
    const char* what;
    std::string table;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"an ISO 9660 disc at the folder", line("/proc", "proc", "proc") + line(place, "iso9660", image), "HOLIDAY_1994"},
      {"a CD-i Bridge disc", line(place, "iso9660", bridgeImage), "KODAK_PCD"},
      {"the folder given with a trailing slash", line(place, "iso9660", image), "HOLIDAY_1994"},
      {"another file system at the folder", line(place, "ext4", image), std::nullopt},
      {"a disc mounted elsewhere", line(elsewhere, "iso9660", image), std::nullopt},
      {"a later mount over the disc hides it", line(place, "iso9660", image) + line(place, "tmpfs", "tmpfs"),
       std::nullopt},
      {"a device that holds no volume descriptor", line(place, "iso9660", notADisc), std::nullopt},
      {"a device that cannot be read", line(place, "iso9660", (folder / "gone.iso").string()), std::nullopt},
      {"a table line cut short", "36 25 7:0 / " + place + "\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = writeTable(c.table);
    const std::string asked = std::string(c.what).find("trailing") != std::string::npos ? place + "/" : place;
    EXPECT_EQ(host::mountedDiscLabel(asked, table), c.label);
  }
  EXPECT_EQ(host::mountedDiscLabel(place, (folder / "no-such-table").string()), std::nullopt);
}

#endif

}  // namespace
