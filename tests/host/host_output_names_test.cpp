// The output side's pure rules, by tables: which names from a disc can be
// file names, which format a name tells, how names are handed out in the
// inputs' order (letter case colliding, inputs that are no picture taking
// none), and the natural order of names. Then the writer's temporary name,
// which is never followed through a symbolic link planted where it goes.
#include "host/core/file_system.h"
#include "host/inputs/file_names.h"
#include "host/output/image_output.h"
#include "host/output/output_names.h"
#include "host/output/output_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

TEST(OutputNames, OnlyPlainNamesFromADiscCanBeFileNames) {
  for (const char* good : {"IMG0001.PCD", "img0001.pcd", "OVERVIEW.PCD", "A-B_C.PCD", "IMG0001.png"})
    EXPECT_TRUE(host::isSafeFileName(good)) << good;
  for (const char* bad : {"", "..", ".", "../IMG.PCD", "a/b.PCD", "a\\b.PCD", "C:IMG.PCD", "/etc", ".hidden",
                          "IMG 1.PCD", "IMG\x01.PCD", "\xC3\xA9.PCD", "CON.PCD", "nul", "Com1.pcd", "LPT9.PCD",
                          "..png", "con.png"})
    EXPECT_FALSE(host::isSafeFileName(bad)) << bad;
}

