// The contact sheet: every picture's thumbnail in a grid with its file name
// beneath, like the index print that came with a Photo CD.
#pragma once

#include "host/picture.h"

#include <cstddef>
#include <string>
#include <vector>

namespace host {

struct SheetEntry {
  std::string name;
  Picture thumbnail;  // no pixels when the picture could not be read
};

struct SheetLayout {
  // LoadImageThumbnail aims at this size: the 192 x 128 Base/16 picture.
  static constexpr int thumbnailWidth = 192;
  static constexpr int thumbnailHeight = 128;
  static constexpr int margin = 8;
  static constexpr int labelHeight = 20;
  static constexpr int cellWidth = thumbnailWidth + 2 * margin;
  static constexpr int cellHeight = thumbnailHeight + labelHeight + 2 * margin;
  static constexpr std::size_t mostColumns = 6;

  explicit SheetLayout(std::size_t entryCount);
  std::size_t columns;
  std::size_t rows;
  int width() const { return static_cast<int>(columns) * cellWidth; }
  int height() const { return static_cast<int>(rows) * cellHeight; }
  // Top left corner of the box in which entry `index` is centred.
  int boxX(std::size_t index) const { return static_cast<int>(index % columns) * cellWidth + margin; }
  int boxY(std::size_t index) const { return static_cast<int>(index / columns) * cellHeight + margin; }
};

// A thumbnail larger than the box (a portrait one, 128 x 192) is shrunk to fit
// by averaging; a smaller one keeps its size. Both are centred in the box.
// Returns a 24-bit picture without pixels when there is no memory for it.
Picture composeContactSheet(const std::vector<SheetEntry>& entries);

// `source` shrunk by area averaging to fit within width x height, keeping its
// aspect; an unchanged copy when it fits already.
Picture shrinkToFit(const Picture& source, int width, int height);

}  // namespace host
