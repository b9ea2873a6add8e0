// PNG through libpng and zlib.
#include "host/output/byte_sink.h"
#include "host/output/exif_block.h"
#include "host/output/library_encoders.h"
#include "host/output/png_image_data.h"
#include "host/output/tag_text.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace host::output {

namespace {

struct PngState {
  EncodeJob* job;
  char message[256];
};

void onPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state->message[0] == '\0') std::snprintf(state->message, sizeof(state->message), "libpng: %s", message);
  png_longjmp(png, 1);
}

// A warning leaves the file good (a text too long for its chunk, say).
void onPngWarning(png_structp, png_const_charp) {}

void writePngData(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (!state->job->sink.write(data, length)) png_error(png, "the file could not be written");
}

void flushPngData(png_structp) {}

bool isAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A tEXt chunk for plain ASCII, an uncompressed iTXt chunk (UTF-8) for
// anything else.
png_text textEntry(const char* key, const std::string& text) {
  png_text entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.compression = isAscii(text) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
  entry.key = const_cast<png_charp>(key);
  entry.text = const_cast<png_charp>(text.c_str());
  entry.text_length = entry.compression == PNG_TEXT_COMPRESSION_NONE ? text.size() : 0;
  entry.itxt_length = entry.compression == PNG_TEXT_COMPRESSION_NONE ? 0 : text.size();
  entry.lang = const_cast<png_charp>("");
  entry.lang_key = const_cast<png_charp>("");
  return entry;
}

// The one function with setjmp: libpng's errors come back here. Nothing in
// it or below it up to libpng has a destructor to skip. libpng writes the
// signature, the header and the tags (the EXIF block as its eXIf chunk);
// the image data follows (writeImageData).
bool writeHeaderAndTags(png_structp png, png_infop info, const EncodeJob& job, png_text* texts, int textCount,
                        std::vector<std::uint8_t>& exif) {
  if (setjmp(png_jmpbuf(png))) return false;
  const Picture& picture = job.picture;
  png_set_write_fn(png, png_get_error_ptr(png), writePngData, flushPngData);
  bool alpha = picture.bitsPerPixel == 32;
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (job.tags.date) {
    CivilTime when = civilTimeUtc(*job.tags.date);
    if (when.year >= 0 && when.year <= 65535) {
      png_time time;
      time.year = static_cast<png_uint_16>(when.year);
      time.month = static_cast<png_byte>(when.month);
      time.day = static_cast<png_byte>(when.day);
      time.hour = static_cast<png_byte>(when.hour);
      time.minute = static_cast<png_byte>(when.minute);
      time.second = static_cast<png_byte>(when.second);
      png_set_tIME(png, info, &time);
    }
  }
  png_set_text(png, info, texts, textCount);
  png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  png_write_info(png, info);
  return true;
}

void putBigEndian(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The image data as IDAT chunks, one per strip, each written as soon as it
// and the strips before it are compressed (their checksums made with them,
// on the helpers' cores), then the end chunk. The chunks are plain: length,
// type, data, CRC-32 of type and data.
bool writeImageData(EncodeJob& job) {
  auto writeChunk = [&job](const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    std::uint8_t head[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    std::uint8_t tail[4];
    putBigEndian(head, static_cast<std::uint32_t>(size));
    putBigEndian(tail, crc);
    return job.sink.write(head, sizeof(head)) && job.sink.write(data, size) && job.sink.write(tail, sizeof(tail));
  };
  static const std::uint8_t endChunk[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  return compressPngImageData(job, writeChunk) && job.sink.write(endChunk, sizeof(endChunk));
}

}  // namespace

bool encodePng(EncodeJob& job) {
  PngState state{&job, {0}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    job.failForMemory();
    return false;
  }
  std::vector<KeyedText> keyed = keyedTexts(job.tags);
  std::vector<png_text> texts;
  for (const KeyedText& text : keyed) texts.push_back(textEntry(text.key, text.text));
  std::vector<std::uint8_t> exif = exifTiffStructure(job.tags);
  if (exif.empty()) {
    png_destroy_write_struct(&png, &info);
    job.failForMemory();
    return false;
  }
  bool written = writeHeaderAndTags(png, info, job, texts.data(), static_cast<int>(texts.size()), exif);
  png_destroy_write_struct(&png, &info);
  if (!written) {
    job.fail(state.message);
    return false;
  }
  return writeImageData(job) && job.keepGoing(job.picture.height);
}

}  // namespace host::output
