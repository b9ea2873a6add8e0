// Every command that writes reaches its files through the one output plan:
// a table over convert, sheet, thumbnail and extract of an input named as the
// output (by its own name, another spelling, a hard link, a symbolic link),
// with and without --overwrite, and of symbolic links where the output would
// go. Nothing the user had is replaced, and what is printed is true. Then the
// format an output's name and --format agree on, the order in which names
// are handed out, and the folders on the way.
#include "tests/support/hang_guard.h"
#include "tests/support/kelp_cli_fixture.h"
#include "tools/disc_writer/disc_writer.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace kelpcli;
using Bytes = std::vector<std::uint8_t>;

class KelpOutputPlan : public KelpCliFixture {
 protected:
  // A one-picture disc image, its picture named IMG0001.PCD.
  std::string writeDiscImage(const std::string& name) {
    std::string picture = writeBasePicture("for-disc/IMG0001.PCD");
    std::string text = readText(picture);
    discwriter::Disc disc =
        discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", Bytes(text.begin(), text.end()), knownFileTime}});
    EXPECT_TRUE(discwriter::writeFile(path(name), disc.sectors));
    return path(name);
  }
  // A one-picture disc image whose IMG0001.PCD is drawn with `pattern`.
  std::string writePatternDisc(const std::string& name, Pattern pattern) {
    std::string picture = writeBasePicture("for-disc/" + name + ".PCD", pattern);
    std::string text = readText(picture);
    discwriter::Disc disc =
        discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", Bytes(text.begin(), text.end()), knownFileTime}});
    fs::create_directories(fs::path(path(name)).parent_path());
    EXPECT_TRUE(discwriter::writeFile(path(name), disc.sectors));
    return path(name);
  }
  // A cue sheet whose one data file is `binName` beside it.
  std::string writeCueDisc(const std::string& cueName, const std::string& binName) {
    std::string iso = writeDiscImage("for-cue.iso");
    std::string text = readText(iso);
    discwriter::Disc disc;
    disc.sectors.assign(text.begin(), text.end());
    EXPECT_TRUE(discwriter::writeFile(path(binName), disc.sectors));
    std::string cue = discwriter::cueSheet({{fs::path(binName).filename().string(), "MODE1/2048"}}, false);
    EXPECT_TRUE(discwriter::writeFile(path(cueName), Bytes(cue.begin(), cue.end())));
    return path(cueName);
  }
};

// The command line that writes `output` from `input` for each command.
std::string commandLine(const std::string& command, const std::string& input, const std::string& output) {
  if (command == "convert") return "convert " + input + " --level 1 --format bmp -o " + output;
  if (command == "sheet") return "sheet " + input + " -o " + output;
  if (command == "thumbnail") return "thumbnail " + input + " " + output;
  return "extract " + input + " --quiet -o " + fs::path(output).parent_path().string();
}

TEST_F(KelpOutputPlan, NoCommandReplacesAnInputByAnyName) {
  struct Way {
    const char* what;
    // Makes the name the command is to write; returns it.
    std::function<std::string(const std::string& input)> name;
  };
  const std::vector<Way> ways = {
      {"its own name", [](const std::string& input) { return input; }},
      {"another spelling",
       [](const std::string& input) {
         fs::path p(input);
         return (p.parent_path() / "." / p.filename()).string();
       }},
#ifndef _WIN32
      {"a hard link",
       [this](const std::string& input) {
         fs::create_hard_link(input, path("out/hard.png"));
         return path("out/hard.png");
       }},
      {"a symbolic link",
       [this](const std::string& input) {
         fs::create_symlink(fs::absolute(input), path("out/soft.png"));
         return path("out/soft.png");
       }},
#endif
  };
  for (const char* command : {"convert", "sheet", "thumbnail"}) {
    for (const Way& way : ways) {
      for (const char* overwrite : {"", " --overwrite"}) {
        if (std::string(command) == "thumbnail" && overwrite[0] != '\0') continue;  // it always replaces
        SCOPED_TRACE(std::string(command) + ", the output is the input by " + way.what + overwrite);
        fs::remove_all(path("out"));
        fs::create_directories(path("out"));
        std::string input = writeBasePicture("out/p.pcd");
        const std::string original = readText(input);
        std::string output = way.name(input);
        RunResult result = run(commandLine(command, input, output) + overwrite);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(contains(result.err, output + " is one of the files being ")) << result.err;
        EXPECT_TRUE(contains(result.err, " and is never overwritten")) << result.err;
        EXPECT_FALSE(contains(result.err, "see kelp --help")) << "not a usage error: " << result.err;
        EXPECT_EQ(readText(input), original);
        EXPECT_TRUE(fs::exists(fs::symlink_status(output)));
      }
    }
  }
}

