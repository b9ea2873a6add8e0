/*
 * Draws thumbnails in a grid, each with a name and an optional caption below, on one 24-bit
 * picture. composeContactSheet checks the size, makes the blank sheet and lets drawEntry fill one
 * cell after another at the positions SheetLayout gives. drawEntry shrinks and centres the
 * thumbnail, then leaves the texts to drawLabel. A picture without pixels stands for failure: for
 * the sheet it is returned to the caller, for a thumbnail it costs only that cell. The layout must
 * have a cell for each entry.
 */
#include "host/sheet/contact_sheet.h"

#include "host/sheet/text_drawing.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr Colour paper{255, 255, 255};
constexpr Colour ink{24, 24, 24};
constexpr Colour emptyBox{208, 208, 208};

Picture blankPicture(int width, int height, Colour colour) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bitsPerPixel = 24;
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and get a stride of 16.
  picture.stride = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
  picture.pixels.reset(static_cast<std::uint8_t*>(std::malloc(picture.stride * static_cast<std::size_t>(height))));
  if (!picture.pixels) return Picture();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* pixel = picture.row(y);
    for (int x = 0; x < width; ++x, pixel += 3) {
      pixel[0] = colour.blue;
      pixel[1] = colour.green;
      pixel[2] = colour.red;
    }
  }
  return picture;
}

// Nothing is clipped here, so the caller must choose a position at which the whole thumbnail lies
// on the sheet. The source advances by its own pixel size but gives only its first three bytes, so
// 32-bit thumbnails work too.
void copyInto(Picture& sheet, const Picture& thumbnail, int left, int top) {
  std::size_t step = thumbnail.bytesPerPixel();
  for (int y = 0; y < thumbnail.height; ++y) {
    const std::uint8_t* from = thumbnail.row(y);
    std::uint8_t* to = sheet.row(top + y) + static_cast<std::size_t>(left) * 3;
    for (int x = 0; x < thumbnail.width; ++x, from += step, to += 3) std::memcpy(to, from, 3);
  }
}

// The text, shortened from the left until it fits the cell, at the largest
// scale up to `largestScale` at which it fits, centred in a band `height`
// high. It is shortened in the form the font draws, so that no cut falls
// inside a character of several bytes.
void drawLabel(Picture& sheet, const SheetLayout& layout, const std::string& text, int largestScale, int boxX,
               int top, int height) {
  std::string label = drawableText(text);
  // The larger scale is used only if the uncut text fits; otherwise the text is cut at scale 1.
  // Each turn swaps four characters for three dots, a net loss of one: "abcdefgh" becomes
  // "...efgh", then "...fgh".
  int scale = largestScale > 1 && textWidth(label, largestScale) <= layout.tileWidth ? largestScale : 1;
  while (label.size() > 4 && textWidth(label, scale) > layout.tileWidth) label = "..." + label.substr(4);
  int x = boxX + (layout.tileWidth - textWidth(label, scale)) / 2;
  int y = top + (height - textHeight(scale)) / 2;
  drawText(sheet, x, y, label, scale, ink);
}

void drawEntry(Picture& sheet, const SheetLayout& layout, std::size_t index, const SheetEntry& entry) {
  int boxX = layout.boxX(index);
  int boxY = layout.boxY(index);
  Picture fitted;
  if (entry.thumbnail.pixels)
    fitted = shrinkToFit(entry.thumbnail, layout.tileWidth, layout.tileHeight);
  if (fitted.pixels) {
    // The fitted picture is never larger than the tile, so neither margin is negative.
    copyInto(sheet, fitted, boxX + (layout.tileWidth - fitted.width) / 2, boxY + (layout.tileHeight - fitted.height) / 2);
  } else {
    // If even this box cannot be allocated, the cell stays blank paper and its labels are still
    // drawn.
    Picture box = blankPicture(layout.tileWidth, layout.tileHeight, emptyBox);
    if (box.pixels) {
      drawText(box, 8, 8, "no picture", 2, ink);
      copyInto(sheet, box, boxX, boxY);
    }
  }
  int labelTop = boxY + layout.tileHeight;
  drawLabel(sheet, layout, entry.name, 2, boxX, labelTop, SheetLayout::labelHeight);
  if (!entry.caption.empty())
    drawLabel(sheet, layout, entry.caption, 1, boxX, labelTop + SheetLayout::labelHeight, SheetLayout::captionHeight);
}

}  // namespace

