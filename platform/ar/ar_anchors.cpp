/*
 * Makes anchor objects in the scene, either at once for a coordinate or later on simulated terrain
 * and rooftops. SimAnchors holds the scripted answers: a delay and a list of outcomes per kind of
 * surface, plus a switch that refuses geospatial anchors. AddAnchor answers directly and needs a
 * tracking earth, while the two async methods share the Resolve template, which picks the outcome
 * when asked and builds the anchor when the delay is over. Both paths end in CreateAnchorObject
 * and take the world frame from SimEarth's origin.
 */
#include "platform/ar/ar_anchors.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "platform/ar/ar_names.h"
#include "platform/ar/ar_streetscape.h"
#include "platform/ar/sim_earth.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/device/sim_device.h"

namespace morvelle {
namespace {

// Read in both directions: NameOf prints from this table, and Configure and Resolve parse profile
// or queued names with it.
constexpr std::pair<TerrainAnchorState, std::string_view> kTerrainStates[] = {
    {TerrainAnchorState::None, "None"},
    {TerrainAnchorState::TaskInProgress, "TaskInProgress"},
    {TerrainAnchorState::Success, "Success"},
    {TerrainAnchorState::ErrorInternal, "ErrorInternal"},
    {TerrainAnchorState::ErrorNotAuthorized, "ErrorNotAuthorized"},
    {TerrainAnchorState::ErrorUnsupportedLocation, "ErrorUnsupportedLocation"}};
// There is no TaskInProgress here, so Configure reports that name as unknown for a rooftop but
// accepts it for terrain.
constexpr std::pair<RooftopAnchorState, std::string_view> kRooftopStates[] = {
    {RooftopAnchorState::None, "None"},
    {RooftopAnchorState::Success, "Success"},
    {RooftopAnchorState::ErrorInternal, "ErrorInternal"},
    {RooftopAnchorState::ErrorNotAuthorized, "ErrorNotAuthorized"},
    {RooftopAnchorState::ErrorUnsupportedLocation, "ErrorUnsupportedLocation"}};

// A single NaN or infinity among the seven numbers makes this false, which keeps such values out
// of anchor transforms.
bool Finite(double a, double b, double c, Quat q) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(q.x) &&
         std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace

std::string_view NameOf(TerrainAnchorState v) { return NameIn(kTerrainStates, v); }
std::string_view NameOf(RooftopAnchorState v) { return NameIn(kRooftopStates, v); }

// ---------------------------------------------------------------------------
// SimAnchors

SimAnchors& SimAnchors::Get() {
  static SimAnchors anchors;
  return anchors;
}

SimAnchors::SimAnchors() {
  Reset();
  // A device reset also drops what Configure read, so the profile has to be applied after the
  // reset, not before it.
  SimDevice::Get().OnReset([this] { Reset(); });
}

void SimAnchors::Reset() {
  terrain = Kind{};
  rooftop = Kind{};
  refuseGeospatial = false;
}

// The index stops at the last entry: with two outcomes, asked = 0, 1, 2 reads entries 0, 1, 1. The
// list must hold at least one entry.
std::string SimAnchors::Kind::Next() {
  const std::string& o = outcomes[std::min(asked, outcomes.size() - 1)];
  ++asked;
  return o;
}

Status SimAnchors::Configure(ProfileReader& section) {
  ProfileReader anchors = section.Object("anchors");
  // Inside the loop `rooftop` is the flag that picks the name table and hides the member of the
  // same name.
  for (auto [name, kind, rooftop] :
       {std::tuple{"terrain", &terrain, false}, std::tuple{"rooftop", &rooftop, true}}) {
    ProfileReader r = anchors.Object(name);
    kind->delay = r.Number("delay", kind->delay);
    if (kind->delay < 0.0) r.Fail("delay", "must be 0 or more");
    if (r.Has("outcome")) {
      // The parsed states t and f are thrown away. Parsing here just checks the spelling; the name
      // itself is stored, and Resolve parses it again for each request.
      const std::string o = r.String("outcome", "Success");
      TerrainAnchorState t;
      RooftopAnchorState f;
      const bool known =
          rooftop ? ParseName(kRooftopStates, o, f) : ParseName(kTerrainStates, o, t);
      if (!known) r.Fail("outcome", "unknown state \"" + o + "\"");
      kind->outcomes = {o};
    }
  }
  // Unlike the delay, a missing value does not keep the current setting but turns refusal off.
  refuseGeospatial = anchors.Object("geospatial").Bool("refuse", false);
  return {};
}

// ---------------------------------------------------------------------------
// ARAnchorManager

ARAnchor* ARAnchorManager::CreateAnchorObject(const Pose& pose, bool geospatial) {
  // A null object covers both cases, no prefab set and an Instantiate that gave nothing, so the
  // caller gets an anchor either way.
  GameObject* object = nullptr;
  if (anchorPrefab) object = scene().Instantiate(anchorPrefab, pose.position, pose.rotation);
  if (object == nullptr) {
    object = &scene().CreateObject("Anchor");
    object->transform().SetPositionAndRotation(pose.position, pose.rotation);
  }
  // Callers that pass true cast the result to ARGeospatialAnchor, which is valid because of the
  // type chosen here.
  ARAnchor* anchor =
      geospatial ? &object->AddComponent<ARGeospatialAnchor>() : &object->AddComponent<ARAnchor>();
  anchor->trackableId = SimAnchors::Get().NewId();
  return anchor;
}

ARGeospatialAnchor* ARAnchorManager::AddAnchor(double latitude, double longitude, double altitude,
                                               Quat eunRotation) {
  if (SimAnchors::Get().refuseGeospatial || !Finite(latitude, longitude, altitude, eunRotation) ||
      SimEarth::Get().Tracking() != TrackingState::Tracking) {
    return nullptr;
  }
  const GeoCoordinate where{latitude, longitude, altitude};
  const GeoOrigin& origin = SimEarth::Get().origin();
  auto* anchor = static_cast<ARGeospatialAnchor*>(
      CreateAnchorObject({origin.ToWorld(where).ToVec3(), origin.EunToWorld(eunRotation)}, true));
  // Keeps the coordinate as it was asked for, not one converted back from the world position.
  anchor->coordinate = where;
  return anchor;
}

namespace {

// Resolves on a surface the street gives (terrain or rooftop) after the
// profile's delay. The anchor is made in the manager's scene when the answer
// comes; a manager gone by then (scene changed) gets an internal error.
template <class Result, class State, size_t N>
DevicePromise<Result> Resolve(ARAnchorManager& manager, SimAnchors::Kind& kind,
                              const std::pair<State, std::string_view> (&states)[N], State success,
                              double latitude, double longitude, double height, Quat eunRotation,
                              bool rooftop) {
  auto [promise, settle] = MakeDevicePromise<Result>();
  State outcome = State::ErrorInternal;
  // The outcome is taken when the request is made, so queued outcomes follow the order of requests
  // even if delays differ. A request with numbers that are not finite still uses one up.
  ParseName(states, kind.Next(), outcome);
  if (!Finite(latitude, longitude, height, eunRotation)) outcome = State::ErrorInternal;
  Ref<ARAnchorManager> ref(&manager);
  // Structured bindings cannot be captured by plain [=] before C++20, hence the explicit copy of
  // settle.
  SimDevice::Get().After(kind.delay, [=, settle = settle] {
    Result r;
    r.state = outcome;
    ARAnchorManager* m = ref.get();
    // This check comes before the outcome, so a missing or inactive manager gives ErrorInternal
    // even where another error was scripted.
    if (m == nullptr || !m->gameObject().activeInHierarchy()) {
      r.state = State::ErrorInternal;
    } else if (outcome == success) {
      const GeoOrigin& origin = SimEarth::Get().origin();
      // The surface under the coordinate, then the height above it.
      Vec3 p = origin.ToWorld({latitude, longitude, origin.coordinate().altitude}).ToVec3();
      const SimStreet& street = SimStreet::Get();
      // Replaces the y that came from the origin's altitude. A roof at 12 with a height of 1.5
      // gives p.y = 13.5.
      p.y = (rooftop ? street.RooftopHeight(p) : street.TerrainHeight(p)) +
            static_cast<float>(height);
      auto* anchor = static_cast<ARGeospatialAnchor*>(
          m->CreateAnchorObject({p, origin.EunToWorld(eunRotation)}, true));
      // Converted back from the final point, because the altitude is known only once the surface
      // height is in.
      anchor->coordinate = origin.ToGeo(WorldPoint::From(p));
      r.anchor = anchor;
    }
    settle(r);
  });
  return promise;
}

}  // namespace

DevicePromise<TerrainAnchorResult> ARAnchorManager::ResolveAnchorOnTerrainAsync(double latitude,
                                                                                double longitude,
                                                                                double height,
                                                                                Quat eunRotation) {
  return Resolve<TerrainAnchorResult>(*this, SimAnchors::Get().terrain, kTerrainStates,
                                      TerrainAnchorState::Success, latitude, longitude, height,
                                      eunRotation, false);
}

DevicePromise<RooftopAnchorResult> ARAnchorManager::ResolveAnchorOnRooftopAsync(double latitude,
                                                                                double longitude,
                                                                                double height,
                                                                                Quat eunRotation) {
  return Resolve<RooftopAnchorResult>(*this, SimAnchors::Get().rooftop, kRooftopStates,
                                      RooftopAnchorState::Success, latitude, longitude, height,
                                      eunRotation, true);
}

}  // namespace morvelle
