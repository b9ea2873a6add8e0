// The kelp program as a new user meets it on a disc folder that mixes Base,
// 4Base and 16Base pictures, an overview file and files that are no pictures:
// the level each way of asking gives, strangers told apart before any loader
// sees them, natural order, the progress display with several pictures in
// work, and the small habits of a command-line program.
#include "tests/support/kelp_cli_fixture.h"

#include "host/inputs/file_names.h"
#include "host/inputs/picture_recognition.h"

#include <chrono>
#include <thread>

namespace {

using namespace kelpcli;

// Adds to the command-line fixture what these tests share: a maker of 4Base pictures and a reader
// of the size that `convert` prints. A test writes its picture files, runs the program on them as
// a separate command, then checks the exit status, both output streams and the files written. Exit
// status 1 stands for a picture that was refused and 2 for a command line that was. Expected sizes
// are tables worked out by hand, so a change to a level, a rounding or a message has to be carried
// into them.
class KelpUx : public KelpCliFixture {
 protected:
  // A picture that stores levels 1 to 4 (1536 x 1024), made once per
  // orientation.
  std::string writeFourBasePicture(const std::string& name, std::uint8_t orientation = 0) {
    // Lives as long as the test process, so tests that run in one process share the encoded bytes;
    // only the file on disk is written anew for each call.
    static std::map<std::uint8_t, std::vector<std::uint8_t>> files;
    auto& bytes = files[orientation];
    // Looking up a new orientation inserts an empty vector, and that emptiness is the mark for
    // "not made yet". `bytes` refers into the map, so filling it here also fills the cache.
    if (bytes.empty()) {
      pcdwriter::WriteOptions options;
      options.orientation = orientation;
      bytes = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::gradient, 1536, 1024), options);
    }
    return writePcd(name, bytes);
  }

  // What `convert` printed for one picture: "(WxH" from "IN -> OUT (WxH...)".
  static std::string sizeConverted(const std::string& out, const std::string& name) {
    // Anchoring on the name keeps the lookup independent of the order in which parallel jobs print
    // their lines. A missing line gives "none", which equals no size text and so shows up as a
    // plain mismatch.
    std::size_t at = out.find(name + " -> ");
    if (at == std::string::npos) return "none";
    // The first parenthesis after the arrow is taken as the start of the size, so the output path
    // itself must hold none. In "A.PCD -> out/A.bmp (96x64, the first...)" the comma ends the size
    // and gives "96x64"; without a remark the closing parenthesis does.
    std::size_t open = out.find('(', at);
    std::size_t end = out.find_first_of(",)", open);
    return out.substr(open + 1, end - open - 1);
  }
};

// Joins both sides into one text, so a single comparison covers them and a failure prints the
// whole size, which makes a turned picture easy to spot.
std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// ---------------------------------------------------------------- levels