// The row count uses `columns`, so that member must be initialised first. Division rounds up: 7
// entries in 3 columns give (7 + 2) / 3 = 3 rows. Without entries there is still one column and
// one row, which keeps the divisor above zero.
SheetLayout::SheetLayout(std::size_t entryCount, std::size_t columnCount, int tileWidth_, int tileHeight_)
    : columns(columnCount != 0 ? columnCount : std::max<std::size_t>(1, std::min(entryCount, defaultMostColumns))),
      rows(std::max<std::size_t>(1, (entryCount + columns - 1) / columns)),
      tileWidth(tileWidth_),
      tileHeight(tileHeight_) {}

Picture shrinkToFit(const Picture& source, int width, int height) {
  // The larger of the two ratios decides, so that both sides fit.
  bool fits = source.width <= width && source.height <= height;
  // A source that already fits keeps its size; nothing is enlarged.
  int targetWidth = source.width;
  int targetHeight = source.height;
  if (!fits) {
    // Multiplying crosswise compares the ratios without rounding. For 768 x 512 in a box of 100 x
    // 100, 76800 is at least 51200, so the width becomes 100 and the height 512 * 100 / 768 = 66.
    // The lower limit of 1 keeps a very long, thin picture from vanishing.
    if (static_cast<long long>(source.width) * height >= static_cast<long long>(source.height) * width) {
      targetWidth = width;
      targetHeight = std::max(1, static_cast<int>(static_cast<long long>(source.height) * width / source.width));
    } else {
      targetHeight = height;
      targetWidth = std::max(1, static_cast<int>(static_cast<long long>(source.width) * height / source.height));
    }
  }
  Picture target = blankPicture(targetWidth, targetHeight, paper);
  if (!target.pixels) return target;
  std::size_t step = source.bytesPerPixel();
  for (int y = 0; y < targetHeight; ++y) {
    // Each target row averages the source rows from y0 up to but not including y1. From 512 rows
    // to 66, row 0 takes 0 to 6 and row 1 takes 7 to 14, so the blocks meet without gap or
    // overlap. Columns are divided the same way.
    int y0 = static_cast<int>(static_cast<long long>(y) * source.height / targetHeight);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * source.height / targetHeight));
    std::uint8_t* to = target.row(y);
    for (int x = 0; x < targetWidth; ++x, to += 3) {
      int x0 = static_cast<int>(static_cast<long long>(x) * source.width / targetWidth);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * source.width / targetWidth));
      unsigned sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const std::uint8_t* from = source.row(sy) + static_cast<std::size_t>(x0) * step;
        for (int sx = x0; sx < x1; ++sx, from += step)
          for (int c = 0; c < 3; ++c) sum[c] += from[c];
      }
      unsigned area = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      // Adding half the area rounds to the nearest value: a sum of 7 over 4 pixels gives 2, not 1.
      for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>((sum[c] + area / 2) / area);
    }
  }
  return target;
}

Picture composeContactSheet(const std::vector<SheetEntry>& entries, const SheetLayout& layout) {
  // Image files (and the writers) count rows and columns in 31 bits.
  constexpr std::int64_t largestSide = 0x7FFFFFFF / 4;
  // Sides within their limit can still need too many bytes: 30000 x 30000 takes 90000 bytes a row
  // and 2700000000 in all. The sides are tested first, which keeps that product within 64 bits.
  constexpr std::int64_t largestBytes = 0x7FFFFFFF;
  std::int64_t rowBytes = (layout.width() * 24 + 31) / 32 * 4;
  if (layout.width() > largestSide || layout.height() > largestSide || rowBytes * layout.height() > largestBytes)
    return Picture();
  Picture sheet = blankPicture(static_cast<int>(layout.width()), static_cast<int>(layout.height()), paper);
  if (!sheet.pixels) return sheet;
  for (std::size_t i = 0; i < entries.size(); ++i) drawEntry(sheet, layout, i, entries[i]);
  return sheet;
}

Picture composeContactSheet(const std::vector<SheetEntry>& entries) {
  // Leaves the number of columns to the layout, which derives it from the number of entries.
  return composeContactSheet(entries, SheetLayout(entries.size()));
}

}  // namespace host
