/*
 * Plays a phone's AR service from a configuration and the device clock. Configure fills the
 * configuration from the profile; CheckAvailability, Install and AddSessionUser note when
 * something began, and a negative time means it has not. State works the present state out of
 * those times on each call, so nothing has to tick. Promises are answered by a device timer that
 * asks State when it fires, which keeps both ways of asking in agreement.
 */
#include "platform/ar/sim_ar.h"

#include <algorithm>
#include <cmath>

namespace morvelle {
namespace {

constexpr ARSessionState kAllStates[] = {
    ARSessionState::None,
    ARSessionState::Unsupported,
    ARSessionState::CheckingAvailability,
    ARSessionState::NeedsInstall,
    ARSessionState::Installing,
    ARSessionState::Ready,
    ARSessionState::SessionInitializing,
    ARSessionState::SessionTracking,
};

/// The alignment a plane with this normal has.
PlaneAlignment AlignmentOf(Vec3 normal) {
  // Within about 2.6 degrees of straight up or down counts as horizontal (acos 0.999), while a
  // wall may lean by only about 0.06 degrees: at 1 degree |y| is 0.017 and the result is
  // NotAxisAligned.
  const Vec3 n = normal.Normalized();
  if (n.y > 0.999f) return PlaneAlignment::HorizontalUp;
  if (n.y < -0.999f) return PlaneAlignment::HorizontalDown;
  if (std::fabs(n.y) < 0.001f) return PlaneAlignment::Vertical;
  return PlaneAlignment::NotAxisAligned;
}

/// [x, y, z] (or [x, y] when n is 2) under `key`; `fallback` when absent.
template <class V>
V ReadVector(ProfileReader& r, const char* key, V fallback, int n) {
  if (!r.Has(key)) return fallback;
  const std::vector<double> v = r.Numbers(key);
  if (static_cast<int>(v.size()) != n) {
    r.Fail(key, n == 3 ? "expected [x, y, z]" : "expected [x, y]");
    return fallback;
  }
  V out = fallback;
  float* f = &out.x;
  for (int i = 0; i < n; ++i) f[i] = static_cast<float>(v[static_cast<size_t>(i)]);
  return out;
}

double ReadSeconds(ProfileReader& r, const char* key, double fallback) {
  const double s = r.Number(key, fallback);
  if (s < 0.0) {
    r.Fail(key, "expected seconds, 0 or more");
    return fallback;
  }
  return s;
}

// The profile gives full sizes and the config keeps half sizes, so the fallback is doubled on the
// way in and the result halved: a fallback of {0.5, 0.5} becomes {1, 1} and comes back as {0.5,
// 0.5}.
Vec2 ReadExtents(ProfileReader& r, const char* key, Vec2 fallbackHalf) {
  const Vec2 size = ReadVector<Vec2>(r, key, fallbackHalf * 2.0f, 2);
  if (size.x <= 0.0f || size.y <= 0.0f) {
    r.Fail(key, "expected a width and a depth above 0");
    return fallbackHalf;
  }
  return size * 0.5f;
}

SimPlaneScript MakePlane(std::string name, Vec3 center, Vec3 normal, Vec2 size, double t) {
  SimPlaneScript p;
  p.name = std::move(name);
  p.center = center;
  p.rotation = Quat::FromToRotation(Vec3::Up(), normal);
  p.alignment = AlignmentOf(normal);
  p.extents = size * 0.5f;
  p.t = t;
  return p;
}

}  // namespace

SimArConfig SimArConfig::Defaults() {
  SimArConfig c;
  c.planes.push_back(MakePlane("floor", {0.0f, 0.0f, 1.0f}, Vec3::Up(), {4.0f, 4.0f}, 0.3));
  c.planes.push_back(MakePlane("wall-ahead", {0.0f, 1.25f, 3.0f}, Vec3::Back(), {4.0f, 2.5f}, 0.6));
  c.planes.push_back(
      MakePlane("wall-left", {-2.0f, 1.25f, 1.0f}, Vec3::Right(), {4.0f, 2.5f}, 0.9));
  return c;
}

SimulatedAr& SimulatedAr::Get() {
  static SimulatedAr* instance = [] {
    auto* ar = new SimulatedAr();  // lives for the process, like the phone
    SimDevice::Get().OnReset([ar] { ar->Reset(); });
    return ar;
  }();
  return *instance;
}

SimulatedAr::SimulatedAr() { Reset(); }

void SimulatedAr::Reset() {
  config_ = SimArConfig::Defaults();
  checkStartedAt_ = installStartedAt_ = sessionStartedAt_ = -1.0;
  users_ = 0;
  phonePosition = config_.cameraPosition;
  phonePitch = config_.cameraEuler.x;
  phoneYaw = config_.cameraEuler.y;
}

Status SimulatedAr::Configure(ProfileReader& r) {
  SimArConfig c = SimArConfig::Defaults();
  c.supported = r.Bool("supported", c.supported);
  c.needsInstall = r.Bool("needsInstall", c.needsInstall);
  c.checkSeconds = ReadSeconds(r, "checkSeconds", c.checkSeconds);
  c.installSeconds = ReadSeconds(r, "installSeconds", c.installSeconds);
  c.initializingSeconds = ReadSeconds(r, "initializingSeconds", c.initializingSeconds);
  for (ProfileReader s : r.Array("states")) {
    SimArConfig::StateAt at{ReadSeconds(s, "t", 0.0), ARSessionState::None};
    const std::string name = s.String("state", "");
    bool known = false;
    for (ARSessionState st : kAllStates) {
      if (ARSessionStateName(st) == name) {
        at.state = st;
        known = true;
      }
    }
    if (!known)
      s.Fail("state", "\"" + name +
                          "\" is no AR session state (None, Unsupported, "
                          "CheckingAvailability, NeedsInstall, Installing, Ready, "
                          "SessionInitializing, SessionTracking)");
    c.states.push_back(at);
  }
  // Stable, because State lets the last due entry win: of two entries with the same t, the one
  // written later in the profile decides.
  std::stable_sort(c.states.begin(), c.states.end(),
                   [](const auto& a, const auto& b) { return a.t < b.t; });
  if (r.Has("camera")) {
    ProfileReader cam = r.Object("camera");
    c.cameraPosition = ReadVector<Vec3>(cam, "position", c.cameraPosition, 3);
    c.cameraEuler = ReadVector<Vec3>(cam, "euler", c.cameraEuler, 3);
  }
  if (r.Has("planes")) {
    c.planes.clear();
    for (ProfileReader p : r.Array("planes")) {
      const Vec3 normal = ReadVector<Vec3>(p, "normal", Vec3::Up(), 3);
      if (normal.SqrMagnitude() < 1e-8f) p.Fail("normal", "expected a direction, not [0, 0, 0]");
      // A zero normal has been reported already; Up takes its place so that the rest of the entry
      // can still be read and checked.
      SimPlaneScript plane = MakePlane(p.String("name", "plane" + std::to_string(c.planes.size())),
                                       ReadVector<Vec3>(p, "center", Vec3::Zero(), 3),
                                       normal.SqrMagnitude() < 1e-8f ? Vec3::Up() : normal,
                                       {1.0f, 1.0f}, ReadSeconds(p, "t", 0.0));
      plane.extents = ReadExtents(p, "extent", {0.5f, 0.5f});
      if (p.Has("alignment")) {
        const std::string a = p.String("alignment", "");
        if (!ParsePlaneAlignment(a, plane.alignment)) {
          p.Fail("alignment", "\"" + a +
                                  "\" is none of None, HorizontalUp, HorizontalDown, "
                                  "Vertical, NotAxisAligned");
        }
      }
      for (ProfileReader u : p.Array("updates")) {
        SimPlaneScript::Update up;
        // Fields left out fall back on the plane's first values, not on the previous update's.
        up.t = ReadSeconds(u, "t", plane.t);
        up.center = ReadVector<Vec3>(u, "center", plane.center, 3);
        up.extents = ReadExtents(u, "extent", plane.extents);
        if (up.t < plane.t) u.Fail("t", "an update cannot come before the plane is found");
        plane.updates.push_back(up);
      }
      std::stable_sort(plane.updates.begin(), plane.updates.end(),
                       [](const auto& a, const auto& b) { return a.t < b.t; });
      plane.removeAt = p.Number("removeAt", -1.0);
      // Has is asked first because the default of -1, meaning never, would otherwise fail this
      // test. The plane's t is never below 0, so a written negative value is refused.
      if (p.Has("removeAt") && plane.removeAt < plane.t) {
        p.Fail("removeAt", "a plane cannot be lost before it is found");
      }
      c.planes.push_back(std::move(plane));
    }
  }
  if (Status s = r.Finish(); !s) return s;
  // All reading went into the local c, so a profile that fails leaves the running configuration as
  // it was. Reset puts the defaults back, config_ and pose included, so it has to come before the
  // new values are stored.
  Reset();
  config_ = std::move(c);
  phonePosition = config_.cameraPosition;
  phonePitch = config_.cameraEuler.x;
  phoneYaw = config_.cameraEuler.y;
  return {};
}

void SimulatedAr::StartCheck(double now) {
  // Just the first call counts, so the check runs once between resets and its end does not move.
  if (checkStartedAt_ < 0.0) checkStartedAt_ = now;
}

double SimulatedAr::ReadyAt() const {
  if (checkStartedAt_ < 0.0 || !config_.supported) return -1.0;
  const double checked = checkStartedAt_ + config_.checkSeconds;
  if (!config_.needsInstall) return checked;
  if (installStartedAt_ < 0.0) return -1.0;
  return std::max(checked, installStartedAt_ + config_.installSeconds);
}

// With the defaults and a session opened at 5 s: CheckingAvailability until 5.2,
// SessionInitializing until 5.5, then SessionTracking.
ARSessionState SimulatedAr::State() const {
  const double now = SimDevice::Get().Now();
  if (checkStartedAt_ < 0.0) return ARSessionState::None;
  if (now < checkStartedAt_ + config_.checkSeconds) return ARSessionState::CheckingAvailability;
  if (!config_.supported) return ARSessionState::Unsupported;
  const double ready = ReadyAt();
  if (ready < 0.0) return ARSessionState::NeedsInstall;
  if (now < ready) return ARSessionState::Installing;
  if (users_ == 0) return ARSessionState::Ready;
  // Session time starts at the later of opening and readiness, so a slow check or install eats
  // none of the scripted seconds.
  const double elapsed = now - std::max(sessionStartedAt_, ready);
  ARSessionState state = elapsed < config_.initializingSeconds ? ARSessionState::SessionInitializing
                                                               : ARSessionState::SessionTracking;
  for (const auto& at : config_.states) {
    if (at.t <= elapsed) state = at.state;
  }
  return state;
}

DevicePromise<ARSessionState> SimulatedAr::CheckAvailability() {
  auto [promise, settle] = MakeDevicePromise<ARSessionState>();
  SimDevice& device = SimDevice::Get();
  StartCheck(device.Now());
  device.At(checkStartedAt_ + config_.checkSeconds, [this, settle = settle] { settle(State()); });
  return promise;
}

DevicePromise<ARSessionState> SimulatedAr::Install() {
  auto [promise, settle] = MakeDevicePromise<ARSessionState>();
  SimDevice& device = SimDevice::Get();
  StartCheck(device.Now());
  if (config_.supported && config_.needsInstall && installStartedAt_ < 0.0) {
    // An install asked for during the check waits for its end: with the default durations, a check
    // begun at 10 s and Install called at 10.05 give an install from 10.2 to 11.2 s.
    installStartedAt_ = std::max(device.Now(), checkStartedAt_ + config_.checkSeconds);
  }
  // ReadyAt is -1 on an unsupported device; the end of the check then wins and the answer is
  // Unsupported.
  const double due = std::max(ReadyAt(), checkStartedAt_ + config_.checkSeconds);
  device.At(due, [this, settle = settle] { settle(State()); });
  return promise;
}

void SimulatedAr::AddSessionUser() {
  const double now = SimDevice::Get().Now();
  // Only the first user starts the session clock; a second one joins the running session, and a
  // return from zero users starts the clock anew.
  if (users_++ == 0) sessionStartedAt_ = now;
  // Enabling a session starts the availability check, as on a phone.
  StartCheck(now);
}

void SimulatedAr::RemoveSessionUser() {
  // Reset sets the count to 0 even if components are still active. Without the guard their later
  // removal would make it negative, and AddSessionUser would miss the 0 at which a session starts.
  if (users_ > 0) --users_;
}

}  // namespace morvelle
