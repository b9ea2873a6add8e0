// What kelp convert writes: every format read back against the bitmap the
// plug-in delivers, the tags (colour, date, software, source) read back with
// the image libraries themselves (libpng, libtiff, the EXIF block by hand),
// on both systems, the file's modification time, standard
// output, and the ways a write can go wrong without losing a file: a full
// device or file system, an existing file, a read-only file, an input named
// as the output.
#include "tests/support/kelp_cli_fixture.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <png.h>
#include <tiffio.h>

namespace {

using namespace kelpcli;
// The tests share the fixture's run, path, deliver and picture writers. The helpers below only
// read files back, so an assertion rests on what a second reader finds in the output and not on
// what the program reports.
class KelpOutput : public KelpCliFixture {};

// A level 3 picture is 768 x 512, so its bitmap takes 1,179,648 bytes at 24 bits. The tests use
// level 2 for 384 x 256 and level 1 for a width of 192.
constexpr std::int32_t levelThreeWidth = 768;
constexpr std::int32_t levelThreeHeight = 512;

// Everything in `folder` but the test's own captured output.
std::vector<std::string> filesLeftIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
  }
  // directory_iterator promises no order; sorting lets a caller compare the result with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// The TIFF's pixels and tags, read with libtiff.
struct TiffFile {
  // Stays empty unless the file has 8-bit samples, three or four to a pixel; the tags are filled
  // in either way.
  ReadImage image;
  std::string software, dateTime, description;
  std::vector<std::uint8_t> profile;
  std::uint16_t compression = 0;
};

// A file that cannot be opened gives a TiffFile with everything at its default, so a test notices
// through a width of 0 or an empty tag.
TiffFile readTiffFile(const std::string& path) {
  TiffFile file;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return file;
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 0, bits = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &file.compression);
  // libtiff hands out pointers into memory it owns until TIFFClose. Each text is copied into its
  // string at once, and a tag that is absent leaves its string empty.
  char* text = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_SOFTWARE, &text)) file.software = text;
  if (TIFFGetField(tiff, TIFFTAG_DATETIME, &text)) file.dateTime = text;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text)) file.description = text;
  std::uint32_t profileSize = 0;
  void* profile = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile))
    file.profile.assign(static_cast<std::uint8_t*>(profile), static_cast<std::uint8_t*>(profile) + profileSize);
  if (bits == 8 && (samples == 3 || samples == 4)) {
    file.image.width = static_cast<int>(width);
    file.image.height = static_cast<int>(height);
    file.image.channels = samples;
    // The cast widens the product before it is formed, so a large picture is not cut to 32 bits.
    file.image.pixels.resize(static_cast<std::size_t>(width) * height * samples);
    // Rows are packed without padding: with 768 pixels of 3 samples, row 2 starts at byte 2 * 768
    // * 3 = 4608.
    for (std::uint32_t y = 0; y < height; ++y)
      if (TIFFReadScanline(tiff, file.image.pixels.data() + static_cast<std::size_t>(y) * width * samples, y, 0) < 0)
        file.image = ReadImage();
  }
  TIFFClose(tiff);
  return file;
}

// The channel count asked for is ignored: the image keeps the samples per pixel stored in the
// file.
ReadImage readTiff(const std::string& path, int) { return readTiffFile(path).image; }

// The PNG's colour tag, time and texts, read with libpng.
struct PngFile {
  // Set last, after all tags are copied, so a libpng error part way leaves it false.
  bool read = false;
  bool srgb = false;
  // -1 is no valid rendering intent; it remains when the file has no sRGB chunk.
  int intent = -1;
  png_time time{};
  bool hasTime = false;
  std::map<std::string, std::string> texts;
};

