/*
 * Turns a stream into pixels in two stages. open() reads the stream into memory, has the reader
 * probe it and lists the stored levels, smallest first; the picture is handed out only once all of
 * that has succeeded. copyPixels() then checks the caller's rectangle and buffer and asks decode()
 * for the level, which is decoded under a mutex, turned to blue, green, red and kept, so that the
 * next band of the same level costs a copy alone. The stream is not needed after open(), since
 * decoding works from the bytes in memory.
 */
#include "loaders/wic/photo_cd_picture.h"

#include "loaders/wic/com_object.h"

#include "disc/disc_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kelpwic {

namespace {

// A stream that holds more than any Photo CD picture file (the disc
// reader's bound) is no picture: it is read no further than that, so that
// an endless stream costs no more.
constexpr std::uint64_t largestPicture = disc::largestPicture;
// The buffer grows by at most this much ahead of each read, so memory follows what the stream
// delivers and not the limit.
constexpr ULONG readChunk = 1 << 20;

HRESULT seekTo(IStream* stream, std::int64_t offset, DWORD origin, ULARGE_INTEGER* position) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return stream->Seek(distance, origin, position);
}

// Appends what the stream holds from its position on, up to `limit` bytes
// in all. A stream that ends early simply ends; only a failed read fails.
HRESULT readOn(IStream* stream, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
  try {
    while (bytes.size() < limit) {
      const std::size_t at = bytes.size();
      // With a limit of 3,000,000 and full reads, the requests are 1,048,576, 1,048,576 and
      // 902,848 bytes.
      const ULONG wanted = static_cast<ULONG>(std::min<std::uint64_t>(readChunk, limit - at));
      bytes.resize(at + wanted);
      ULONG got = 0;
      const HRESULT result = stream->Read(bytes.data() + at, wanted, &got);
      // Cuts the buffer back to what arrived, also before a failure returns. The min keeps a
      // stream that reports more than was asked from growing the buffer with bytes it never wrote.
      bytes.resize(at + std::min(got, wanted));
      if (FAILED(result)) return result;
      // A short read does not end the loop; only a read of nothing does.
      if (got == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Ascending order matters: closest(), largest() and smallest() rely on it. Levels that are
// unavailable or have no size are left out, so an index into the result is not a level number.
std::vector<Level> storedLevels(const kelp_picture_probe& probe) {
  std::vector<Level> levels;
  if (probe.overview) {
    levels.push_back(Level{0, static_cast<UINT>(probe.width), static_cast<UINT>(probe.height)});
    return levels;
  }
  for (int number = 1; number <= probe.largest_level && number < KELP_READER_LEVEL_COUNT; ++number) {
    const kelp_reader_level& level = probe.levels[number];
    if (level.available && level.width > 0 && level.height > 0)
      levels.push_back(Level{number, static_cast<UINT>(level.width), static_cast<UINT>(level.height)});
  }
  return levels;
}

std::string sizeText(UINT width, UINT height) { return std::to_string(width) + " x " + std::to_string(height); }

// The reader delivers red, green, blue; WIC's 24bppBGR is blue first.
void toBgr(kelp_picture_image& image) {
  for (std::int32_t y = 0; y < image.height; ++y) {
    // Each row starts from the stride, so padding after the last pixel is neither swapped nor
    // walked into.
    std::uint8_t* pixel = image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride);
    for (std::int32_t x = 0; x < image.width; ++x, pixel += 3) std::swap(pixel[0], pixel[2]);
  }
}

}  // namespace

Reader openReader(std::string& reason) {
  char error[KELP_READER_TEXT_SIZE] = "";
  Reader reader(kelp_reader_open(nullptr, error));
  if (!reader) reason = error;
  return reader;
}

// `bytes` should arrive empty, because readOn() counts what it already holds toward the limit and
// appends behind it.
HRESULT readStart(IStream* stream, std::size_t limit, std::vector<std::uint8_t>& bytes) {
  ULARGE_INTEGER position{};
  HRESULT result = seekTo(stream, 0, STREAM_SEEK_CUR, &position);
  if (FAILED(result)) return result;
  result = seekTo(stream, 0, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(result)) result = readOn(stream, limit, bytes);
  // The position is put back even when the read failed; the read's own error is then the one
  // returned.
  const HRESULT back = seekTo(stream, static_cast<std::int64_t>(position.QuadPart), STREAM_SEEK_SET, nullptr);
  return FAILED(result) ? result : back;
}

HRESULT PhotoCdPicture::open(IStream* stream, std::shared_ptr<PhotoCdPicture>& picture, std::string& reason) {
  std::shared_ptr<PhotoCdPicture> opened(new (std::nothrow) PhotoCdPicture);
  if (!opened) return E_OUTOFMEMORY;
  opened->reader_ = openReader(reason);
  if (!opened->reader_) return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;
  HRESULT result = seekTo(stream, 0, STREAM_SEEK_SET, nullptr);
  // One byte past the bound is enough to tell a stream of exactly the permitted size from a longer
  // one.
  if (SUCCEEDED(result)) result = readOn(stream, largestPicture + 1, opened->bytes_);
  if (FAILED(result)) {
    reason = result == E_OUTOFMEMORY ? "No memory to read the Photo CD picture" : "The picture's stream cannot be read";
    return result;
  }
  if (opened->bytes_.size() > largestPicture) {
    reason = "The stream holds more than " + std::to_string(largestPicture >> 20) +
             " MiB, more than any Photo CD picture";
    return WINCODEC_ERR_BADIMAGE;
  }
  const std::vector<std::uint8_t>& bytes = opened->bytes_;
  char error[KELP_READER_TEXT_SIZE] = "";
  if (!kelp_reader_probe(opened->reader_.get(), bytes.data(), bytes.size(), &opened->probe_, error)) {
    reason = error;
    // Separates a Photo CD picture with an unusable header from data that is something else, so
    // the caller gets a different HRESULT for each.
    const bool signed_ = kelp_reader_recognises(opened->reader_.get(), bytes.data(), bytes.size()) != 0;
    return signed_ ? WINCODEC_ERR_BADHEADER : WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
  }
  opened->levels_ = storedLevels(opened->probe_);
  // largest() and smallest() take the back and front of this list unchecked, so an empty one must
  // not leave open().
  if (opened->levels_.empty()) {
    reason = "The picture holds no level that can be decoded";
    return WINCODEC_ERR_BADIMAGE;
  }
  picture = std::move(opened);
  return S_OK;
}

// The first level that covers both sides is the smallest, thanks to the order. Asked for 193 x
// 128, 192 x 128 is one pixel too narrow and 384 x 256 is returned; a side of 0 is covered by any
// level.
const Level& PhotoCdPicture::closest(UINT width, UINT height) const {
  for (const Level& level : levels_)
    if (level.width >= width && level.height >= height) return level;
  return largest();
}

// The pointer leads into levels_, so it is good only as long as the picture lives.
const Level* PhotoCdPicture::exactly(UINT width, UINT height) const {
  for (const Level& level : levels_)
    if (level.width == width && level.height == height) return &level;
  return nullptr;
}

HRESULT PhotoCdPicture::decode(const Level& level, std::shared_ptr<const Bitmap>& bitmap, std::string& reason) {
  // Held through the whole decode: a second thread waits and then finds the level in last_ if it
  // wanted the same one. On a miss last_ is emptied first, so a failed decode leaves nothing
  // cached and the next call tries again.
  std::lock_guard<std::mutex> hold(decoding_);
  if (last_ && last_->level.number == level.number) {
    bitmap = last_;
    return S_OK;
  }
  // The reader's size for a level is its own: it chooses exactly that level.
  last_.reset();
  char error[KELP_READER_TEXT_SIZE] = "";
  Image image(kelp_reader_load(reader_.get(), bytes_.data(), bytes_.size(), static_cast<std::int32_t>(level.width),
                               static_cast<std::int32_t>(level.height), error));
  if (!image) {
    reason = error;
    return WINCODEC_ERR_BADIMAGE;
  }
  if (static_cast<UINT>(image->width) != level.width || static_cast<UINT>(image->height) != level.height) {
    // A fallback below damaged data: the size this frame promised cannot be
    // kept, and a smaller picture is not handed over as if it were it.
    reason = "The picture's data at " + sizeText(level.width, level.height) + " is damaged; it decodes at " +
             sizeText(static_cast<UINT>(image->width), static_cast<UINT>(image->height));
    return WINCODEC_ERR_BADIMAGE;
  }
  // Swaps in place, so it must run once per decoded image, before the bitmap is shared as const.
  toBgr(*image);
  auto decoded = std::shared_ptr<Bitmap>(new (std::nothrow) Bitmap{level, std::move(image)});
  if (!decoded) return E_OUTOFMEMORY;
  last_ = decoded;
  bitmap = std::move(decoded);
  return S_OK;
}

HRESULT copyPixels(PhotoCdPicture& picture, const Level& level, const WICRect* rect, UINT stride, UINT bufferSize,
                   BYTE* buffer, REFIID from) {
  const WICRect whole{0, 0, static_cast<INT>(level.width), static_cast<INT>(level.height)};
  const WICRect& area = rect != nullptr ? *rect : whole;
  if (buffer == nullptr) return E_INVALIDARG;
  if (area.X < 0 || area.Y < 0 || area.Width < 0 || area.Height < 0 ||
      static_cast<std::uint64_t>(area.X) + static_cast<std::uint64_t>(area.Width) > level.width ||
      static_cast<std::uint64_t>(area.Y) + static_cast<std::uint64_t>(area.Height) > level.height)
    return E_INVALIDARG;
  // Must come before the size check, where Height - 1 would turn into a huge unsigned number for a
  // height of 0.
  if (area.Width == 0 || area.Height == 0) return S_OK;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(area.Width) * 3;
  if (stride < rowBytes) return E_INVALIDARG;
  // The last row needs no padding: 512 x 2 pixels at a stride of 1536 need 1536 + 1536 = 3072
  // bytes. The 64-bit product keeps a large stride from wrapping.
  if (bufferSize < static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(area.Height - 1) + rowBytes)
    return WINCODEC_ERR_INSUFFICIENTBUFFER;
  std::shared_ptr<const Bitmap> bitmap;
  std::string reason;
  const HRESULT result = picture.decode(level, bitmap, reason);
  if (FAILED(result)) return failure(result, reason, from);
  // The local shared pointer keeps these pixels alive after decode() has released its lock, even
  // if another thread makes last_ a different level meanwhile.
  const kelp_picture_image& image = *bitmap->image;
  for (INT y = 0; y < area.Height; ++y) {
    const std::uint8_t* row = image.pixels + static_cast<std::size_t>(area.Y + y) * static_cast<std::size_t>(image.stride) +
                              static_cast<std::size_t>(area.X) * 3;
    std::memcpy(buffer + static_cast<std::size_t>(y) * stride, row, static_cast<std::size_t>(rowBytes));
  }
  return S_OK;
}

}  // namespace kelpwic
