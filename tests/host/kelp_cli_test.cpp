// The kelp program as a person uses it: the real executable (kelp, or kelp.exe
// under Wine) run on pictures made by the writer, its exit status and
// messages checked, and the images it writes read back with stb_image and
// compared with the bitmap that the plug-in itself delivers.
#include "tests/support/kelp_cli_fixture.h"
#include "tests/support/reference_decoder.h"

namespace {

using namespace kelpcli;
using KelpCli = KelpCliFixture;

// ---------------------------------------------------------------- formats and info

TEST_F(KelpCli, FormatsShowsWhatThePluginRegisters) {
  RunResult result = run("formats");
  EXPECT_EQ(result.status, 0) << result.err;
  for (const char* line : {"format id    0x00504344", "flags        0x00000807", "third value  -1",
                           "signature    \"*32\\xFF*2016?PCD_IPI\": 32 bytes of 0xFF, 2016 bytes of any value, "
                           "the text PCD_IPI",
                           "extension    pcd", "filter text  |PCD - Kodak Photo CD|*.pcd", "module       kelp",
                           "1 format registered"})
    EXPECT_TRUE(contains(result.out, line)) << line << "\n" << result.out;
}

TEST_F(KelpCli, InfoGivesSizeDateLargestSizeAndLevelsOfEachPicture) {
  std::string landscape = writeBasePicture("landscape.pcd");
  std::string portrait = writeBasePicture("portrait.pcd", Pattern::edges, 1);
  RunResult result = run("info " + landscape + " " + portrait);
  EXPECT_EQ(result.status, 0) << result.err;
  std::uint32_t size = static_cast<std::uint32_t>(fs::file_size(landscape));
  std::string sizeText = std::to_string(size) + " bytes, ";
  EXPECT_TRUE(contains(result.out, landscape + ": " + sizeText + knownDate + ", 768x512, levels 1-3")) << result.out;
  EXPECT_TRUE(contains(result.out, portrait + ": " + sizeText + knownDate + ", 512x768, levels 1-3")) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST_F(KelpCli, InfoJsonIsOneParseableArrayWithErrorsInline) {
  std::string picture = writeBasePicture("disc/IMG0001.PCD");
  writeBasePicture("disc/IMG0002.PCD", Pattern::patches, 3);
  std::string missing = path("missing.pcd");
  RunResult result = run("info --json " + path("disc") + " " + missing);
  EXPECT_EQ(result.status, 1) << "a missing file makes the run fail";
  Json json;
  ASSERT_TRUE(JsonReader(result.out).read(json)) << result.out;
  ASSERT_EQ(json.kind, Json::Kind::Array);
  ASSERT_EQ(json.items.size(), 3u) << result.out;

  const Json& first = json.items[0];
  EXPECT_TRUE(contains(first["file"].text, "IMG0001.PCD"));
  EXPECT_EQ(first["fileSize"].number, static_cast<double>(fs::file_size(picture)));
  EXPECT_EQ(first["fileTime"].number, static_cast<double>(knownFileTime));
  EXPECT_EQ(first["date"].text, knownDate);
  EXPECT_EQ(first["description"].text, "Kodak Photo CD");
  EXPECT_EQ(first["width"].number, 768);
  EXPECT_EQ(first["height"].number, 512);
  ASSERT_EQ(first["levels"].items.size(), 3u);
  EXPECT_EQ(first["levels"].items[0]["level"].number, 1);
  EXPECT_EQ(first["levels"].items[2]["width"].number, 768);

  const Json& turned = json.items[1];
  EXPECT_EQ(turned["width"].number, 512);
  EXPECT_EQ(turned["height"].number, 768);
  EXPECT_EQ(turned["levels"].items[0]["width"].number, 128);

  const Json& failed = json.items[2];
  EXPECT_EQ(failed["file"].text, missing);
  EXPECT_EQ(failed["error"].text, "cannot be opened (No such file or directory)");
  // A word for scripts and the message itself; the plug-in's four-character
  // result codes are its own.
  EXPECT_EQ(first["status"].text, "ok");
  EXPECT_EQ(failed["status"].text, "unreadable");
  for (const Json& entry : json.items) EXPECT_EQ(entry.members.count("result"), 0u) << entry["file"].text;
  EXPECT_EQ(failed["message"].text, failed["error"].text);
  EXPECT_TRUE(contains(result.err, missing + ": cannot be opened (No such file or directory)")) << result.err;
}

// ---------------------------------------------------------------- failures

TEST_F(KelpCli, EachFailureNamesItsFileAndTheOthersGoOn) {
  std::string good = writeBasePicture("good.pcd");
  pcdwriter::WriteOptions cut;
  cut.truncateAt = 300000;
  struct Case {
    std::string file;
    std::string arguments;
    std::string message;
  } cases[] = {
      {path("missing.pcd"), "", "cannot be opened (No such file or directory)"},
      {writePcd("text.pcd", std::vector<std::uint8_t>(8000, 'x')), "",
       "is not a Photo CD picture (no 32 bytes of 0xFF at byte 0, no PCD_IPI at byte 2048)"},
      {writePcd("short.pcd", std::vector<std::uint8_t>(100, 0)), "",
       "is not a Photo CD picture (no 32 bytes of 0xFF at byte 0, no PCD_IPI at byte 2048; the file has only 100 "
       "bytes)"},
      // Cut in its Base data: saved at Base/4, and named as damaged.
      {writePcd("cut.pcd", pcdwriter::writePicture(pcdwriter::makePattern(Pattern::noise, 768, 512), cut)), "",
       "Base data damaged, saved at 384x256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.arguments);
    std::string out = path("out");
    RunResult result = run("convert " + c.file + " " + good + " -o " + out + " " + c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "kelp: " + c.file + ": " + c.message)) << result.err;
    if (c.arguments.empty()) {
      EXPECT_TRUE(fs::exists(out + "/good.png")) << "the good file is converted as well";
    }
    fs::remove_all(out);
  }
  // A level the picture does not hold is no failure: the largest level below
  // it comes out, and the run says so once.
  RunResult smaller = run("convert " + good + " -o " + path("out") + " --level 5");
  EXPECT_EQ(smaller.status, 0) << smaller.err;
  EXPECT_TRUE(contains(smaller.out, good + " -> " + path("out") + separator + "good.png (768x512)")) << smaller.out;
  EXPECT_TRUE(contains(smaller.err, "kelp: 1 of 1 picture came out smaller than level 5")) << smaller.err;
}

TEST_F(KelpCli, ADamagedPictureInAFolderDoesNotStopTheOthers) {
  writeBasePicture("disc/IMG0001.PCD", Pattern::patches);
  pcdwriter::WriteOptions cut;
  cut.truncateAt = 500000;
  writePcd("disc/IMG0002.PCD", pcdwriter::writePicture(pcdwriter::makePattern(Pattern::edges, 768, 512), cut));
  writeBasePicture("disc/IMG0003.PCD", Pattern::texture);
  RunResult result = run("convert " + path("disc") + " -o " + path("out") + " -j 2");
  EXPECT_EQ(result.status, 1);
  // The picture cut in its Base data is saved at the level below.
  EXPECT_TRUE(contains(result.err, "IMG0002.PCD: Base data damaged, saved at 384x256")) << result.err;
  EXPECT_FALSE(contains(result.err, "IMG0001.PCD: ")) << result.err;
  EXPECT_FALSE(contains(result.err, "IMG0003.PCD: ")) << result.err;
  EXPECT_EQ(readImage(path("out/IMG0001.png"), 3).width, 768);
  EXPECT_EQ(readImage(path("out/IMG0003.png"), 3).width, 768);
  EXPECT_EQ(readImage(path("out/IMG0002.png"), 3).width, 384);
}

TEST_F(KelpCli, BadArgumentsGetTheUsageAndStatusTwo) {
  std::string picture = writeBasePicture("a.pcd");
  const char* cases[] = {
      "",
      "frobnicate",
      "convert",
      "convert --level",
      "convert {} --level 0",
      "convert {} --level 7",
      "convert {} --level x",
      "convert {} --size 100",
      "convert {} --size 0x50",
      "convert {} --size -3x5",
      "convert {} --thumb 10x",
      "convert {} --depth 16",
      "convert {} --format gif",
      "convert {} -j 0",
      "convert {} -j 999",
      "convert {} --level 3 --size 10x10",
      "convert {} --bogus",
      "convert {} --json",
      "info {} --level 3",
      "info {} -o x",
      "formats {}",
      "sheet {}",
      "convert {} -o picture.gif",
      "convert {} {} -o two.png",
  };
  for (std::string arguments : cases) {
    for (std::size_t mark = arguments.find("{}"); mark != std::string::npos; mark = arguments.find("{}"))
      arguments.replace(mark, 2, picture);
    SCOPED_TRACE(arguments);
    RunResult result = run(arguments);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(contains(result.err, "kelp: ")) << result.err;
    // One line that points to the help, not the whole help.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(contains(result.err, "see kelp --help")) << result.err;
  }
  RunResult help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "usage: kelp COMMAND")) << help.out;
}