PngFile readPngFile(const std::string& path) {
  PngFile file;
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return file;
  // With no error handlers given, libpng reports an error by jumping to the setjmp below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 on the first pass. An error inside the block comes back here with another
  // value, skips the block and goes on to the clean-up, which both paths share.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, stream);
    // Reads to the end of the file, so time and text chunks that follow the pixel data are in info
    // as well.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    file.srgb = png_get_sRGB(png, info, &file.intent) != 0;
    png_timep time = nullptr;
    if (png_get_tIME(png, info, &time) != 0) {
      // The time, like the texts below, belongs to info and is gone after png_destroy_read_struct,
      // hence the copies.
      file.time = *time;
      file.hasTime = true;
    }
    png_textp texts = nullptr;
    int count = png_get_text(png, info, &texts, nullptr);
    // If a keyword occurs twice, the later text replaces the earlier one.
    for (int i = 0; i < count; ++i) file.texts[texts[i].key] = texts[i].text;
    file.read = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(stream);
  return file;
}

// The EXIF block of a JPEG file: IFD0's and the Exif IFD's entries, ASCII
// values as text, SHORT values as numbers.
struct ExifTags {
  bool found = false;
  std::map<std::uint16_t, std::string> texts;
  // Only the first SHORT of an entry is kept.
  std::map<std::uint16_t, unsigned> numbers;
};

// Walks the JPEG's marker segments to the Exif one, then reads the small TIFF structure inside it.
// Without such a segment, found stays false and both maps stay empty.
ExifTags readExif(const std::string& path) {
  ExifTags tags;
  std::string jpeg = readText(path);
  // Past the end it gives 0, which is not the 0xFF that starts a marker, so a file cut short ends
  // the walk.
  auto byteAt = [&](std::size_t at) { return at < jpeg.size() ? static_cast<std::uint8_t>(jpeg[at]) : 0u; };
  // The first two bytes are the start-of-image marker, which has no length field.
  std::size_t at = 2;
  // 0xDA starts the scan; compressed data follows it, not further segments with a length, so the
  // walk must stop there.
  while (at + 4 <= jpeg.size() && byteAt(at) == 0xFF && byteAt(at + 1) != 0xDA) {
    // Big-endian, as in all JPEG segments, whereas the Exif block inside is read as little-endian.
    // The length counts its own two bytes but not the two of the marker.
    std::size_t length = byteAt(at + 2) << 8 | byteAt(at + 3);
    // The explicit 6 keeps the two zero bytes in the string; without it the text would end at
    // "Exif".
    if (byteAt(at + 1) == 0xE1 && jpeg.compare(at + 4, 6, std::string("Exif\0\0", 6)) == 0) {
      // After the marker and length (4 bytes) and the signature (6) the TIFF structure starts, and
      // all its offsets count from there. A segment length of 200 leaves 200 - 2 - 6 = 192 bytes.
      std::string tiff = jpeg.substr(at + 10, length - 8);
      auto u16 = [&](std::size_t p) -> unsigned {
        return p + 2 <= tiff.size() ? static_cast<std::uint8_t>(tiff[p]) | static_cast<std::uint8_t>(tiff[p + 1]) << 8 : 0;
      };
      auto u32 = [&](std::size_t p) -> std::uint32_t { return u16(p) | static_cast<std::uint32_t>(u16(p + 2)) << 16; };
      // Only little-endian blocks are read; one that starts with "MM" is reported as not found.
      if (tiff.compare(0, 4, "II*\0", 4) != 0) return tags;
      tags.found = true;
      // Bytes 4 to 7 hold the offset of IFD0. The Exif IFD is appended when its pointer turns up,
      // so the loop goes by index, and its limit of four ends a chain of directories that point
      // back at themselves.
      std::vector<std::uint32_t> ifds = {u32(4)};
      for (std::size_t i = 0; i < ifds.size() && i < 4; ++i) {
        std::uint32_t ifd = ifds[i];
        for (unsigned e = 0, count = u16(ifd); e < count; ++e) {
          // A directory is a two-byte count followed by entries of 12 bytes: tag (2), type (2),
          // count (4), value or offset (4). For a directory at 8, entry 1 starts at 8 + 2 + 12 =
          // 22 and its value at 30.
          std::size_t entry = ifd + 2 + 12 * e;
          unsigned tag = u16(entry), type = u16(entry + 2);
          std::uint32_t n = u32(entry + 4);
          if (type == 2) {
            // A value of up to four bytes sits in the entry itself, a longer one at the offset
            // stored there. The count includes the closing NUL: "+00:00" has a count of 7, is
            // stored elsewhere, and 6 characters are taken.
            std::size_t from = n <= 4 ? entry + 8 : u32(entry + 8);
            tags.texts[static_cast<std::uint16_t>(tag)] = tiff.substr(from, n > 0 ? n - 1 : 0);
          } else if (type == 3) {
            tags.numbers[static_cast<std::uint16_t>(tag)] = u16(entry + 8);
          } else if (type == 4 && tag == 0x8769) {
            // Tag 0x8769 in IFD0 points to the Exif IFD, where OffsetTime and ColorSpace are kept.
            ifds.push_back(u32(entry + 8));
          }
        }
      }
      return tags;
    }
    // The marker's two bytes are added because the length leaves them out: a segment at 2 with
    // length 16 is followed by one at 20.
    at += 2 + length;
  }
  return tags;
}

