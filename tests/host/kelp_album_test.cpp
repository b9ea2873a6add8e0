// kelp album as a person runs it: the album of a multi-session disc image and
// a mounted disc, its images one per stored level at that level's size, the
// downloads against kelp convert, names and labels that must stay text, a
// second run over a grown disc, files of the user's kept, and a damaged
// picture shown as a placeholder. The pages in a browser are tested by
// tests/browser.
#include "tests/support/kelp_cli_fixture.h"
#include "tools/disc_writer/disc_writer.h"

#include <unzip.h>

#include <map>


namespace kelpcli {
namespace {

using Bytes = std::vector<std::uint8_t>;
using discwriter::FileEntry;
using discwriter::SectorFormat;

// Copies by the string's length, so zero bytes inside a picture or an image are kept.
Bytes readBytes(const std::string& path) {
  std::string text = readText(path);
  return Bytes(text.begin(), text.end());
}

// False for a folder as well as for a missing path, so a check that a folder is gone has to use
// fs::exists.
bool exists(const std::string& path) { return fs::is_regular_file(path); }

// A zip's members as minizip's reader gives them: each one's bytes, and
// whether it was stored as it is.
struct ZipContents {
  // Tells a zip that is missing or unreadable from one that opened and has no members.
  bool opened = false;
  std::map<std::string, Bytes> members;
  // Stays true for a zip without members, so it means something only beside a check of the
  // members.
  bool allStored = true;
};

// Reading stops at the first member whose header or data cannot be opened, and what was read until
// then is returned. Callers therefore compare the members with a full list, not just the ones they
// find.
ZipContents readZip(const std::string& path) {
  ZipContents contents;
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) return contents;
  contents.opened = true;
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // Once one member is compressed the flag stays false, whatever follows. Both the method and
    // the two sizes have to agree.
    contents.allStored = contents.allStored && info.compression_method == 0 && info.compressed_size == info.uncompressed_size;
    Bytes bytes(static_cast<std::size_t>(info.uncompressed_size));
    if (unzOpenCurrentFile(zip) != UNZ_OK) break;
    const int got = bytes.empty() ? 0 : unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    // The check sum is tested as the member is closed.
    const bool whole = unzCloseCurrentFile(zip) == UNZ_OK && got == static_cast<int>(bytes.size());
    // A short read or a bad check sum keeps the name with empty bytes, so the caller sees that the
    // member is there but damaged.
    contents.members[name] = whole ? bytes : Bytes();
  }
  unzClose(zip);
  return contents;
}

// Four digits with leading zeros: 3 gives IMG0003, so names sort in the order of their numbers.
std::string pictureName(int number) {
  char name[32];
  std::snprintf(name, sizeof(name), "IMG%04d", number);
  return name;
}

class KelpAlbum : public KelpCliFixture {
 protected:
  // Base pictures 1..count, every other one lying on its side.
  std::vector<FileEntry> makePictures(int first, int count) {
    // Picked by number modulo 3, so neighbours differ: picture 1 has edges, 2 patches and 3 the
    // gradient. A picture mistaken for the next one would not have the same content.
    static const Pattern patterns[] = {Pattern::gradient, Pattern::edges, Pattern::patches};
    std::vector<FileEntry> entries;
    for (int number = first; number < first + count; ++number) {
      std::string name = "PHOTO_CD/IMAGES/" + pictureName(number) + ".PCD";
      // The picture is first written as a loose file and then read back as an entry for the disc.
      // The last argument is 1 for odd numbers, which lie on their side, and 0 for even ones.
      std::string file = writeBasePicture("loose/" + name, patterns[number % 3], static_cast<std::uint8_t>(number % 2));
      // Each number adds a day of 86400 seconds, which gives every picture a date of its own: the
      // index is expected to show 2001-09-10 to 2001-09-12 for pictures 1 to 3.
      entries.push_back({name, readBytes(file), knownFileTime + number * 86400});
    }
    return entries;
  }

  // A failed write is reported but does not end the test, so later failures may only follow from
  // it.
  std::string writeBytes(const std::string& name, const Bytes& bytes) {
    EXPECT_TRUE(discwriter::writeFile(path(name), bytes)) << name;
    return path(name);
  }

