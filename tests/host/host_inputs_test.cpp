// The inputs' pure pieces on folder trees made by the test: what each
// argument stands for (pictures, a disc's folders given by any of its
// folders, disc images, a shoebox of both), cue sheets claiming their BINs,
// and the discs' output folder names.
#include "host/core/file_system.h"
#include "host/inputs/disc_discovery.h"
#include "host/inputs/disc_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::FoundInput;

const char* const cueOfB = "FILE \"b.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";

class HostInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::absolute("host_inputs_tests.work") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
    fs::create_directories(base_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(base_, ignored);
  }

  // Makes each file (folders as needed); a name ending in '/' is a folder.
  void make(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      fs::path path = base_ / name;
      if (name.back() == '/') {
        fs::create_directories(path);
        continue;
      }
      fs::create_directories(path.parent_path());
      std::ofstream(path) << (fs::path(name).extension() == ".cue" ? cueOfB : "bytes");
    }
  }

  std::string at(const std::string& name) const { return host::utf8FromPath(base_ / name); }

  // "disc PHOTO_CD -> root/PHOTO_CD/IMAGES as root", names relative to the
  // test's folder with '/' between their parts.
  std::string described(const FoundInput& found) const {
    auto relative = [this](const std::string& path) {
      std::string text = path.rfind(host::utf8FromPath(base_), 0) == 0 ? path.substr(host::utf8FromPath(base_).size() + 1) : path;
      std::replace(text.begin(), text.end(), '\\', '/');
      return text;
    };
    switch (found.kind) {
      case FoundInput::Kind::Picture: return "picture " + relative(found.path);
      case FoundInput::Kind::PictureFolder:
        return "pictures " + relative(found.path) + (found.discName.empty() ? "" : " as " + found.discName);
      case FoundInput::Kind::DiscFolders:
        return "disc " + relative(found.path) + " -> " + relative(found.imagesFolder) + " as " + found.discName;
      case FoundInput::Kind::DiscImage: return "image " + relative(found.path) + " as " + found.discName;
      case FoundInput::Kind::Problem: return "problem " + relative(found.path) + ": " + found.problem;
    }
    return "";
  }

  std::vector<std::string> discover(const std::vector<std::string>& arguments) const {
    std::vector<std::string> given;
    for (const std::string& argument : arguments) given.push_back(at(argument));
    std::vector<std::string> described;
    for (const FoundInput& found : host::discoverInputs(given)) described.push_back(this->described(found));
    return described;
  }

  fs::path base_;
};

TEST_F(HostInputs, EachArgumentStandsForWhatItHolds) {
  make({"root/PHOTO_CD/IMAGES/IMG0001.PCD", "root/PHOTO_CD/OVERVIEW.PCD", "root/PHOTO_CD/INFO.PCD",
        "mounted/photo_cd/images/img0001.pcd", "scans/images/a.pcd", "mix/IMG0001.PCD", "mix/x.iso", "empty/",
        "loose.pcd", "b.cue", "b.bin", "c.bin"});
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      // A disc's folders by its root, its PHOTO_CD folder or its IMAGES
      // folder: its pictures only, never OVERVIEW.PCD or INFO.PCD.
      {{"root"}, {"disc root -> root/PHOTO_CD/IMAGES as root"}},
      {{"root/PHOTO_CD"}, {"disc root/PHOTO_CD -> root/PHOTO_CD/IMAGES as root"}},
      {{"root/PHOTO_CD/"}, {"disc root/PHOTO_CD/ -> root/PHOTO_CD/IMAGES as root"}},
      {{"root/PHOTO_CD/IMAGES"}, {"disc root/PHOTO_CD/IMAGES -> root/PHOTO_CD/IMAGES as root"}},
      {{"mounted/photo_cd"}, {"disc mounted/photo_cd -> mounted/photo_cd/images as mounted"}},
      // An images folder that is on no disc is a folder of pictures.
      {{"scans/images"}, {"pictures scans/images"}},
      {{"mix"}, {"pictures mix", "image mix/x.iso as x"}},
      {{"empty"}, {"problem empty: no .pcd files and no Photo CD disc in this folder"}},
      {{"loose.pcd", "missing.pcd"}, {"picture loose.pcd", "picture missing.pcd"}},
      // A BIN that a cue sheet among the inputs names is its disc's.
      {{"b.cue", "b.bin", "c.bin"}, {"image b.cue as b", "image c.bin as c"}},
      {{"b.bin", "b.cue"}, {"image b.cue as b"}},
      {{"b.bin"}, {"image b.bin as b"}},
      {{"missing.iso"}, {"image missing.iso as missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(discover(c.arguments), c.found);
  }
}

TEST_F(HostInputs, AShoeboxIsSearchedForDiscsAFewLevelsDown) {
  make({"box/a.iso", "box/b.cue", "box/b.bin", "box/c.bin", "box/tree1/PHOTO_CD/IMAGES/IMG0001.PCD",
        "box/Tree2/photo_cd/images/IMG0001.PCD", "box/roll/x.pcd", "box/notes/readme.txt", "box/deep/1/e.iso",
        "box/deep/1/2/3/too-deep.iso", "box/IMG0009.PCD", "box/folder.pcd/"});
  EXPECT_EQ(discover({"box"}), (std::vector<std::string>{
                                   "pictures box",
                                   "image box/a.iso as a",
                                   "image box/b.cue as b",
                                   "image box/c.bin as c",
                                   "image box/deep/1/e.iso as e",
                                   "pictures box/roll as roll",
                                   "disc box/tree1 -> box/tree1/PHOTO_CD/IMAGES as tree1",
                                   "disc box/Tree2 -> box/Tree2/photo_cd/images as Tree2",
                               }));
}

#ifndef _WIN32
TEST_F(HostInputs, ALinkToAFolderIsNotFollowedInASearch) {
  make({"box/a.iso", "box/inner/"});
  fs::create_directory_symlink(base_ / "box", base_ / "box/inner/back");
  fs::create_directory_symlink(base_ / "box", base_ / "link");
  EXPECT_EQ(discover({"box"}), (std::vector<std::string>{"image box/a.iso as a"}));
  // Named as an argument, a link is the folder it points to.
  EXPECT_EQ(discover({"link"}), (std::vector<std::string>{"image link/a.iso as a"}));
}
#endif

}  // namespace

namespace {

// A file of 2 GiB and more (a DVD's image, a large dump) opens and has its
// date in a 32-bit build too; a sparse file costs no disc space.
TEST(HostFiles, AFileOfMoreThanTwoGibibytesOpensAndHasItsDate) {
  const fs::path large = fs::absolute("host_inputs_tests.work") / "large.bin";
  fs::create_directories(large.parent_path());
  { std::ofstream(large, std::ios::binary) << 'x'; }
  std::error_code error;
  fs::resize_file(large, (std::uintmax_t{3} << 30), error);
  if (error) GTEST_SKIP() << "this file system holds no 3 GiB sparse file: " << error.message();
  const std::string name = host::utf8FromPath(large);
  std::FILE* file = host::openFile(name, "rb");
  EXPECT_NE(file, nullptr) << std::strerror(errno);
  if (file) std::fclose(file);
  EXPECT_TRUE(host::fileModificationTime(name).has_value());
  fs::remove(large, error);
}

}  // namespace
