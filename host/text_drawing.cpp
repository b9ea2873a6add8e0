/*
 * Draws and measures plain text as filled upright rectangles. The font library lays the string out
 * from the origin in font pixels; drawText then scales each rectangle, shifts it to the requested
 * corner and leaves clipping and painting to fillRectangle. The measuring functions apply the same
 * scale, so their results match drawn pixels.
 */
#include "host/text_drawing.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_easy_font.h"
#pragma GCC diagnostic pop

#include <algorithm>
#include <vector>

namespace host {

namespace {

// One vertex of stb_easy_font's output; every four make an upright rectangle.
struct FontVertex {
  float x, y, z;
  std::uint8_t colour[4];
};
// The library writes raw 16-byte vertices into the buffer, so this struct must keep that size.
static_assert(sizeof(FontVertex) == 16);

constexpr int fontHeight = 7;  // cap height of the segment font, in font pixels

// Right and bottom edges are exclusive; a rectangle wholly outside the picture clips to an empty
// range.
void fillRectangle(Picture& picture, int x0, int y0, int x1, int y1, Colour colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, picture.width);
  y1 = std::min(y1, picture.height);
  std::size_t step = picture.bytesPerPixel();
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* pixel = picture.row(y) + static_cast<std::size_t>(x0) * step;
    for (int x = x0; x < x1; ++x, pixel += step) {
      pixel[0] = colour.blue;
      pixel[1] = colour.green;
      pixel[2] = colour.red;
    }
  }
}

}  // namespace

int textWidth(const std::string& text, int scale) {
  // The library takes a mutable char pointer, which the const text cannot give.
  std::string copy = text;
  return stb_easy_font_width(copy.data()) * scale;
}

int textHeight(int scale) { return fontHeight * scale; }

void drawText(Picture& picture, int x, int y, const std::string& text, int scale, Colour colour) {
  // stb_easy_font needs about 270 bytes of vertices per character.
  std::vector<FontVertex> vertices((text.size() + 1) * 24);
  std::string copy = text;
  // The byte size passed bounds the writing: 24 vertices of 16 bytes allow 384 per character.
  int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, vertices.data(),
                                  static_cast<int>(vertices.size() * sizeof(FontVertex)));
  for (int q = 0; q < quads; ++q) {
    const FontVertex* corner = &vertices[static_cast<std::size_t>(q) * 4];
    int left = static_cast<int>(std::min({corner[0].x, corner[1].x, corner[2].x, corner[3].x}));
    int top = static_cast<int>(std::min({corner[0].y, corner[1].y, corner[2].y, corner[3].y}));
    int right = static_cast<int>(std::max({corner[0].x, corner[1].x, corner[2].x, corner[3].x}));
    int bottom = static_cast<int>(std::max({corner[0].y, corner[1].y, corner[2].y, corner[3].y}));
    // With x 10 and scale 2, font columns 3 to 4 fill pixels 16 and 17.
    fillRectangle(picture, x + left * scale, y + top * scale, x + right * scale, y + bottom * scale, colour);
  }
}

}  // namespace host