// Every picture of a mixed disc through each way of asking. Sizes are given
// landscape; the portrait pictures come out turned.
TEST_F(KelpUx, EachRequestGivesTheLevelEachPictureCanGive) {
  // Orientations 1 and 3 both lay the picture on its side, so 768x512 is delivered as 512x768 and
  // 1536x1024 as 1024x1536. Each resolution is present upright and turned, because a `--size`
  // request can be covered by one and not by the other.
  std::string disc = path("disc");
  writeBasePicture("disc/BASE_UP.PCD", Pattern::patches, 0);
  writeBasePicture("disc/BASE_SIDE.PCD", Pattern::patches, 1);
  writeFourBasePicture("disc/FOUR_UP.PCD", 0);
  writeFourBasePicture("disc/FOUR_SIDE.PCD", 3);
  writeSixteenBasePicture("disc/SIXTEEN_UP.PCD", 0);
  writeSixteenBasePicture("disc/SIXTEEN_SIDE.PCD", 1);
  struct Size {
    int width, height;
  };
  // One row is one run over the whole folder. The six sizes stand in the order of `names` below,
  // and the two lists must be changed together.
  struct Case {
    std::string request;
    // Base, 4Base, 16Base, each upright then on its side (as delivered).
    Size sizes[6];
    // For `--size 1000x1500` this is 3: both Base pictures are too small, and the upright 4Base
    // picture, 1536x1024, is too low. The turned one, 1024x1536, covers the request. The `--thumb`
    // rows have 0 even where the result is smaller than the box, since the nearest level is what
    // was asked for.
    int smaller;  // pictures that came out smaller than asked
  } cases[] = {
      {"", {{768, 512}, {512, 768}, {1536, 1024}, {1024, 1536}, {3072, 2048}, {2048, 3072}}, 0},
      {"--level 2", {{384, 256}, {256, 384}, {384, 256}, {256, 384}, {384, 256}, {256, 384}}, 0},
      {"--level 5", {{768, 512}, {512, 768}, {1536, 1024}, {1024, 1536}, {3072, 2048}, {2048, 3072}}, 4},
      // 64Base is the enlargement of 16Base: a 4Base picture gives 4Base.
      {"--level 6", {{768, 512}, {512, 768}, {1536, 1024}, {1024, 1536}, {6144, 4096}, {4096, 6144}}, 4},
      // Compared with the picture as delivered: 1024x1536 does not cover 1600x1100.
      {"--size 1600x1100", {{768, 512}, {512, 768}, {1536, 1024}, {1024, 1536}, {3072, 2048}, {2048, 3072}}, 4},
      {"--size 1000x1500", {{768, 512}, {512, 768}, {1536, 1024}, {1024, 1536}, {3072, 2048}, {1024, 1536}}, 3},
      // Above every level: the largest level each holds.
      {"--size 7000x7000", {{768, 512}, {512, 768}, {1536, 1024}, {1024, 1536}, {6144, 4096}, {4096, 6144}}, 6},
      // The nearest level each holds: LoadImageData where the plug-in's own
      // thumbnail choice (16Base) is not stored.
      {"--thumb 3000x2000", {{768, 512}, {512, 768}, {1536, 1024}, {1024, 1536}, {3072, 2048}, {2048, 3072}}, 0},
      {"--thumb 1000x700", {{768, 512}, {512, 768}, {768, 512}, {512, 768}, {768, 512}, {512, 768}}, 0},
      {"--thumb 2000x1400", {{768, 512}, {512, 768}, {1536, 1024}, {1024, 1536}, {1536, 1024}, {1024, 1536}}, 0},
  };
  const char* names[] = {"BASE_UP", "BASE_SIDE", "FOUR_UP", "FOUR_SIDE", "SIXTEEN_UP", "SIXTEEN_SIDE"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::string out = path("out");
    // The three jobs may finish in any order, which is why the results are looked up by name and
    // not by position.
    RunResult result = run("convert " + disc + " " + c.request + " --format bmp -j 3 -o " + out);
    ASSERT_EQ(result.status, 0) << result.err;
    for (int i = 0; i < 6; ++i) {
      std::string expected = sizeText(c.sizes[i].width, c.sizes[i].height);
      EXPECT_EQ(sizeConverted(result.out, std::string(names[i]) + ".PCD"), expected) << names[i];
      // The printed size was checked above; reading the file back checks that the picture written
      // really has it.
      ReadImage image = readImage(out + "/" + names[i] + ".bmp", 3);
      EXPECT_EQ(sizeText(image.width, image.height), expected) << names[i];
    }
    // The note must be present exactly when `smaller` is above 0. For a row with 0 the text
    // searched for begins "0 of 6", and it must not appear.
    std::string note = std::to_string(c.smaller) + " of 6 pictures came out smaller than ";
    EXPECT_EQ(contains(result.err, note), c.smaller > 0) << result.err;
    std::size_t messages = 0;
    // Counts the messages by their "kelp: " prefix, stepping one character past each hit. This
    // catches what the search above cannot: a note repeated for each picture, a note with a wrong
    // count, or an unrelated warning.
    for (std::size_t at = result.err.find("kelp: "); at != std::string::npos; at = result.err.find("kelp: ", at + 1))
      ++messages;
    EXPECT_EQ(messages, c.smaller > 0 ? 1u : 0u) << "said once per run, and nothing else: " << result.err;
    // The next request writes the same six names, so the folder goes first; otherwise a picture
    // left by this request could be read as the next one's result.
    fs::remove_all(out);
  }
}

// The 16Base picture is the one with a sixth level. The 4Base picture beside it shows that the
// remark about interpolation is left out where no enlarged level is offered, and that the size
// given is the one after turning.
TEST_F(KelpUx, InfoMarksTheEnlargedLevelAsInterpolated) {
  std::string sixteen = writeSixteenBasePicture("IMG0001.PCD");
  std::string four = writeFourBasePicture("IMG0002.PCD", 1);
  RunResult text = run("info " + sixteen + " " + four);
  ASSERT_EQ(text.status, 0) << text.err;
  // The expected text runs up to the newline, so anything added at the end of the line fails the
  // test as well.
  EXPECT_TRUE(contains(text.out, sixteen + ": " + std::to_string(fs::file_size(sixteen)) + " bytes, " + knownDate +
                                     ", 3072x2048, levels 1-6 (6144x4096 interpolated)\n"))
      << text.out;
  EXPECT_TRUE(contains(text.out, four + ": " + std::to_string(fs::file_size(four)) + " bytes, " + knownDate +
                                     ", 1024x1536, levels 1-4\n"))
      << text.out;

  RunResult json = run("info --json " + sixteen);
  Json parsed;
  ASSERT_TRUE(JsonReader(json.out).read(parsed)) << json.out;
  const Json& levels = parsed.items.at(0)["levels"];
  ASSERT_EQ(levels.items.size(), 6u);
  for (const Json& level : levels.items) {
    SCOPED_TRACE(level["level"].number);
    // The kind is checked on its own, because the next comparison looks only at the boolean member
    // and would not tell whether the JSON held a boolean at all.
    EXPECT_EQ(level["interpolated"].kind, Json::Kind::Boolean);
    EXPECT_EQ(level["interpolated"].boolean, level["level"].number == 6);
  }
  // The width stays 3072 although level 6 is 6144 wide: the enlarged level is listed but does not
  // count as the picture's own size.
  EXPECT_EQ(parsed.items.at(0)["width"].number, 3072) << "the largest level stored";
}