TEST_F(KelpOutputPlan, ExtractReplacesNoFileOfTheDiscByAnyName) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // returns the disc image to extract into out/
    std::string kept;                   // the input file that must stay as it was
  };
  const std::vector<Case> cases = {
      // The cue's data file is named like the picture on it, in the output folder.
      {"the cue's data file", [this] { return writeCueDisc("out/disc.cue", "out/IMG0001.PCD"); }, "out/IMG0001.PCD"},
#ifndef _WIN32
      {"a hard link to the image",
       [this] {
         std::string image = writeDiscImage("out/disc.iso");
         fs::create_hard_link(image, path("out/IMG0001.PCD"));
         return image;
       },
       "out/disc.iso"},
      {"a symbolic link to the image",
       [this] {
         std::string image = writeDiscImage("out/disc.iso");
         fs::create_symlink(fs::absolute(image), path("out/IMG0001.PCD"));
         return image;
       },
       "out/disc.iso"},
#endif
  };
  for (const Case& c : cases) {
    for (const char* overwrite : {"", " --overwrite"}) {
      SCOPED_TRACE(std::string(c.what) + overwrite);
      fs::remove_all(path("out"));
      fs::create_directories(path("out"));
      std::string image = c.make();
      const std::string original = readText(path(c.kept));
      RunResult result = run("extract " + image + " --quiet -o " + path("out") + overwrite);
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_TRUE(contains(result.err, "PHOTO_CD/IMAGES/IMG0001.PCD: not extracted, " + path("out") + separator +
                                           "IMG0001.PCD is one of the files being read and is never overwritten"))
          << result.err;
      EXPECT_EQ(readText(path(c.kept)), original);
    }
  }
}

#ifndef _WIN32
// A symbolic link where the output goes is the user's: kept without
// --overwrite, replaced itself (never the file it points to) with it; one
// that leads nowhere is kept as well.
TEST_F(KelpOutputPlan, ALinkAtTheOutputIsReplacedItselfOnlyWithOverwrite) {
  for (const char* command : {"convert", "sheet", "thumbnail", "extract"}) {
    for (bool dangling : {false, true}) {
      for (bool overwrite : {false, true}) {
        const bool replaces = overwrite || std::string(command) == "thumbnail";
        if (std::string(command) == "thumbnail" && overwrite) continue;
        SCOPED_TRACE(std::string(command) + (dangling ? ", a link to nothing" : ", a link to a file") +
                     (overwrite ? ", --overwrite" : ""));
        fs::remove_all(path("w"));
        fs::create_directories(path("w/out"));
        std::string input = std::string(command) == "extract" ? writeDiscImage("w/disc.iso") : writeBasePicture("w/p.pcd");
        std::string output = path(std::string("w/out/") + (std::string(command) == "extract" ? "IMG0001.PCD" : "p.bmp"));
        if (std::string(command) == "sheet" || std::string(command) == "thumbnail") output = path("w/out/p.png");
        std::string target = path("w/precious.txt");
        if (!dangling) std::ofstream(target) << "precious";
        fs::create_symlink(fs::absolute(target), output);
        RunResult result = run(commandLine(command, input, output) + (overwrite ? " --overwrite" : ""));
        if (!dangling) EXPECT_EQ(readText(target), "precious");
        else EXPECT_FALSE(fs::exists(target)) << "nothing made through a link to nothing";
        EXPECT_EQ(fs::is_symlink(output), !replaces) << result.out << result.err;
        if (replaces) {
          EXPECT_EQ(result.status, 0) << result.err;
          EXPECT_GT(fs::file_size(output), 0u);
        } else if (std::string(command) == "extract") {
          EXPECT_EQ(result.status, 1) << result.err;
          EXPECT_TRUE(contains(result.err, output + " exists (--overwrite replaces it)")) << result.err;
        } else {
          EXPECT_EQ(result.status, 0) << result.err;
          EXPECT_TRUE(contains(result.out, "skipped, ")) << result.out;
          EXPECT_TRUE(contains(result.out, "exists (--overwrite replaces it)")) << result.out;
        }
        for (const auto& entry : fs::directory_iterator(path("w/out")))
          EXPECT_EQ(entry.path().filename().string().find(".kelp-"), std::string::npos) << "a temporary file left";
      }
    }
  }
}
#endif

