// The encoders that compress a picture in strips on the idle cores: every
// strip runs once however many cores take part, the file is byte for byte
// the same with one core and with many, it decodes to the bitmap exactly and
// passes pngcheck, and a TIFF strip is the one libtiff's own Deflate codec
// makes.
#include "host/output/image_output.h"
#include "host/output/parallel_strips.h"
#include "tests/support/hang_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <png.h>
#include <tiffio.h>

namespace {

namespace fs = std::filesystem;

// Restores the machine's core count when a test ends.
class Cores {
 public:
  explicit Cores(std::size_t cores) : before_(host::encoderCores()) { host::setEncoderCores(cores); }
  ~Cores() { host::setEncoderCores(before_); }

 private:
  std::size_t before_;
};

TEST(ParallelStrips, EveryStripRunsOnceOnAnyNumberOfCores) {
  for (std::size_t cores : {1u, 3u, 16u}) {
    Cores use(cores);
    for (std::size_t count : {1u, 7u, 300u}) {
      SCOPED_TRACE(std::to_string(count) + " strips on " + std::to_string(cores) + " cores");
      std::vector<std::atomic<int>> runs(count);
      std::size_t lastDone = 0;
      bool doneOnlyGrows = true;
      bool all = host::forEachStrip(
          count, [&](std::size_t strip) { return ++runs[strip] > 0; },
          [&](std::size_t done) {
            doneOnlyGrows = doneOnlyGrows && done >= lastDone && done <= count;
            lastDone = done;
            return true;
          });
      EXPECT_TRUE(all);
      EXPECT_TRUE(doneOnlyGrows);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "strip " << i;
    }
  }
}

// Holds a helper's strip until `released` (under the hang guard), so that
// the test, not the machine's load, decides which strips start before a
// failure or a stop has been answered.
void holdUntil(const std::atomic<bool>& released) {
  testsupport::waitUntil([&] { return released.load(); });
}

TEST(ParallelStrips, AFailedStripOrAStopEndsTheHandingOut) {
  constexpr std::size_t count = 2000;
  {
    // The calling thread's first strip fails; the helpers' strips hold on
    // until the calling thread has gone on to ask between strips, so the
    // failure has been answered. A helper gets no strip after that: besides
    // the failed one, at most the one strip each helper already held.
    Cores use(4);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> failed{false}, answered{false};
    std::atomic<std::size_t> ran{0};
    bool all = host::forEachStrip(
        count,
        [&](std::size_t) {
          ++ran;
          if (std::this_thread::get_id() == caller && !failed.exchange(true)) return false;
          holdUntil(answered);
          return true;
        },
        [&](std::size_t) {
          if (failed.load()) answered = true;
          return true;
        });
    EXPECT_FALSE(all);
    EXPECT_TRUE(answered.load());
    EXPECT_LE(ran.load(), 4u) << "strips after the failed one are not started";
  }
  {
    // On one core every strip runs on the calling thread, between its asks.
    Cores use(1);
    std::size_t ran = 0;
    bool all = host::forEachStrip(
        count, [&](std::size_t) { return ++ran, true; }, [](std::size_t done) { return done < 10; });
    EXPECT_FALSE(all) << "stopped between strips";
    EXPECT_EQ(ran, 10u);
  }
  {
    Cores use(4);
    std::atomic<std::size_t> ran{0};
    bool all = host::forEachStrip(
        count, [&](std::size_t) { return ++ran, true; }, [](std::size_t done) { return done < 10; });
    EXPECT_FALSE(all) << "stopped between strips, however many strips the helpers took meanwhile";
  }
}

// Smooth gradients crossed by noise and flat runs, so that every PNG filter
// wins some rows and the compressor meets runs and matches alike.
host::Picture makePicture(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  host::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bitsPerPixel = bitsPerPixel;
  picture.stride = (static_cast<std::size_t>(width) * bitsPerPixel / 8 + 3) / 4 * 4;
  picture.pixels.reset(static_cast<std::uint8_t*>(std::malloc(picture.stride * height)));
  std::uint32_t noise = 12345;
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = picture.row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      std::uint8_t* pixel = row + static_cast<std::size_t>(x) * picture.bytesPerPixel();
      bool flat = (y / 37) % 3 == 0;
      bool noisy = (x / 101 + y / 53) % 4 == 1;
      pixel[0] = flat ? 40 : static_cast<std::uint8_t>(x + (noisy ? (noise >> 24) & 31 : 0));
      pixel[1] = flat ? 40 : static_cast<std::uint8_t>(y * 2 + x / 3);
      pixel[2] = static_cast<std::uint8_t>(noisy ? noise >> 16 : x ^ y);
      if (bitsPerPixel == 32) pixel[3] = static_cast<std::uint8_t>(255 - (x & 7));
    }
  }
  return picture;
}

std::string contentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The picture's pixels red first, rows packed, as the files hold them.
std::vector<std::uint8_t> redFirst(const host::Picture& picture) {
  std::vector<std::uint8_t> pixels;
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.row(y);
    for (std::int32_t x = 0; x < picture.width; ++x, row += picture.bytesPerPixel()) {
      pixels.insert(pixels.end(), {row[2], row[1], row[0]});
      if (picture.bitsPerPixel == 32) pixels.push_back(row[3]);
    }
  }
  return pixels;
}

// Decoded by libpng, which checks every chunk's CRC and the stream's Adler-32.
std::vector<std::uint8_t> pngPixels(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::uint8_t> pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
  image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
  png_image_free(&image);
  return pixels;
}

