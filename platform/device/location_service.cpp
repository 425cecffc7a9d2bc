/*
 * Simulates positioning on the device clock. Start enters Initializing, a delayed FinishStart
 * settles on Running or Failed, and the last user's Stop returns to Stopped. Delayed callbacks
 * carry the number of the start they belong to and do nothing once it is out of date. The true
 * position is computed afresh from the route or sensor plus the walked metres, while the reported
 * fix follows it only when the service runs and the device has moved far enough.
 */
#include "platform/device/location_service.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "platform/device/permissions.h"
#include "platform/device/sim_device.h"

namespace morvelle {
namespace {

// Length of one degree along a great circle of a sphere, about 111,195 metres.
constexpr double kMetresPerDegree = 6371000.0 * 3.141592653589793 / 180.0;

struct RoutePoint {
  double t;
  double latitude;
  double longitude;
};

struct State {
  bool enabled = true;
  double initializingSeconds = 0.5;
  std::optional<double> failAt;
  // The route must hold at least one point, because RoutePosition reads the first without a test.
  // Configure keeps this by refusing an empty one.
  std::vector<RoutePoint> route{
      {0.0, LocationService::kDefaultLatitude, LocationService::kDefaultLongitude}};
  double walkEast = 0.0;
  double walkNorth = 0.0;
  bool hasSensor = false;  // the device's own sensor gives the position instead of the route
  double sensorLatitude = 0.0;
  double sensorLongitude = 0.0;