ReadImage readBack(const std::string& path, const std::string& format, int channels) {
  return format == "tif" ? readTiff(path, channels) : readImage(path, channels);
}

// ---------------------------------------------------------------- round trips

TEST_F(KelpOutput, EveryFormatHoldsTheDeliveredBitmap) {
  constexpr int jpegTolerance = 40;
  // At half the colour resolution the patches' colour edges spread.
  constexpr int halvedTolerance = 110;
  struct Case {
    const char* format;
    const char* options;
    int depth;
    int channels;   // read back as; 4 keeps the alpha channel
    int tolerance;  // largest difference per channel
  } cases[] = {
      {"png", "", 24, 3, 0},
      {"png", "--compression best", 24, 3, 0},
      {"png", "--compression default", 32, 4, 0},
      {"tif", "", 24, 3, 0},
      {"tif", "--compression best", 32, 4, 0},
      {"bmp", "", 24, 3, 0},
      {"bmp", "", 32, 4, 0},
      {"jpg", "", 24, 3, jpegTolerance},
      {"jpg", "--quality 98 --subsampling 420", 32, 3, halvedTolerance},
  };
  std::string picture = writeBasePicture("p.pcd", Pattern::patches);
  // The reference bitmaps, fetched from the plug-in once for each depth: index 0 at 24 bits, index
  // 1 at 32.
  Delivered delivered[2] = {deliver(plugin, picture, false, levelThreeWidth, levelThreeHeight, false),
                            deliver(plugin, picture, false, levelThreeWidth, levelThreeHeight, true)};
  ASSERT_EQ(delivered[0].result, harness::RCOK);
  ASSERT_EQ(delivered[1].result, harness::RCOK);
  int number = 0;
  for (const Case& c : cases) {
    // The running number gives each case a file of its own. Two cases writing the same name would
    // collide, since convert skips a file that exists when --overwrite is absent.
    std::string output = path("out" + std::to_string(++number) + "." + c.format);
    SCOPED_TRACE(output + " " + c.options + " at " + std::to_string(c.depth) + " bits");
    RunResult result = run("convert " + picture + " --level 3 --quiet --depth " + std::to_string(c.depth) + " " +
                           c.options + " -o " + output);
    ASSERT_EQ(result.status, 0) << result.err;
    ReadImage image = readBack(output, c.format, c.channels);
    ASSERT_EQ(image.width, levelThreeWidth);
    ASSERT_EQ(image.height, levelThreeHeight);
    Difference difference = compare(image, delivered[c.depth == 32 ? 1 : 0]);
    EXPECT_LE(difference.largest, c.tolerance);
    // The mean catches a small shift of the whole picture that stays within the JPEG tolerances
    // for a single channel.
    EXPECT_LT(difference.mean, 3.0);
  }
}

