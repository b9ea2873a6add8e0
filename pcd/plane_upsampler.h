#pragma once

#include <cstddef>
#include <cstdint>

namespace pcd {

// Doubles the w x h picture in the top-left corner of `plane` (row stride
// `stride`) into 2w x 2h in place: even samples copied, odd ones the rounded
// average of their neighbours, right and bottom edges repeated. The plane must
// have room for 2h rows of 2w samples at that stride.
void upsample2x(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride, std::uint8_t* plane);

// The same doubling of the w x h picture at `plane` (row stride `stride`),
// written turned by `angle` (90 or 270, as glib::RotateImage turns) into
// `turned`, a separate block of 2w rows of 2h samples (rounded up to whole
// words): the bytes upsample2x and then the quarter turn would give, without
// the doubled plane in between. `plane` is only read.
void upsample2xTurned(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride,
                      const std::uint8_t* plane, int angle, std::uint8_t* turned);

// Doubling a few rows at a time, for a conversion that reads a doubled
// picture in bands instead of holding it.
//
// A picture that is turned a quarter before it is doubled has one axis
// flipped, and the doubling of a flipped row is not the flipped doubling:
// it interpolates towards the other neighbour. The doubling of the turned
// picture, shifted one sample along the flipped axis with its first sample
// repeated, is: turning the 90 degrees clockwise flips the rows (shift
// across), turning 270 degrees flips the columns (shift down).
enum class DoublingShift { none, across, down };

// Rows [first, end) of a picture.
struct RowRange {
  std::uint32_t first, end;
};

// Some rows of a w x h picture: row y of the picture at rows + (y - first) x
// stride, for the rows the caller has made available.
struct RowBand {
  const std::uint8_t* rows;
  std::uint32_t first;
  std::uint32_t stride;
  const std::uint8_t* row(std::uint32_t y) const { return rows + static_cast<std::size_t>(y - first) * stride; }
};

// The source rows that rows `doubled` of the 2w x 2h doubling of a picture
// of `sourceHeight` rows are made from.
RowRange sourceRowsOf(RowRange doubled, std::uint32_t sourceHeight, DoublingShift shift);

// Rows `doubled` of the doubling of the w x h picture in `source` (which
// holds at least sourceRowsOf(doubled) of it), made one after another at
// `out`, 2w samples each, `outStride` apart. With the shift across each row
// also writes the byte after its last sample (the next row's first, which
// that row then writes itself), so the block needs one byte beyond the last
// row.
void upsampleRows(const RowBand& source, std::uint32_t sourceWidth, std::uint32_t sourceHeight, DoublingShift shift,
                  RowRange doubled, std::uint8_t* out, std::uint32_t outStride);

}  // namespace pcd
