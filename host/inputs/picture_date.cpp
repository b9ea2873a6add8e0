/*
 * Picks one date for a picture from up to three sources, the first usable one winning, and keeps
 * its origin with it so that the output can name where the date came from.
 */
#include "host/inputs/picture_date.h"

namespace host {

namespace {

constexpr std::int64_t photoCdYearsBegin = 631152000;  // 1990-01-01 00:00:00 UTC
constexpr std::int64_t clockGrace = 86400;

}  // namespace

bool plausibleScanTime(std::uint32_t scanTime, std::int64_t now) {
  // Both bounds are inclusive and compared in 64 bits: 631151999 is refused and 631152000
  // accepted, provided `now` is not more than a day earlier.
  return PictureInformation::recorded(scanTime) && scanTime >= photoCdYearsBegin && scanTime <= now + clockGrace;
}

PictureDate choosePictureDate(const std::optional<PictureInformation>& information,
                              const std::optional<std::int64_t>& discRecord, const std::optional<std::int64_t>& fileTime,
                              std::int64_t now) {
  if (information && plausibleScanTime(information->scanTime, now))
    return PictureDate{information->scanTime, DateOrigin::ScanTime};
  // Only the scan time is tested for plausibility; a disc or file date is taken as given.
  if (discRecord) return PictureDate{discRecord, DateOrigin::DiscRecord};
  if (fileTime) return PictureDate{fileTime, DateOrigin::FileTime};
  return PictureDate{};
}

const char* dateOriginName(DateOrigin origin) {
  switch (origin) {
    case DateOrigin::ScanTime: return "scan";
    case DateOrigin::DiscRecord: return "disc";
    case DateOrigin::FileTime: return "file";
    case DateOrigin::Unknown: break;
  }
  // Reached for Unknown, and for a value that is none of the enumerators.
  return "unknown";
}

const char* dateOriginPhrase(DateOrigin origin) {
  switch (origin) {
    case DateOrigin::ScanTime: return "the scan time in its header";
    case DateOrigin::DiscRecord: return "its disc's directory record";
    case DateOrigin::FileTime: return "its file's modification time";
    case DateOrigin::Unknown: break;
  }
  return "nothing: no date is known";
}

}  // namespace host