  // The disc as raw Mode 2 tracks, one per session, and its cue sheet.
  std::string writeSessions(const std::string& name, const discwriter::Disc& disc) {
    std::vector<discwriter::CueFile> tracks;
    for (std::size_t s = 0; s < disc.sessions.size(); ++s) {
      std::string track = name + " (Track " + std::to_string(s + 1) + ").bin";
      writeBytes(track, discwriter::wrapSession(disc, s, SectorFormat::rawMode2Form1));
      // The cue sheet gets the bare file name, not a full path, because the track lies in the same
      // folder as the sheet.
      tracks.push_back({track});
    }
    // The second argument is true only for a disc of more than one session.
    std::string cue = discwriter::cueSheet(tracks, disc.sessions.size() > 1);
    return writeBytes(name + ".cue", Bytes(cue.begin(), cue.end()));
  }
};

TEST_F(KelpAlbum, ADiscImageAndAMountedDiscBecomeAnAlbumOfEveryStoredLevel) {
  discwriter::Disc disc = discwriter::writeDisc(makePictures(1, 2), {"HOLIDAY_98", true});
  // The third picture goes into a second session, so the album has to read past the first one to
  // find it. The page of that picture is later checked for session 2 of 2.
  discwriter::appendSession(disc, makePictures(3, 1), {"HOLIDAY_98", true});
  std::string cue = writeSessions("holiday", disc);
  writeSixteenBasePicture("mounted/PHOTO_CD/IMAGES/IMG0001.PCD");
  // The order of the discs on the command line is the order of the album: the link from the last
  // picture of the image to the mounted disc's first depends on it.
  RunResult result = run("album " + cue + " " + path("mounted") + " -o " + path("album") + " -j 2");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "2 discs, 4 pictures (0 cannot be shown)")) << result.out;
  for (const char* shared : {"index.html", "album.css", "album.js"}) EXPECT_TRUE(exists(path("album/") + shared)) << shared;

  struct Image {
    const char* file;
    int width;
    int height;
  } images[] = {
      // Base pictures: Base/16, Base/4 and Base; the odd ones lie on their side and come out upright.
      {"holiday/IMG0001-128x192.jpg", 128, 192}, {"holiday/IMG0001-256x384.jpg", 256, 384},
      {"holiday/IMG0001-512x768.jpg", 512, 768}, {"holiday/IMG0001.jpg", 512, 768},
      {"holiday/IMG0002-192x128.jpg", 192, 128}, {"holiday/IMG0002-768x512.jpg", 768, 512},
      {"holiday/IMG0003-512x768.jpg", 512, 768},
      // A 16Base picture: every level up to 4Base for the page, 16Base only as the download.
      {"mounted/IMG0001-192x128.jpg", 192, 128}, {"mounted/IMG0001-384x256.jpg", 384, 256},
      {"mounted/IMG0001-768x512.jpg", 768, 512}, {"mounted/IMG0001-1536x1024.jpg", 1536, 1024},
      {"mounted/IMG0001.jpg", 3072, 2048},
  };
  // Width and height are compared as decoded from the files, so a name that promises a size its
  // image does not have is caught.
  for (const Image& image : images) {
    ReadImage read = readImage(path("album/") + image.file, 3);
    EXPECT_EQ(read.width, image.width) << image.file;
    EXPECT_EQ(read.height, image.height) << image.file;
  }
  // The largest level is offered under the download's name alone; a page image of that size would
  // store it twice.
  EXPECT_FALSE(exists(path("album/mounted/IMG0001-3072x2048.jpg")));

  std::string index = readText(path("album/index.html"));
  EXPECT_TRUE(contains(index, "<h2 id=\"disc-1\">HOLIDAY_98</h2>")) << index;
  EXPECT_TRUE(contains(index, "3 pictures, 2001-09-10 to 2001-09-12, 2 sessions, from holiday.cue")) << index;
  EXPECT_TRUE(contains(index, "<a id=\"holiday/IMG0001\" href=\"holiday/IMG0001.html\">"));
  EXPECT_TRUE(contains(index, "<a id=\"mounted/IMG0001\" href=\"mounted/IMG0001.html\">"));
  std::string third = readText(path("album/holiday/IMG0003.html"));
  EXPECT_TRUE(contains(third, "<dt>Disc</dt><dd>HOLIDAY_98, session 2 of 2</dd>")) << third;
  // Turning the pages goes on from one disc to the next, so the link climbs out of the disc's
  // folder first.
  EXPECT_TRUE(contains(third, "<a rel=\"next\" class=\"turn\" href=\"../mounted/IMG0001.html\"")) << third;
  std::string mounted = readText(path("album/mounted/IMG0001.html"));
  // The smallest image, 192 wide, is not among the choices, and the list ends at 1536 because the
  // 3072 level is not for the page.
  EXPECT_TRUE(contains(mounted, "srcset=\"IMG0001-384x256.jpg 384w, IMG0001-768x512.jpg 768w, IMG0001-1536x1024.jpg 1536w\""))
      << mounted;
  EXPECT_TRUE(contains(mounted, "<dt>Levels stored</dt><dd>Base/16, Base/4, Base, 4Base, 16Base</dd>")) << mounted;
}