std::vector<std::uint8_t> tiffPixels(const std::string& path) {
  std::vector<std::uint8_t> pixels;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return pixels;
  std::uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  tmsize_t rowBytes = TIFFScanlineSize(tiff);
  pixels.resize(static_cast<std::size_t>(rowBytes) * height);
  for (std::uint32_t y = 0; y < height; ++y)
    if (TIFFReadScanline(tiff, pixels.data() + static_cast<std::size_t>(rowBytes) * y, y, 0) < 0) pixels.clear();
  TIFFClose(tiff);
  return pixels;
}

class StripEncoders : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder);
  }
  std::string write(const std::string& name, host::ImageFormat format, const host::Picture& picture,
                    host::Compression compression) {
    std::string path = folder + "/" + name;
    host::EncodeSettings settings;
    settings.compression = compression;
    host::WritePolicy policy;
    policy.overwrite = true;
    host::PictureTags tags;
    tags.software = "kelp test";
    host::WriteOutcome outcome = host::writeImage(path, format, picture, tags, settings, policy);
    EXPECT_EQ(outcome.status, host::WriteStatus::Written) << outcome.reason;
    return path;
  }
  const std::string folder = "strip_encoders_test.work";
};

// pngcheck is a Linux program: under Wine the files go unchecked by it, the
// Linux build checks the same bytes.
#ifdef _WIN32
constexpr bool pngcheckRuns = false;
#else
constexpr bool pngcheckRuns = true;
#endif

TEST_F(StripEncoders, OneCoreOrManyWriteTheSameFileThatDecodesToTheBitmap) {
  if (pngcheckRuns) {
    ASSERT_EQ(std::system("command -v pngcheck >/dev/null"), 0)
        << "pngcheck is missing (tools/setup-deps.sh installs it)";
  }
  struct Case {
    host::ImageFormat format;
    host::Compression compression;
    std::int32_t bitsPerPixel;
  } cases[] = {
      {host::ImageFormat::Png, host::Compression::Fast, 24},    {host::ImageFormat::Png, host::Compression::Fast, 32},
      {host::ImageFormat::Png, host::Compression::Default, 24}, {host::ImageFormat::Png, host::Compression::Best, 32},
      {host::ImageFormat::Tiff, host::Compression::Fast, 24},   {host::ImageFormat::Tiff, host::Compression::Default, 32},
      {host::ImageFormat::Tiff, host::Compression::Best, 24},
  };
  for (const Case& c : cases) {
    const bool png = c.format == host::ImageFormat::Png;
    SCOPED_TRACE(std::string(png ? "png" : "tiff") + " compression " + std::to_string(static_cast<int>(c.compression)) +
                 " at " + std::to_string(c.bitsPerPixel) + " bits");
    // Over a megabyte: a dozen strips of either format, the last one short.
    const host::Picture picture = makePicture(1501, 311, c.bitsPerPixel);
    std::string one, many;
    {
      Cores use(1);
      one = write(png ? "one.png" : "one.tif", c.format, picture, c.compression);
    }
    {
      Cores use(8);
      many = write(png ? "many.png" : "many.tif", c.format, picture, c.compression);
    }
    EXPECT_EQ(contentOf(one), contentOf(many)) << "the strips do not depend on the cores";
    EXPECT_EQ(png ? pngPixels(many) : tiffPixels(many), redFirst(picture));
    if (png && pngcheckRuns) {
      EXPECT_EQ(std::system(("pngcheck -q " + many + " >/dev/null").c_str()), 0);
    }
  }
}

TEST_F(StripEncoders, ATiffStripIsTheOneLibtiffsDeflateCodecMakes) {
  const host::Picture picture = makePicture(997, 403, 24);
  struct Case {
    host::Compression compression;
    int zipQuality;
  } cases[] = {{host::Compression::Fast, 1}, {host::Compression::Default, 6}, {host::Compression::Best, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zipQuality);
    std::string ours = write("ours.tif", host::ImageFormat::Tiff, picture, c.compression);
    // The same rows through TIFFWriteEncodedStrip, with our file's strips.
    TIFF* read = TIFFOpen(ours.c_str(), "r");
    ASSERT_NE(read, nullptr);
    std::uint32_t rowsPerStrip = 0;
    TIFFGetField(read, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    std::string theirs = folder + "/theirs.tif";
    TIFF* made = TIFFOpen(theirs.c_str(), "w");
    ASSERT_NE(made, nullptr);
    TIFFSetField(made, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width));
    TIFFSetField(made, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height));
    TIFFSetField(made, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(made, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(made, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(made, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(made, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(made, TIFFTAG_ZIPQUALITY, c.zipQuality);
    TIFFSetField(made, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(made, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<std::uint8_t> rows = redFirst(picture);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3;
    const std::uint32_t strips = TIFFNumberOfStrips(read);
    ASSERT_GT(strips, 3u);
    for (std::uint32_t strip = 0; strip < strips; ++strip) {
      std::size_t first = strip * rowsPerStrip;
      std::size_t count = std::min<std::size_t>(rowsPerStrip, picture.height - first);
      ASSERT_GE(TIFFWriteEncodedStrip(made, strip, rows.data() + first * rowBytes,
                                      static_cast<tmsize_t>(count * rowBytes)),
                0);
    }
    TIFFClose(made);
    TIFF* reference = TIFFOpen(theirs.c_str(), "r");
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(TIFFNumberOfStrips(reference), strips);
    for (std::uint32_t strip = 0; strip < strips; ++strip) {
      auto raw = [strip](TIFF* tiff) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(TIFFRawStripSize(tiff, strip)));
        TIFFReadRawStrip(tiff, strip, bytes.data(), static_cast<tmsize_t>(bytes.size()));
        return bytes;
      };
      EXPECT_EQ(raw(read), raw(reference)) << "strip " << strip;
    }
    TIFFClose(reference);
    TIFFClose(read);
  }
}


}  // namespace