// kelp --help lists an option that several commands take once, with the
// commands that take it; each command's own --help still lists all of its
// options.
TEST_F(KelpCli, TheHelpListsTheSharedOptionsOnce) {
  RunResult help = run("--help");
  ASSERT_EQ(help.status, 0) << help.err;
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  };
  struct Case {
    const char* option;
    const char* takenBy;
    const char* command;  // one of them, whose own help lists it
  } cases[] = {
      {"[--plugin PATH]", "(formats, info, convert, sheet, thumbnail, album, --version)", "thumbnail"},
      {"[-q|--quiet]", "(formats, info, convert, sheet, thumbnail, album, extract)", "extract"},
      {"[--overwrite]", "(convert, sheet, album, extract)", "sheet"},
      {"[--force]", "(info, convert, sheet, thumbnail, album)", "info"},
      {"[-j|--jobs N]", "(convert, sheet, album)", "album"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(count(help.out, c.option), 1u) << help.out;
    EXPECT_TRUE(contains(help.out, c.takenBy)) << help.out;
    RunResult own = run(std::string("help ") + c.command);
    EXPECT_EQ(count(own.out, c.option), 1u) << own.out;
  }
  EXPECT_TRUE(contains(help.out, "       and the shared --plugin, -q, --force\n  convert")) << help.out;
  EXPECT_TRUE(contains(help.out, "       [--json]                as one JSON array, for scripts\n")) << help.out;
}

