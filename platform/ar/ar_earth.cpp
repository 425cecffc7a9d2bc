/*
 * Simulates the Earth service on the device clock and presents it to game code. SimEarth keeps the
 * origin, the support answer, the VPS answer and a timeline of steps with state, tracking and
 * accuracy, all set by Reset and then overridden by Configure. The enabled ARExtensions component
 * switches the geospatial mode on; from then on State goes from not ready to whatever the timeline
 * says, and Tracking follows State. AREarthManager holds no data of its own: it forwards questions
 * to SimEarth and converts poses through its origin.
 */
#include "platform/ar/ar_earth.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ar/ar_camera.h"
#include "platform/ar/ar_names.h"
#include "platform/ar/sim_earth.h"
#include "platform/core/game_object.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/device/sim_device.h"
#include "platform/render/camera.h"

namespace morvelle {

namespace {

// These tables serve NameOf, and those for support, earth state, tracking and VPS also define the
// spellings that Configure accepts.
constexpr std::pair<FeatureSupported, std::string_view> kSupport[] = {
    {FeatureSupported::Supported, "Supported"},
    {FeatureSupported::Unknown, "Unknown"},
    {FeatureSupported::Unsupported, "Unsupported"}};
constexpr std::pair<EarthState, std::string_view> kEarthStates[] = {
    {EarthState::Enabled, "Enabled"},
    {EarthState::ErrorInternal, "ErrorInternal"},
    {EarthState::ErrorGeospatialModeDisabled, "ErrorGeospatialModeDisabled"},
    {EarthState::ErrorNotAuthorized, "ErrorNotAuthorized"},
    {EarthState::ErrorResourcesExhausted, "ErrorResourcesExhausted"},
    {EarthState::ErrorPackageTooOld, "ErrorPackageTooOld"},
    {EarthState::ErrorEarthNotReady, "ErrorEarthNotReady"},
    {EarthState::ErrorSessionNotReady, "ErrorSessionNotReady"}};
constexpr std::pair<TrackingState, std::string_view> kTracking[] = {
    {TrackingState::None, "None"},
    {TrackingState::Limited, "Limited"},
    {TrackingState::Tracking, "Tracking"}};
constexpr std::pair<GeospatialMode, std::string_view> kGeoModes[] = {
    {GeospatialMode::Disabled, "Disabled"}, {GeospatialMode::Enabled, "Enabled"}};
constexpr std::pair<StreetscapeGeometryMode, std::string_view> kStreetModes[] = {
    {StreetscapeGeometryMode::Disabled, "Disabled"}, {StreetscapeGeometryMode::Enabled, "Enabled"}};
constexpr std::pair<VpsAvailability, std::string_view> kVps[] = {
    {VpsAvailability::Unknown, "Unknown"},
    {VpsAvailability::Available, "Available"},
    {VpsAvailability::Unavailable, "Unavailable"},
    {VpsAvailability::ErrorInternal, "ErrorInternal"},
    {VpsAvailability::ErrorNetworkConnection, "ErrorNetworkConnection"},
    {VpsAvailability::ErrorNotAuthorized, "ErrorNotAuthorized"},
    {VpsAvailability::ErrorResourceExhausted, "ErrorResourceExhausted"}};

// Reads an accuracy (metres or degrees): finite and not negative.
double ReadAccuracy(ProfileReader& r, std::string_view key, double fallback) {
  // The fallback is the value of the step before, so an accuracy left out of the profile carries
  // on unchanged.
  const double v = r.Number(key, fallback);
  if (v < 0.0) r.Fail(key, "must be 0 or more");
  return v;
}

}  // namespace

std::string_view NameOf(FeatureSupported v) { return NameIn(kSupport, v); }
std::string_view NameOf(EarthState v) { return NameIn(kEarthStates, v); }
std::string_view NameOf(TrackingState v) { return NameIn(kTracking, v); }
std::string_view NameOf(GeospatialMode v) { return NameIn(kGeoModes, v); }
std::string_view NameOf(StreetscapeGeometryMode v) { return NameIn(kStreetModes, v); }
std::string_view NameOf(VpsAvailability v) { return NameIn(kVps, v); }

// Where the location service's default route stands, so GPS and the AR world agree.
GeoCoordinate DefaultGeoOrigin() { return {50.83500, 4.34400, 70.0}; }

// ---------------------------------------------------------------------------
// ARExtensions

Ref<ARExtensions> ARExtensions::active_;

// The latest component to be enabled takes over from the one before.
void ARExtensions::OnEnable() { active_ = this; }

void ARExtensions::OnDisable() {
  // The check matters when two overlap: if A is enabled, then B, disabling A must leave B as the
  // configuration.
  if (active_.get() == this) active_ = nullptr;
}

ARExtensions* ARExtensions::Active() { return active_.get(); }

// ---------------------------------------------------------------------------
// SimEarth

SimEarth& SimEarth::Get() {
  static SimEarth earth;
  return earth;
}

SimEarth::SimEarth() {
  Reset();
  SimDevice::Get().OnReset([this] { Reset(); });
}

// Puts back the defaults that Configure falls back on. The timeline must never be left empty,
// since StepNow and Configure both read its front.
void SimEarth::Reset() {
  origin_ = GeoOrigin(DefaultGeoOrigin(), 0.0);
  support_ = FeatureSupported::Supported;
  supportKnownAt_ = 0.5;
  readyDelay_ = 1.0;
  // Rough at first, within the localisation thresholds from 5 s on.
  Step rough;
  rough.accuracy = {40.0, 35.0, 8.0, 30.0};
  Step fine;
  fine.t = 5.0;
  fine.accuracy = {8.0, 3.0, 2.0, 6.0};
  timeline_ = {rough, fine};
  vpsAnswer_ = VpsAvailability::Available;
  vpsDelay_ = 1.0;
  // A negative value means the mode has not been seen on, so no start time is stored.
  modeOnSince_ = -1.0;
}

Status SimEarth::Configure(ProfileReader& section) {
  ProfileReader o = section.Object("origin");
  // An origin field that is left out returns to the default place, not to the origin set before; a
  // missing heading becomes 0.
  GeoCoordinate where = DefaultGeoOrigin();
  where.latitude = o.Number("latitude", where.latitude);
  where.longitude = o.Number("longitude", where.longitude);
  where.altitude = o.Number("altitude", where.altitude);
  const double heading = o.Number("heading", 0.0);
  if (std::fabs(where.latitude) > 89.0) o.Fail("latitude", "must lie between -89 and 89");
  if (std::fabs(where.longitude) > 180.0) o.Fail("longitude", "must lie between -180 and 180");
  origin_ = GeoOrigin(where, heading);

  if (section.Has("support")) {
    const std::string s = section.String("support", "Supported");
    if (!ParseName(kSupport, s, support_)) {
      section.Fail("support", "expected Supported, Unknown or Unsupported");
    }
  }
  supportKnownAt_ = section.Number("supportKnownAt", supportKnownAt_);
  readyDelay_ = section.Number("readyDelay", readyDelay_);
  if (readyDelay_ < 0.0) section.Fail("readyDelay", "must be 0 or more");

  if (section.Has("timeline")) {
    std::vector<Step> steps;
    // Each step starts as a copy of the one before, and the first as a copy of the current
    // timeline's front. After a reset, a first step that gives just t therefore has the rough
    // accuracies.
    Step prev = timeline_.front();
    // Low enough that the first step passes the order check with any ordinary time, negative ones
    // included.
    double lastT = -1e300;
    for (ProfileReader& s : section.Array("timeline")) {
      Step step = prev;
      // The time is not inherited. Leaving t out after a step at 4 gives 0, which fails the order
      // check; equal times pass, and StepNow then uses the later entry.
      step.t = s.Number("t", 0.0);
      if (step.t < lastT) s.Fail("t", "steps must be in time order");
      lastT = step.t;
      if (s.Has("tracking") && !ParseName(kTracking, s.String("tracking", ""), step.tracking)) {
        s.Fail("tracking", "expected None, Limited or Tracking");
      }
      if (s.Has("earthState") &&
          !ParseName(kEarthStates, s.String("earthState", ""), step.earthState)) {
        s.Fail("earthState", "expected an earth state such as Enabled or ErrorNotAuthorized");
      }
      step.accuracy.yaw = ReadAccuracy(s, "yawAccuracy", prev.accuracy.yaw);
      step.accuracy.horizontal = ReadAccuracy(s, "horizontalAccuracy", prev.accuracy.horizontal);
      step.accuracy.vertical = ReadAccuracy(s, "verticalAccuracy", prev.accuracy.vertical);
      step.accuracy.heading = ReadAccuracy(s, "headingAccuracy", prev.accuracy.heading);
      steps.push_back(step);
      prev = step;
    }
    // An empty array keeps the old timeline, so there is still a first step to read.
    if (!steps.empty()) timeline_ = std::move(steps);
  }

  ProfileReader vps = section.Object("vps");
  if (vps.Has("answer") && !ParseName(kVps, vps.String("answer", ""), vpsAnswer_)) {
    vps.Fail("answer", "expected a VPS availability such as Available or Unavailable");
  }
  vpsDelay_ = vps.Number("delay", vpsDelay_);
  if (vpsDelay_ < 0.0) vps.Fail("delay", "must be 0 or more");
  return {};
}

FeatureSupported SimEarth::Support() const {
  // Until supportKnownAt_ the answer is Unknown whatever the profile says: by default at 0.4 s it
  // is Unknown, at 0.5 s Supported.
  return SimDevice::Get().Now() < supportKnownAt_ ? FeatureSupported::Unknown : support_;
}

// Seconds since the geospatial mode was first seen on, or -1 while it is off. The clock starts at
// the first call that finds it on, not when the field is set, so this const method updates
// modeOnSince_. It reads support_ directly, which lets the clock start while Support() still
// answers Unknown.
double SimEarth::SecondsSinceModeOn() const {
  const ARExtensions* ext = ARExtensions::Active();
  const bool on = ext != nullptr && ext->geospatialMode == GeospatialMode::Enabled &&
                  support_ == FeatureSupported::Supported;
  const double now = SimDevice::Get().Now();
  if (!on) {
    modeOnSince_ = -1.0;
    return -1.0;
  }
  if (modeOnSince_ < 0.0) modeOnSince_ = now;
  return now - modeOnSince_;
}

// Picks the last step whose time has come, by device time and not by time since the mode went on.
// With the default steps, 4.9 s gives the rough one and 5.0 s the fine one. Before the first
// step's time, the first step applies.
const SimEarth::Step& SimEarth::StepNow() const {
  const double now = SimDevice::Get().Now();
  const Step* current = &timeline_.front();
  for (const Step& s : timeline_) {
    if (s.t <= now) current = &s;
  }
  return *current;
}

EarthState SimEarth::State() const {
  const double since = SecondsSinceModeOn();
  // Must be tested first: the -1 for "off" is also below readyDelay_ and would otherwise be
  // reported as not ready.
  if (since < 0.0) return EarthState::ErrorGeospatialModeDisabled;
  // With the default delay of 1, a mode first seen on at 2.0 s is not ready at 2.5 s and follows
  // the timeline from 3.0 s.
  if (since < readyDelay_) return EarthState::ErrorEarthNotReady;
  return StepNow().earthState;
}

TrackingState SimEarth::Tracking() const {
  // A step with an error state therefore gives None, even if its own tracking says Tracking.
  if (State() != EarthState::Enabled) return TrackingState::None;
  return StepNow().tracking;
}

// Not tied to the state, so it has values even while the earth is off; CameraGeospatialPose checks
// tracking before it asks.
SimEarth::Accuracy SimEarth::AccuracyNow() const { return StepNow().accuracy; }

// ---------------------------------------------------------------------------
// AREarthManager

FeatureSupported AREarthManager::IsGeospatialModeSupported(GeospatialMode mode) const {
  // Turning the mode off needs no support, so this is answered at once, even while support is
  // still unknown.
  if (mode == GeospatialMode::Disabled) return FeatureSupported::Supported;
  return SimEarth::Get().Support();
}

EarthState AREarthManager::earthState() const { return SimEarth::Get().State(); }

TrackingState AREarthManager::earthTrackingState() const { return SimEarth::Get().Tracking(); }

GeospatialPose AREarthManager::Convert(const Pose& worldPose) const {
  const GeoOrigin& origin = SimEarth::Get().origin();
  const GeoCoordinate c = origin.ToGeo(WorldPoint::From(worldPose.position));
  GeospatialPose p;
  p.Latitude = c.latitude;
  p.Longitude = c.longitude;
  p.Altitude = c.altitude;
  p.EunRotation = origin.WorldToEun(worldPose.rotation);
  const Vec3 forward = p.EunRotation * Vec3::Forward();
  // Measured clockwise from north, as x is east and z is north. A forward of (1, 0, 0) gives 90;
  // (-1, 0, 0) gives -90, which the next step turns into 270.
  double heading = std::atan2(forward.x, forward.z) * 180.0 / 3.14159265358979323846;
  if (heading < 0.0) heading += 360.0;
  p.Heading = heading;
  return p;
}

Pose AREarthManager::Convert(const GeoCoordinate& where, Quat eunRotation) const {
  const GeoOrigin& origin = SimEarth::Get().origin();
  return {origin.ToWorld(where).ToVec3(), origin.EunToWorld(eunRotation)};
}

GeospatialPose AREarthManager::CameraGeospatialPose() const {
  if (earthTrackingState() != TrackingState::Tracking) return {};
  // The phone is the session origin's camera (else the main camera).
  const Transform* phone = nullptr;
  if (const ARSessionOrigin* origin = scene().FindObjectOfType<ARSessionOrigin>()) {
    phone = origin->cameraTransform();
  }
  if (phone == nullptr) {
    if (const Camera* camera = Camera::Main(scene())) phone = &camera->transform();
  }
  // With no camera at all, the manager's own transform stands in, so the reference is valid in
  // every case.
  const Transform& t = phone != nullptr ? *phone : transform();
  GeospatialPose p = Convert(Pose{t.Position(), t.Rotation()});
  const SimEarth::Accuracy a = SimEarth::Get().AccuracyNow();
  // Convert leaves the accuracies at zero, so they are filled in here from the current step.
  p.OrientationYawAccuracy = a.yaw;
  p.HorizontalAccuracy = a.horizontal;
  p.VerticalAccuracy = a.vertical;
  p.HeadingAccuracy = a.heading;
  return p;
}

// The coordinate is ignored: every place gets the profile's answer. It is read when the question
// is asked, so a later change does not affect a pending check.
DevicePromise<VpsAvailability> AREarthManager::CheckVpsAvailabilityAsync(double, double) const {
  auto [promise, settle] = MakeDevicePromise<VpsAvailability>();
  const SimEarth& earth = SimEarth::Get();
  SimDevice::Get().After(earth.vpsDelay(),
                         [settle = settle, answer = earth.vpsAnswer()] { settle(answer); });
  return promise;
}

}  // namespace morvelle