// The root, the root with a slash, PHOTO_CD and its IMAGES folder all have to lead to the same
// disc and the same folder name. Taking the last part of the path as given would yield an empty
// name, PHOTO_CD or IMAGES.
TEST_F(KelpAlbum, AMountedDiscsFolderIsNamedAfterItsRootHoweverItIsGiven) {
  writeBasePicture("mounted/PHOTO_CD/IMAGES/IMG0001.PCD");
  for (const char* given : {"mounted", "mounted/", "mounted/PHOTO_CD", "mounted/PHOTO_CD/IMAGES"}) {
    SCOPED_TRACE(given);
    // Every form starts without an album, so the listing below shows what that run alone has made.
    fs::remove_all(path("album"));
    RunResult result = run("album " + path(given) + " -o " + path("album"));
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole listing is compared, so a stray file or a second disc folder fails the test. With
    // a single disc there is no album.zip.
    EXPECT_EQ(sortedFileNames(path("album")), (std::vector<std::string>{".kelp-album", "album.css", "album.js", "index.html", "mounted"}));
    EXPECT_TRUE(contains(readText(path("album/index.html")), "<h2 id=\"disc-1\">mounted</h2>"));
  }
}

TEST_F(KelpAlbum, TheInformationPanelTellsWhatThePicturesHeaderRecords) {
  pcdwriter::WriteOptions scanned;
  scanned.scan = pcdwriter::typicalScanRecord();
  scanned.scan->copyrightStatus = 1;
  scanned.scan->copyrightFileName = "RIGHTS.TXT";
  writePcd("pictures/IMG0001.PCD", pcdwriter::writePicture(pcdwriter::makePattern(Pattern::edges, 768, 512), scanned));
  // The second picture has no scan record, so the page has to leave out the film line and take its
  // date from the file instead.
  writeBasePicture("pictures/IMG0002.PCD");
  RunResult result = run("album " + path("pictures") + " -o " + path("album") + " --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string page = readText(path("album/pictures/IMG0001.html"));
  const char* lines[] = {
      "<dt>Date</dt><dd>1996-07-03 10:12:40 UTC (from the scan time in its header)</dd>",
      "<dt>Film</dt><dd>Kodak Gold 200 Gen 2</dd>",
      "<dt>Medium</dt><dd>colour negative</dd>",
      "<dt>Scanner</dt><dd>KODAK PCD SCANNER 2000</dd>",
      "<dt>Photofinisher</dt><dd>Harbour Photo Lab</dd>",
      "<dt>Copyright</dt><dd>restrictions apply, stated in RIGHTS.TXT</dd>",
  };
  for (const char* line : lines) EXPECT_TRUE(contains(page, line)) << line << "\n" << page;
  // Without a scan in its header, a loose picture goes by its file's time.
  const std::string plain = readText(path("album/pictures/IMG0002.html"));
  EXPECT_TRUE(contains(plain, "<dt>Date</dt><dd>2001-09-09 01:46:40 UTC (from its file&apos;s modification time)</dd>"))
      << plain;
  EXPECT_FALSE(contains(plain, "<dt>Film</dt>"));
  // The index's date range runs from the scan to the file's time.
  EXPECT_TRUE(contains(readText(path("album/index.html")), "1996-07-03 to 2001-09-09"));
}

TEST_F(KelpAlbum, EachDownloadIsWhatConvertMakesOrTheOriginalFile) {
  // The picture lies on its side, so the comparison with convert also covers the turning of the
  // image.
  std::string picture = writeBasePicture("pictures/IMG0001.PCD", Pattern::patches, 1);
  struct Case {
    const char* download;
    const char* file;       // in the album's disc folder; nullptr for none
    const char* converted;  // kelp convert's options for the same image
  } cases[] = {
      {"jpg", "IMG0001.jpg", "--format jpg"},
      {"png", "IMG0001.png", "--format png"},
      {"tiff", "IMG0001.tif", "--format tiff"},
      {"pcd", "IMG0001.PCD", nullptr},
      {"none", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.download);
    std::string out = path(std::string("album-") + c.download);
    RunResult result = run("album " + path("pictures") + " -o " + out + " --download " + c.download + " --quiet");
    ASSERT_EQ(result.status, 0) << result.err;
    std::string page = readText(out + "/pictures/IMG0001.html");
    // The word must not appear anywhere in the page, which rules out the link and its attribute
    // alike. The jpg is checked because it is the file a default run would have made.
    if (c.file == nullptr) {
      EXPECT_FALSE(contains(page, "download")) << page;
      EXPECT_FALSE(exists(out + "/pictures/IMG0001.jpg"));
      continue;
    }
    std::string download = out + "/pictures/" + c.file;
    ASSERT_TRUE(exists(download));
    EXPECT_TRUE(contains(page, std::string("href=\"") + c.file + "\" download>")) << page;
    // The original is copied as it is, so the bytes are those of the source picture and there is
    // nothing to convert.
    if (std::string(c.download) == "pcd") {
      EXPECT_TRUE(readBytes(download) == readBytes(picture));
      continue;
    }
    std::string converted = path(std::string("converted-") + c.download);
    RunResult convert = run("convert " + picture + " -o " + converted + " " + c.converted + " --quiet");
    ASSERT_EQ(convert.status, 0) << convert.err;
    // The same encoder with the same settings and tags: the same file.
    EXPECT_TRUE(readBytes(download) == readBytes(converted + "/" + c.file)) << c.file;
    if (std::string(c.download) != "tiff") {
      ReadImage mine = readImage(download, 3);
      // Two images that both fail to decode could compare as equal, so the size is asserted before
      // the pixels.
      ASSERT_GT(mine.width, 0);
      EXPECT_TRUE(mine.pixels == readImage(converted + "/" + c.file, 3).pixels);
    }
  }
}

TEST_F(KelpAlbum, NamesAndLabelsStayText) {
  // Holds all five characters that HTML treats specially, so each of them has to come out escaped
  // in the index.
  const std::string label = "<script>alert(1)</script>&\"'";
  discwriter::Disc disc = discwriter::writeDisc(makePictures(1, 1), {label, true});
#ifdef _WIN32
  const std::string image = "Tom & Jerry's";  // Windows names hold neither < nor "
#else
  const std::string image = "<b>Tom & Jerry's";
#endif
  writeBytes(image + ".iso", disc.sectors);
  // The path is quoted for the shell because the name contains spaces, an ampersand and an
  // apostrophe.
  RunResult result = run("album \"" + path(image + ".iso") + "\" -o " + path("album") + " --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> pages = {readText(path("album/index.html"))};
  // The walk finds index.html again, so a single picture gives at least three entries: the index
  // put in first, the same index found here and the picture's page. The first entry has to stay
  // the index, which the checks below read as pages[0].
  for (const auto& entry : fs::recursive_directory_iterator(path("album")))
    if (entry.path().extension() == ".html") pages.push_back(readText(entry.path().string()));
  ASSERT_GE(pages.size(), 3u);
  for (const std::string& page : pages) {
    EXPECT_FALSE(contains(page, "<script>alert")) << page;
    EXPECT_FALSE(contains(page, "<b>")) << page;
    // The raw apostrophe must be gone everywhere, also where the image's name is shown as its
    // source.
    EXPECT_FALSE(contains(page, "Jerry's")) << page;
  }
  EXPECT_TRUE(contains(pages[0], "&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&apos;")) << pages[0];
  // The folder's name is made plain, so that it is a file name and a link anywhere.
  std::size_t link = pages[0].find("/IMG0001.html\"");
  ASSERT_NE(link, std::string::npos) << pages[0];
  // Searches backwards from the picture's link to the attribute that holds it; 6 is the length of
  // href=", so what lies between is the folder alone. A link to a/IMG0001.html would give a.
  std::size_t start = pages[0].rfind("href=\"", link) + 6;
  std::string folder = pages[0].substr(start, link - start);
  EXPECT_FALSE(folder.empty());
  // The cast matters: isalnum is undefined for the negative values that a plain char may have for
  // bytes above 127.
  for (char c : folder) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') << folder;
}

TEST_F(KelpAlbum, ASecondRunOverAGrownDiscAddsThePicturesAndKeepsTheFiles) {
  discwriter::Disc disc = discwriter::writeDisc(makePictures(1, 2), {"GROWING", true});
  writeBytes("growing.iso", disc.sectors);
  ASSERT_EQ(run("album " + path("growing.iso") + " -o " + path("album") + " --quiet").status, 0);
  const std::string kept = path("album/growing/IMG0002-768x512.jpg");
  ASSERT_TRUE(exists(kept));
  Bytes marker = {'m', 'i', 'n', 'e'};
  // The image is replaced by four bytes that kelp would not write, so it can be seen whether the
  // second run touched the file.
  writeBytes("album/growing/IMG0002-768x512.jpg", marker);

  discwriter::appendSession(disc, makePictures(3, 1), {"GROWING", true});
  // The grown disc is written over the same image file, so the album sees the same source with one
  // session more.
  writeBytes("growing.iso", disc.sectors);
  RunResult second = run("album " + path("growing.iso") + " -o " + path("album"));
  ASSERT_EQ(second.status, 0) << second.err;
  // A Base picture makes four images: three levels and the download. Picture 3 gives the 4
  // written, and pictures 1 and 2 give the 8 kept.
  EXPECT_TRUE(contains(second.out, "1 disc, 3 pictures (0 cannot be shown), 4 files written, 8 kept")) << second.out;
  EXPECT_TRUE(readBytes(kept) == marker);
  EXPECT_TRUE(exists(path("album/growing/IMG0003-512x768.jpg")));
  std::string index = readText(path("album/index.html"));
  EXPECT_TRUE(contains(index, "href=\"growing/IMG0003.html\"")) << index;
  // This was the last page in the first run. Unlike images, pages have to be made anew, or the
  // link to the added picture would be missing.
  EXPECT_TRUE(contains(readText(path("album/growing/IMG0002.html")), "<a rel=\"next\" class=\"turn\" href=\"IMG0003.html\""));

  ASSERT_EQ(run("album " + path("growing.iso") + " -o " + path("album") + " --overwrite --quiet").status, 0);
  // The marker is no image, so reading a width of 768 shows that --overwrite has replaced it.
  EXPECT_EQ(readImage(kept, 3).width, 768);
}

TEST_F(KelpAlbum, AFileOfTheUsersIsNeverReplacedByAPage) {
  writeBasePicture("pictures/IMG0001.PCD");
  fs::create_directories(path("site"));
  const Bytes own = {'<', 'p', '>', 'm', 'i', 'n', 'e'};
  writeBytes("site/index.html", own);
  RunResult refused = run("album " + path("pictures") + " -o " + path("site"));
  // A run that may not write its index fails with status 1, and the user's file keeps its bytes.
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(contains(refused.err, "index.html: not the index of a kelp album, kept")) << refused.err;
  EXPECT_TRUE(readBytes(path("site/index.html")) == own);
  // The refusal has to come before the first image is made, so a folder that is not an album does
  // not fill up with files.
  EXPECT_FALSE(exists(path("site/pictures/IMG0001-192x128.jpg")));

  RunResult replaced = run("album " + path("pictures") + " -o " + path("site") + " --overwrite --quiet");
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_TRUE(contains(readText(path("site/index.html")), "<meta name=\"generator\" content=\"kelp album\">"));
}

TEST_F(KelpAlbum, ADamagedPictureIsAPlaceholderWithItsReason) {
  writeBasePicture("pictures/IMG0001.PCD");
  // 4096 bytes of one value have no picture header, so the file is turned down as a whole rather
  // than at one of its levels.
  writeBytes("pictures/IMG0002.PCD", Bytes(4096, 0x55));
  writeBasePicture("pictures/IMG0003.PCD");
  RunResult result = run("album " + path("pictures") + " -o " + path("album"));
  // The album is still made in full, and the status tells that one of its pictures could not be
  // shown.
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "IMG0002.PCD: is not a Photo CD picture")) << result.err;
  EXPECT_TRUE(contains(result.out, "3 pictures (1 cannot be shown)")) << result.out;
  std::string index = readText(path("album/index.html"));
  EXPECT_TRUE(contains(index, "<li class=\"damaged\"><a id=\"pictures/IMG0002\" href=\"pictures/IMG0002.html\"><span "
                              "class=\"placeholder\">IMG0002.PCD: is not a Photo CD picture"))
      << index;
  std::string page = readText(path("album/pictures/IMG0002.html"));
  EXPECT_TRUE(contains(page, "This picture cannot be shown: is not a Photo CD picture")) << page;
  // The damaged picture keeps its page and its place in the order, so turning back from the third
  // picture lands on the second and does not skip it.
  EXPECT_TRUE(contains(readText(path("album/pictures/IMG0003.html")), "<a rel=\"prev\" class=\"turn\" href=\"IMG0002.html\">"));
}