TEST_F(KelpCli, TheVersionNamesTheProgramsAndSaysPlainlyWhatIsKnownOfThePlugins) {
  RunResult version = run("--version");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out.rfind("kelp ", 0), 0u) << version.out;
  EXPECT_TRUE(contains(version.out, ", module \"kelp\" (PCD - Kodak Photo CD), version not recorded "
                                    "(a plug-in's exports carry none)\n"))
      << version.out;
  EXPECT_FALSE(contains(version.out, "of its own")) << version.out;
}

TEST_F(KelpCli, APluginThatCannotBeLoadedIsNamed) {
  RunResult result = run("formats --plugin " + path("nothing.so"));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "cannot load the plug-in " + path("nothing.so"))) << result.err;
}

// ---------------------------------------------------------------- images

TEST_F(KelpCli, WrittenImagesHoldTheDeliveredBitmapInTheirChannelOrder) {
#ifdef _WIN32
  // kelp.exe writes JPEG through the system's encoder, which under Wine
  // halves the colour resolution whatever it is asked: colour edges move.
  constexpr int jpegTolerance = 110;
#else
  constexpr int jpegTolerance = 40;
#endif
  struct Case {
    const char* format;
    int depth;
    int level;
    std::uint8_t orientation;
    int channels;   // read back as
    int tolerance;  // largest difference allowed per channel (JPEG is lossy)
  } cases[] = {
      {"png", 24, 3, 0, 3, 0}, {"png", 32, 3, 1, 4, 0}, {"png", 24, 1, 3, 3, 0}, {"bmp", 24, 3, 0, 3, 0},
      {"bmp", 32, 2, 1, 4, 0}, {"bmp", 24, 1, 3, 3, 0}, {"jpg", 24, 3, 0, 3, jpegTolerance}, {"jpg", 32, 2, 3, 3, jpegTolerance},
  };
  static const std::int32_t levelWidth[] = {96, 192, 384, 768};
  static const std::int32_t levelHeight[] = {64, 128, 256, 512};
  for (const Case& c : cases) {
    std::string name = std::string("p") + std::to_string(c.level) + "_" + std::to_string(c.orientation);
    SCOPED_TRACE(name + "." + c.format + " at " + std::to_string(c.depth) + " bits");
    std::string picture = writeBasePicture(name + ".pcd", Pattern::patches, c.orientation);
    std::string output = path(name + "." + c.format);
    RunResult result = run("convert " + picture + " --level " + std::to_string(c.level) + " --depth " +
                           std::to_string(c.depth) + " -o " + output);
    ASSERT_EQ(result.status, 0) << result.err;
    bool turned = c.orientation == 1 || c.orientation == 3;
    std::int32_t width = turned ? levelHeight[c.level] : levelWidth[c.level];
    std::int32_t height = turned ? levelWidth[c.level] : levelHeight[c.level];
    Delivered delivered = deliver(plugin, picture, false, width, height, c.depth == 32);
    ASSERT_EQ(delivered.result, harness::RCOK);
    ASSERT_EQ(delivered.width, width);
    ReadImage image = readImage(output, c.channels);
    ASSERT_EQ(image.width, width) << output;
    ASSERT_EQ(image.height, height);
    Difference difference = compare(image, delivered);
    EXPECT_LE(difference.largest, c.tolerance);
    if (c.tolerance > 0) {
      EXPECT_LT(difference.mean, 3.0);
    }
  }
}

