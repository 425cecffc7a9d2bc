// The device's local clock: the date and time the phone shows, with its UTC
// offset. It runs with the device clock (unscaled time), so a slowed game does
// not slow it. Defaults to the computer's own clock; the profile's "clock"
// section or a test can set it. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/device/device_profile.h"

namespace morvelle {

/// A moment and the UTC offset it is shown in.
struct LocalTime {
  int64_t unixSeconds = 0;       ///< seconds since 1970-01-01 00:00:00 UTC
  int32_t utcOffsetMinutes = 0;  ///< local time minus UTC
  bool operator==(const LocalTime&) const = default;
};

/// "2026-12-30T04:15:42+01:00": the local date and time to the second, with its offset.
std::string FormatLocalTime(LocalTime t);
/// Reads FormatLocalTime's form back ("Z" is taken for +00:00); nothing for anything else.
std::optional<LocalTime> ParseLocalTime(std::string_view text);

class LocalClock {
 public:
  /// The local time now.
  static LocalTime Now();
  /// From now on the clock reads `t`, and runs on with the device clock.
  static void Set(LocalTime t);
  /// Back to the computer's clock (SimDevice::Reset does this).
  static void Reset();
  /// The "clock" section: "now" (a FormatLocalTime text) sets the clock at the
  /// start of the run; "utcOffsetMinutes" alone keeps the computer's time but
  /// shows it in that offset.
  static Status Configure(ProfileReader& section);
};

}  // namespace morvelle