TEST_F(KelpAlbum, APictureDamagedInALargeLevelIsShownAtTheLevelsBelow) {
  // Encoded once and copied for each case, because the two differ only in where the damage lies.
  const pcdwriter::EncodedPicture whole =
      pcdwriter::encodePicture(pcdwriter::makePattern(Pattern::edges, 3072, 2048), {});
  // Flips every bit of 2000 bytes, starting blocks * 1024 bytes after the start of the section.
  // XOR with 0xFF changes each byte whatever its value, so the damage cannot miss. Nothing checks
  // the range: the file has to reach at least that far.
  auto scratchedAt = [&whole](std::uint32_t start, std::uint32_t blocks) {
    std::vector<std::uint8_t> bytes = whole.file;
    for (std::uint32_t i = start + blocks * 1024; i < start + blocks * 1024 + 2000; ++i) bytes[i] ^= 0xFF;
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* damage;
    const char* largestShown;  // the largest image of the page
    int downloadWidth, downloadHeight;
  } cases[] = {
      {"16Base", scratchedAt(whole.sixteenBaseSection, whole.sixteenBaseBlocks), "16Base data damaged",
       "IMG0001-1536x1024.jpg", 1536, 1024},
      {"4Base", scratchedAt(whole.fourBaseSection, whole.fourBaseBlocks), "4Base data damaged", "IMG0001-768x512.jpg",
       768, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own source folder and so its own folder in the shared album.
    const std::string folder = std::string("scratched-") + c.name;
    writePcd(folder + "/IMG0001.PCD", c.bytes);
    RunResult result = run("album " + path(folder) + " -o " + path("album"));
    // Status 1 even though an image is shown, since the picture is not whole.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, std::string("IMG0001.PCD: ") + c.damage + ", shown at the levels below"))
        << result.err;
    const std::string page = readText(path("album/" + folder + "/IMG0001.html"));
    EXPECT_FALSE(contains(page, "cannot be shown")) << page;
    EXPECT_TRUE(contains(page, std::string("<dt>Damage</dt><dd>") + c.damage)) << page;
    // The quote after the width closes the list, so this image has to be its last and largest
    // entry.
    EXPECT_TRUE(contains(page, std::string(c.largestShown) + " " + std::to_string(c.downloadWidth) + "w\"")) << page;
    // The download comes down to the same level as the page, and does not fail or keep the size of
    // the damaged one.
    ReadImage download = readImage(path("album/" + folder + "/IMG0001.jpg"), 3);
    EXPECT_EQ(download.width, c.downloadWidth);
    EXPECT_EQ(download.height, c.downloadHeight);
  }
}

#ifndef _WIN32
TEST_F(KelpAlbum, CtrlCLeavesOnlyWholeImagesAndNoPages) {
  // Ctrl-C comes while the second picture is read.
  StoppedRun run = interruptWhileReading("album", 2);
  ASSERT_TRUE(run.stopped) << run.output;
  // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
  EXPECT_EQ(run.status, 130) << run.output;
  // Two are not done: the second, which was being read, and the third, which was not started.
  EXPECT_TRUE(contains(run.output, "2 of 3 pictures not done, the album's pages not made anew")) << run.output;
  EXPECT_TRUE(contains(run.output, "IMG0002_hold.PCD reading")) << "the display shows the pictures' steps";
  EXPECT_FALSE(contains(run.output, "IMG0003.PCD reading")) << "no further picture is started";
  EXPECT_FALSE(exists(path("out/index.html")));
  // What is there is whole: no temporary file, no page, every image readable,
  // the first picture's among them.
  std::size_t images = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path("out"))) {
    if (!entry.is_regular_file() || entry.path().filename() == ".kelp-album") continue;
    // A temporary file or a page would have another extension, so this single check rules out
    // both.
    EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
    EXPECT_TRUE(contains(entry.path().filename().string(), "IMG0001")) << entry.path();
    EXPECT_GT(readImage(entry.path().string(), 3).width, 0) << entry.path();
    // Without the count, an empty folder would pass the loop without a single check.
    ++images;
  }
  EXPECT_GT(images, 0u) << "the picture done before the press keeps its images";
}
#endif