// A noisy picture at the highest quality makes a JPEG larger than the half of
// its bitmap that the encoder's buffer starts with: the buffer grows, and the
// file still holds the whole picture.
TEST_F(KelpOutput, AJpegLargerThanHalfItsBitmapIsWrittenWhole) {
  constexpr int tolerance = 12;
  std::string picture = writeBasePicture("p.pcd", Pattern::noise);
  for (int depth : {24, 32}) {
    SCOPED_TRACE(std::to_string(depth) + " bits");
    Delivered delivered = deliver(plugin, picture, false, levelThreeWidth, levelThreeHeight, depth == 32);
    ASSERT_EQ(delivered.result, harness::RCOK);
    std::string output = path("noise" + std::to_string(depth) + ".jpg");
    RunResult result =
        run("convert " + picture + " --level 3 --quiet --quality 100 --depth " + std::to_string(depth) + " -o " + output);
    ASSERT_EQ(result.status, 0) << result.err;
    // 768 * 512 * 3 / 2 = 589,824 bytes at 24 bits and 786,432 at 32. A smaller JPEG would never
    // make the buffer grow and the test would prove nothing, hence the assertion that follows.
    const std::uintmax_t halfBitmap = std::uintmax_t{levelThreeWidth} * levelThreeHeight * (depth / 8) / 2;
    ASSERT_GT(fs::file_size(output), halfBitmap) << "the case needs a JPEG larger than the buffer it starts with";
    ReadImage image = readImage(output, 3);
    ASSERT_EQ(image.width, levelThreeWidth);
    ASSERT_EQ(image.height, levelThreeHeight);
    Difference difference = compare(image, delivered);
    EXPECT_LE(difference.largest, tolerance);
    EXPECT_LT(difference.mean, 1.0);
  }
}

TEST_F(KelpOutput, QualityAndSubsamplingShapeTheJpeg) {
  std::string picture = writeBasePicture("p.pcd", Pattern::texture);
  // Converts under a name of its own and returns the file's size. If nothing was written,
  // file_size throws and the test ends as failed.
  auto sizeWith = [&](const std::string& options, const std::string& name) {
    EXPECT_EQ(run("convert " + picture + " --level 3 --quiet " + options + " -o " + path(name)).status, 0) << options;
    return fs::file_size(path(name));
  };
  std::uintmax_t standard = sizeWith("", "standard.jpg");
  EXPECT_EQ(sizeWith("--quality 92 --subsampling 444", "explicit.jpg"), standard) << "92 and 4:4:4 are the defaults";
  // The low-quality file must be under two thirds of the standard one: 60,000 bytes count as
  // 90,000 here.
  EXPECT_LT(sizeWith("--quality 50", "low.jpg") * 3 / 2, standard);
  EXPECT_LT(sizeWith("--subsampling 420", "halved.jpg"), standard);
  EXPECT_GT(sizeWith("--quality 100", "high.jpg"), standard);
}

#ifndef _WIN32
// libtiff is loaded when a TIFF is written, not when the program starts: with
// a broken library of its name first on the library path, the other formats
// are written as ever, and a TIFF fails with the reason, leaving no file.
TEST_F(KelpOutput, OnlyATiffNeedsLibtiff) {
  fs::create_directories(path("broken"));
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // program looks for it.
  std::ofstream(path("broken/" KELP_LIBTIFF_SONAME)) << "not a library";
  const std::string picture = writeBasePicture("p.pcd");
  // The trailing space separates the assignment from the command it precedes, so the setting holds
  // for that run alone.
  const std::string broken = "LD_LIBRARY_PATH=" + path("broken") + " ";
  for (const char* format : {"png", "jpg", "bmp"}) {
    const std::string output = path(std::string("fine.") + format);
    RunResult result = runAfter(broken, "convert " + picture + " --level 1 --quiet -o " + output);
    EXPECT_EQ(result.status, 0) << format << ": " << result.err;
    EXPECT_TRUE(fs::exists(output)) << output;
  }
  RunResult result = runAfter(broken, "convert " + picture + " --level 1 --quiet -o " + path("none.tif"));
  EXPECT_NE(result.status, 0);
  EXPECT_TRUE(contains(result.err, KELP_LIBTIFF_SONAME " could not be loaded")) << result.err;
  EXPECT_FALSE(fs::exists(path("none.tif")));
  // The same conversion without the broken folder succeeds, which ties the failure above to the
  // library and not to the picture.
  EXPECT_EQ(run("convert " + picture + " --level 1 --quiet -o " + path("fine.tif")).status, 0);
  EXPECT_EQ(readBack(path("fine.tif"), "tif", 3).width, 192);
}
#endif

