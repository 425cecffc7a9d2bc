/*
 * Builds, once in Start, a plain child object for each street entry that has a mesh. The entries
 * are read from SimStreet at that moment, without regard to their appearing and vanishing times.
 * The objects are shrunk or sunk by inset to stay behind the geometry itself.
 */
#include "platform/ar/sim_street_view.h"

#include <algorithm>

#include "platform/ar/ar_streetscape.h"
#include "platform/ar/sim_earth.h"
#include "platform/core/game_object.h"
#include "platform/core/scene.h"
#include "platform/render/renderers.h"

namespace morvelle {

void SimulatedStreetView::Start() {
  for (const SimStreet::Entry& e : SimStreet::Get().entries()) {
    const StreetscapeGeometry& g = e.geometry;
    if (!g.mesh) continue;
    const bool building = g.streetscapeGeometryType == StreetscapeGeometryType::Building;
    GameObject& o =
        scene().CreateObject(building ? "StreetViewBuilding" : "StreetViewGround", &transform());
    MeshRenderer& r = o.AddComponent<MeshRenderer>();
    r.mesh = g.mesh->primitive;
    if (const MaterialRef& m = building ? buildingMaterial : groundMaterial) r.SetSharedMaterial(m);
    Vec3 size = g.mesh->size;
    Vec3 centre = g.pose.position;
    if (building) {
      // The sides move in by inset and the top sinks by it while the base stays: a height of 10 at
      // 0.05 becomes 9.95, with the centre 0.025 lower.
      size = Vec3{std::max(0.01f, size.x - 2 * inset), std::max(0.01f, size.y - inset),
                  std::max(0.01f, size.z - 2 * inset)};
      centre.y -= inset / 2;
    } else {
      centre.y -= inset;  // the ground just under the terrain geometry
    }
    o.transform().SetPositionAndRotation(centre, g.pose.rotation);
    o.transform().SetLocalScale(size);
  }
}

}  // namespace morvelle
