/*
 * Works out, from the simulated AR and street data and a scene's components, what picture belongs
 * behind an AR scene. CameraSceneryOf picks the kind of backdrop, and the two list functions copy
 * out the shapes for it. Nothing is cached, so a newly configured profile shows at the next call.
 */
#include "platform/ar/camera_view.h"

#include <algorithm>

#include "platform/ar/ar_camera.h"
#include "platform/ar/ar_earth.h"
#include "platform/ar/ar_planes.h"
#include "platform/ar/sim_ar.h"
#include "platform/ar/sim_earth.h"
#include "platform/ar/sim_street_view.h"
#include "platform/core/game_object.h"
#include "platform/core/scene.h"

namespace morvelle {

std::vector<RoomPlane> SimulatedRoomPlanes() {
  std::vector<RoomPlane> planes;
  for (const SimPlaneScript& p : SimulatedAr::Get().config().planes) {
    RoomPlane r{p.alignment, p.center, p.rotation, p.extents};
    for (const SimPlaneScript::Update& u : p.updates) {
      // Width and depth are maximised apart: sizes {1, 3} and {2, 1} give {2, 3}. An update's
      // centre and time are left aside.
      r.extents = {std::max(r.extents.x, u.extents.x), std::max(r.extents.y, u.extents.y)};
    }
    planes.push_back(r);
  }
  return planes;
}

std::vector<StreetBuilding> SimulatedStreetBuildings() {
  std::vector<StreetBuilding> buildings;
  for (const SimStreet::Entry& e : SimStreet::Get().entries()) {
    const StreetscapeGeometry& g = e.geometry;
    if (!g.mesh || g.streetscapeGeometryType != StreetscapeGeometryType::Building) continue;
    buildings.push_back({g.trackableId.value, g.pose.position, g.pose.rotation, g.mesh->size});
  }
  return buildings;
}

CameraScenery CameraSceneryOf(const Scene& scene) {
  bool ar = false, earth = false, planes = false, streetView = false;
  // The AR components sit on the scenes' top-level objects.
  for (const GameObject* o : scene.Roots()) {
    if (!o->activeInHierarchy() || o->IsDestroying()) continue;
    ar |= o->GetComponent<ARSessionOrigin>() != nullptr;
    planes |= o->GetComponent<ARPlaneManager>() != nullptr;
    earth |= o->GetComponent<AREarthManager>() != nullptr;
    streetView |= o->GetComponent<SimulatedStreetView>() != nullptr;
  }
  if (!ar) return CameraScenery::None;
  // Earth is tested before planes, so a scene with both managers gets the street, or just sky and
  // ground if it has SimulatedStreetView.
  if (earth) return streetView ? CameraScenery::Sky : CameraScenery::Street;
  return planes ? CameraScenery::Room : CameraScenery::None;
}

bool StandsInForCameraPicture(const GameObject& object) {
  return object.GetComponent<SimulatedStreetView>() != nullptr;
}

}  // namespace morvelle