// ---------------------------------------------------------------- tags and dates

TEST_F(KelpOutput, TheFileIsDatedWhenThePictureWasMade) {
  std::string picture = writeBasePicture("p.pcd");  // dated knownFileTime
  for (const char* format : {"png", "jpg", "tif", "bmp"}) {
    std::string output = path(std::string("out.") + format);
    ASSERT_EQ(run("convert " + picture + " --level 1 --quiet -o " + output).status, 0) << format;
    EXPECT_EQ(modificationTime(output), static_cast<std::int64_t>(knownFileTime)) << format;
  }
}

TEST_F(KelpOutput, TagsCarryTheColourSpaceDateSoftwareAndSource) {
  std::string picture = writeBasePicture("p.pcd");
  for (const char* format : {"png", "jpg", "tif"})
    ASSERT_EQ(run("convert " + picture + " --level 1 --quiet -o " + path(std::string("out.") + format)).status, 0);

  PngFile png = readPngFile(path("out.png"));
  ASSERT_TRUE(png.read);
  EXPECT_TRUE(png.srgb);
  EXPECT_EQ(png.intent, PNG_sRGB_INTENT_PERCEPTUAL);
  ASSERT_TRUE(png.hasTime);
  // The six fields are second 1,000,000,000 of Unix time in UTC; a conversion to local time would
  // change them on a machine in another zone.
  EXPECT_EQ(png.time.year, 2001);
  EXPECT_EQ(png.time.month, 9);
  EXPECT_EQ(png.time.day, 9);
  EXPECT_EQ(png.time.hour, 1);
  EXPECT_EQ(png.time.minute, 46);
  EXPECT_EQ(png.time.second, 40);
  // Only the start is compared, so the rest of the text may change. The JPEG and the TIFF are then
  // held to this same string.
  EXPECT_EQ(png.texts["Software"].rfind("kelp ", 0), 0u) << png.texts["Software"];
  EXPECT_EQ(png.texts["Description"], "p.pcd");

  ExifTags exif = readExif(path("out.jpg"));
  ASSERT_TRUE(exif.found);
  EXPECT_EQ(exif.texts[0x0132], "2001:09:09 01:46:40");  // DateTime
  // DateTime itself names no time zone; this tag says that it is UTC.
  EXPECT_EQ(exif.texts[0x9010], "+00:00");               // OffsetTime
  EXPECT_EQ(exif.texts[0x0131], png.texts["Software"]);  // Software
  EXPECT_EQ(exif.texts[0x010E], "p.pcd");                // ImageDescription
  EXPECT_EQ(exif.numbers[0xA001], 1u);                   // ColorSpace: sRGB

  TiffFile tiff = readTiffFile(path("out.tif"));
  EXPECT_EQ(tiff.dateTime, "2001:09:09 01:46:40");
  EXPECT_EQ(tiff.software, png.texts["Software"]);
  EXPECT_EQ(tiff.description, "p.pcd");
  EXPECT_EQ(tiff.compression, COMPRESSION_ADOBE_DEFLATE);
  // An ICC header is 128 bytes long, so this also keeps the fixed slices below within the profile.
  ASSERT_GT(tiff.profile.size(), 128u);
  // Three four-character fields of the header: display device class, RGB data, and XYZ as the
  // connection space.
  EXPECT_EQ(std::string(tiff.profile.begin() + 12, tiff.profile.begin() + 24), "mntrRGB XYZ ");
  EXPECT_EQ(std::string(tiff.profile.begin() + 36, tiff.profile.begin() + 40), "acsp");
  EXPECT_TRUE(contains(std::string(tiff.profile.begin(), tiff.profile.end()), "sRGB IEC61966-2.1"));
}