TEST_F(KelpCli, TheLargeLevelsAreWrittenAsDelivered) {
  std::string landscape = writeSixteenBasePicture("landscape.pcd");
  std::string portrait = writeSixteenBasePicture("portrait.pcd", 1);
  struct Case {
    std::string file;
    std::string options;
    int width, height;
    bool wants32Bit;
  } cases[] = {
      {landscape, "", 3072, 2048, false},  // the default: the largest level stored, 16Base
      {portrait, "--depth 32", 2048, 3072, true},
      {landscape, "--level 4 --format bmp", 1536, 1024, false},
      {portrait, "--size 1000x1500 --format bmp", 1024, 1536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.options);
    RunResult result = run("convert " + c.file + " " + c.options + " -o " + path("out") + " --quiet");
    ASSERT_EQ(result.status, 0) << result.err;
    std::string output = path("out/" + fileStemOf(c.file) + (contains(c.options, "bmp") ? ".bmp" : ".png"));
    Delivered delivered = deliver(plugin, c.file, false, c.width, c.height, c.wants32Bit);
    ASSERT_EQ(delivered.result, harness::RCOK);
    ASSERT_EQ(delivered.width, c.width);
    ASSERT_EQ(delivered.height, c.height);
    ReadImage image = readImage(output, c.wants32Bit ? 4 : 3);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    EXPECT_EQ(compare(image, delivered).differing, 0u);
    fs::remove_all(path("out"));
  }
}

TEST_F(KelpCli, RedStaysRedAsAnIndependentDecodeSays) {
  // A picture of one colour, decoded by the test's own reference formula:
  // the PNG must hold it red first, whatever order the plug-in delivers.
  pcdwriter::YccSample red = pcdwriter::rgbToYcc(220, 30, 40);
  pcdwriter::YccPicture flat(768, 512);
  std::fill(flat.luma.begin(), flat.luma.end(), red.luma);
  std::fill(flat.chroma1.begin(), flat.chroma1.end(), red.chroma1);
  std::fill(flat.chroma2.begin(), flat.chroma2.end(), red.chroma2);
  std::string picture = writePcd("red.pcd", pcdwriter::writePicture(flat));
  RunResult result = run("convert " + picture + " --level 2 -o " + path("red.png"));
  ASSERT_EQ(result.status, 0) << result.err;
  reference::Bgr expected = reference::pixelOf(red.luma, red.chroma1, red.chroma2);
  ASSERT_GT(expected.red, 150) << "the writer's colour is red";
  ReadImage image = readImage(path("red.png"), 3);
  ASSERT_EQ(image.width, 384);
  for (std::size_t i : {std::size_t{0}, image.pixels.size() / 2, image.pixels.size() - 3}) {
    EXPECT_EQ(image.pixels[i], expected.red);
    EXPECT_EQ(image.pixels[i + 1], expected.green);
    EXPECT_EQ(image.pixels[i + 2], expected.blue);
  }
}

// -o naming something that exists and is no folder is the one picture's
// file, whatever its name: an existing file without an extension (kept
// unless --overwrite is given), and the null device, which a failed write
// must not remove.
TEST_F(KelpCli, AnExistingFileOrDeviceWithoutExtensionIsTheOutputFile) {
  std::string picture = writeBasePicture("p.pcd", Pattern::patches);
  std::string output = path("existing");
  std::ofstream(output) << "to be replaced";
  RunResult result = run("convert " + picture + " --level 3 --format bmp --quiet -o " + output);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readText(output), "to be replaced");
  result = run("convert " + picture + " --level 3 --format bmp --quiet --overwrite -o " + output);
  ASSERT_EQ(result.status, 0) << result.err;
  ReadImage image = readImage(output, 3);
  EXPECT_EQ(image.width, 768);
  EXPECT_EQ(image.height, 512);