// ---------------------------------------------------------------- strangers

// A disc folder as it comes: pictures, an overview file and INFO.PCD, which
// shares the extension but is none of them.
TEST_F(KelpUx, AFolderWithAStrangerAndAnOverviewThroughInfoAndConvert) {
  std::string info(2048, '\0');
  info.replace(0, 8, "PHOTO_CD");
  writePcd("disc/INFO.PCD", std::vector<std::uint8_t>(info.begin(), info.end()));
  pcdwriter::WriteOptions threePictures;
  threePictures.fileSize = 10240 + 3 * 9216;
  writePcd("disc/OVERVIEW.PCD",
           pcdwriter::writeOverview(pcdwriter::makePattern(Pattern::patches, 768, 512), threePictures));
  writeBasePicture("disc/IMG0001.PCD");
  writeFourBasePicture("disc/IMG0002.PCD");
  std::string disc = path("disc");
  const std::string stranger =
      "INFO.PCD: is not a Photo CD picture (no 32 bytes of 0xFF at byte 0, no PCD_IPI at byte 2048; the file has "
      "only 2048 bytes)";

  RunResult text = run("info " + disc);
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(contains(text.err, stranger)) << text.err;
  EXPECT_FALSE(contains(text.out, "INFO.PCD")) << text.out;
  EXPECT_TRUE(contains(text.out, "OVERVIEW.PCD: 37888 bytes, " + std::string(knownDate) +
                                     ", overview file of 3 pictures, 96x64 each\n"))
      << text.out;
  EXPECT_TRUE(contains(text.out, "IMG0001.PCD: 786432 bytes, " + std::string(knownDate) + ", 768x512, levels 1-3\n"))
      << text.out;
  EXPECT_TRUE(contains(text.out, "IMG0002.PCD: ")) << text.out;

  RunResult json = run("info --json " + disc);
  Json parsed;
  ASSERT_TRUE(JsonReader(json.out).read(parsed)) << json.out;
  ASSERT_EQ(parsed.items.size(), 4u);
  struct Expected {
    const char* kind;
    const char* status;
    int width, height;
  } expected[] = {{"picture", "ok", 768, 512},
                  {"picture", "ok", 1536, 1024},
                  {"other", "not a picture", 0, 0},
                  {"overview", "ok", 96, 64}};
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& entry = parsed.items[i];
    SCOPED_TRACE(entry["file"].text);
    EXPECT_EQ(entry["kind"].text, expected[i].kind);
    EXPECT_EQ(entry["status"].text, expected[i].status);
    EXPECT_EQ(entry["width"].number, expected[i].width);
    EXPECT_EQ(entry["height"].number, expected[i].height);
  }
  EXPECT_TRUE(contains(parsed.items[2]["error"].text, "no PCD_IPI at byte 2048")) << json.out;
  EXPECT_EQ(parsed.items[2]["message"].text, parsed.items[2]["error"].text);
  EXPECT_EQ(parsed.items[3]["pictures"].number, 3);

  RunResult converted = run("convert " + disc + " -o " + path("out") + " --format bmp");
  EXPECT_EQ(converted.status, 1);
  EXPECT_TRUE(contains(converted.err, stranger)) << converted.err;
  EXPECT_FALSE(contains(converted.err, "INFO.PCD reading")) << "a stranger never reaches a loader";
  EXPECT_TRUE(contains(converted.out, "OVERVIEW.bmp (96x64, the first of the 3 pictures of an overview file)"))
      << converted.out;
  EXPECT_EQ(readImage(path("out/OVERVIEW.bmp"), 3).width, 96);
  EXPECT_EQ(readImage(path("out/IMG0002.bmp"), 3).width, 1536);
  EXPECT_FALSE(fs::exists(path("out/INFO.bmp")));
}

