// The picture's date, the one every output carries and is dated by: the
// scan time its header records when that is plausible, else the directory
// record of the disc it is on, else its file's modification time.
#pragma once

#include "host/inputs/picture_information.h"

#include <cstdint>
#include <optional>

namespace host {

enum class DateOrigin { ScanTime, DiscRecord, FileTime, Unknown };

struct PictureDate {
  std::optional<std::int64_t> seconds;  // since 1970-01-01 UTC
  DateOrigin origin = DateOrigin::Unknown;
};

// A scan time from Photo CD's years: not before 1990, not after `now` (with
// a day's grace for a clock slightly ahead).
bool plausibleScanTime(std::uint32_t scanTime, std::int64_t now);

// `discRecord` is the directory record's date of a picture on a disc image,
// `fileTime` its file's modification time (either may be missing).
PictureDate choosePictureDate(const std::optional<PictureInformation>& information,
                              const std::optional<std::int64_t>& discRecord, const std::optional<std::int64_t>& fileTime,
                              std::int64_t now);

// "scan", "disc" or "file" (for JSON), "unknown" when there is no date.
const char* dateOriginName(DateOrigin origin);
// "the scan time in its header", "its disc's directory record", "its file's
// modification time", for what info tells a person.
const char* dateOriginPhrase(DateOrigin origin);

}  // namespace host