// ---------------------------------------------------------------- standard output

TEST_F(KelpOutput, DashWritesTheOnePictureToStandardOutput) {
  std::string picture = writeBasePicture("p.pcd", Pattern::patches);
  Delivered delivered = deliver(plugin, picture, false, 384, 256, false);
  ASSERT_EQ(delivered.result, harness::RCOK);
  for (const char* format : {"png", "bmp", "jpg"}) {
    SCOPED_TRACE(format);
    // A dash has no extension to tell the format, so --format does. The progress line is expected
    // on standard error, because standard output carries the picture.
    RunResult result = run("convert " + picture + " --level 2 --format " + format + " -o -");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "-> standard output (384x256)")) << result.err;
    // Binary mode: one changed byte would spoil the picture.
    ReadImage image = readImage(path("stdout.txt"), 3);
    ASSERT_EQ(image.width, 384);
    EXPECT_LE(compare(image, delivered).largest, std::string(format) == "jpg" ? 40 : 0);
  }
#ifndef _WIN32
  // Through a pipe into a reader that knows nothing of files.
  std::string piped = path("piped.png");
  // A shell pipeline returns the status of its last command, here cat. A failed conversion
  // therefore shows in the comparison with the delivered bitmap, not in this status.
  int status = exitStatusOf(std::system((std::string(program) + " convert " + picture + " --level 2 --quiet -o - | cat > " +
                                         piped).c_str()));
  ASSERT_EQ(status, 0);
  EXPECT_EQ(compare(readImage(piped, 3), delivered).differing, 0u);
#endif
  std::string second = writeBasePicture("q.pcd");
  // Two pictures cannot share one stream. This is refused with status 2, where the failed writes
  // in the other tests give 1.
  RunResult several = run("convert " + picture + " " + second + " -o -");
  EXPECT_EQ(several.status, 2);
  EXPECT_TRUE(contains(several.err, "-o - writes one picture to standard output")) << several.err;
}

// ---------------------------------------------------------------- files kept

TEST_F(KelpOutput, AnExistingFileIsKeptUnlessOverwriteIsGiven) {
  writeBasePicture("disc/IMG0001.PCD");
  writeBasePicture("disc/IMG0002.PCD", Pattern::edges);
  fs::create_directories(path("out"));
  // Plain text stands in the way of the first picture, so a replaced file is told from a kept one
  // by its content.
  std::ofstream(path("out/IMG0001.png")) << "made by an earlier run";
  RunResult resumed = run("convert " + path("disc") + " --level 1 -o " + path("out"));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(contains(resumed.out, "IMG0001.PCD: skipped, " + path("out") + separator + "IMG0001.png exists")) << resumed.out;
  EXPECT_EQ(readText(path("out/IMG0001.png")), "made by an earlier run");
  EXPECT_EQ(readImage(path("out/IMG0002.png"), 3).width, 192) << "the other picture is written";

  RunResult replaced = run("convert " + path("disc") + " --level 1 --overwrite -o " + path("out"));
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(readImage(path("out/IMG0001.png"), 3).width, 192);
  EXPECT_EQ(filesLeftIn(path("out")), (std::vector<std::string>{"IMG0001.png", "IMG0002.png"})) << "no temporary file left";
}

