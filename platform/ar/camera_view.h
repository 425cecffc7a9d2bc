// What the phone's camera would film in the simulated world, for a front end
// to draw behind an AR scene (on a phone the camera image is there): the
// room of the AR profile's planes and the street of the earth profile.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ar/ar_types.h"
#include "platform/core/math.h"

namespace morvelle {

class GameObject;
class Scene;

/// A plane of the simulated room at its largest (its last size update).
struct RoomPlane {
  PlaneAlignment alignment = PlaneAlignment::None;
  Vec3 center;
  Quat rotation;  ///< the normal is rotation × up
  Vec2 extents;   ///< half sizes along the plane's own x and z
};
std::vector<RoomPlane> SimulatedRoomPlanes();

/// A building of the simulated street (a box).
struct StreetBuilding {
  uint64_t id = 0;
  Vec3 center;
  Quat rotation;
  Vec3 size;
};
std::vector<StreetBuilding> SimulatedStreetBuildings();

/// What an AR scene's camera shows: nothing (not an AR scene), the room
/// (planes, no earth), the street, or only the sky and the ground (a scene
/// that draws the street's buildings itself, with SimulatedStreetView).
enum class CameraScenery { None, Room, Street, Sky };
CameraScenery CameraSceneryOf(const Scene& scene);

/// Whether an object (and what hangs under it) only stands in for what the phone's camera
/// films: the simulated street a scene draws itself. Not drawn where the camera's picture is.
bool StandsInForCameraPicture(const GameObject& object);

}  // namespace morvelle
