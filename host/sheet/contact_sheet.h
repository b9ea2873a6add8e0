// The contact sheet: every picture's thumbnail in a grid with its file name
// and its date beneath, like the index print that came with a Photo CD.
#pragma once

#include "host/core/picture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct SheetEntry {
  std::string name;
  std::string caption;  // under the name, smaller: the picture's date (with its disc's label)
  Picture thumbnail;  // no pixels when the picture could not be read
};

struct SheetLayout {
  // The default box: the 192 x 128 Base/16 picture.
  static constexpr int defaultTileWidth = 192;
  static constexpr int defaultTileHeight = 128;
  static constexpr int margin = 8;
  static constexpr int labelHeight = 20;
  static constexpr int captionHeight = 12;
  static constexpr std::size_t defaultMostColumns = 6;

  // `columns` 0: as many as there are entries, up to six.
  explicit SheetLayout(std::size_t entryCount, std::size_t columns = 0, int tileWidth = defaultTileWidth,
                       int tileHeight = defaultTileHeight);
  std::size_t columns;
  std::size_t rows;
  int tileWidth;
  int tileHeight;
  int cellWidth() const { return tileWidth + 2 * margin; }
  int cellHeight() const { return tileHeight + labelHeight + captionHeight + 2 * margin; }
  // The sheet's size in 64 bits: many entries in one column can pass int.
  std::int64_t width() const { return static_cast<std::int64_t>(columns) * cellWidth(); }
  std::int64_t height() const { return static_cast<std::int64_t>(rows) * cellHeight(); }
  // Top left corner of the box in which entry `index` is centred.
  int boxX(std::size_t index) const { return static_cast<int>(index % columns) * cellWidth() + margin; }
  int boxY(std::size_t index) const { return static_cast<int>(index / columns) * cellHeight() + margin; }
};

// A thumbnail larger than the box (a portrait one, 128 x 192) is shrunk to fit
// by averaging; a smaller one keeps its size. Both are centred in the box.
// Returns a 24-bit picture without pixels when there is no memory for it (or
// the sheet would be larger than an image file can say).
Picture composeContactSheet(const std::vector<SheetEntry>& entries, const SheetLayout& layout);
// The same in the default layout.
Picture composeContactSheet(const std::vector<SheetEntry>& entries);

// `source` shrunk by area averaging to fit within width x height, keeping its
// aspect; an unchanged copy when it fits already.
Picture shrinkToFit(const Picture& source, int width, int height);

}  // namespace host
