/*
 * Keeps the time as an anchor: a moment paired with the device-clock reading at which it held. Now
 * adds the whole device seconds passed since then. Set replaces the anchor, Configure may do so
 * through Set, and Reset drops it, so the next Now takes a fresh one from the computer's clock.
 * Text conversion goes through day counts, adding the offset to format and subtracting it to
 * parse, which keeps unixSeconds in UTC.
 */
#include "platform/device/local_clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/device/sim_device.h"

namespace morvelle {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// civil calendar algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count towards the year before, which puts the leap day at the end of the
  // counted year. For 1970-01-01 that gives year 1969, era 4, yoe 369, doy 306 and doe 135080, so
  // the result is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March here: 0 is March, 9 December, 10 January. The last two belong to
  // the next calendar year, so the year goes up by one below.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Division that rounds down, for moments before 1970. With -3600 seconds plain division gives day
// 0; this gives day -1, leaving 82800 seconds, or 23:00 on 1969-12-31.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

LocalTime SystemNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<int64_t>(now), static_cast<int32_t>(local.tm_gmtoff / 60)};
}

struct ClockState {
  LocalTime base;
  double baseDevice = 0.0;  // device seconds at which the clock read `base`
  bool set = false;
  bool hooked = false;
};

ClockState& State() {
  static ClockState state;
  if (!state.hooked) {
    // Raised before the call, so a State() reached from within it could not register the hook
    // twice.
    state.hooked = true;
    SimDevice::Get().OnReset([] { LocalClock::Reset(); });
  }
  return state;
}

// Takes exactly `n` ASCII digits, with no sign or space, and checks the bounds itself. On failure
// `out` may hold a partial number.
bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string FormatLocalTime(LocalTime t) {
  const int64_t local = t.unixSeconds + int64_t{t.utcOffsetMinutes} * 60;
  const int64_t days = FloorDiv(local, 86400);
  const int64_t secs = local - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  // The sign is printed separately, because dividing a negative offset would put a minus on both
  // parts. -90 prints as "-01:30".
  const int off = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d%c%02d:%02d",
                static_cast<long long>(y), m, d, static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                t.utcOffsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
  return buf;
}

std::optional<LocalTime> ParseLocalTime(std::string_view s) {
  int y, mo, d, h, mi, se;
  if (!Digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || s[10] != 'T' || !Digits(s, 11, 2, h) || s[13] != ':' ||
      !Digits(s, 14, 2, mi) || s[16] != ':' || !Digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  int offset = 0;
  // At least 19 characters are certain by now, so substr cannot throw.
  const std::string_view zone = s.substr(19);
  if (zone == "Z") {
    offset = 0;
  } else {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !Digits(zone, 1, 2, oh) ||
        zone[3] != ':' || !Digits(zone, 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
  }
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is tested before it indexes the table. February has 29 there, and the leap test
  // rejects the 29th in other years.
  if (mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] || (mo == 2 && d == 29 && !leap) ||
      h > 23 || mi > 59 || se > 59) {
    return std::nullopt;
  }
  const int64_t local =
      DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
      mi * 60 + se;
  // 04:15:42 at +01:00 is stored as 03:15:42 UTC with offset 60.
  return LocalTime{local - int64_t{offset} * 60, offset};
}

LocalTime LocalClock::Now() {
  ClockState& s = State();
  const double device = SimDevice::Get().Now();
  if (!s.set) {
    s.base = SystemNow();
    s.baseDevice = device;
    s.set = true;
  }
  const double elapsed = std::floor(device - s.baseDevice);
  return {s.base.unixSeconds + static_cast<int64_t>(elapsed), s.base.utcOffsetMinutes};
}

void LocalClock::Set(LocalTime t) {
  ClockState& s = State();
  s.base = t;
  s.baseDevice = SimDevice::Get().Now();
  s.set = true;
}

void LocalClock::Reset() {
  ClockState& s = State();
  // `hooked` stays set, or the next use would register the reset hook again.
  s.set = false;
}

Status LocalClock::Configure(ProfileReader& section) {
  const std::string now = section.String("now", "");
  // Tells an absent offset from an explicit 0, which asks for UTC.
  const bool hasOffset = section.Has("utcOffsetMinutes");
  const double offset = section.Number("utcOffsetMinutes", 0.0);
  if (hasOffset && (offset != std::floor(offset) || std::fabs(offset) > 24 * 60)) {
    section.Fail("utcOffsetMinutes", "expected whole minutes between -1440 and 1440");
    return {};
  }
  if (!now.empty()) {
    const std::optional<LocalTime> t = ParseLocalTime(now);
    if (!t) {
      section.Fail("now", "expected a local time such as \"2026-12-30T04:15:42+01:00\"");
      return {};
    }
    LocalTime start = *t;
    // Changes how the moment is shown, not the moment: 04:15:42+01:00 with an offset of 120 reads
    // 05:15:42+02:00.
    if (hasOffset) start.utcOffsetMinutes = static_cast<int32_t>(offset);
    Set(start);
  } else if (hasOffset) {
    LocalTime start = SystemNow();
    start.utcOffsetMinutes = static_cast<int32_t>(offset);
    Set(start);
  }
  return {};
}

}  // namespace morvelle
