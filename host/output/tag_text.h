// The dates and texts of the tags each format carries.
#pragma once

#include "host/output/image_output.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host::output {

// A moment in UTC on the proleptic Gregorian calendar.
struct CivilTime {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

CivilTime civilTimeUtc(std::int64_t secondsSince1970);
// "YYYY:MM:DD HH:MM:SS", the form of EXIF's and TIFF's DateTime, in UTC;
// years outside 0 to 9999 are held at the ends.
std::string tagDateTime(std::int64_t secondsSince1970);
// "Wed, 03 Jul 1996 10:12:40 +0000", the RFC 1123 form PNG recommends for
// its Creation Time text.
std::string rfc1123DateTime(std::int64_t secondsSince1970);

// The texts of a format's key-and-text tags (PNG's tEXt), in order: Software,
// Description (the source), Creation Time, Source (the scanner), Comment
// (film, medium, photofinisher), Copyright; those without a value left out.
struct KeyedText {
  const char* key;
  std::string text;
};
std::vector<KeyedText> keyedTexts(const PictureTags& tags);

// At most `longest` bytes of `text`, cut before a UTF-8 continuation byte.
std::string shortenedText(const std::string& text, std::size_t longest);

}  // namespace host::output
