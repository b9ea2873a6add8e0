// One Photo CD picture as the decoder holds it: the stream's bytes read
// whole, what the reader's probe found in them, the levels it stores, and
// the level decoded last, kept for the next call (a program copies a frame's
// pixels in bands). Shared by the decoder, its frame and their thumbnails;
// the reader is used by one thread at a time.
#pragma once

#include "loaders/reader/kelp_picture_reader_handles.h"

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelpwic {

using kelp_reader_handles::Image;
using kelp_reader_handles::Reader;

// A stored level as delivered, upright: number 1 (Base/16) to 5 (16Base),
// 0 for an overview file's one picture.
struct Level {
  int number = 0;
  UINT width = 0;
  UINT height = 0;
};

// A decoded level: blue, green, red, top row first.
struct Bitmap {
  Level level;
  Image image;
};

// The reader with the plug-in beside this DLL; null with the reason.
Reader openReader(std::string& reason);

// The bytes at the start of the stream, up to `limit`, the stream's position
// kept; failure with the stream's HRESULT.
HRESULT readStart(IStream* stream, std::size_t limit, std::vector<std::uint8_t>& bytes);

class PhotoCdPicture {
 public:
  // Reads the whole stream from its start and probes it. A failure gives the
  // HRESULT and the reason.
  static HRESULT open(IStream* stream, std::shared_ptr<PhotoCdPicture>& picture, std::string& reason);

  const kelp_picture_probe& probe() const { return probe_; }
  // Smallest first; never empty.
  const std::vector<Level>& levels() const { return levels_; }
  const Level& largest() const { return levels_.back(); }
  const Level& smallest() const { return levels_.front(); }
  // The smallest level whose size covers width x height, else the largest.
  const Level& closest(UINT width, UINT height) const;
  // The stored level of exactly width x height; null when there is none.
  const Level* exactly(UINT width, UINT height) const;

  // The level decoded. A level whose data is damaged fails with the size
  // the picture still decodes at; the levels below it stay readable.
  HRESULT decode(const Level& level, std::shared_ptr<const Bitmap>& bitmap, std::string& reason);

 private:
  PhotoCdPicture() = default;

  Reader reader_;
  std::vector<std::uint8_t> bytes_;
  kelp_picture_probe probe_{};
  std::vector<Level> levels_;
  std::mutex decoding_;
  std::shared_ptr<const Bitmap> last_;
};

// Copies the rectangle `rect` (null: all of it) of `level`'s pixels into
// `buffer`, rows `stride` bytes apart, decoding the level through `picture`.
// The rectangle and the buffer are checked before anything is decoded.
HRESULT copyPixels(PhotoCdPicture& picture, const Level& level, const WICRect* rect, UINT stride, UINT bufferSize,
                   BYTE* buffer, REFIID from);

}  // namespace kelpwic
