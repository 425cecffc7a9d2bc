/*
 * Steers the player towards the nearest prize position. Tick rebuilds the target list from the
 * active position objects and swaps in the fixed fallback when needed, while a routine begun in
 * Start picks the nearest target from the last fix and updates labels, placement and pointer. The
 * two share parallel lists of coordinates and names, so whatever changes one must change the other
 * at the same index. Results of the last completed step stay in the fields until another step
 * replaces them.
 */
#include "tickets/gps_direction.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/device/compass.h"
#include "platform/device/geo_coordinates.h"
#include "platform/device/location_service.h"
#include "platform/prefs/prefs.h"
#include "session/prefs_keys.h"

namespace morvelle {

namespace gps_math {

// One degree of latitude gives a of about 0.0000762 and c of about 0.01745, so roughly 111195
// metres.
double Distance(DoubleVector2 from, DoubleVector2 to) {
  const double dLat = (to.x - from.x) * kDegToRad;
  const double dLon = (to.y - from.y) * kDegToRad;
  double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(from.x * kDegToRad) *
                                                           std::cos(to.x * kDegToRad) *
                                                           std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can push a just past 1 for antipodal points, and sqrt(1 - a) would be NaN.
  a = std::clamp(a, 0.0, 1.0);
  const double c = 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
  return kEarthRadiusMetres * c;
}

double Bearing(DoubleVector2 from, DoubleVector2 to) {
  const double dLon = (to.y - from.y) * kDegToRad;
  const double lat1 = from.x * kDegToRad;
  const double lat2 = to.x * kDegToRad;
  const double y = std::cos(lat2) * std::sin(dLon);
  const double x =
      std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
  const double theta = std::atan2(y, x) * 180 / 3.141592653589793;
  // atan2 answers from -180 to 180, so 360 is added before the remainder: due west, -90, becomes
  // 270, and due east, 90, passes through 450 back to 90.
  return std::fmod(theta + 360, 360);
}

// Bearing 10 with heading 350 gives -340, which one turn brings to 20: the target lies 20 degrees
// clockwise of where the device faces.
std::optional<double> AdjustByHeading(double bearing, float trueHeading) {
  if (!std::isfinite(trueHeading) || !std::isfinite(bearing)) return std::nullopt;
  double angle = bearing - static_cast<double>(trueHeading);
  // A phone's heading is in [0, 360); a far larger one is brought near first, so the
  // loops below end in a step or two whatever the sensor says.
  if (std::abs(angle) >= 720) angle = std::fmod(angle, 360);
  while (angle < 0) angle += 360;
  while (angle >= 360) angle -= 360;
  return angle;
}

std::optional<int> RoundedMetres(double distance) {
  const float narrowed = static_cast<float>(distance);
  if (!std::isfinite(narrowed)) return std::nullopt;
  // nearbyint rounds in the current mode, which is to nearest with halves to even.
  const float rounded = std::nearbyint(narrowed);
  // The largest int becomes 2147483648 as a float, one too many, hence >= at the top; the smallest
  // is exact, so < is enough. Converting a value outside the range would be undefined.
  if (rounded < static_cast<float>(std::numeric_limits<int>::min()) ||
      rounded >= static_cast<float>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  return static_cast<int>(rounded);
}

}  // namespace gps_math

namespace {

// On false, `out` is left untouched, so callers must skip the position.
bool CoordinatesOf(const GameObject& position, DoubleVector2* out) {
  const GeoCoordinates* g = position.GetComponent<GeoCoordinates>();
  if (g == nullptr) return false;
  *out = DoubleVector2(g->latitude, g->longitude);
  return true;
}

DoubleVector2 LastFix() {
  const LocationInfo fix = LocationService::lastData();
  return DoubleVector2(static_cast<double>(fix.latitude), static_cast<double>(fix.longitude));
}

}  // namespace

void GPSDirection::OnCreate() { engine().settings().orientation = ScreenOrientation::Portrait; }

void GPSDirection::Start() {
  BuildTargetList();
  if (!LocationService::isEnabledByUser()) {
    Log::Error("Location services are not enabled!");
    return;
  }
  LocationService::Start(this, 10.0f, 10.0f);
  Compass::SetEnabled(this, true);
  // Set only once both device services have been requested; after the early return above it stays
  // false and OnDestroy releases nothing.
  started_ = true;
  StartRoutine(UpdateRoutine());
}

// Position objects may be shown or hidden at any time, so the list is rebuilt on each tick. The
// claim flag is tested afterwards because a claim must override even positions that are still
// active.
void GPSDirection::Tick() {
  BuildTargetList();
  const int ticket = Prefs::GetInt(prefs_keys::kTicket);
  if (ticket == 1) {
    targetCoordinatesList = {gps_math::kFallbackTarget};
    targetNames_ = {""};
  }
  if (ticket == 0 && targetCoordinatesList.empty()) {
    if (GameObject* n = noMore.get()) n->SetActive(true);
    targetCoordinatesList = {gps_math::kFallbackTarget};
    // The empty name keeps both lists the same length and makes GetClosestTargetName answer "" for
    // the fallback.
    targetNames_ = {""};
  }
}

void GPSDirection::OnDestroy() {
  // The device outlives the scene: give the location service and the compass back.
  if (!started_) return;
  LocationService::Stop(this);
  Compass::SetEnabled(this, false);
  started_ = false;
}

// Measures afresh over the position objects, hidden ones included, unlike BuildTargetList. On
// equal distances the earlier entry wins.
std::string GPSDirection::GetClosestObjectName() const {
  const DoubleVector2 here = LastFix();
  double best = std::numeric_limits<double>::infinity();
  std::string name;
  for (const Ref<GameObject>& ref : Position) {
    const GameObject* p = ref.get();
    DoubleVector2 at;
    if (p == nullptr || !CoordinatesOf(*p, &at)) continue;
    const double d = gps_math::Distance(here, at);
    if (d < best) {
      best = d;
      name = p->name();
    }
  }
  return name;
}

std::string GPSDirection::GetClosestTargetName() const { return closestTargetName_; }

void GPSDirection::BuildTargetList() {
  targetCoordinatesList.clear();
  targetNames_.clear();
  for (const Ref<GameObject>& ref : Position) {
    const GameObject* p = ref.get();
    DoubleVector2 at;
    if (p == nullptr || !p->activeInHierarchy() || !CoordinatesOf(*p, &at)) continue;
    targetCoordinatesList.push_back(at);
    targetNames_.push_back(p->name());
  }
}

Routine GPSDirection::UpdateRoutine() {
  while (true) {
    const LocationServiceStatus status = LocationService::status();
    if (status == LocationServiceStatus::Failed) {
      Log::Error("Unable to determine device location");
      // Ends the routine for good; any other status that is not Running just waits for the next
      // pass.
      co_return;
    }
    if (status == LocationServiceStatus::Running) Step();
    co_await WaitSeconds(0.01);
  }
}

void GPSDirection::Step() {
  const DoubleVector2 here = LastFix();
  int closest = -1;
  double best = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < targetCoordinatesList.size(); ++i) {
    const double d = gps_math::Distance(here, targetCoordinatesList[i]);
    if (d < best) {
      best = d;
      closest = static_cast<int>(i);
    }
  }
  // With no targets, or no distance that compares below infinity, the previous results stand.
  if (closest < 0) return;
  closestTargetCoordinates = targetCoordinatesList[static_cast<size_t>(closest)];
  // The coordinate list is public and could be changed without the names, so the index is checked
  // first.
  closestTargetName_ = static_cast<size_t>(closest) < targetNames_.size()
                           ? targetNames_[static_cast<size_t>(closest)]
                           : std::string();
  distanceToClosestTarget = best;

