// Progress reporting: the record handed to the host's callback and the rules
// that decide how often a load reports.
#pragma once

#include "gen/basic_string.h"
#include "plugin/host_records.h"

#include <cstddef>
#include <cstdint>

namespace kelp {

struct ProgressInfo {
  ProgressInfo(std::uint32_t total, std::uint32_t userValue, const char* text)
      : total(total), current(startReport), userValue(userValue), flag(1), text(text) {}

  static constexpr std::int32_t startReport = -1;
  static constexpr std::int32_t endReport = -2;

  std::uint32_t total;
  std::int32_t current;
  std::uint32_t userValue;
  std::uint8_t flag;
  std::uint8_t padding13[3];
  gen::basic_string<char> text;
};

// The callback and record that a phase reports through. `interval` is the
// number of rows between step reports, 0 for none.
struct ProgressReporter {
  ProgressFunction callback;
  ProgressInfo* info;
  std::uint32_t interval;

  bool enabled() const { return interval != 0; }
  // Sets `current` and calls the host; true means go on. Never called when
  // reporting is off.
  bool report(std::int32_t current) const { info->current = current; return callback(info) != 0; }
};

// 0 when a picture of that many pixels gets no reports, otherwise the number
// of parts into which it is divided.
std::uint32_t progressStep(std::uint32_t pixelCount);
// Rows between two step reports; 0 means nothing is reported.
std::uint32_t progressInterval(std::uint32_t width, std::uint32_t height);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(ProgressInfo) == platform::layout(40, 48));
static_assert(offsetof(ProgressInfo, total) == platform::layout(0, 0));
static_assert(offsetof(ProgressInfo, current) == platform::layout(4, 4));
static_assert(offsetof(ProgressInfo, userValue) == platform::layout(8, 8));
static_assert(offsetof(ProgressInfo, flag) == platform::layout(12, 12));
static_assert(offsetof(ProgressInfo, text) == platform::layout(16, 16));
static_assert(sizeof(gen::basic_string<char>) == platform::layout(24, 32));
static_assert(offsetof(gen::basic_string<char>, count) == platform::layout(4, 8));
static_assert(offsetof(gen::basic_string<char>, data) == platform::layout(20, 24));
#pragma GCC diagnostic pop

}  // namespace kelp
