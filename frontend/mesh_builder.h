// Meshes on the CPU: the primitive meshes that mesh renderers name, and the
// simple models (the cat, people) built from them. Nothing here needs a
// display; the renderer uploads what these return.
//
// Primitive sizes follow the usual engine conventions: "box" 1×1×1, "sphere"
// 1 across, "capsule" and "cylinder" 2 high and 1 across, "cone" 1 high and
// 1 across (apex up), "plane" 10×10 in x/z facing up, "quad" 1×1 in x/y
// facing -z, "disc" 1 across and 0.1 thick facing ±z (a coin); all centred
// on the origin except the plane (at y = 0). BoundsOfMesh (platform/render)
// states the same sizes for scene checks. Flat
// and straight surfaces are cut into cells of about kBendCellMeters at the
// size they are drawn, so that the tunnel's vertex bending curves a long
// floor or wall smoothly while small objects stay cheap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/gl_math.h"
#include "platform/core/math.h"

namespace morvelle::frontend {

struct Vertex {
  Vec3 position;
  Vec3 normal;
  Vec2 uv;
};

struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  ///< triangles
};

inline constexpr float kBendCellMeters = 2.0f;

/// Cells along the primitive's own x, y and z.
struct Cells {
  int x = 1, y = 1, z = 1;
  auto operator<=>(const Cells&) const = default;
};

/// The cells for a primitive drawn scaled by `scale` (along its own axes).
Cells CellsFor(std::string_view primitive, Vec3 scale);

/// The primitive of that name, or nothing for an unknown name.
std::optional<MeshData> BuildPrimitive(std::string_view name, Cells cells = {});
/// Whether the primitive encloses a volume, so that its inside faces are never
/// seen and can be culled ("plane" and "quad" are open and drawn from both sides).
bool IsClosedPrimitive(std::string_view name);
/// Turns every triangle so that, with its corners a, b, c, (b - a) × (c - a)
/// points the way its vertex normals do (outwards). BuildPrimitive does this.
void OrientOutward(MeshData& mesh);
/// Names BuildPrimitive knows.
const std::vector<std::string>& PrimitiveNames();

/// One piece of a model: a primitive placed in the model's own space.
struct ModelPart {
  std::string primitive;
  Mat4 local;
  /// Multiplies the material's colour when `useMaterial`, else is the colour
  /// (eyes, noses: details that keep their colour whatever the material).
  Color color = Color::White();
  bool useMaterial = true;
  /// A limb that swings with the gait: +1 or -1 for its phase, turning about
  /// x at `pivot` (the model's own space); 0 for a part that keeps still.
  float swing = 0.0f;
  Vec3 pivot{};
};

/// What a mesh renderer's mesh name draws: a primitive is one part; "cat" and
/// "person" are built from several (feet at the origin, facing +z). Nothing
/// for an unknown name.
std::optional<std::vector<ModelPart>> ModelFor(std::string_view meshName);

}  // namespace morvelle::frontend