TEST(OutputNames, TheExtensionTellsTheFormat) {
  using host::ImageFormat;
  struct Case {
    const char* name;
    std::optional<ImageFormat> format;
  } cases[] = {
      {"a.png", ImageFormat::Png},   {"a.PNG", ImageFormat::Png},   {"dir.x/a.jpg", ImageFormat::Jpeg},
      {"a.jpeg", ImageFormat::Jpeg}, {"a.tif", ImageFormat::Tiff},  {"a.TIFF", ImageFormat::Tiff},
      {"a.bmp", ImageFormat::Bmp},   {"a", std::nullopt},           {"a.", std::nullopt},
      {"a.gif", std::nullopt},       {"a.png.pcd", std::nullopt},   {".png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(host::formatOfName(c.name), c.format) << c.name;
}

TEST(OutputNames, FormatAndNameMustAgree) {
  using host::FormatRule;
  using host::ImageFormat;
  struct Case {
    const char* path;
    std::optional<ImageFormat> asked;
    FormatRule rule;
    std::optional<ImageFormat> format;  // nothing: a usage error
  } cases[] = {
      {"q.png", ImageFormat::Jpeg, FormatRule::OptionOrExtension, std::nullopt},
      {"q.jpeg", ImageFormat::Jpeg, FormatRule::OptionOrExtension, ImageFormat::Jpeg},
      {"q.png", std::nullopt, FormatRule::OptionOrExtension, ImageFormat::Png},
      {"q.out", ImageFormat::Bmp, FormatRule::OptionOrExtension, ImageFormat::Bmp},
      {"q.out", std::nullopt, FormatRule::OptionOrExtension, std::nullopt},
      {"-", ImageFormat::Tiff, FormatRule::OptionOrExtension, ImageFormat::Tiff},
      {"t.jpg", std::nullopt, FormatRule::ExtensionOrPng, ImageFormat::Jpeg},
      {"t", std::nullopt, FormatRule::ExtensionOrPng, ImageFormat::Png},
      {"t.gif", std::nullopt, FormatRule::ExtensionOrPng, std::nullopt},
      {"-", std::nullopt, FormatRule::ExtensionOrPng, ImageFormat::Png},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(host::formatForFile(c.path, c.asked, c.rule, error), c.format) << c.path;
    EXPECT_EQ(error.empty(), c.format.has_value()) << c.path << ": " << error;
  }
}

TEST(OutputNames, NamesGoToTheFirstClaimInOrder) {
  const std::string folder = "out";
  auto in = [&](const std::string& name) { return host::utf8FromPath(host::pathFromUtf8(folder) / host::pathFromUtf8(name)); };
  std::vector<host::WantedName> wanted = {
      {"a/IMG0001.PCD", "", "IMG0001.png", false}, {"b/img0001.pcd", "", "img0001.png", false},
      {"disc.iso: X", "disc", "IMG0001.png", true}, {"disc.iso: Y", "", "..png", true},
      {"c/IMG0002.PCD", "", "IMG0002.png", false}, {"d/Größe.pcd", "", "Größe.png", false},
  };
  std::vector<host::GivenName> given = host::giveNames(folder, wanted);
  ASSERT_EQ(given.size(), wanted.size());
  EXPECT_EQ(given[0].path, in("IMG0001.png"));
  EXPECT_EQ(given[0].sharedWith, 2u);
  EXPECT_EQ(given[1].path, "");
  EXPECT_EQ(given[1].problem, in("img0001.png") + " is already made from a/IMG0001.PCD");
  EXPECT_EQ(given[2].path, host::utf8FromPath(host::pathFromUtf8(folder) / "disc" / "IMG0001.png"));
  EXPECT_EQ(given[3].path, "");
  EXPECT_EQ(given[3].problem, "its name cannot be a file name");
  EXPECT_EQ(given[4].path, in("IMG0002.png"));
  EXPECT_EQ(given[4].sharedWith, 1u);
  EXPECT_EQ(given[5].path, in("Größe.png")) << "a name of this computer's is kept as it is";

  // The first input is no picture: it neither takes nor blocks the name.
  std::vector<bool> claims = {false, true, true, true, true, true};
  given = host::giveNames(folder, wanted, claims);
  EXPECT_EQ(given[0].path, "");
  EXPECT_EQ(given[0].problem, "");
  EXPECT_EQ(given[1].path, in("img0001.png"));
}

TEST(NaturalOrder, NumbersByValueLettersInAnyCase) {
  struct Pair {
    const char* before;
    const char* after;
  } pairs[] = {{"IMG0003", "img0004"}, {"img0004", "IMG0010"}, {"IMG9", "IMG10"}, {"a1b", "A1c"},
               {"x", "x1"},           {"IMG01", "IMG2"},      {"a", "B"},       {"IMG0001.PCD", "IMG0001.PCD1"},
               {"2", "10"},           {"IMG", "img"}};
  for (const Pair& pair : pairs) {
    EXPECT_TRUE(host::naturalLess(pair.before, pair.after)) << pair.before << " < " << pair.after;
    EXPECT_FALSE(host::naturalLess(pair.after, pair.before)) << pair.after << " < " << pair.before;
  }
  EXPECT_FALSE(host::naturalLess("IMG0001", "IMG0001"));
}

#ifndef _WIN32
std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Links planted at the temporary names the writer would try first are
// passed by, their targets untouched, and the file is written all the same.
TEST(OutputFile, ATemporaryNameIsNeverFollowedThroughALink) {
  const fs::path folder = fs::absolute("output_names_test.work");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path target = folder / "precious.txt";
  std::ofstream(target) << "precious";
  const std::string pid = std::to_string(getpid());
  for (int counter = 0; counter < 200; ++counter)
    fs::create_symlink(target, folder / (".IMG0001.PCD.kelp-" + pid + "-" + std::to_string(counter) + "-0.tmp"));
  const std::string output = (folder / "IMG0001.PCD").string();
  host::WritePolicy policy;
  host::WriteOutcome written = host::writeFileBytes(output, {'b', 'y', 't', 'e', 's'}, std::nullopt, policy);
  EXPECT_EQ(written.status, host::WriteStatus::Written) << written.reason;
  EXPECT_EQ(readAll(output), "bytes");
  EXPECT_EQ(readAll(target.string()), "precious");
  std::size_t links = 0, others = 0;
  for (const auto& entry : fs::directory_iterator(folder)) (entry.is_symlink() ? links : others)++;
  EXPECT_EQ(links, 200u);
  EXPECT_EQ(others, 2u) << "the output and the target, no temporary file left";
  fs::remove_all(folder);
}
#endif

}  // namespace
