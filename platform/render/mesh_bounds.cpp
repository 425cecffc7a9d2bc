/*
 * Looks a mesh name up in a fixed table by exact, case-sensitive match.
 */
#include "platform/render/mesh_bounds.h"

#include <array>
#include <string_view>
#include <utility>

namespace morvelle {

// Sizes are full extents around the centre: "cat" has its centre at y 0.435 and a height of 0.87,
// so it spans y 0 to 0.87 and stands on its origin.
std::optional<MeshBounds> BoundsOfMesh(std::string_view meshName) {
  // Kept equal to what the front end builds (its tests compare the two).
  static const std::array<std::pair<std::string_view, MeshBounds>, 10> kBounds = {{
      {"box", {{0, 0, 0}, {1, 1, 1}}},
      {"sphere", {{0, 0, 0}, {1, 1, 1}}},
      {"capsule", {{0, 0, 0}, {1, 2, 1}}},
      {"cylinder", {{0, 0, 0}, {1, 2, 1}}},
      {"cone", {{0, 0, 0}, {1, 1, 1}}},
      {"plane", {{0, 0, 0}, {10, 0, 10}}},
      {"quad", {{0, 0, 0}, {1, 1, 0}}},
      {"disc", {{0, 0, 0}, {1, 1, 0.1f}}},
      {"cat", {{0, 0.435f, -0.035f}, {0.36f, 0.87f, 1.202f}}},
      {"person", {{0, 0.91f, -0.01f}, {0.76f, 1.82f, 0.29f}}},
  }};
  for (const auto& [name, bounds] : kBounds) {
    if (name == meshName) return bounds;
  }
  return std::nullopt;
}

}  // namespace morvelle
