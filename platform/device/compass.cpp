/*
 * Computes the heading on demand from the device clock instead of stepping it frame by frame. The
 * base angle is either the profile's steady rotation or a fixed heading, and accumulated turns are
 * added to it. The functions share one state, and its first use also hooks the device's reset.
 */
#include "platform/device/compass.h"

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "platform/device/sim_device.h"

namespace morvelle {
namespace {

struct State {
  double heading = 0.0;
  double degreesPerSecond = 0.0;
  std::optional<double> faultAt;
  float faultValue = std::numeric_limits<float>::quiet_NaN();
  double turned = 0.0;
  std::optional<double> fixedHeading;  // set by SetHeading; replaces the profile's turning
  std::set<const void*> users;
};

State& S() {
  static State* state = [] {
    auto* s = new State();
    SimDevice::Get().OnReset([] { Compass::Reset(); });
    return s;
  }();
  return *state;
}

}  // namespace

namespace Compass {

void SetEnabled(const void* user, bool on) {
  if (on) {
    S().users.insert(user);
  } else {
    S().users.erase(user);
  }
}

bool enabled() { return !S().users.empty(); }

float trueHeading() {
  const State& s = S();
  if (s.users.empty()) return 0.0f;
  const double now = SimDevice::Get().Now();
  // A due fault is returned as it is, since wrapping would turn an infinity into NaN.
  if (s.faultAt && now >= *s.faultAt) return s.faultValue;
  const double base = s.fixedHeading ? *s.fixedHeading : s.heading + s.degreesPerSecond * now;
  // fmod keeps the sign, so -10 becomes 350 after the correction. A tiny negative angle can round
  // up to 360 as a float, hence the last test, which returns 0.
  double h = std::fmod(base + s.turned, 360.0);
  if (h < 0) h += 360.0;
  const float f = static_cast<float>(h);
  return f >= 360.0f ? 0.0f : f;
}

void Turn(double degrees) {
  if (std::isfinite(degrees)) S().turned = std::fmod(S().turned + degrees, 360.0);
}

void SetHeading(double degrees) {
  if (!std::isfinite(degrees)) return;
  S().fixedHeading = degrees;
  // Earlier turns are dropped so the device faces exactly `degrees`; later turns add to it.
  S().turned = 0.0;
}

Status Configure(ProfileReader& section) {
  State& s = S();
  s.heading = section.Number("heading", 0.0);
  s.degreesPerSecond = section.Number("degreesPerSecond", 0.0);
  if (section.Has("faultAt")) s.faultAt = section.Number("faultAt", 0.0);
  const std::string fault = section.String("faultValue", "nan");
  if (fault == "nan") {
    s.faultValue = std::numeric_limits<float>::quiet_NaN();
  } else if (fault == "inf") {
    s.faultValue = std::numeric_limits<float>::infinity();
  } else if (fault == "-inf") {
    s.faultValue = -std::numeric_limits<float>::infinity();
  } else {
    // The error stays in the reader for Finish to report; the status returned here is success
    // regardless.
    section.Fail("faultValue", "expected \"nan\", \"inf\" or \"-inf\"");
  }
  return {};
}

void Reset() { S() = State(); }

}  // namespace Compass

}  // namespace morvelle
