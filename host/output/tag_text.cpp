/*
 * Turns a moment in seconds since 1970 and a picture's tags into the strings that image files
 * carry. Both date formatters split the moment through civilTimeUtc, so they agree on how times
 * before 1970 round. keyedTexts draws on rfc1123DateTime and shortenedText, then drops the entries
 * that came out empty. No call leaves state behind for the next.
 */
#include "host/output/tag_text.h"

#include <cstdio>

namespace host::output {

CivilTime civilTimeUtc(std::int64_t secondsSince1970) {
  std::int64_t days = secondsSince1970 / 86400;
  std::int64_t rest = secondsSince1970 % 86400;
  // Division truncates toward zero, so a moment before 1970 leaves a negative remainder. Second -1
  // gives day 0 and rest -1, which become day -1 and 86399, that is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to a date in the era-based way: 400-year eras of 146097 days,
  // counted from 0000-03-01 so that the leap day ends each year.
  days += 719468;
  // Rounds down for negative days too: day -1 falls in era -1 as its day 146096, so dayOfEra stays
  // within 0 to 146096.
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365. For 1970-01-01, dayOfEra is 135080 and
  // yearOfEra 369; dayOfYear is then 306, monthFromMarch 10, and the result January 1 of 1600 +
  // 369 + 1.
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  CivilTime time;
  time.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  time.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest / 60 % 60);
  time.second = static_cast<int>(rest % 60);
  return time;
}

std::string tagDateTime(std::int64_t secondsSince1970) {
  CivilTime time = civilTimeUtc(secondsSince1970);
  // Holding the year to four digits keeps the text at 19 characters.
  if (time.year < 0) time = CivilTime{0, 1, 1, 0, 0, 0};
  if (time.year > 9999) time = CivilTime{9999, 12, 31, 23, 59, 59};
  char text[32];
  std::snprintf(text, sizeof(text), "%04d:%02d:%02d %02d:%02d:%02d", static_cast<int>(time.year), time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

std::string rfc1123DateTime(std::int64_t secondsSince1970) {
  static const char* const weekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CivilTime time = civilTimeUtc(secondsSince1970);
  std::int64_t days = secondsSince1970 / 86400 - (secondsSince1970 % 86400 < 0 ? 1 : 0);
  // The second modulo keeps the index within 0 to 6: day -1 gives 6, "Wed".
  int weekday = static_cast<int>(((days % 7) + 7) % 7);
  char text[48];
  std::snprintf(text, sizeof(text), "%s, %02d %s %04lld %02d:%02d:%02d +0000", weekdays[weekday], time.day,
                months[time.month - 1], static_cast<long long>(time.year), time.hour, time.minute, time.second);
  return text;
}

std::vector<KeyedText> keyedTexts(const PictureTags& tags) {
  std::string scanner = tags.make;
  if (!tags.model.empty()) scanner += (scanner.empty() ? "" : " ") + tags.model;
  std::vector<KeyedText> texts = {
      {"Software", shortenedText(tags.software, 1000)},
      {"Description", shortenedText(tags.source, 4000)},
      {"Creation Time", tags.date ? rfc1123DateTime(*tags.date) : ""},
      {"Source", shortenedText(scanner, 1000)},
      {"Comment", shortenedText(tags.comment, 1000)},
      {"Copyright", shortenedText(tags.copyright, 1000)},
  };
  std::vector<KeyedText> present;
  for (KeyedText& text : texts)
    if (!text.text.empty()) present.push_back(std::move(text));
  return present;
}

std::string shortenedText(const std::string& text, std::size_t longest) {
  if (text.size() <= longest) return text;
  // text[end] is the first byte dropped. While it continues a character, the cut moves back, so a
  // two-byte character straddling the limit is left out whole.
  std::size_t end = longest;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace host::output