TEST_F(KelpOutput, TheContactSheetKeepsAnExistingFileToo) {
  writeBasePicture("disc/IMG0001.PCD");
  std::string sheet = path("sheet.png");
  std::ofstream(sheet) << "an earlier sheet";
  RunResult kept = run("sheet " + path("disc") + " -o " + sheet);
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(contains(kept.out, "sheet.png: skipped, it exists (--overwrite replaces it)")) << kept.out;
  EXPECT_EQ(readText(sheet), "an earlier sheet");
  RunResult replaced = run("sheet " + path("disc") + " --overwrite -o " + sheet);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_GT(readImage(sheet, 3).width, 0);
  RunResult piped = run("sheet " + path("disc") + " -o -");
  EXPECT_EQ(piped.status, 0) << piped.err;
  // Any message mixed into standard output would keep the sheet from being read back with the same
  // width.
  EXPECT_EQ(readImage(path("stdout.txt"), 3).width, readImage(sheet, 3).width) << "the sheet alone on standard output";
}

// Small or of 2 GiB and more (which a 32-bit build must see as well).
TEST_F(KelpOutput, AReadOnlyFileIsNeverReplaced) {
  std::string picture = writeBasePicture("p.pcd");
  std::vector<std::uint64_t> sizes = {0};
#ifndef _WIN32
  // 3,221,225,472 is beyond the 2,147,483,647 that a signed 32-bit size can hold. The shift is
  // done in 64 bits for the same reason.
  sizes.push_back(std::uint64_t{3} << 30);  // sparse: no space taken
#endif
  for (std::uint64_t size : sizes) {
    SCOPED_TRACE(size);
    std::string output = path("kept.png");
    {
      // The inner block closes the stream, so the content is on disk before the file is made
      // read-only and the program runs.
      std::ofstream file(output, std::ios::binary);
      file << "read-only";
      if (size > 0) {
        // Writing one byte after a seek past the end makes the file that long and leaves a hole
        // between.
        file.seekp(static_cast<std::streamoff>(size));
        file << '\n';
      }
    }
    fs::permissions(output, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    RunResult result = run("convert " + picture + " --level 1 --overwrite -o " + output);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, output + ": cannot be written (is read-only, not replaced)")) << result.err;
    std::string start(9, '\0');
    // Nine bytes are enough to recognise the content; reading the whole file would take 3 GiB of
    // memory.
    std::ifstream(output, std::ios::binary).read(&start[0], 9);
    EXPECT_EQ(start, "read-only");
    // Some systems refuse to delete a read-only file, and the next size needs the same name free.
    fs::permissions(output, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(output);
  }
}

TEST_F(KelpOutput, NoOutputEverReplacesAnInput) {
  std::string picture = writeBasePicture("p.pcd");
  std::string original = readText(picture);
  // The second name reaches the same file by way of ".", so comparing the names as text would not
  // find the match.
  std::vector<std::string> outputs = {picture, path(".") + separator + "p.pcd"};
#ifndef _WIN32
  fs::create_hard_link(picture, path("same-file.bmp"));  // another name of the same file
  outputs.push_back(path("same-file.bmp"));
#endif
  for (const std::string& output : outputs) {
    // Both runs must end in the refusal: without --overwrite the file must not merely be skipped
    // as existing, and with it the input must still stand.
    for (const char* overwrite : {"", "--overwrite"}) {
      SCOPED_TRACE(output + " " + overwrite);
      RunResult result = run("convert " + picture + " --format bmp --level 1 " + overwrite + " -o " + output);
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(contains(result.err, "is one of the files being converted and is never overwritten")) << result.err;
      EXPECT_EQ(readText(picture), original);
    }
  }
}