TEST_F(KelpOutputPlan, TheNameAndTheFormatAgree) {
  std::string picture = writeBasePicture("p.pcd");
  struct Case {
    std::string arguments;
    int status;
    std::string message;  // in stderr
    std::string written;  // the file written, "" for none
    const char* magic;    // its first bytes
  } cases[] = {
      {"convert " + picture + " --level 1 -o " + path("q.png") + " --format jpg", 2,
       "-o " + path("q.png") + " names a png file, but --format is jpg", "", ""},
      {"convert " + picture + " --level 1 -o " + path("q.JPEG") + " --format jpg", 0, "", path("q.JPEG"), "\xFF\xD8"},
      {"convert " + picture + " --level 1 -o " + path("q.out") + " --format bmp", 0, "", path("q.out"), "BM"},
      {"thumbnail " + picture + " " + path("t.jpg"), 0, "", path("t.jpg"), "\xFF\xD8"},
      {"thumbnail " + picture + " " + path("t.tif"), 0, "", path("t.tif"), "II"},
      {"thumbnail " + picture + " " + path("t"), 0, "", path("t"), "\x89PNG"},
      {"thumbnail " + picture + " " + path("t.gif"), 2, "cannot tell the image format from '" + path("t.gif") + "'", "",
       ""},
      {"sheet " + picture + " -o " + path("s.bmp"), 0, "", path("s.bmp"), "BM"},
      {"sheet " + picture + " -o " + path("s.gif"), 2, "cannot tell the image format from '" + path("s.gif") + "'", "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult result = run(c.arguments + " --quiet");
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    if (!c.written.empty()) {
      EXPECT_EQ(readText(c.written).rfind(c.magic, 0), 0u) << c.written;
    }
  }
  EXPECT_FALSE(fs::exists(path("q.png")));
  EXPECT_FALSE(fs::exists(path("t.gif")));
  EXPECT_FALSE(fs::exists(path("s.gif")));
}

// Names are handed out after the inputs are recognised: a file that is no
// picture neither takes a name from a picture nor is skipped for one.
TEST_F(KelpOutputPlan, OnlyPicturesClaimOutputNames) {
  fs::create_directories(path("in"));
  std::ofstream(path("in/IMG0001.jpg")) << "an older JPEG, no Photo CD picture";
  std::string picture = writeBasePicture("in/IMG0001.PCD");
  RunResult result = run("convert " + path("in/IMG0001.jpg") + " " + picture + " --level 1 --quiet -o " + path("out"));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.err, path("in/IMG0001.jpg") + ": is not a Photo CD picture")) << result.err;
  EXPECT_FALSE(contains(result.err, "already made from")) << result.err;
  EXPECT_EQ(readImage(path("out/IMG0001.png"), 3).width, 192);

  std::ofstream(path("x.jpg")) << "no picture";
  std::ofstream(path("x.png")) << "an image made earlier";
  result = run("convert " + path("x.jpg") + " --quiet");
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.err, path("x.jpg") + ": is not a Photo CD picture")) << result.err;
  EXPECT_EQ(readText(path("x.png")), "an image made earlier");
}

