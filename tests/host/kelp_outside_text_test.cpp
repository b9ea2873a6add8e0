// Names and labels from outside on their way out: to the terminal with their
// control characters escaped, into info's JSON and the album's pages as UTF-8
// whatever their bytes; and a picture that ends before its first level, told
// in the same words by every command.
#include "tests/support/kelp_cli_fixture.h"
#include "tests/support/utf8_check.h"
#include "tools/disc_writer/disc_writer.h"

namespace kelpcli {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::holdsTerminalControl;
using testsupport::isWellFormedUtf8;

// `text` as one word of the shell that runs the program.
std::string quoted(const std::string& text) {
#ifdef _WIN32
  return "\"" + text + "\"";
#else
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
#endif
}

class KelpOutsideText : public KelpCliFixture {
 protected:
  // A disc image of one picture, its volume labelled `label`.
  std::string writeLabelledDisc(const std::string& name, const std::string& label) {
    const std::string source = readText(writeBasePicture("source.pcd"));
    discwriter::WriteOptions options;
    options.volumeLabel = label;
    discwriter::Disc disc =
        discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", Bytes(source.begin(), source.end()), knownFileTime}},
                              options);
    const std::int64_t sectors = static_cast<std::int64_t>(disc.sectors.size() / 2048);
    EXPECT_TRUE(discwriter::writeFile(path(name),
                                      discwriter::wrapSectors(disc, 0, sectors, discwriter::SectorFormat::cooked)));
    return path(name);
  }
};

TEST_F(KelpOutsideText, ADiscLabelReachesTheTerminalWithItsControlsEscaped) {
  struct Case {
    const char* what;
    std::string label;
    std::string shown;  // as info prints it between the quotes
  };
  const Case cases[] = {
      {"clears the screen", "HOLIDAY\x1B[2J", "HOLIDAY\\x1B[2J"},
      {"sets the window title", "A\x1B]0;owned\x07" "B", "A\\x1B]0;owned\\x07B"},
      {"rings the bell", "BELL\x07\x07", "BELL\\x07\\x07"},
      {"starts a line of its own", "A\nkelp: all done", "A\\x0Akelp: all done"},
      {"a C1 control sequence", "CSI\xC2\x9B" "2J", "CSI\\xC2\\x9B2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string disc = writeLabelledDisc("disc.iso", c.label);
    RunResult info = run("info " + quoted(disc));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "Photo CD volume \"" + c.shown + "\"")) << info.out;
    EXPECT_FALSE(holdsTerminalControl(info.out + info.err)) << info.out << info.err;

    RunResult json = run("info --json " + quoted(disc));
    Json entries;
    ASSERT_TRUE(JsonReader(json.out).read(entries)) << json.out;
    ASSERT_EQ(entries.items.size(), 1u) << json.out;
    EXPECT_EQ(entries.items[0]["disc"]["volume"].text, c.label) << json.out;
    EXPECT_FALSE(holdsTerminalControl(json.out)) << json.out;
  }
}

// Bytes that are no UTF-8 (a disc mastered with Latin-1, a file named on an
// old system): info's JSON and the album's pages, which declare UTF-8, carry
// U+FFFD for each, and the JSON says so.
TEST_F(KelpOutsideText, TextThatIsNotUtf8IsUtf8InTheJsonAndThePages) {
  const std::string disc = writeLabelledDisc("disc.iso", "F\xEATE \xFF");
  RunResult json = run("info --json " + quoted(disc));
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(isWellFormedUtf8(json.out)) << json.out;
  Json entries;
  ASSERT_TRUE(JsonReader(json.out).read(entries)) << json.out;
  ASSERT_EQ(entries.items.size(), 1u);
  const Json& onDisc = entries.items[0]["disc"];
  EXPECT_EQ(onDisc["volume"].text, "F\xEF\xBF\xBDTE \xEF\xBF\xBD");
  EXPECT_TRUE(onDisc["notUtf8"].boolean) << json.out;
  EXPECT_EQ(entries.items[0]["notUtf8"].kind, Json::Kind::Null) << "the picture's own names are UTF-8";

  RunResult text = run("info " + quoted(disc));
  EXPECT_TRUE(contains(text.out, "Photo CD volume \"F\\xEATE \\xFF\"")) << text.out;

  RunResult album = run("album " + quoted(disc) + " -q -o " + quoted(path("album")));
  ASSERT_EQ(album.status, 0) << album.err;
  const std::string index = readText(path("album/index.html"));
  EXPECT_TRUE(contains(index, "F\xEF\xBF\xBDTE")) << "the label is shown, its stray bytes replaced";
  EXPECT_TRUE(isWellFormedUtf8(index));
  int pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path("album"))) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    EXPECT_TRUE(isWellFormedUtf8(readText(entry.path().string()))) << entry.path();
  }
  EXPECT_EQ(pages, 2) << "the index and the picture's page";
}

