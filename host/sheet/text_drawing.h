// Plain text drawn into a picture, for the file names of the contact sheet
// (stb_easy_font's segment font, filled rectangle by rectangle).
#pragma once

#include "host/core/picture.h"

#include <cstdint>
#include <string>

namespace host {

struct Colour {
  std::uint8_t red, green, blue;
};

// `text` as the font can draw it: printable ASCII as it stands, each UTF-8
// character beyond ASCII and every other byte (control characters, stray
// bytes of another code page) as one '?'. textWidth and drawText draw this
// form of whatever they are given.
std::string drawableText(const std::string& text);

// Width and height in pixels of `text` drawn at `scale`.
int textWidth(const std::string& text, int scale);
int textHeight(int scale);

// Draws `text` with its top left corner at x, y, clipped to the picture.
void drawText(Picture& picture, int x, int y, const std::string& text, int scale, Colour colour);

}  // namespace host