// The registered pattern decides, as registered: a picture the plug-in itself
// would decode (it looks only for PCD_IPI) is refused without the 0xFF bytes
// that the pattern asks for at its start.
TEST_F(KelpUx, EachPartOfTheRegisteredPatternIsNamedWhenItIsMissing) {
  std::vector<std::uint8_t> picture = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::gradient, 768, 512));
  // Works on a copy, so every case differs from the whole picture only by its own change. Byte 31
  // is the last of the 32 leading 0xFF bytes and byte 2054 the last of the seven of PCD_IPI;
  // changing just these shows that both parts are compared to their end. The 2055 bytes of
  // "both.pcd" reach from the start of the file through the signature.
  auto changed = [&](std::size_t offset, std::size_t count, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = picture;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, value);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string problem;  // what follows "is not a Photo CD picture "; empty: a picture
  } cases[] = {
      {"whole.pcd", picture, ""},
      // PCD_IPI where the plug-in looks for it: --force would hand it over.
      {"lead.pcd", changed(31, 1, 0x00), "(no 32 bytes of 0xFF at byte 0); --force hands it to the plug-in anyway"},
      {"signature.pcd", changed(2054, 1, 'X'), "(no PCD_IPI at byte 2048)"},
      {"both.pcd", changed(0, 2055, 0x20), "(no 32 bytes of 0xFF at byte 0, no PCD_IPI at byte 2048)"},
      {"cut.pcd", std::vector<std::uint8_t>(picture.begin(), picture.begin() + 2050),
       "(no PCD_IPI at byte 2048; the file has only 2050 bytes)"},
      {"empty.pcd", {}, "(no 32 bytes of 0xFF at byte 0, no PCD_IPI at byte 2048; the file has only 0 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = writePcd(c.name, c.bytes);
    // Each case has an output name of its own, such as "lead.pcd.bmp", so no case meets a file
    // written by another.
    RunResult result = run("convert " + file + " --level 1 --quiet -o " + path(std::string(c.name) + ".bmp"));
    if (c.problem.empty()) {
      EXPECT_EQ(result.status, 0) << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 1);
    // The whole error text is compared: `--quiet` must not silence a refusal, and nothing else may
    // be printed beside it.
    EXPECT_EQ(result.err, "kelp: " + file + ": is not a Photo CD picture " + c.problem + "\n");
  }
  // Needs the "lead.pcd" that the loop above has written. Asking the plug-in directly shows that
  // the refusal comes from the program's own check and not from a picture that cannot be decoded.
  Delivered lead = deliver(plugin, path("lead.pcd"), false, 192, 128, false);
  EXPECT_EQ(lead.result, harness::RCOK) << "the plug-in alone would have decoded it";
}

// Pictures inside disc images come as bytes in memory: they are told apart by
// the same check.
TEST_F(KelpUx, PicturesInMemoryAreRecognisedByTheirBytes) {
  std::string error;
  std::unique_ptr<host::PluginLibrary> library = host::PluginLibrary::open(host::defaultPluginPath(), error);
  ASSERT_TRUE(library) << error;
  std::optional<host::PictureRecogniser> recogniser = host::PictureRecogniser::forPlugin(*library, error);
  ASSERT_TRUE(recogniser) << error;
  std::vector<std::uint8_t> picture = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::flat, 768, 512));
  std::vector<std::uint8_t> unsigned_ = picture;
  std::copy_n("PCD_XYZ", 7, unsigned_.begin() + 2048);
  pcdwriter::WriteOptions twoPictures;
  twoPictures.fileSize = 10240 + 2 * 9216 + 100;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    host::PictureKind kind;
    std::uint32_t overviewPictures;
    std::string problem;
  } cases[] = {
      {"picture", picture, host::PictureKind::Picture, 0, ""},
      {"overview", pcdwriter::writeOverview(pcdwriter::makePattern(Pattern::flat, 96, 64), twoPictures),
       host::PictureKind::Overview, 2, ""},
      {"stranger", unsigned_, host::PictureKind::Stranger, 0, "is not a Photo CD picture (no PCD_IPI at byte 2048)"},
  };
  // Read into memory when the picture's turn comes, or held by the caller
  // (an image loader's bytes) and handed over in place.
  for (bool held : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (held ? ", held by the caller" : ", read into memory"));
      host::PictureSource source;
      source.name = c.name;
      if (held) {
        source.heldBytes = c.bytes.data();
        source.heldSize = c.bytes.size();
      } else {
        source.readBytes = [&c](std::vector<std::uint8_t>& bytes, std::string&) {
          bytes = c.bytes;
          return true;
        };
      }
      host::PluginInput input;
      ASSERT_TRUE(input.open(source, error)) << error;
      host::Recognition recognition = recogniser->recognise(input);
      EXPECT_EQ(recognition.kind, c.kind);
      EXPECT_EQ(recognition.fileSize, c.bytes.size());
      EXPECT_EQ(recognition.overviewPictures, c.overviewPictures);
      EXPECT_EQ(recognition.problem, c.problem);
      KelpLoadContext context{};
      input.fillContext(context);
      EXPECT_EQ(context.memSize, c.bytes.size());
      EXPECT_EQ(context.memData == c.bytes.data(), held);
      EXPECT_EQ(input.bytesHeld(), held ? 0u : c.bytes.size());
    }
  }
  // No bytes at all are no picture.
  host::PictureSource empty;
  empty.heldBytes = picture.data();
  host::PluginInput input;
  EXPECT_FALSE(input.open(empty, error));
}