#ifndef _WIN32
  result = run("convert " + picture + " --level 3 --format bmp --quiet -o /dev/null");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
}

TEST_F(KelpCli, EachWayOfChoosingTheResolutionGivesItsSize) {
  std::string landscape = writeBasePicture("landscape.pcd");
  std::string portrait = writeBasePicture("portrait.pcd", Pattern::gradient, 3);
  pcdwriter::YccPicture source = pcdwriter::makePattern(Pattern::edges, 768, 512);
  std::string overview = writePcd("overview.pcd", pcdwriter::writeOverview(source));
  struct Case {
    std::string file;
    std::string options;
    int width, height;
  } cases[] = {
      {landscape, "", 768, 512},                 // the largest level stored
      {portrait, "", 512, 768},                  // ... turned upright
      {landscape, "--level 1", 192, 128},        //
      {portrait, "--level 2", 256, 384},         // a level's size as delivered
      {landscape, "--size 300x200", 384, 256},   // the smallest level at least that large
      {portrait, "--size 150x150", 256, 384},    // compared with the turned sizes
      {landscape, "--thumb 160x120", 192, 128},  // the nearest level
      {portrait, "--thumb 300x200", 256, 384},   // landscape sizes chosen, then turned
      {overview, "--level 3", 96, 64},           // an overview file holds one small picture
  };
  const std::string overviewNote = ", the one picture of an overview file";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.options);
    std::string output = path("out.bmp");
    RunResult result = run("convert " + c.file + " " + c.options + " --overwrite -o " + output);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + (c.file == overview ? overviewNote : "");
    EXPECT_TRUE(contains(result.out, c.file + " -> " + output + " (" + size + ")")) << result.out;
    ReadImage image = readImage(output, 3);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
  }
}

TEST_F(KelpCli, AFolderTakesItsPcdFilesInAnyLetterCase) {
  writeBasePicture("disc/IMG0001.PCD");
  writeBasePicture("disc/img0002.pcd", Pattern::edges);
  writeBasePicture("disc/Img0003.Pcd", Pattern::texture);
  writePcd("disc/notes.txt", std::vector<std::uint8_t>(10, 'x'));
  writePcd("disc/IMG0004.PCD.BAK", std::vector<std::uint8_t>(10, 'x'));
  RunResult result = run("convert " + path("disc") + " -o " + path("out") + " --level 1");
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(path("out"))) written.push_back(entry.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"IMG0001.png", "Img0003.png", "img0002.png"}));
}

TEST_F(KelpCli, FourThreadsWriteTheSameFilesAsOne) {
  const Pattern patterns[] = {Pattern::gradient, Pattern::edges, Pattern::texture, Pattern::patches,
                              Pattern::noise,    Pattern::flat,  Pattern::edges,   Pattern::noise};
  for (int i = 0; i < 8; ++i)
    writeBasePicture("disc/IMG000" + std::to_string(i) + ".PCD", patterns[i], static_cast<std::uint8_t>(i % 4));
  RunResult serial = run("convert " + path("disc") + " -o " + path("one") + " -j 1 --format bmp");
  RunResult parallel = run("convert " + path("disc") + " -o " + path("four") + " -j 4 --format bmp");
  ASSERT_EQ(serial.status, 0) << serial.err;
  ASSERT_EQ(parallel.status, 0) << parallel.err;
  for (int i = 0; i < 8; ++i) {
    std::string name = "IMG000" + std::to_string(i) + ".bmp";
    std::string one = readText(path("one/" + name));
    EXPECT_GT(one.size(), 768u * 512u * 3u) << name;
    EXPECT_TRUE(one == readText(path("four/" + name))) << name << " differs between -j 1 and -j 4";
  }
}

// ---------------------------------------------------------------- contact sheet