  if (const std::optional<int> metres = gps_math::RoundedMetres(best)) {
    if (Text* label = distanceStatus.get()) label->text = std::to_string(*metres);
    // Tests the rounded value, so 20.5 metres rounds to 20 and still counts as near. The call
    // repeats on every step within range.
    if (*metres <= gps_math::kPlacementMetres) SwitchPlacementOn(*metres);
  }

  const std::optional<double> angle = gps_math::AdjustByHeading(
      gps_math::Bearing(here, closestTargetCoordinates), Compass::trueHeading());
  if (!angle) {
    // A broken compass: the pointer and the angle label keep their last state.
    if (!warnedHeading_) Log::Warning("The compass gives no usable heading; the pointer waits");
    warnedHeading_ = true;
    return;
  }
  warnedHeading_ = false;
  angleTowardsClosestTarget = *angle;
  TurnPointer();
}

void GPSDirection::TurnPointer() {
  GameObject* pointer = objectToRotate.get();
  if (pointer == nullptr) return;
  const float angle = static_cast<float>(angleTowardsClosestTarget);
  if (Text* label = angleStatus.get()) label->text = fmt::format("{}", angle);
  // A target straight ahead, angle 0, puts the pointer at 180 degrees about z; one at 90 puts it
  // at 90.
  const Quat goal = Quat::Euler(0.0f, 0.0f, 180.0f - angle);
  // A frame of 0.02 s at speed 5 covers a tenth of the remaining turn. The clamp stops a long
  // frame, say 0.3 s giving 1.5, from overshooting the goal.
  const float t = std::clamp(time().deltaTime * rotationSpeed, 0.0f, 1.0f);
  Transform& tr = pointer->transform();
  tr.SetRotation(Slerp(tr.Rotation(), goal, t));
}

// Answers from the cached reference while it holds. A configured `placement` object is searched
// again on each call until a match is found; with several matches the last one wins.
Component* GPSDirection::Placement() {
  if (Component* c = placement_.get()) return c;
  const auto isPlacement = [](const Component* c) { return c->TypeName() == "Autoplacement"; };
  if (GameObject* o = placement.get()) {
    for (Component* c : o->GetComponents<Component>()) {
      if (isPlacement(c)) placement_ = c;
    }
  } else if (!placementLooked_) {
    // Looked for once: a scene without placement stays without it.
    placementLooked_ = true;
    for (Component* c : scene().FindObjectsOfType<Component>(true)) {
      if (isPlacement(c)) placement_ = c;
    }
  }
  return placement_.get();
}

void GPSDirection::SwitchPlacementOn(int metres) {
  Component* c = Placement();
  if (c == nullptr) return;
  // Reached by its registered operations: tickets/ knows no AR class.
  if (!CallMethod(*c, "SetDistanceFromPlayer", static_cast<float>(metres)) ||
      !CallMethod(*c, "SetDetectPlanes", true)) {
    placement_ = nullptr;
  }
}

void GPSDirection::Register(ComponentRegistry& registry) {
  // These strings are the names scene data uses for the fields, so renaming a member must leave
  // its string alone.
  registry.Register<GPSDirection>("GPSDirection")
      .Field("rotationSpeed", &GPSDirection::rotationSpeed)
      .Field("Position", &GPSDirection::Position)
      .Field("objectToRotate", &GPSDirection::objectToRotate)
      .Field("distanceStatus", &GPSDirection::distanceStatus)
      .Field("angleStatus", &GPSDirection::angleStatus)
      .Field("noMore", &GPSDirection::noMore)
      .Field("placement", &GPSDirection::placement);
}

}  // namespace morvelle
