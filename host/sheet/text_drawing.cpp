#include "host/sheet/text_drawing.h"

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
static_assert(sizeof(FontVertex) == 16);

constexpr int fontHeight = 7;  // cap height of the segment font, in font pixels

// The font's table holds the characters from space to tilde; stb_easy_font
// indexes it with the character minus 32 and checks nothing.
constexpr unsigned char firstDrawable = ' ';
constexpr unsigned char lastDrawable = '~';
constexpr char standIn = '?';

// How many continuation bytes follow a UTF-8 lead byte, or -1 when `lead` is
// no lead byte of a character beyond ASCII.
int continuationBytes(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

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

std::string drawableText(const std::string& text) {
  std::string drawable;
  drawable.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte >= firstDrawable && byte <= lastDrawable) {
      drawable += static_cast<char>(byte);
      continue;
    }
    drawable += standIn;
    int following = continuationBytes(byte);
    std::size_t end = i + 1 + static_cast<std::size_t>(following);
    if (following < 0 || end > text.size()) continue;
    bool whole = true;
    for (std::size_t j = i + 1; j < end; ++j) whole = whole && isContinuation(static_cast<unsigned char>(text[j]));
    if (whole) i = end - 1;  // the whole character stands behind one '?'
  }
  return drawable;
}

int textWidth(const std::string& text, int scale) {
  std::string drawable = drawableText(text);
  return stb_easy_font_width(drawable.data()) * scale;
}

int textHeight(int scale) { return fontHeight * scale; }

void drawText(Picture& picture, int x, int y, const std::string& text, int scale, Colour colour) {
  // stb_easy_font needs about 270 bytes of vertices per character.
  std::string drawable = drawableText(text);
  std::vector<FontVertex> vertices((drawable.size() + 1) * 24);
  int quads = stb_easy_font_print(0, 0, drawable.data(), nullptr, vertices.data(),
                                  static_cast<int>(vertices.size() * sizeof(FontVertex)));
  for (int q = 0; q < quads; ++q) {
    const FontVertex* corner = &vertices[static_cast<std::size_t>(q) * 4];
    int left = static_cast<int>(std::min({corner[0].x, corner[1].x, corner[2].x, corner[3].x}));
    int top = static_cast<int>(std::min({corner[0].y, corner[1].y, corner[2].y, corner[3].y}));
    int right = static_cast<int>(std::max({corner[0].x, corner[1].x, corner[2].x, corner[3].x}));
    int bottom = static_cast<int>(std::max({corner[0].y, corner[1].y, corner[2].y, corner[3].y}));
    fillRectangle(picture, x + left * scale, y + top * scale, x + right * scale, y + bottom * scale, colour);
  }
}

}  // namespace host