TEST_F(KelpCli, SheetHoldsEveryThumbnailWithItsName) {
  std::string first = writeBasePicture("disc/IMG0001.PCD", Pattern::patches);
  writeBasePicture("disc/IMG0002.PCD", Pattern::gradient, 1);
  writePcd("disc/IMG0003.PCD", std::vector<std::uint8_t>(8000, 'x'));
  RunResult result = run("sheet " + path("disc") + " -o " + path("sheet.png"));
  EXPECT_EQ(result.status, 1) << "the unreadable picture counts as a failure";
  EXPECT_TRUE(contains(result.err, "IMG0003.PCD: is not a Photo CD picture (no 32 bytes of 0xFF at byte 0"))
      << result.err;
  EXPECT_TRUE(contains(result.out, "2 on the contact sheet, 1 failed\n")) << result.out;

  // A cell of 208 x 176 for each picture drawn (the unreadable one has none):
  // a 192 x 128 box with 8 pixels around it, a 20-pixel strip for the name
  // and a 12-pixel one for the date.
  ReadImage sheet = readImage(path("sheet.png"), 3);
  ASSERT_EQ(sheet.width, 2 * 208);
  ASSERT_EQ(sheet.height, 176);
  Delivered thumbnail = deliver(plugin, first, true, 192, 128, false);
  ASSERT_EQ(thumbnail.result, harness::RCOK);
  ASSERT_EQ(thumbnail.width, 192);
  std::size_t differing = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 192; ++x)
      for (int c = 0; c < 3; ++c)
        differing += sheet.pixels[((8 + y) * sheet.width + 8 + x) * 3 + c] != thumbnail.pixels[(y * 192 + x) * 3 + 2 - c];
  EXPECT_EQ(differing, 0u) << "the first thumbnail stands unchanged in its box";

  auto pixelsIn = [&](int left, int top, int width, int height, auto isCounted) {
    int counted = 0;
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) counted += isCounted(&sheet.pixels[(y * sheet.width + x) * 3]);
    return counted;
  };
  auto dark = [](const std::uint8_t* rgb) { return rgb[0] < 100 && rgb[1] < 100 && rgb[2] < 100; };
  auto notWhite = [](const std::uint8_t* rgb) { return rgb[0] != 255 || rgb[1] != 255 || rgb[2] != 255; };
  for (int cell = 0; cell < 2; ++cell)
    EXPECT_GT(pixelsIn(cell * 208 + 8, 8 + 128, 192, 20, dark), 50) << "a name under cell " << cell;
  // The portrait thumbnail (128 x 192) is shrunk to 85 x 128 and centred: the
  // box's sides stay white.
  EXPECT_EQ(pixelsIn(208 + 8, 8, 53, 128, notWhite), 0);
  EXPECT_EQ(pixelsIn(208 + 8 + 53, 8, 85, 128, notWhite), 85 * 128);
  EXPECT_EQ(pixelsIn(208 + 8 + 53 + 85, 8, 54, 128, notWhite), 0);
}

// ---------------------------------------------------------------- progress

// On a pipe or in a log file no step of any picture is shown: each picture
// ends with one line, in the pictures' order whatever -j is (the first,
// largest picture is the last to be done with -j 4), and the run with the
// count of each outcome; --quiet prints only what failed.
TEST_F(KelpCli, ANonTerminalGetsOneLinePerPictureInTheirOrder) {
  writeSixteenBasePicture("disc/IMG0001.PCD");
  for (int number = 2; number <= 6; ++number) writeBasePicture("disc/IMG000" + std::to_string(number) + ".PCD");
  writePcd("disc/IMG0004.PCD", std::vector<std::uint8_t>(8000, 'x'));
  auto inDisc = [&](const char* name) { return path("disc") + separator + name; };
  const std::vector<std::string> expected = {
      inDisc("IMG0001.PCD") + " -> ",
      inDisc("IMG0002.PCD") + " -> ",
      inDisc("IMG0003.PCD") + ": skipped, ",
      "kelp: " + inDisc("IMG0004.PCD") + ": is not a Photo CD picture",
      inDisc("IMG0005.PCD") + " -> ",
      inDisc("IMG0006.PCD") + " -> ",
  };
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = path(std::string("out-") + jobs);
    fs::create_directories(out);
    std::ofstream(out + "/IMG0003.png") << "there before";
    const std::string both = path("both.txt");
    const std::string command = std::string(program) + " convert " + path("disc") + " --level 5 -j " + jobs + " -o " +
                                out + " >" + nativePath(both) + " 2>&1";
    EXPECT_EQ(exitStatusOf(std::system(command.c_str())), 1);
    std::vector<std::string> lines;
    std::istringstream printed(readPrinted(both));
    for (std::string line; std::getline(printed, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), expected.size()) << readPrinted(both);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
    EXPECT_EQ(lines.back(), "4 converted, 1 skipped (already there), 1 failed") << readPrinted(both);
    for (const char* step : {"reading", "converting colours", "writing", "loading", "prepare"})
      EXPECT_FALSE(contains(readPrinted(both), step)) << readPrinted(both);
  }
  std::string picture = path("disc/IMG0002.PCD");
  RunResult quiet = run("convert " + picture + " -o " + path("b.png") + " --quiet");
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
  EXPECT_TRUE(fs::exists(path("b.png")));
}