TEST_F(KelpAlbum, BadOptionsAreUsageErrors) {
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"album x.pcd", "album needs -o DIR"},
      {"album x.pcd -o -", "album makes a folder of pages and images: give -o DIR, not -o -"},
      {"album x.pcd -o out --download gif", "--download is jpg, png, tiff, pcd or none, not 'gif'"},
      {"album x.pcd -o out --slideshow 0", "--slideshow takes SECONDS from 1 to 600, not '0'"},
      {"album x.pcd -o out --level 3", "--level does not apply to album"},
  };
  // No picture named x.pcd is made here, so the expected message has to come from judging the
  // options and not from opening the file. Status 2 sets these errors apart from the 1 of a run
  // that failed.
  for (const Case& c : cases) {
    RunResult result = run(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments;
    EXPECT_TRUE(contains(result.err, c.message)) << c.arguments << ": " << result.err;
  }
}

}  // namespace
}  // namespace kelpcli

namespace kelpcli {
namespace {

TEST_F(KelpAlbum, EachDiscsDownloadsAndTheWholeAlbumsAreZipsOfTheFilesAsTheyAre) {
  discwriter::Disc disc = discwriter::writeDisc(makePictures(1, 2), {"HOLIDAY_98", true});
  writeBytes("holiday.iso", disc.sectors);
  const std::string loose = writeBasePicture("pictures/IMG0007.PCD", Pattern::patches, 1);
  RunResult result = run("album " + path("holiday.iso") + " " + path("pictures") + " -o " + path("album") + " --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  struct Case {
    const char* zip;
    // Listed in the order of the names, because the map returns them so; the order inside the zip
    // is not tested. Members carry the disc's folder even in the zip of one disc, so zips unpacked
    // in one place do not mix.
    std::vector<std::string> members;
  } cases[] = {
      {"holiday/holiday.zip", {"holiday/IMG0001.jpg", "holiday/IMG0002.jpg"}},
      {"pictures/pictures.zip", {"pictures/IMG0007.jpg"}},
      {"album.zip", {"holiday/IMG0001.jpg", "holiday/IMG0002.jpg", "pictures/IMG0007.jpg"}},
  };
  const std::string index = readText(path("album/index.html"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zip);
    ZipContents zip = readZip(path("album/") + c.zip);
    ASSERT_TRUE(zip.opened);
    EXPECT_TRUE(zip.allStored);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : zip.members) {
      names.push_back(name);
      // Each member is the download its picture's page offers, byte for byte.
      EXPECT_FALSE(bytes.empty()) << name;
      EXPECT_TRUE(bytes == readBytes(path("album/") + name)) << name;
    }
    // Comparing the full list catches a member too many, such as a page image, as well as one that
    // is missing.
    EXPECT_EQ(names, c.members);
    EXPECT_TRUE(contains(index, std::string("<a class=\"zip\" href=\"") + c.zip + "\" download>")) << index;
  }
  // And the download is what convert makes of the picture.
  ASSERT_EQ(run("convert " + loose + " -o " + path("converted") + " --format jpg --quiet").status, 0);
  // A member the zip lacks would come back as empty bytes and fail against the converted file.
  EXPECT_TRUE(readZip(path("album/album.zip")).members["pictures/IMG0007.jpg"] == readBytes(path("converted/IMG0007.jpg")));

