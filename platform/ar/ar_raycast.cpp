/*
 * Answers ray casts by gathering hits from the scene's plane manager and from the registered
 * sources, then sorting them by distance. A screen point is first turned into a world ray by the
 * session origin and then takes the same path. The source list is shared by the whole process.
 */
#include "platform/ar/ar_raycast.h"

#include <algorithm>
#include <cmath>

#include "platform/ar/ar_camera.h"
#include "platform/ar/ar_planes.h"
#include "platform/core/scene.h"

namespace morvelle {
namespace {
// A function-local static is built on first use, so sources can be registered even during static
// initialisation.
std::vector<ARRaycastManager::Source>& Sources() {
  static std::vector<ARRaycastManager::Source> sources;
  return sources;
}
}  // namespace

void ARRaycastManager::AddSource(Source source) { Sources().push_back(std::move(source)); }

void RaycastPlanes(const std::vector<ARPlane>& planes, const Ray& ray, TrackableType types,
                   std::vector<ARRaycastHit>& hits) {
  const bool polygon = HasAny(types, TrackableType::PlaneWithinPolygon);
  const bool infinity = HasAny(types, TrackableType::PlaneWithinInfinity);
  if (!polygon && !infinity) return;
  const Vec3 dir = ray.direction.Normalized();
  for (const ARPlane& p : planes) {
    const Vec3 n = p.normal();
    const float denom = Dot(dir, n);
    if (std::fabs(denom) < 1e-6f) continue;  // parallel
    // With dir of length 1, t is the distance in world units. From 1.5 above a floor, looking
    // straight down, denom is -1, the dot product -1.5 and t is 1.5.
    const float t = Dot(p.center - ray.origin, n) / denom;
    if (t < 0.0f) continue;  // behind the ray
    const Vec3 at = ray.origin + dir * t;
    const Vec3 local = p.rotation.Inverse() * (at - p.center);
    const bool inside = std::fabs(local.x) <= p.extents.x && std::fabs(local.z) <= p.extents.y;
    if (!inside && !infinity) continue;
    // Each plane gives at most one hit; if both kinds are asked for, a point inside the extent
    // counts as PlaneWithinPolygon.
    hits.push_back(
        {p.trackableId,
         inside && polygon ? TrackableType::PlaneWithinPolygon : TrackableType::PlaneWithinInfinity,
         at, p.rotation, t});
  }
}

bool ARRaycastManager::Raycast(Vec2 screenPoint, std::vector<ARRaycastHit>& hits,
                               TrackableType types) const {
  hits.clear();
  const ARSessionOrigin* origin = scene().FindObjectOfType<ARSessionOrigin>();
  Ray ray;
  if (origin == nullptr || !origin->ScreenPointToRay(screenPoint, ray)) return false;
  return Raycast(ray, hits, types);
}

bool ARRaycastManager::Raycast(const Ray& ray, std::vector<ARRaycastHit>& hits,
                               TrackableType types) const {
  hits.clear();
  if (const ARPlaneManager* planes = scene().FindObjectOfType<ARPlaneManager>()) {
    RaycastPlanes(planes->trackables(), ray, types, hits);
  }
  for (const Source& source : Sources()) source(scene(), ray, types, hits);
  // The stable sort keeps plane hits ahead of source hits at equal distance.
  std::stable_sort(hits.begin(), hits.end(), [](const ARRaycastHit& a, const ARRaycastHit& b) {
    return a.distance < b.distance;
  });
  return !hits.empty();
}

}  // namespace morvelle