// ---------------------------------------------------------------- order and names

TEST_F(KelpUx, FolderPicturesComeInNaturalCaseInsensitiveOrder) {
  // Written in an order that is neither natural nor alphabetical. Letter case is mixed so that a
  // plain comparison of characters, which puts capitals first, would give another result.
  const char* names[] = {"IMG0010.PCD", "img0004.pcd", "IMG0003.PCD", "Img2.pcd", "IMG0100.PCD", "a.pcd"};
  for (const char* name : names) writeBasePicture(std::string("disc/") + name);
  RunResult result = run("info " + path("disc"));
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> order;
  // Takes the path before the first colon of a line, then jumps past the end of that line. The
  // path may hold no colon, and the last line must end in a newline, since the search for it sets
  // where the next pass starts.
  for (std::size_t at = 0, end; (end = result.out.find(':', at)) != std::string::npos;
       at = result.out.find('\n', end) + 1)
    order.push_back(fs::path(result.out.substr(at, end - at)).filename().string());
  // Runs of digits count by value: Img2 comes before IMG0003 because 2 is less than 3, although
  // the character '2' sorts after '0'.
  EXPECT_EQ(order, (std::vector<std::string>{"a.pcd", "Img2.pcd", "IMG0003.PCD", "img0004.pcd", "IMG0010.PCD",
                                             "IMG0100.PCD"}));
  struct Pair {
    const char* before;
    const char* after;
  } pairs[] = {{"IMG0003", "img0004"}, {"img0004", "IMG0010"}, {"IMG9", "IMG10"},
               {"a1b", "A1c"},         {"x", "x1"},             {"IMG01", "IMG2"}};
  // Both directions are tried, because a sort needs a strict order: if one name comes before
  // another, the reverse must not hold. "IMG01" before "IMG2" shows that leading zeros are passed
  // over, and "x" before "x1" that a name precedes its own extension.
  for (const Pair& pair : pairs) {
    EXPECT_TRUE(host::naturalLess(pair.before, pair.after)) << pair.before << " < " << pair.after;
    EXPECT_FALSE(host::naturalLess(pair.after, pair.before)) << pair.after << " < " << pair.before;
  }
}

// On a file system that ignores letter case, IMG0001.png and img0001.png are one file, and the
// second picture would replace the first. The program refuses the second one wherever it runs, so
// the result is the same on each system.
TEST_F(KelpUx, OutputNamesThatDifferOnlyInLetterCaseCollide) {
  std::string upper = writeBasePicture("one/IMG0001.PCD");
  std::string lower = writeBasePicture("two/img0001.pcd", Pattern::edges);
  RunResult result = run("convert " + upper + " " + lower + " --level 1 --quiet -o " + path("out"));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, lower + ": not converted, ")) << result.err;
  EXPECT_TRUE(contains(result.err, "is already made from " + upper)) << result.err;
  std::vector<std::string> written;
  // Lists the folder instead of asking whether a name exists: where letter case is ignored, a
  // lookup of either spelling would succeed and could not tell which one was written.
  for (const auto& entry : fs::directory_iterator(path("out"))) written.push_back(entry.path().filename().string());
  EXPECT_EQ(written, std::vector<std::string>{"IMG0001.png"}) << "the first one only, not overwritten by the second";
}

// ---------------------------------------------------------------- small habits

TEST_F(KelpUx, VersionNamesTheHostAndThePlugin) {
  RunResult result = run("--version");
  EXPECT_EQ(result.status, 0) << result.err;
  std::string first = result.out.substr(0, result.out.find('\n'));
  // `rfind` with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(first.rfind("kelp ", 0), 0u) << result.out;
  EXPECT_EQ(std::count(first.begin(), first.end(), '.'), 2) << "kelp MAJOR.MINOR.PATCH: " << first;
  // Position 5 is just past "kelp ". Together with the two dots counted above, a line such as
  // "kelp 1.2.3" passes, and one with a suffix such as "kelp 1.2.3-x" does not.
  EXPECT_EQ(first.find_first_not_of("0123456789.", 5), std::string::npos) << first;
#ifdef _WIN32
  const char* pluginFile = "plug-in kelp.dll at ";
#else
  const char* pluginFile = "plug-in kelp.so at ";
#endif
  EXPECT_TRUE(contains(result.out, pluginFile)) << result.out;
  EXPECT_TRUE(contains(result.out, "module \"kelp\" (PCD - Kodak Photo CD)")) << result.out;
}