#ifndef _WIN32

TEST_F(KelpCli, ProgressIsABarRedrawnInPlaceOnATerminal) {
  std::string picture = writeBasePicture("IMG0001.PCD");
  int status = -1;
  std::string screen = runOnTerminal({program, "convert", picture, "-o", path("a.png")}, status);
  EXPECT_EQ(status, 0) << screen;
  EXPECT_TRUE(contains(screen, "\r[1/1] IMG0001.PCD reading [........................] 0%")) << screen;
  EXPECT_TRUE(contains(screen, "\r[1/1] IMG0001.PCD converting colours [######..................] 25%")) << screen;
  EXPECT_TRUE(contains(screen, "\r[1/1] IMG0001.PCD converting colours [########################] 100%")) << screen;
  EXPECT_TRUE(contains(screen, "\r[1/1] IMG0001.PCD writing [########################] 100%")) << screen;
  EXPECT_FALSE(contains(screen, "prepare...")) << "the plug-in's own step text is never shown";
  // The bar is taken away before the result line.
  EXPECT_TRUE(contains(screen, "\r\x1b[J" + picture + " -> ")) << screen;
  EXPECT_FALSE(contains(screen, "Sanitizer")) << screen;
}


TEST_F(KelpCli, CtrlCStopsTheRunningLoadAndStartsNoOther) {
  // The first picture is held in its reading step, calling back until the
  // answer is "stop": the callback must answer the key.
  StoppedRun run = interruptWhileReading("convert", 1);
  ASSERT_TRUE(run.stopped) << run.output;
  EXPECT_EQ(run.status, 130) << run.output;
  EXPECT_TRUE(contains(run.output, "IMG0001_hold.PCD: cancelled while it was being read")) << run.output;
  EXPECT_TRUE(contains(run.output, "kelp: cancelled by Ctrl-C: 3 of 3 pictures not converted")) << run.output;
  EXPECT_TRUE(contains(run.output, "IMG0001_hold.PCD reading")) << "the display shows the pictures' steps";
  EXPECT_FALSE(contains(run.output, "IMG0002.PCD reading")) << "no further picture is started";
  EXPECT_EQ(sortedFileNames(path("out")), std::vector<std::string>{});
}

#ifndef __SANITIZE_ADDRESS__
// Memory running out, made real by a limit on the program's address space
// (which AddressSanitizer's shadow memory would not fit in): the planes of a
// 6144 x 4096 decode (3 x 24 MiB) fit in either limit, the 96 MiB bitmap only
// in the larger one. A picture that lies on its side needs no more: its
// planes are turned before the bitmap is asked for, one plane at a time.
TEST_F(KelpCli, RunningOutOfMemoryIsReportedForTheFile) {
  std::string landscape = writeSixteenBasePicture("landscape.pcd");
  std::string portrait = writeSixteenBasePicture("portrait.pcd", 3);
  struct Case {
    std::string file;
    int limitKiB;
    std::string message;  // empty: the picture converts
  } cases[] = {
      {landscape, 120000, "out of memory"},
      {portrait, 120000, "out of memory"},
      {portrait, 240000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " within " + std::to_string(c.limitKiB) + " KiB");
    std::string arguments = "convert " + c.file + " --level 6 --depth 32 --quiet -o ";
    RunResult result = run(arguments + path("out.bmp"));
    ASSERT_EQ(result.status, 0) << "without a limit the picture converts: " << result.err;
    result = runAfter("ulimit -v " + std::to_string(c.limitKiB) + "; ", arguments + path("limited.bmp"));
    if (c.message.empty()) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(fs::exists(path("limited.bmp")));
      fs::remove(path("limited.bmp"));
      continue;
    }
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err, "kelp: " + c.file + ": " + c.message + "\n");
    EXPECT_FALSE(fs::exists(path("limited.bmp")));
  }
}
#endif
#endif

}  // namespace
