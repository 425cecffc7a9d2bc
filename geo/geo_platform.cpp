#include "geo/geo_platform.h"

#include "platform/ar/ar_earth.h"
#include "platform/core/log.h"

namespace morvelle {

std::string_view NameOf(GeoSessionState v) {
  switch (v) {
    case GeoSessionState::None: return "None";
    case GeoSessionState::Unsupported: return "Unsupported";
    case GeoSessionState::CheckingAvailability: return "CheckingAvailability";
    case GeoSessionState::NeedsInstall: return "NeedsInstall";
    case GeoSessionState::Installing: return "Installing";
    case GeoSessionState::Ready: return "Ready";
    case GeoSessionState::SessionInitializing: return "SessionInitializing";
    case GeoSessionState::SessionTracking: return "SessionTracking";
  }
  return "?";
}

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
  GeoSessionState session = GeoSessionState::None;
  double readyAt = -1.0;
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
      r.session = GeoSessionState::None;
      r.readyAt = -1.0;
      r.locationUsers = 0;
    });
  }
  return s;
}

}  // namespace

GeoSessionState SessionState() {
  State& s = S();
  if (s.session != GeoSessionState::Ready) return s.session;
  const double since = SimDevice::Get().Now() - s.readyAt;
  if (since >= 0.5) return GeoSessionState::SessionTracking;
  if (since >= 0.2) return GeoSessionState::SessionInitializing;
  return GeoSessionState::Ready;
}

DevicePromise<GeoSessionState> CheckAvailability() {
  auto [promise, settle] = MakeDevicePromise<GeoSessionState>();
  State& s = S();
  if (s.session == GeoSessionState::None) s.session = GeoSessionState::CheckingAvailability;
  SimDevice::Get().After(0.2, [settle = settle] {
    State& r = S();
    if (r.session == GeoSessionState::CheckingAvailability) {
      r.session = GeoSessionState::Ready;
      r.readyAt = SimDevice::Get().Now();
    }
    settle(SessionState());
  });
  return promise;
}

DevicePromise<GeoSessionState> Install() {
  auto [promise, settle] = MakeDevicePromise<GeoSessionState>();
  settle(SessionState());
  return promise;
}

bool HasPermission(std::string_view) { return true; }

DevicePromise<bool> RequestPermission(std::string_view) {
  auto [promise, settle] = MakeDevicePromise<bool>();
  settle(true);
  return promise;
}

bool LocationEnabledByUser() { return true; }

void StartLocation(float, float) {
  State& s = S();
  if (s.locationUsers++ == 0) s.locationStartedAt = SimDevice::Get().Now();
}

void StopLocation() {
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
