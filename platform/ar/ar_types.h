// The AR platform's plain types: session states, trackables, planes and ray
// cast hits. Game components see these and the components of ar_session.h,
// ar_camera.h, ar_planes.h and ar_raycast.h; never a backend.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace morvelle {

/// The AR session's state; the numbers are the platform's.
enum class ARSessionState : int {
  None = 0,
  Unsupported = 1,
  CheckingAvailability = 2,
  NeedsInstall = 3,
  Installing = 4,
  Ready = 5,
  SessionInitializing = 6,
  SessionTracking = 7,
};
/// "None", "Unsupported", ... "SessionTracking".
std::string_view ARSessionStateName(ARSessionState state);

/// Answer of an availability check or an install.
enum class ARAvailability { Supported, Unsupported, NeedsInstall };

/// Which way a plane faces; the numbers are the platform's.
enum class PlaneAlignment : int {
  None = 0,
  HorizontalUp = 100,
  HorizontalDown = 101,
  Vertical = 200,
  NotAxisAligned = 300,
};
/// "None", "HorizontalUp", ...; false when unknown.
bool ParsePlaneAlignment(std::string_view text, PlaneAlignment& out);
std::string_view PlaneAlignmentName(PlaneAlignment a);

/// What a ray cast may hit (flags; the second half of the AR layer adds
/// feature points, depth and geometry beside these).
enum class TrackableType : uint32_t {
  None = 0,
  PlaneWithinPolygon = 1u << 0,   ///< inside a plane's extent
  PlaneWithinInfinity = 1u << 1,  ///< anywhere on a plane's infinite surface
  FeaturePoint = 1u << 2,
  Depth = 1u << 3,
  Geometry = 1u << 4,
  Planes = PlaneWithinPolygon | PlaneWithinInfinity,
  All = 0xffffffffu,
};
constexpr TrackableType operator|(TrackableType a, TrackableType b) {
  return static_cast<TrackableType>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool HasAny(TrackableType set, TrackableType flags) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flags)) != 0;
}

/// Identifies a trackable for its whole life; never reused within a run.
struct TrackableId {
  uint64_t value = 0;
  bool operator==(const TrackableId&) const = default;
  explicit operator bool() const { return value != 0; }
};

/// A detected plane, in world space (the session origin's space).
struct ARPlane {
  TrackableId trackableId;
  /// The profile's name for it ("floor"), for logs and the plane's object.
  std::string name;
  PlaneAlignment alignment = PlaneAlignment::None;
  /// Centre of the plane.
  Vec3 center;
  /// Pose: the plane's normal is rotation × up; its extent lies along
  /// rotation × right (x) and rotation × forward (y).
  Quat rotation;
  /// Half sizes along the plane's own x and z, metres.
  Vec2 extents;
  Vec3 normal() const { return rotation * Vec3::Up(); }
  Vec2 size() const { return extents * 2.0f; }
};

/// What a plane manager reports in one planes-changed event.
struct ARPlanesChangedEventArgs {
  std::vector<ARPlane> added;
  std::vector<ARPlane> updated;
  std::vector<ARPlane> removed;
};

/// One ray cast hit, nearest first in a result list.
struct ARRaycastHit {
  TrackableId trackableId;
  TrackableType hitType = TrackableType::None;
  Vec3 position;
  Quat rotation;  ///< the surface's pose at the hit (up = its normal)
  float distance = 0.0f;
};

}  // namespace morvelle
