// Private to platform and app: the engine's start-up, stores and backends.
// The extent of every mesh a mesh renderer can name, in the mesh's own units
// (before the object's scale), without building it: scene checks compare
// these with colliders, and the front end's meshes are tested against them.
#pragma once

#include <optional>
#include <string_view>

#include "platform/core/math.h"

namespace morvelle {

/// An axis-aligned box: its centre and its full size along x, y and z.
struct MeshBounds {
  Vec3 center;
  Vec3 size;
};

/// The bounds of a primitive ("box", "sphere", "capsule", "cylinder", "cone",
/// "plane", "quad", "disc") or a model ("cat", "person"); nothing for an
/// unknown name.
std::optional<MeshBounds> BoundsOfMesh(std::string_view meshName);

}  // namespace morvelle
