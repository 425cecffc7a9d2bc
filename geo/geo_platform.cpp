#include "geo/geo_platform.h"

#include "platform/ar/ar_earth.h"
#include "platform/core/log.h"

namespace morvelle {

std::string_view NameOf(GeoLocationStatus v) {
  switch (v) {
    case GeoLocationStatus::Stopped: return "Stopped";
    case GeoLocationStatus::Initializing: return "Initializing";
    case GeoLocationStatus::Running: return "Running";
    case GeoLocationStatus::Failed: return "Failed";
  }
  return "?";
}

namespace geo_platform {
namespace {

struct State {
  int locationUsers = 0;
  double locationStartedAt = 0.0;
  bool hooked = false;
};

State& S() {
  static State s;
  if (!s.hooked) {
    s.hooked = true;
    SimDevice::Get().OnReset([] {
      State& r = S();
      r.locationUsers = 0;
    });
  }
  return s;
}

}  // namespace

bool HasPermission(std::string_view) { return true; }

DevicePromise<bool> RequestPermission(std::string_view) {
  auto [promise, settle] = MakeDevicePromise<bool>();
  settle(true);
  return promise;
}

bool LocationEnabledByUser() { return true; }

void StartLocation(const void*, float, float) {
  State& s = S();
  if (s.locationUsers++ == 0) s.locationStartedAt = SimDevice::Get().Now();
}

void StopLocation(const void*) {
  State& s = S();
  if (s.locationUsers > 0) --s.locationUsers;
}

GeoLocationStatus LocationStatus() {
  const State& s = S();
  if (s.locationUsers == 0) return GeoLocationStatus::Stopped;
  return SimDevice::Get().Now() - s.locationStartedAt < 0.5 ? GeoLocationStatus::Initializing
                                                           : GeoLocationStatus::Running;
}

void LastFix(float& latitude, float& longitude) {
  const GeoCoordinate c = SimEarth::Get().origin().coordinate();
  latitude = static_cast<float>(c.latitude);
  longitude = static_cast<float>(c.longitude);
}

void OpenUrl(const std::string& url) { Log::Info("Opening the web page " + url); }

}  // namespace geo_platform
}  // namespace morvelle
