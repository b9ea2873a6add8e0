// The reader's two objects as C++ owners: a reader closed and an image freed
// on every way out.
#pragma once

#include "loaders/reader/kelp_picture_reader.h"

#include <memory>

namespace kelp_reader_handles {

struct ReaderCloser {
  void operator()(kelp_reader* reader) const { kelp_reader_close(reader); }
};
struct ImageFreer {
  void operator()(kelp_picture_image* image) const { kelp_picture_image_free(image); }
};
using Reader = std::unique_ptr<kelp_reader, ReaderCloser>;
using Image = std::unique_ptr<kelp_picture_image, ImageFreer>;

}  // namespace kelp_reader_handles