TEST_F(KelpUx, OptionsStandBeforeOrAfterTheCommand) {
  std::string picture = writeBasePicture("p.pcd");
  // Between them the rows cover a value after a space, after '=' and joined to a short option,
  // with the options before the command, after it and on both sides.
  struct Case {
    std::string arguments;
    std::string output;  // the file written
  } cases[] = {
      {"--quiet convert " + picture + " --level 1 -o " + path("a.bmp"), path("a.bmp")},
      {"--level 1 -o " + path("b.bmp") + " --quiet convert " + picture, path("b.bmp")},
      {"-q --level=1 convert -o" + path("c.bmp") + " " + picture, path("c.bmp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult result = run(c.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    // Joins both streams, so `--quiet` has to leave the two of them empty on success.
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(readImage(c.output, 3).width, 192);
  }
  // `--json` is known to the program but belongs to `info`. The misuse is reported as a usage
  // error, status 2, instead of being ignored.
  RunResult misplaced = run("--json convert " + picture);
  EXPECT_EQ(misplaced.status, 2);
  EXPECT_EQ(misplaced.err, "kelp: --json does not apply to convert (see kelp --help)\n");
}

// Neither "x" nor "x/new" exists beforehand, so the program has to create both levels before it
// can write. Level 2 of a Base picture is 384 wide.
TEST_F(KelpUx, AnOutputFileInFoldersThatDoNotExistYet) {
  std::string picture = writeBasePicture("p.pcd");
  RunResult result = run("convert " + picture + " --level 2 --quiet -o " + path("x/new/p.jpg"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readImage(path("x/new/p.jpg"), 3).width, 384);
}

TEST_F(KelpUx, SheetTakesColumnsAndTileSize) {
  for (int i = 1; i <= 5; ++i) writeBasePicture("disc/IMG000" + std::to_string(i) + ".PCD", Pattern::patches);
  struct Case {
    std::string options;
    // Without options a cell is 208 by 176, which leaves a tile of 192x128, and the five pictures
    // stand in one row. With `--columns 3 --tile 300x200` a cell is 300 + 16 = 316 by 200 + 48 =
    // 248, and five pictures in three columns need two rows.
    int width, height;  // of the sheet: cells of tile + 16 by tile + 20 + 12 + 16
  } cases[] = {
      {"", 5 * 208, 176},
      {"--columns 2", 2 * 208, 3 * 176},
      {"--columns 3 --tile 300x200", 3 * 316, 2 * 248},
      {"--tile 64x64", 5 * 80, 112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // All cases write the same sheet.png, hence `--overwrite`.
    RunResult result = run("sheet " + path("disc") + " " + c.options + " --quiet --overwrite -o " + path("sheet.png"));
    ASSERT_EQ(result.status, 0) << result.err;
    ReadImage sheet = readImage(path("sheet.png"), 3);
    EXPECT_EQ(sheet.width, c.width);
    EXPECT_EQ(sheet.height, c.height);
  }
  // Numbers out of range and a tile that is no size at all are refused as usage errors, status 2,
  // not adjusted to the nearest allowed value.
  for (const char* bad : {"--columns 0", "--columns 33", "--tile 8x8", "--tile 2000x100", "--tile big"}) {
    RunResult result = run("sheet " + path("disc") + " " + bad + " -o " + path("bad.png"));
    EXPECT_EQ(result.status, 2) << bad;
  }
}

// The freedesktop thumbnailer's call: kelp thumbnail %i %o --size %s.
TEST_F(KelpUx, ThumbnailIsAPngWithinTheAskedSize) {
  std::string landscape = writeSixteenBasePicture("landscape.pcd");
  std::string portrait = writeBasePicture("portrait.pcd", Pattern::patches, 1);
  std::string overview =
      writePcd("overview.pcd", pcdwriter::writeOverview(pcdwriter::makePattern(Pattern::patches, 96, 64)));
  // The longer side becomes the asked size and the shorter one is rounded down: 128 * 2 / 3 = 85.3
  // gives 85, and 1024 * 2 / 3 = 682.7 gives 682. The Base portrait stays at 512x768 when asked
  // for 1024, and the overview at 96x64 when asked for 128.
  struct Case {
    std::string file;
    int size;
    int width, height;
  } cases[] = {
      {landscape, 128, 128, 85}, {landscape, 256, 256, 170}, {landscape, 1024, 1024, 682},
      {portrait, 128, 85, 128},  {portrait, 1024, 512, 768},  // never enlarged
      {overview, 128, 96, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.size));
    // The same file is used for every case, without an option to overwrite. Since no two
    // neighbouring cases expect the same size, a thumbnail that was not replaced would be noticed.
    std::string output = path("thumbnail.png");
    RunResult result = run("thumbnail " + c.file + " " + output + " --size " + std::to_string(c.size));
    ASSERT_EQ(result.status, 0) << result.err;
    // A PNG file starts with one byte that is no letter, followed by "PNG", so the comparison
    // begins at byte 1.
    EXPECT_EQ(readText(output).substr(1, 3), "PNG");
    ReadImage image = readImage(output, 3);
    EXPECT_EQ(sizeText(image.width, image.height), sizeText(c.width, c.height));
  }
  // With 4000 bytes the file reaches past the place of the signature, so it is refused for what it
  // contains and not for being short. The call leaves out `--size`, which must not turn the
  // refusal into a usage error.
  std::string stranger = writePcd("stranger.pcd", std::vector<std::uint8_t>(4000, 'x'));
  RunResult refused = run("thumbnail " + stranger + " " + path("no.png"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(contains(refused.err, "is not a Photo CD picture")) << refused.err;
  EXPECT_FALSE(fs::exists(path("no.png")));
}

// ---------------------------------------------------------------- installing

#ifndef _WIN32
// cmake --install into a prefix of the test's own: the program finds its
// plug-in there, and the thumbnailer's Exec line, filled in as a file manager
// fills it, writes the thumbnail.
TEST_F(KelpUx, AnInstalledKelpFindsItsPluginAndItsThumbnailerWorks) {
  std::string prefix = fs::absolute(path("prefix")).string();
  std::string log = path("install.txt");
  // The paths are quoted for the shell, and both output streams go to a log that the assertion
  // prints if installing fails. The steps below rely on the installed files, so the test stops
  // there in that case.
  std::string install = std::string("'") + KELP_CMAKE_COMMAND + "' --install '" + KELP_BUILD_DIR + "' --prefix '" +
                        prefix + "' >" + log + " 2>&1";
  ASSERT_EQ(exitStatusOf(std::system(install.c_str())), 0) << readText(log);
  for (const char* file : {"bin/kelp", "lib/kelp/kelp.so", "share/thumbnailers/kelp.thumbnailer",
                           "share/mime/packages/kelp-photo-cd.xml"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;

  std::string version = path("version.txt");
  ASSERT_EQ(exitStatusOf(std::system(("'" + prefix + "/bin/kelp' --version >" + version + " 2>&1").c_str())), 0)
      << readText(version);
  // The path through "bin/.." shows that the plug-in was found from the place of the installed
  // program, and not in the build folder.
  EXPECT_TRUE(contains(readText(version), "at " + prefix + "/bin/../lib/kelp/kelp.so")) << readText(version);

  std::string entry = readText(prefix + "/share/thumbnailers/kelp.thumbnailer");
  EXPECT_TRUE(contains(entry, "\nMimeType=image/x-photo-cd;\n")) << entry;
  std::size_t at = entry.find("\nExec=");
  ASSERT_NE(at, std::string::npos) << entry;
  // The match is six characters long, from the newline to '=', so the value starts at `at + 6`.
  // The search for its end starts at `at + 1`, as it would otherwise find the newline that opens
  // the match.
  std::string exec = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
  std::string picture = fs::absolute(writeBasePicture("IMG0001.PCD", Pattern::patches)).string();
  std::string thumbnail = fs::absolute(path("thumbnail.png")).string();
  // The line must hold all three codes: `replace` throws when `find` has found nothing, which
  // fails the test. The values are quoted because the line is then run by the shell.
  const std::pair<std::string, std::string> fields[] = {{"%i", picture}, {"%o", thumbnail}, {"%s", "256"}};
  for (const auto& field : fields) exec.replace(exec.find(field.first), 2, "'" + field.second + "'");
  ASSERT_EQ(exitStatusOf(std::system(exec.c_str())), 0) << exec;
  EXPECT_EQ(sizeText(readImage(thumbnail, 3).width, readImage(thumbnail, 3).height), "256x170");
}
#endif

// ---------------------------------------------------------------- display

#ifndef _WIN32
// "[########................]"
bool isBar(const std::string& text) {
  // 24 cells and two brackets make 26 characters. The length is tested first, so `front` and
  // `back` are not called on an empty text. From position 1 on, the first character that is
  // neither '#' nor '.' must be the closing bracket.
  return text.size() == 26 && text.front() == '[' && text.back() == ']' &&
         text.find_first_not_of("#.", 1) == text.size() - 1;
}

// "[2/6] IMG0002.PCD reading [#####...................] 21%", the step
// named as the display names it: "reading", "converting colours", "writing".
bool isPictureLine(const std::string& line) {
  // "[2/6] IMG0002.PCD " takes 18 characters, so the step starts at position 18. Characters 1 and
  // 12, the two numbers, are left open. The length test has to come first, because `compare`
  // throws when its start lies beyond the end of the text.
  std::size_t bar = line.find(" [", 18);
  if (line.size() < 18 || line[0] != '[' || line.compare(2, 10, "/6] IMG000") != 0 || line.compare(13, 5, ".PCD ") != 0 ||
      bar == std::string::npos)
    return false;
  // Cut at " [" and not at the first space, since "converting colours" contains one.
  std::string phase = line.substr(18, bar - 18);
  if (phase != "reading" && phase != "converting colours" && phase != "writing") return false;
  return isBar(line.substr(bar + 1, 26)) && line.back() == '%';
}

// With -j 3 every picture in work has its line under the line of the whole
// run, each through its phases, writing included.
TEST_F(KelpUx, TheDisplayShowsEveryPictureInWork) {
  for (int i = 1; i <= 6; ++i) writeSixteenBasePicture("disc/IMG000" + std::to_string(i) + ".PCD");
  int status = -1;
  std::string screen =
      runOnTerminal({program, "convert", path("disc"), "-o", path("out"), "--level", "5", "-j", "3"}, status);
  ASSERT_EQ(status, 0) << screen;
  // Each redraw ends by clearing what the block no longer covers.
  std::vector<std::string> frames;
  for (std::size_t at = 0, end; (end = screen.find("\x1b[J", at)) != std::string::npos; at = end + 3)
    frames.push_back(screen.substr(at, end - at));
  std::size_t mostInWork = 0;
  bool writingShown = false;
  for (const std::string& frame : frames) {
    std::size_t inWork = 0;
    bool summaryShown = false;
    std::istringstream lines(frame);
    for (std::string line; std::getline(lines, line);) {
      // The block's first line starts with the move back up to it.
      if (line.rfind("\x1b[", 0) == 0) line = line.substr(line.find('A') + 1);
      line = line.substr(std::min(line.size(), line.find_first_not_of("\r")));
      line = line.substr(0, line.find("\x1b[K"));
      if (isPictureLine(line)) ++inWork;
      writingShown = writingShown || (isPictureLine(line) && contains(line, " writing ["));
      summaryShown = summaryShown || (isBar(line.substr(0, 26)) && contains(line, " of 6 done"));
    }
    mostInWork = std::max(mostInWork, inWork);
    if (inWork > 0) {
      EXPECT_TRUE(summaryShown) << "the whole run above the pictures: " << frame;
    }
  }
  EXPECT_EQ(mostInWork, 3u) << screen;
  EXPECT_TRUE(writingShown) << screen;
  EXPECT_TRUE(contains(screen, "[########################] 6 of 6 done")) << screen;
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(fs::exists(path("out/IMG000" + std::to_string(i) + ".png")));
}

// Whether `text` holds a progress line with its estimate, such as
// "[########................] 1 of 3 done, 0:04 left" (2 of 3 also counts).
// Matched by hand: <regex> trips GCC's maybe-uninitialized warning under the
// sanitizers.
bool holdsTimeLeftEstimate(const std::string& text) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t start = text.find('['); start != std::string::npos; start = text.find('[', start + 1)) {
    std::size_t at = start + 1;
    std::size_t barLength = 0;
    while (at < text.size() && (text[at] == '#' || text[at] == '.')) ++at, ++barLength;
    if (barLength != 24 || text.compare(at, 2, "] ") != 0) continue;
    at += 2;
    if (at >= text.size() || (text[at] != '1' && text[at] != '2')) continue;
    if (text.compare(at + 1, 11, " of 3 done,") != 0) continue;
    at += 12;
    if (at >= text.size() || text[at] != ' ') continue;
    ++at;
    const std::size_t minutesStart = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == minutesStart || at + 3 > text.size() || text[at] != ':') continue;
    if (text[at + 1] < '0' || text[at + 1] > '5' || !isDigit(text[at + 2])) continue;
    if (text.compare(at + 3, 5, " left") == 0) return true;
  }
  return false;
}

// The display guesses the time left once the run has gone on for 3 seconds.
// The stand-in plug-in holds the second picture at its gate; the gate opens
// once those seconds have passed since the picture began, so the run is at
// least that long whatever the machine's speed, and the estimate must stand
// in the line of the whole run once the gate is open.
TEST_F(KelpUx, ARunOfSomeSecondsEstimatesTheTimeLeft) {
  writeBasePicture("disc/IMG0001.PCD");
  const std::string gated = writeBasePicture("disc/IMG0002_gate.PCD");
  writeBasePicture("disc/IMG0003.PCD");
  constexpr auto secondsBeforeEstimate = std::chrono::seconds(3);
  StoppedRun run = runAndStopOn(
      {program, "convert", path("disc"), "-o", path("out"), "-j", "1", "--plugin", stallingPlugin}, gateCue,
      ErrorsTo::Terminal, [&](pid_t, int&) {
        // Not a wait raced against anything: the estimate's condition.
        std::this_thread::sleep_for(secondsBeforeEstimate);
        std::ofstream(gated + ".open") << "";
      });
  ASSERT_TRUE(run.stopped) << run.output;
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(holdsTimeLeftEstimate(run.output.substr(run.output.find(gateCue)))) << run.output;
  EXPECT_EQ(sortedFileNames(path("out")),
            (std::vector<std::string>{"IMG0001.png", "IMG0002_gate.png", "IMG0003.png"}));
}
#endif

}  // namespace
