// Streetscape geometry: the buildings and the terrain around the phone as
// meshes, each with a trackable id, a type and a pose, reported added,
// updated and removed while the session runs with the streetscape geometry
// mode (and the geospatial mode) on and the earth is tracking. Ray casts from
// a screen point hit them; anchors can be attached to them.
//
// The simulated street comes from the "streetscape" member of the profile's
// "earth" section (docs/device-profile.md).
// Positions are metres east and north of the earth origin, on the ground.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ar/ar_earth.h"
#include "platform/ar/ar_types.h"
#include "platform/core/component.h"
#include "platform/core/math.h"

namespace morvelle {

class ARAnchor;

enum class StreetscapeGeometryType { Terrain = 0, Building = 1 };
std::string_view NameOf(StreetscapeGeometryType v);

/// A geometry's mesh: a primitive ("box") of a size, centred on the geometry's pose.
struct StreetscapeMesh {
  std::string primitive = "box";
  Vec3 size = Vec3::One();
};

struct StreetscapeGeometry {
  TrackableId trackableId;
  StreetscapeGeometryType streetscapeGeometryType = StreetscapeGeometryType::Building;
  Pose pose;
  /// May be absent.
  std::shared_ptr<const StreetscapeMesh> mesh;
};

struct StreetscapeGeometriesChangedEventArgs {
  std::vector<StreetscapeGeometry> added;
  std::vector<StreetscapeGeometry> updated;
  std::vector<StreetscapeGeometry> removed;
};

/// Orders trackable ids (maps keyed by them).
struct TrackableIdLess {
  bool operator()(const TrackableId& a, const TrackableId& b) const { return a.value < b.value; }
};

class ARStreetscapeGeometryManager : public Component {
 public:
  using Handler = std::function<void(const StreetscapeGeometriesChangedEventArgs&)>;

  /// Adds a handler of the geometries-changed event; returns an id for Unsubscribe.
  int Subscribe(Handler handler);
  void Unsubscribe(int id);

  /// Reports what changed since the last report (at most once per frame).
  void Tick() override;
  void OnDisable() override;

  /// A reported (live) geometry by id, or null.
  const StreetscapeGeometry* GetStreetscapeGeometry(TrackableId id) const;
  /// Every live geometry, in the order they were added.
  const std::vector<StreetscapeGeometry>& Geometries() const { return live_; }
  /// An anchor attached to a live geometry at a world pose (its content is the
  /// scene's anchor manager's), or null when the geometry is not live.
  ARAnchor* AttachAnchor(const StreetscapeGeometry& geometry, const Pose& pose);

 private:
  struct Subscriber {
    int id;
    Handler handler;
  };
  std::vector<Subscriber> subscribers_;
  int nextId_ = 1;
  std::vector<StreetscapeGeometry> live_;
};

/// Lets every ARRaycastManager hit streetscape geometry (TrackableType::Geometry:
/// the live geometries of the scene's geometry managers) and feature points
/// (TrackableType::FeaturePoint: the surfaces of the simulated street that the
/// camera sees). Idempotent.
void AddStreetscapeRaycastSources();

}  // namespace morvelle
