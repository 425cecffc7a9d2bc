// AR anchors: geospatial anchors at a coordinate, terrain and rooftop anchors
// whose resolution answers later, and anchors attached to streetscape
// geometry. An anchor is a scene object with an ARAnchor component at the
// anchor's pose in the AR world; the manager's `anchorPrefab` (scene data),
// when set, is what every anchor shows.
//
// The simulated answers come from the "anchors" member of the profile's
// "earth" section (docs/device-profile.md).
// Tests can queue a different outcome per request (Kind::outcomes: the n-th
// request gets the n-th, the last one repeats).
#pragma once

#include <string>
#include <vector>

#include "platform/ar/ar_earth.h"
#include "platform/ar/ar_types.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/scene_data.h"

namespace morvelle {

enum class TerrainAnchorState {
  None = 0,
  TaskInProgress = 1,
  Success = 2,
  ErrorInternal = -1,
  ErrorNotAuthorized = -2,
  ErrorUnsupportedLocation = -3,
};
enum class RooftopAnchorState {
  None = 0,
  Success = 1,
  ErrorInternal = -1,
  ErrorNotAuthorized = -2,
  ErrorUnsupportedLocation = -3,
};
std::string_view NameOf(TerrainAnchorState v);
std::string_view NameOf(RooftopAnchorState v);

/// The component on an anchor's scene object.
class ARAnchor : public Component {
 public:
  TrackableId trackableId;
  TrackingState trackingState = TrackingState::Tracking;
  /// The geometry it is attached to (invalid for anchors on the Earth).
  TrackableId attachedTo;
};

/// An anchor placed on the Earth (geospatial, terrain or rooftop).
class ARGeospatialAnchor : public ARAnchor {
 public:
  GeoCoordinate coordinate;
};

struct TerrainAnchorResult {
  TerrainAnchorState state = TerrainAnchorState::None;
  Ref<ARGeospatialAnchor> anchor;
};
struct RooftopAnchorResult {
  RooftopAnchorState state = RooftopAnchorState::None;
  Ref<ARGeospatialAnchor> anchor;
};

class ARAnchorManager : public Component {
 public:
  /// What every anchor shows (scene data); none: anchors are empty objects.
  TemplateRef anchorPrefab;

  /// A geospatial anchor at a coordinate, or null when the platform refuses.
  ARGeospatialAnchor* AddAnchor(double latitude, double longitude, double altitude,
                                Quat eunRotation);
  /// Resolves an anchor `height` metres above the terrain; answered later.
  DevicePromise<TerrainAnchorResult> ResolveAnchorOnTerrainAsync(double latitude, double longitude,
                                                                 double height, Quat eunRotation);
  /// Resolves an anchor `height` metres above the rooftop (the terrain where
  /// there is no building); answered later.
  DevicePromise<RooftopAnchorResult> ResolveAnchorOnRooftopAsync(double latitude, double longitude,
                                                                 double height, Quat eunRotation);

  /// Makes an anchor object at a world pose (used by the geometry manager too).
  ARAnchor* CreateAnchorObject(const Pose& pose, bool geospatial);
};

}  // namespace morvelle