#ifndef _WIN32
// Linux takes any byte but '/' and NUL in a file name; Windows refuses the
// controls, and its names are UTF-16 made UTF-8.
TEST_F(KelpOutsideText, AFileNameReachesTheTerminalAsOneLineAndTheJsonAsUtf8) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
    std::string inJson;
    bool notUtf8;
  };
  const Case cases[] = {
      {"colours the terminal", "a\x1B[31mred.pcd", "a\\x1B[31mred.pcd", "a\x1B[31mred.pcd", false},
      {"holds a newline", "two\nlines.pcd", "two\\x0Alines.pcd", "two\nlines.pcd", false},
      {"Latin-1", "photo\xE9.pcd", "photo\\xE9.pcd", "photo\xEF\xBF\xBD.pcd", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("in"));
    fs::remove_all(path("out"));
    const std::string picture = writeBasePicture("in/" + c.name);
    const std::string shown = path("in/") + c.shown;

    RunResult info = run("info " + quoted(picture));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind(shown + ": ", 0), 0u) << info.out;
    EXPECT_FALSE(holdsTerminalControl(info.out + info.err)) << info.out;
    EXPECT_TRUE(isWellFormedUtf8(info.out)) << info.out;

    RunResult json = run("info --json " + quoted(picture));
    EXPECT_TRUE(isWellFormedUtf8(json.out)) << json.out;
    Json entries;
    ASSERT_TRUE(JsonReader(json.out).read(entries)) << json.out;
    ASSERT_EQ(entries.items.size(), 1u);
    EXPECT_EQ(entries.items[0]["file"].text, path("in/") + c.inJson);
    EXPECT_EQ(entries.items[0]["notUtf8"].boolean, c.notUtf8) << json.out;

    RunResult convert = run("convert " + quoted(picture) + " -o " + quoted(path("out")));
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_TRUE(contains(convert.out, shown + " -> ")) << convert.out;
    EXPECT_FALSE(holdsTerminalControl(convert.out + convert.err)) << convert.out << convert.err;
  }
}
#endif

// A file that ends before Base/16's data holds a header and no picture:
// every command that reads it says so in info's words.
TEST_F(KelpOutsideText, APictureWithoutPictureDataIsToldInInfosWordsByEveryCommand) {
  Bytes whole = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::gradient, 768, 512));
  const std::string cut = writePcd("cut.pcd", Bytes(whole.begin(), whole.begin() + 20000));
  const std::string said = "kelp: " + cut + ": holds a header and no picture data (cut short)\n";
  struct Case {
    std::string arguments;
    int status;
  };
  const Case cases[] = {
      {"thumbnail " + cut + " " + path("thumb.png") + " --size 128", 1},
      {"convert " + cut + " -q -o " + path("out"), 1},
      {"sheet " + cut + " -q -o " + path("sheet.png"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult result = run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(contains(result.err, said)) << result.err;
  }
  RunResult info = run("info " + cut);
  EXPECT_TRUE(contains(info.out, cut + ": 20000 bytes, " + std::string(knownDate) +
                                     ", a header and no picture data (cut short)\n"))
      << info.out;
}

}  // namespace
}  // namespace kelpcli
