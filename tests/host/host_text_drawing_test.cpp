// The contact sheet's text drawing: every byte a label can hold reaches the
// segment font only as a character the font has, so no name indexes outside
// its table (a UTF-8 "ü" once read 93 entries before it).
#include "host/sheet/contact_sheet.h"
#include "host/sheet/text_drawing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using host::Picture;

constexpr host::Colour black{0, 0, 0};

Picture whitePicture(int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bitsPerPixel = 24;
  picture.stride = static_cast<std::size_t>(width) * 3;
  picture.pixels.reset(static_cast<std::uint8_t*>(std::malloc(picture.stride * static_cast<std::size_t>(height))));
  for (std::size_t i = 0; i < picture.stride * static_cast<std::size_t>(height); ++i) picture.pixels.get()[i] = 255;
  return picture;
}

std::string pixelsOf(const Picture& picture) {
  return std::string(reinterpret_cast<const char*>(picture.pixels.get()),
                     picture.stride * static_cast<std::size_t>(picture.height));
}

std::string drawn(const std::string& text) {
  Picture picture = whitePicture(64, 16);
  host::drawText(picture, 1, 1, text, 1, black);
  return pixelsOf(picture);
}

std::size_t inkPixels(const std::string& pixels) {
  std::size_t ink = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 3) ink += pixels[i] == 0 ? 1 : 0;
  return ink;
}

bool allDrawable(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

TEST(TextDrawing, EveryByteValueIsDrawnAsItselfOrAsOneStandIn) {
  const std::string standIn = drawn("A?Z");
  const std::size_t bareInk = inkPixels(drawn("AZ"));
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    std::string text = std::string("A") + static_cast<char>(value) + "Z";
    bool printable = value >= 0x20 && value <= 0x7E;
    std::string drawable = host::drawableText(text);
    EXPECT_EQ(drawable, printable ? text : "A?Z");
    EXPECT_TRUE(allDrawable(drawable));
    EXPECT_EQ(host::textWidth(text, 2), host::textWidth(drawable, 2));
    std::string pixels = drawn(text);
    if (!printable) {
      EXPECT_EQ(pixels, standIn);
    }
    if (value != ' ') {
      EXPECT_GT(inkPixels(pixels), bareInk) << "the middle character leaves a mark";
    }
  }
}

TEST(TextDrawing, ACharacterOfSeveralBytesBecomesOneStandIn) {
  struct Case {
    const char* text;
    const char* drawable;
  } cases[] = {
      {"\xC3\xBC.pcd", "?.pcd"},                       // ü in UTF-8
      {"\xFC.pcd", "?.pcd"},                           // ü in Windows-1252
      {"\xE6\x97\xA5\xE6\x9C\xAC.PCD", "??.PCD"},       // two characters of three bytes
      {"\xF0\x9F\x93\xB7 IMG", "? IMG"},                // four bytes
      {"\xC3", "?"},                                    // a lead byte at the end
      {"\xC3" "A", "?A"},                               // a lead byte without its continuation
      {"\xE6\x97" "A", "?" "?A"},                        // a character cut short
      {"\x80\xBF", "??"},                               // continuation bytes alone
      {"\xC0\xAF", "??"},                               // an overlong form is no character
      {"\xF5\x80\x80\x80", "????"},                     // beyond Unicode
      {"tab\there\nnew", "tab?here?new"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(host::drawableText(c.text), c.drawable);
  }
}

TEST(TextDrawing, ContactSheetLabelsOfEveryByteValue) {
  // One name holding all 256 byte values (the zero byte too), one of
  // multi-byte characters only and one that needs no stand-in; the labels are
  // shortened to fit their cells.
  std::string everyByte;
  for (int value = 0; value < 256; ++value) everyByte += static_cast<char>(value);
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\xC3\xBC";
  std::vector<host::SheetEntry> entries(3);
  entries[0].name = everyByte;
  entries[1].name = wide + ".pcd";
  entries[2].name = "IMG0001.PCD";
  Picture sheet = host::composeContactSheet(entries);
  ASSERT_TRUE(sheet.pixels);
  std::vector<host::SheetEntry> plain(3);
  plain[0].name = host::drawableText(everyByte);
  plain[1].name = host::drawableText(wide + ".pcd");
  plain[2].name = "IMG0001.PCD";
  EXPECT_EQ(plain[1].name, std::string(40, '?') + ".pcd");
  Picture expected = host::composeContactSheet(plain);
  ASSERT_TRUE(expected.pixels);
  EXPECT_EQ(pixelsOf(sheet), pixelsOf(expected)) << "a label is drawn as its drawable form";
}

}  // namespace