// One table over every command that writes: a file of the user's where an
// output goes is never replaced without --overwrite (each command says so in
// its own words: convert and sheet skip the picture, extract and album fail
// it), and is replaced with it; thumbnail always replaces, as file managers
// ask it to.
TEST_F(KelpOutputPlan, EveryCommandKeepsAFileOfTheUsersUnlessOverwrite) {
  const std::string picture = writeBasePicture("in/IMG0001.PCD");
  const std::string disc = writeDiscImage("disc.iso");
  struct Case {
    std::string command;
    std::string arguments;  // without --overwrite
    std::string output;     // where the user's file stands
    int statusKept;         // the exit status when it is kept
    std::string told;       // what the run says of it
  } cases[] = {
      {"convert", "convert " + picture + " --level 1 -o " + path("c/IMG0001.png"), "c/IMG0001.png", 0,
       "skipped, " + path("c/IMG0001.png") + " exists (--overwrite replaces it)"},
      {"sheet", "sheet " + picture + " -o " + path("s/sheet.png"), "s/sheet.png", 0,
       "skipped, it exists (--overwrite replaces it)"},
      {"extract", "extract " + disc + " -o " + path("e"), "e/IMG0001.PCD", 1,
       "IMG0001.PCD exists (--overwrite replaces it)"},
      {"album", "album " + path("in") + " -o " + path("a"), "a/in/IMG0001-384x256.jpg", 1,
       "IMG0001-384x256.jpg is not a file kelp made from this picture, kept (--overwrite replaces it)"},
      {"thumbnail", "thumbnail " + picture + " " + path("t/thumb.png"), "t/thumb.png", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fs::create_directories(fs::path(path(c.output)).parent_path());
    std::ofstream(path(c.output), std::ios::binary) << "the user's";
    RunResult kept = run(c.arguments);
    if (c.command == "thumbnail") {
      EXPECT_EQ(kept.status, 0) << kept.err;
      EXPECT_NE(readText(path(c.output)), "the user's");
      continue;
    }
    EXPECT_EQ(kept.status, c.statusKept) << kept.err;
    EXPECT_TRUE(contains(kept.out + kept.err, c.told)) << kept.out << kept.err;
    EXPECT_EQ(readText(path(c.output)), "the user's");
    RunResult replaced = run(c.arguments + " --overwrite");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(readText(path(c.output)), "the user's");
  }
}

// The album's files are refused where one of its inputs stands, by its own
// name or a link, with --overwrite or without, as every other command's.
TEST_F(KelpOutputPlan, AnAlbumReplacesNoInputByAnyName) {
  struct Way {
    const char* what;
    std::string output;  // inside album/in, where the album writes the picture's files
    std::function<void(const std::string& input, const std::string& output)> make;
  };
  const std::vector<Way> ways = {
      {"its own name (the original as the download)", "IMG0001.PCD", [](const std::string&, const std::string&) {}},
#ifndef _WIN32
      {"a hard link", "IMG0001-192x128.jpg",
       [](const std::string& input, const std::string& output) { fs::create_hard_link(input, output); }},
      {"a symbolic link", "IMG0001-384x256.jpg",
       [](const std::string& input, const std::string& output) { fs::create_symlink(fs::absolute(input), output); }},
#endif
  };
  for (const Way& way : ways) {
    for (const char* overwrite : {"", " --overwrite"}) {
      SCOPED_TRACE(std::string(way.what) + overwrite);
      fs::remove_all(path("album"));
      const std::string input = writeBasePicture("album/in/IMG0001.PCD");
      const std::string original = readText(input);
      const std::string output = path("album/in/" + way.output);
      way.make(input, output);
      RunResult result = run("album " + path("album/in") + " --download pcd --quiet -o " + path("album") + overwrite);
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_TRUE(contains(result.err, way.output + (overwrite[0] != '\0' ? " is one of the files being read and is never "
                                                                         "overwritten"
                                                                       : " is not a file kelp made from this picture")))
          << result.err;
      EXPECT_TRUE(readText(input) == original);
    }
  }
}

// A file in an album's folder is kept only when it is the one this run
// would make from the same picture: two discs of one name given the other
// way round, or another disc of that name, get their own pictures' images,
// not the first run's.
TEST_F(KelpOutputPlan, AnAlbumKeepsAnImageOnlyForThePictureThatMadeIt) {
  const std::string a = writePatternDisc("a/photos.iso", Pattern::gradient);
  const std::string b = writePatternDisc("b/photos.iso", Pattern::noise);
  const std::string c = writePatternDisc("c/photos.iso", Pattern::edges);
  const std::string image = "IMG0001-192x128.jpg";
  auto album = [this](const std::string& discs, const std::string& out) {
    RunResult result = run("album " + discs + " --quiet -o " + path(out));
    EXPECT_EQ(result.status, 0) << result.err;
    return result;
  };
  album(a + " " + b, "first");
  const std::string ofA = readText(path("first/photos/" + image));
  const std::string ofB = readText(path("first/photos-2/" + image));
  ASSERT_FALSE(ofA == ofB);
  album(b + " " + a, "first");
  EXPECT_TRUE(readText(path("first/photos/" + image)) == ofB) << "the first disc given is b now";
  EXPECT_TRUE(readText(path("first/photos-2/" + image)) == ofA);
  album(c, "alone");
  album(c, "first");
  EXPECT_TRUE(readText(path("first/photos/" + image)) == readText(path("alone/photos/" + image)));
  // Given as before, nothing is made again.
  RunResult again = run("album " + c + " -o " + path("alone"));
  EXPECT_TRUE(contains(again.out, " 0 files written, ")) << again.out;

  // A file kelp did not make is the user's: kept, and the picture goes
  // without it, saying so; --overwrite replaces it.
  fs::create_directories(path("users/photos"));
  std::ofstream(path("users/photos/IMG0001-384x256.jpg")) << "the user's";
  RunResult result = run("album " + c + " --quiet -o " + path("users"));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.err, "IMG0001-384x256.jpg is not a file kelp made from this picture, kept "
                                   "(--overwrite replaces it)"))
      << result.err;
  EXPECT_EQ(readText(path("users/photos/IMG0001-384x256.jpg")), "the user's");
  result = run("album " + c + " --quiet --overwrite -o " + path("users"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(readText(path("users/photos/IMG0001-384x256.jpg")) == readText(path("alone/photos/IMG0001-384x256.jpg")));
}

// No picture's files take the names of another's: A-192x128.pcd, first in
// the folder's order, downloads as A-192x128.jpg, so A.pcd beside it is told
// apart as A-2, and its Base/16 image is no other picture's download.
TEST_F(KelpOutputPlan, NoPictureOfAnAlbumTakesTheNameOfAnothersImage) {
  writeBasePicture("in/A.pcd", Pattern::gradient);
  writeBasePicture("in/A-192x128.pcd", Pattern::noise);
  for (int runs = 0; runs < 2; ++runs) {
    RunResult result = run("album " + path("in") + " --quiet -o " + path("album"));
    ASSERT_EQ(result.status, 0) << result.err;
    struct Case {
      const char* file;
      int width;
    } cases[] = {{"A-192x128.jpg", 768}, {"A-192x128-192x128.jpg", 192}, {"A-2.jpg", 768}, {"A-2-192x128.jpg", 192}};
    for (const Case& c : cases) EXPECT_EQ(readImage(path(std::string("album/in/") + c.file), 3).width, c.width) << c.file;
    EXPECT_FALSE(readText(path("album/in/A-2-192x128.jpg")) == readText(path("album/in/A-192x128-192x128.jpg")));
    EXPECT_TRUE(contains(readText(path("album/in/A-2.html")), "A-2-384x256.jpg"));
    EXPECT_TRUE(contains(readText(path("album/in/A-2.html")), "<h1>A.pcd</h1>")) << readText(path("album/in/A-2.html"));
  }
}

// Windows drops a name's trailing dots: photos.iso and photos..iso get
// folders of their own on every system, for every command that makes one.
TEST_F(KelpOutputPlan, DiscFoldersFollowWindowsNameRulesEverywhere) {
  const std::string one = writePatternDisc("photos.iso", Pattern::gradient);
  const std::string two = writePatternDisc("photos..iso", Pattern::noise);
  struct Case {
    std::string arguments;
    std::string first, second;  // a file of each disc
  } cases[] = {
      {"convert " + one + " " + two + " --level 1 -o " + path("c"), "c/photos/IMG0001.png", "c/photos-2/IMG0001.png"},
      {"extract " + one + " " + two + " -o " + path("e"), "e/photos/IMG0001.PCD", "e/photos-2/IMG0001.PCD"},
      {"album " + one + " " + two + " -o " + path("a"), "a/photos/IMG0001-192x128.jpg",
       "a/photos-2/IMG0001-192x128.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult result = run(c.arguments + " --quiet");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(readText(path(c.first)) == readText(path(c.second)));
#ifndef _WIN32
    // Windows itself reads "photos." as "photos".
    EXPECT_FALSE(fs::exists(path(c.first.substr(0, c.first.find('/')) + "/photos.")));
#endif
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// A large file where an album's page goes is looked at only near its start,
// under a limit on the address space far below its size (which
// AddressSanitizer's shadow memory would not fit in): a page of kelp's (its mark at the start)
// is made anew, anything else is refused as the user's, and replaced with
// --overwrite.
TEST_F(KelpOutputPlan, ALargeFileAtAnAlbumPageIsNotReadWhole) {
  std::string picture = writeBasePicture("in/IMG0001.PCD");
  const std::uint64_t large = 1536ull << 20;
  struct Case {
    const char* at;
    const char* start;
    int status;  // without --overwrite
  } cases[] = {
      {"album/index.html", "<html><head><meta name=\"generator\" content=\"kelp album\">", 0},
      {"album/in/IMG0001.html", "<html><head><meta name=\"generator\" content=\"kelp album\">", 0},
      {"album/index.html", "<html>not kelp's</html>", 1},
      {"album/in/IMG0001.html", "<html>not kelp's</html>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.at) + " starting " + c.start);
    fs::remove_all(path("album"));
    fs::create_directories(path("album/in"));
    {
      std::ofstream file(path(c.at), std::ios::binary);
      file << c.start;
      file.seekp(static_cast<std::streamoff>(large));
      file << '\n';
    }
    RunResult result = runAfter("ulimit -v 400000; ", "album " + picture + " --quiet -o " + path("album"));
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 0) {
      EXPECT_LT(fs::file_size(path(c.at)), 1u << 20);
      continue;
    }
    EXPECT_TRUE(contains(result.err, path(c.at) + ": not ")) << result.err;
    EXPECT_TRUE(contains(result.err, "kept (--overwrite replaces it")) << result.err;
    EXPECT_EQ(fs::file_size(path(c.at)), large + 1);
    result = runAfter("ulimit -v 400000; ", "album " + picture + " --quiet --overwrite -o " + path("album"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_LT(fs::file_size(path(c.at)), 1u << 20);
  }
}
#endif

#ifndef _WIN32
// A pipe where an album's page goes is nothing kelp made and is never read:
// the run refuses it at once (it would wait for a writer for ever).
TEST_F(KelpOutputPlan, APipeAtAnAlbumPageIsRefusedUnread) {
  std::string picture = writeBasePicture("in/IMG0001.PCD");
  for (const char* at : {"album/index.html", "album/in/IMG0001.html"}) {
    SCOPED_TRACE(at);
    fs::remove_all(path("album"));
    fs::create_directories(path("album/in"));
    ASSERT_EQ(mkfifo(path(at).c_str(), 0600), 0);
    RunResult result = runAfter(testsupport::hangGuardPrefix(), "album " + picture + " --quiet -o " + path("album"));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, path(at) + ": not ")) << result.err;
    EXPECT_TRUE(fs::is_fifo(path(at)));
  }
}
#endif

TEST_F(KelpOutputPlan, TheFoldersOnTheWayAreMadeForEveryCommand) {
  std::string picture = writeBasePicture("p.pcd");
  std::string image = writeDiscImage("disc.iso");
  const std::string cases[] = {
      "convert " + picture + " --level 1 -o " + path("a/b/p.png"),
      "sheet " + picture + " -o " + path("c/d/s.png"),
      "thumbnail " + picture + " " + path("e/f/t.png"),
      "extract " + image + " -o " + path("g/h"),
  };
  for (const std::string& arguments : cases) {
    SCOPED_TRACE(arguments);
    RunResult result = run(arguments + " --quiet");
    EXPECT_EQ(result.status, 0) << result.err;
  }
  EXPECT_GT(readImage(path("a/b/p.png"), 3).width, 0);
  EXPECT_GT(readImage(path("c/d/s.png"), 3).width, 0);
  EXPECT_GT(readImage(path("e/f/t.png"), 3).width, 0);
  EXPECT_TRUE(fs::is_regular_file(path("g/h/IMG0001.PCD")));

  // A folder that cannot be made is a failure with its reason, not a usage error.
  std::ofstream(path("file")) << "a file where a folder would go";
  for (const std::string& arguments : {"convert " + picture + " -o " + path("file/sub/x.png"),
                                       "sheet " + picture + " -o " + path("file/sub/s.png"),
                                       "extract " + image + " -o " + path("file/sub")}) {
    SCOPED_TRACE(arguments);
    RunResult result = run(arguments + " --quiet");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, ": cannot make this folder (")) << result.err;
    EXPECT_FALSE(contains(result.err, "see kelp --help")) << result.err;
  }
}

}  // namespace