  std::set<const void*> users;
  LocationServiceStatus status = LocationServiceStatus::Stopped;
  uint64_t start = 0;  // counts starts from Stopped or Failed; stale answers check it
  float accuracy = 10.0f;
  float updateDistance = 10.0f;
  bool hasFix = false;
  double fixLatitude = 0.0;  // the reported fix before narrowing, for the update distance
  double fixLongitude = 0.0;
  LocationInfo fix;
};

State& S() {
  static State* state = [] {
    auto* s = new State();
    SimDevice::Get().OnReset([] { LocationService::Reset(); });
    return s;
  }();
  return *state;
}

// Finds the last point whose time has come and moves in a straight line towards the next. Before
// the first point's time the device stands at the first point, after the last at the last.
void RoutePosition(const State& s, double now, double* lat, double* lon) {
  const auto& r = s.route;
  size_t i = 0;
  while (i + 1 < r.size() && r[i + 1].t <= now) ++i;
  double la = r[i].latitude, lo = r[i].longitude;
  // The sensor replaces the route, but walked metres are still added below.
  if (s.hasSensor) {
    la = s.sensorLatitude;
    lo = s.sensorLongitude;
  } else if (i + 1 < r.size() && now > r[i].t) {
    // The loop stopped because the next time lies after `now`, so the divisor is positive. Between
    // points at 0 and 10 seconds, second 4 gives 0.4.
    const double f = (now - r[i].t) / (r[i + 1].t - r[i].t);
    la += (r[i + 1].latitude - la) * f;
    lo += (r[i + 1].longitude - lo) * f;
  }
  // Degrees of longitude shrink towards the poles: at latitude 60 a metre east is twice as many
  // degrees as at the equator. The lower bound avoids dividing by zero at a pole. Longitude is
  // then wrapped, so 181 becomes -179.
  const double cosLat = std::max(std::cos(la * 3.141592653589793 / 180.0), 1e-6);
  *lat = std::clamp(la + s.walkNorth / kMetresPerDegree, -90.0, 90.0);
  *lon = lo + s.walkEast / (kMetresPerDegree * cosLat);
  *lon = std::remainder(*lon, 360.0);
}

// Treats the ground as flat, which suits the short distances compared here.
double ApproxMetres(double lat1, double lon1, double lat2, double lon2) {
  const double north = (lat2 - lat1) * kMetresPerDegree;
  const double east = (lon2 - lon1) * kMetresPerDegree * std::cos(lat1 * 3.141592653589793 / 180.0);
  return std::hypot(north, east);
}

// Takes a new fix when the device has moved the update distance (or has none yet).
void UpdateFix(State& s) {
  if (s.status != LocationServiceStatus::Running) return;
  double lat = 0, lon = 0;
  RoutePosition(s, SimDevice::Get().Now(), &lat, &lon);
  // Measured from the last reported fix, not the last look, so small steps add up. With a distance
  // of 10, 6 metres north changes nothing and 5 more take a fix at 11. A distance of 0 takes one
  // at each look.
  if (s.hasFix && ApproxMetres(s.fixLatitude, s.fixLongitude, lat, lon) < s.updateDistance) return;
  s.hasFix = true;
  s.fixLatitude = lat;
  s.fixLongitude = lon;
  s.fix = LocationInfo{static_cast<float>(lat), static_cast<float>(lon), s.accuracy,
                       SimDevice::Get().Now()};
}

bool Usable(const State& s) {
  const double now = SimDevice::Get().Now();
  return s.enabled && Permissions::HasUserAuthorizedPermission(kFineLocationPermission) &&
         !(s.failAt && now >= *s.failAt);
}

// How often a start held by an open permission dialog looks again (device seconds).
constexpr double kDialogPollSeconds = 0.05;

// Ends the initialising of a start. While the fine-location dialog is open the start waits
// for the player's answer, as a phone does, instead of failing a start the answer may allow.
void FinishStart(uint64_t start) {
  State& st = S();
  if (st.start != start || st.status != LocationServiceStatus::Initializing) return;
  if (Permissions::DialogOpen(kFineLocationPermission)) {
    // The start stays Initializing while it polls. Stopping it makes the next poll return at once,
    // which ends the chain.
    SimDevice::Get().After(kDialogPollSeconds, [start] { FinishStart(start); });
    return;
  }
  st.status = Usable(st) ? LocationServiceStatus::Running : LocationServiceStatus::Failed;
  // Takes the first fix at once if the start succeeded; after a failure this does nothing.
  UpdateFix(st);
}

void ScheduleFailure(State& s) {
  if (!s.failAt) return;
  // Captures the current number, so Start must raise it before calling here.
  SimDevice::Get().At(*s.failAt, [start = s.start] {
    State& st = S();
    if (st.start != start || st.status == LocationServiceStatus::Stopped) return;
    st.status = LocationServiceStatus::Failed;
  });
}

}  // namespace

std::string_view LocationServiceStatusName(LocationServiceStatus status) {
  switch (status) {
    case LocationServiceStatus::Stopped:
      return "Stopped";
    case LocationServiceStatus::Initializing:
      return "Initializing";
    case LocationServiceStatus::Running:
      return "Running";
    case LocationServiceStatus::Failed:
      return "Failed";
  }
  return "Stopped";
}

namespace LocationService {

bool isEnabledByUser() { return S().enabled; }

void Start(const void* user, float desiredAccuracyInMeters, float updateDistanceInMeters) {
  State& s = S();
  s.users.insert(user);
  // An unusable accuracy keeps the previous one, whereas an unusable distance becomes 0. Both
  // settings are shared, so the latest call decides for every user, even while the service is
  // already running.
  if (std::isfinite(desiredAccuracyInMeters) && desiredAccuracyInMeters > 0)
    s.accuracy = desiredAccuracyInMeters;
  s.updateDistance =
      std::isfinite(updateDistanceInMeters) ? std::max(updateDistanceInMeters, 0.0f) : 0.0f;
  if (s.status == LocationServiceStatus::Initializing ||
      s.status == LocationServiceStatus::Running) {
    return;
  }
  s.status = LocationServiceStatus::Initializing;
  // Without a new number, the timer of a start that was stopped halfway could end this one too
  // early.
  const uint64_t start = ++s.start;
  SimDevice::Get().After(s.initializingSeconds, [start] { FinishStart(start); });
  ScheduleFailure(s);
}

void Stop(const void* user) {
  State& s = S();
  // A stop from someone who is not a user changes nothing, and the service runs on while others
  // remain.
  if (s.users.erase(user) == 0 || !s.users.empty()) return;
  s.status = LocationServiceStatus::Stopped;
  ++s.start;
}

LocationServiceStatus status() { return S().status; }

LocationInfo lastData() {
  State& s = S();
  // Asking brings the fix up to date. Once stopped or failed, the last fix is still returned.
  UpdateFix(s);
  return s.fix;
}

int users() { return static_cast<int>(S().users.size()); }

void TruePosition(double* latitude, double* longitude) {
  RoutePosition(S(), SimDevice::Get().Now(), latitude, longitude);
}

void Walk(double eastMetres, double northMetres) {
  State& s = S();
  // Both are tested before either is added, so a bad call leaves no half step.
  if (!std::isfinite(eastMetres) || !std::isfinite(northMetres)) return;
  s.walkEast += eastMetres;
  s.walkNorth += northMetres;
}

void SetSensorPosition(double latitude, double longitude) {
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || latitude < -90 || latitude > 90 ||
      longitude < -180 || longitude > 180) {
    return;
  }
  State& s = S();
  s.hasSensor = true;
  s.sensorLatitude = latitude;
  s.sensorLongitude = longitude;
  UpdateFix(s);
}

void SensorFailed() {
  State& s = S();
  if (s.status == LocationServiceStatus::Running ||
      s.status == LocationServiceStatus::Initializing) {
    // Users stay registered, and a later Start from Failed begins a new initialising.
    s.status = LocationServiceStatus::Failed;
  }
}

Status Configure(ProfileReader& section) {
  State& s = S();
  s.enabled = section.Bool("enabled", true);
  s.initializingSeconds = section.Number("initializingSeconds", 0.5);
  if (s.initializingSeconds < 0) section.Fail("initializingSeconds", "must be 0 or more");
  if (section.Has("failAt")) s.failAt = section.Number("failAt", 0.0);
  if (section.Has("route")) {
    // Built aside, so the route in use is replaced as a whole or not at all.
    std::vector<RoutePoint> route;
    for (ProfileReader& p : section.Array("route")) {
      RoutePoint point{p.Number("t", 0.0), p.Number("latitude", kDefaultLatitude),
                       p.Number("longitude", kDefaultLongitude)};
      if (point.latitude < -90 || point.latitude > 90) p.Fail("latitude", "must be -90 to 90");
      if (point.longitude < -180 || point.longitude > 180)
        p.Fail("longitude", "must be -180 to 180");
      if (!route.empty() && point.t <= route.back().t)
        p.Fail("t", "must be later than the point before");
      route.push_back(point);
    }
    if (route.empty()) {
      section.Fail("route", "needs at least one point");
    } else {
      s.route = std::move(route);
    }
  }
  return {};
}

// Replaces the contents, not the object, so the hook made in S() is not registered again.
void Reset() { S() = State(); }

}  // namespace LocationService

}  // namespace morvelle