  // The originals, and nothing at all.
  ASSERT_EQ(run("album " + path("pictures") + " -o " + path("originals") + " --download pcd --quiet").status, 0);
  EXPECT_TRUE(readZip(path("originals/pictures/pictures.zip")).members["pictures/IMG0007.PCD"] == readBytes(loose));
  // A single disc gets only its own zip; one for the whole album would hold the same files again.
  EXPECT_FALSE(exists(path("originals/album.zip")));
  ASSERT_EQ(run("album " + path("pictures") + " -o " + path("none") + " --download none --quiet").status, 0);
  EXPECT_FALSE(exists(path("none/pictures/pictures.zip")));
  // Without downloads there is nothing to pack, so both the zip and its link have to be gone.
  EXPECT_FALSE(contains(readText(path("none/index.html")), "class=\"zip\""));
}

TEST_F(KelpAlbum, TheAlbumIsTitledAsAskedAndDiscsOfOneLabelAreToldApart) {
  // Both discs have the same label but different pictures, so the name of the source in brackets
  // is what tells them apart.
  discwriter::Disc first = discwriter::writeDisc(makePictures(1, 1), {"PHOTO_CD", true});
  discwriter::Disc second = discwriter::writeDisc(makePictures(2, 1), {"PHOTO_CD", true});
  writeBytes("holiday.iso", first.sectors);
  writeBytes("garden.iso", second.sectors);
  RunResult result = run("album " + path("holiday.iso") + " " + path("garden.iso") + " -o " + path("album") +
                         " --title \"Summer & friends\" --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string index = readText(path("album/index.html"));
  for (const char* part : {"<title>Summer &amp; friends</title>", "<h1>Summer &amp; friends</h1>",
                           ">PHOTO_CD (holiday.iso)</h2>", ">PHOTO_CD (garden.iso)</h2>"})
    EXPECT_TRUE(contains(index, part)) << part << "\n" << index;
  // The name with the source is used on the picture's page too, not just in the index.
  EXPECT_TRUE(contains(readText(path("album/garden/IMG0002.html")), "<dt>Disc</dt><dd>PHOTO_CD (garden.iso), session 1 of 1</dd>"));
}

TEST_F(KelpAlbum, ACleanRunRemovesWhatKelpMadeOfPicturesNoLongerGivenAndNothingElse) {
  discwriter::Disc disc = discwriter::writeDisc(makePictures(1, 2), {"HOLIDAY_98", true});
  writeBytes("holiday.iso", disc.sectors);
  writeBasePicture("pictures/IMG0007.PCD");
  writeBasePicture("pictures/IMG0008.PCD");
  // Sets up the album that the later runs shrink: two discs with two pictures each, and the zips
  // for them.
  ASSERT_EQ(run("album " + path("holiday.iso") + " " + path("pictures") + " -o " + path("album") + " --quiet").status, 0);
  ASSERT_TRUE(exists(path("album/pictures/IMG0008-768x512.jpg")));
  // Files of the user's, beside kelp's and in the place of one of kelp's.
  const Bytes mine = {'m', 'i', 'n', 'e'};
  writeBytes("album/pictures/notes.txt", mine);
  writeBytes("outside.txt", mine);
  // A record that names a file outside the album is not followed there.
  {
    std::string record = readText(path("album/.kelp-album"));
    // An entry is a kind, a tab and a path relative to the album, so this one leads to outside.txt
    // beside it. If the clean-up trusted the record, it would delete that file.
    record += "made anew every run\t../outside.txt\n";
    writeBytes("album/.kelp-album", Bytes(record.begin(), record.end()));
  }

  // A run that cannot make every picture given removes nothing.
  fs::create_directories(path("broken"));
  writeBytes("broken/IMG0009.PCD", Bytes(4096, 0x55));
  // Leaves out the holiday disc and IMG0008, so there is something to remove. The damaged picture
  // fails the run, and a failed run must not delete images that might still be wanted.
  RunResult failing = run("album " + path("pictures/IMG0007.PCD") + " " + path("broken") + " -o " + path("album"));
  EXPECT_EQ(failing.status, 1);
  EXPECT_TRUE(contains(failing.err, "of pictures no longer given kept")) << failing.err;
  EXPECT_TRUE(exists(path("album/holiday/IMG0001.html")));
  EXPECT_TRUE(exists(path("album/pictures/IMG0008-768x512.jpg")));

  // Now every picture given can be made, so the clean-up may go ahead. It also covers the page
  // that the failed run made for the broken picture.
  RunResult result = run("album " + path("pictures/IMG0007.PCD") + " -o " + path("album"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "no longer given removed")) << result.out;
  // The files that stay are those of the one picture still given and the two of the user's. With
  // one disc left the zip of the whole album goes as well.
  struct Case {
    const char* file;
    bool stays;
  } cases[] = {
      {"album/pictures/IMG0007.html", true},         {"album/pictures/IMG0007-768x512.jpg", true},
      {"album/pictures/IMG0007.jpg", true},          {"album/pictures/notes.txt", true},
      {"outside.txt", true},                         {"album/pictures/IMG0008.html", false},
      {"album/pictures/IMG0008-192x128.jpg", false}, {"album/pictures/IMG0008.jpg", false},
      {"album/holiday/IMG0001.html", false},         {"album/holiday/holiday.zip", false},
      {"album/broken/IMG0009.html", false},          {"album/album.zip", false},
  };
  for (const Case& c : cases) EXPECT_EQ(exists(path(c.file)), c.stays) << c.file;
  // The disc's folder went with the last of its files; the index no longer names it.
  EXPECT_FALSE(fs::exists(path("album/holiday")));
  EXPECT_FALSE(contains(readText(path("album/index.html")), "holiday/"));
  EXPECT_TRUE(readBytes(path("outside.txt")) == mine);
}

}  // namespace
}  // namespace kelpcli
