// ARRaycastManager: ray casts against what the AR session tracks, from a
// screen point (through the session origin's camera) or from a world ray.
// Hits come nearest first. This half of the AR layer casts against the
// planes of the scene's ARPlaneManager; other trackables (feature points,
// geometry) join through AddSource without changing this file.
//
// Hooks: none. Needs: an ARSessionOrigin in the scene for screen points.
#pragma once

#include <functional>
#include <vector>

#include "platform/ar/ar_types.h"
#include "platform/core/component.h"
#include "platform/core/math.h"

namespace morvelle {

class Scene;

class ARRaycastManager : public Component {
 public:
  /// Adds the hits of one kind of trackable along `ray` (unsorted) to `hits`.
  using Source =
      std::function<void(const Scene&, const Ray&, TrackableType, std::vector<ARRaycastHit>&)>;
  /// Registers a source for every raycast manager of the process.
  static void AddSource(Source source);

  /// Casts from a screen pixel (origin bottom left); false when nothing is
  /// hit or the scene has no session origin. `hits` is replaced.
  bool Raycast(Vec2 screenPoint, std::vector<ARRaycastHit>& hits,
               TrackableType types = TrackableType::PlaneWithinPolygon) const;
  /// Casts along a world ray.
  bool Raycast(const Ray& ray, std::vector<ARRaycastHit>& hits,
               TrackableType types = TrackableType::PlaneWithinPolygon) const;
};

/// Hits of `ray` on planes (within their extent for PlaneWithinPolygon, on
/// their infinite surface for PlaneWithinInfinity), unsorted.
void RaycastPlanes(const std::vector<ARPlane>& planes, const Ray& ray, TrackableType types,
                   std::vector<ARRaycastHit>& hits);

}  // namespace morvelle
