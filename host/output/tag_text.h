// The dates and texts of the tags each format carries.
#pragma once

#include <cstdint>
#include <string>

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
// "2024-05-01 12:34:56 UTC", by the civil calendar, so that the text does not
// depend on the C run-time's time zone handling.
std::string utcDateText(std::int64_t secondsSince1970);
// At most `longest` bytes of `text`, cut before a UTF-8 continuation byte.
std::string shortenedText(const std::string& text, std::size_t longest);

}  // namespace host::output