#ifndef _WIN32
TEST_F(KelpOutput, CtrlCWhileWritingLeavesNothing) {
  std::string picture = writeSixteenBasePicture("big.pcd");
  fs::create_directories(path("out"));
  std::string err = path("interrupted.err");
  // The largest level used here, with the best compression, gives the write time to be caught in
  // progress. A status of -2 means that it was over too soon for the signal to test anything.
  int status = runAndSignalWhileWriting(
      {program, "convert", picture, "--level", "6", "--depth", "32", "--compression", "best", "-o", path("out")},
      path("out"), SIGINT, err);
  ASSERT_NE(status, -2) << "the write was over before its temporary file was seen: " << readText(err);
  // 128 plus 2, the number of SIGINT, as a shell reports a program ended by Ctrl-C.
  EXPECT_EQ(status, 130) << readText(err);
  EXPECT_TRUE(contains(readText(err), "cancelled while it was being written, nothing written")) << readText(err);
  EXPECT_TRUE(filesLeftIn(path("out")).empty()) << "neither the picture nor its temporary file";
}

TEST_F(KelpOutput, AWriteToAFullDeviceFailsWithTheReason) {
  std::string picture = writeBasePicture("p.pcd");
  for (const char* format : {"png", "jpg", "tif", "bmp"}) {
    SCOPED_TRACE(format);
    // /dev/full opens like any file and refuses each write for lack of space. It exists and
    // --overwrite is not given, yet the write is attempted and not skipped.
    RunResult result = run("convert " + picture + " --level 3 --format " + std::string(format) + " -o /dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "/dev/full: cannot be written (No space left on device)")) << result.err;
  }
}

// A file system of 64 KiB, mounted in a mount namespace of its own (which
// needs a kernel that lets this user make one; the test is skipped where it
// does not), filled by the picture: the write fails with the reason, no
// temporary file is left, and a file that was there survives.
TEST_F(KelpOutput, AFullFileSystemLosesNothing) {
  std::string picture = writeBasePicture("p.pcd", Pattern::texture);
  std::string mounted = fs::absolute(path("small")).string();
  fs::create_directories(mounted);
  // unshare -r maps the user to root and -m gives the shell its own mounts. The file system
  // vanishes with that shell, so the probe leaves nothing behind and each format starts with an
  // empty one.
  std::string probe = "unshare -rm sh -c 'mount -t tmpfs -o size=64k none " + mounted + "' 2>/dev/null";
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "no mount namespace for a small file system here";
  for (const char* format : {"png", "jpg", "tif", "bmp"}) {
    SCOPED_TRACE(format);
    std::string name = std::string("out.") + format;
    // The set-up is joined by && and the conversions by semicolons, as they are meant to fail and
    // the listing must still run. What the test needs is written outside the mount, which is full
    // and ends with the shell. The script stands in single quotes, so no path in it may contain
    // one.
    std::string script = "mount -t tmpfs -o size=64k none " + mounted + " && printf earlier > " + mounted +
                         "/kept." + format + " && " + fs::absolute(program).string() + " convert " +
                         fs::absolute(picture).string() + " --level 3 --quiet -o " + mounted + "/" + name +
                         " 2>" + fs::absolute(path("new.err")).string() + "; " + fs::absolute(program).string() +
                         " convert " + fs::absolute(picture).string() + " --level 3 --quiet --overwrite -o " + mounted +
                         "/kept." + format + " 2>" + fs::absolute(path("kept.err")).string() + "; ls -A " + mounted +
                         " > " + fs::absolute(path("listing")).string() + "; cat " + mounted + "/kept." + format + " > " +
                         fs::absolute(path("kept")).string();
    std::string command = "unshare -rm sh -c '" + script + "'";
    // The status is that of the closing cat, so 0 says that the kept file could be read, not that
    // a conversion succeeded.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(contains(readText(path("new.err")), name + ": cannot be written (No space left on device)"))
        << readText(path("new.err"));
    EXPECT_TRUE(contains(readText(path("kept.err")), "kept." + std::string(format) + ": cannot be written (No space left on device)"))
        << readText(path("kept.err"));
    // ls -A lists names that start with a dot too, so a hidden temporary file would show up here.
    EXPECT_EQ(readText(path("listing")), "kept." + std::string(format) + "\n") << "nothing else is left";
    EXPECT_EQ(readText(path("kept")), "earlier");
  }
}
#endif

}  // namespace
