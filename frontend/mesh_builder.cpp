/*
 * Generates vertex and index lists for the named primitives, and part lists for the two figures
 * made of scaled primitives. BuildPrimitive clamps the cell counts, picks a builder by name and
 * passes the result to OrientOutward. Flat shapes go through AddGrid, while round ones collect a
 * profile that AddRevolved sweeps around the y axis. Both append to the mesh they are given and
 * offset new indices by the vertices already there, so a shape can be assembled from several
 * calls. ModelFor makes no geometry: its parts only name primitives.
 */
#include "frontend/mesh_builder.h"

#include <cmath>
#include <utility>

namespace morvelle::frontend {
namespace {

constexpr int kRoundSegments = 24;
constexpr int kMaxCells = 64;

// Both counts must be at least 1, because they divide the texture coordinates. Cells within one
// call share corner vertices, but each call adds its own, which keeps the normals of adjoining box
// faces apart.
void AddGrid(MeshData& mesh, Vec3 origin, Vec3 uAxis, Vec3 vAxis, Vec3 normal, int uCells,
             int vCells) {
  const auto base = static_cast<uint32_t>(mesh.vertices.size());
  for (int j = 0; j <= vCells; ++j) {
    for (int i = 0; i <= uCells; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(uCells);
      const float v = static_cast<float>(j) / static_cast<float>(vCells);
      mesh.vertices.push_back({origin + uAxis * u + vAxis * v, normal, {u, v}});
    }
  }
  const auto row = static_cast<uint32_t>(uCells + 1);
  for (uint32_t j = 0; j < static_cast<uint32_t>(vCells); ++j) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(uCells); ++i) {
      // With 2 × 1 cells a row holds 3 vertices, so the second cell has a = base + 1 and gives (1,
      // 2, 5) and (1, 5, 4), counted from base.
      const uint32_t a = base + j * row + i;
      mesh.indices.insert(mesh.indices.end(), {a, a + 1, a + row + 1, a, a + row + 1, a + row});
    }
  }
}

// Expects a unit vector along one axis, of either sign. The +x face of the box has u along z and v
// along y, so it is cut into c.z by c.y cells.
int Along(Vec3 v, Cells c) {
  return std::fabs(v.x) > 0.5f ? c.x : std::fabs(v.y) > 0.5f ? c.y : c.z;
}

MeshData Box(Cells cells) {
  MeshData mesh;
  struct Face {
    Vec3 normal, u, v;
  };
  const Face faces[] = {
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Face& f : faces) {
    const Vec3 origin = f.normal * 0.5f - f.u * 0.5f - f.v * 0.5f;
    AddGrid(mesh, origin, f.u, f.v, f.normal, Along(f.u, cells), Along(f.v, cells));
  }
  return mesh;
}

MeshData Plane(Cells cells) {
  MeshData mesh;
  AddGrid(mesh, {-5, 0, -5}, {10, 0, 0}, {0, 0, 10}, {0, 1, 0}, cells.x, cells.z);
  return mesh;
}

MeshData Quad(Cells cells) {
  MeshData mesh;
  AddGrid(mesh, {-0.5f, -0.5f, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, cells.x, cells.y);
  return mesh;
}

/// A point of a profile revolved about the y axis: radius, height and the
/// profile's outward normal in the (r, y) plane.
struct ProfilePoint {
  float r, y, nr, ny;
};

// Rings of consecutive profile points are joined; a break between two
// points (a hard edge) is made by repeating the point with a new normal.
void AddRevolved(MeshData& mesh, const std::vector<ProfilePoint>& profile) {
  const auto base = static_cast<uint32_t>(mesh.vertices.size());
  const int segments = kRoundSegments;
  for (size_t p = 0; p < profile.size(); ++p) {
    const ProfilePoint& pt = profile[p];
    // Runs one past the last segment: the extra vertex repeats the position at angle 0 with u = 1,
    // so the texture does not run backwards across the seam. A ring therefore has 25 vertices.
    for (int s = 0; s <= segments; ++s) {
      const float a = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
      const float c = std::cos(a), sn = std::sin(a);
      mesh.vertices.push_back({{pt.r * c, pt.y, pt.r * sn},
                               Vec3{pt.nr * c, pt.ny, pt.nr * sn}.Normalized(),
                               {static_cast<float>(s) / static_cast<float>(segments),
                                static_cast<float>(p) / static_cast<float>(profile.size() - 1)}});
    }
  }
  const auto row = static_cast<uint32_t>(segments + 1);
  for (uint32_t p = 0; p + 1 < profile.size(); ++p) {
    for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s) {
      const uint32_t a = base + p * row + s;
      mesh.indices.insert(mesh.indices.end(), {a, a + row, a + row + 1, a, a + row + 1, a + 1});
    }
  }
}

// A quarter circle of `steps` pieces, from the equator (y0) to the pole.
void AddCap(std::vector<ProfilePoint>& out, float radius, float y0, float dir, int steps,
            bool fromPole) {
  for (int i = 0; i <= steps; ++i) {
    const int k = fromPole ? steps - i : i;
    const float a = 0.5f * kPi * static_cast<float>(k) / static_cast<float>(steps);
    out.push_back(
        {radius * std::cos(a), y0 + dir * radius * std::sin(a), std::cos(a), dir * std::sin(a)});
  }
}

MeshData Sphere() {
  std::vector<ProfilePoint> profile;
  AddCap(profile, 0.5f, 0.0f, -1.0f, 6, true);
  // Both caps hold the same equator point, so one copy goes: 7 - 1 + 7 leaves 13 rings.
  profile.pop_back();
  AddCap(profile, 0.5f, 0.0f, 1.0f, 6, false);
  MeshData mesh;
  AddRevolved(mesh, profile);
  return mesh;
}

MeshData Capsule(Cells cells) {
  std::vector<ProfilePoint> profile;
  AddCap(profile, 0.5f, -0.5f, -1.0f, 6, true);
  // Only the inner rings of the straight wall are added, as the caps supply those at -0.5 and 0.5.
  // With cells.y = 4 they lie at -0.25, 0 and 0.25; with 1 there are none.
  for (int i = 1; i < cells.y; ++i) {
    profile.push_back({0.5f, -0.5f + static_cast<float>(i) / static_cast<float>(cells.y), 1, 0});
  }
  AddCap(profile, 0.5f, 0.5f, 1.0f, 6, false);
  MeshData mesh;
  AddRevolved(mesh, profile);
  return mesh;
}

MeshData Cylinder(Cells cells) {
  // Separate profiles give the rim one set of vertices with the wall's normals and another with
  // the flat end's, so the edge is shaded sharp.
  std::vector<ProfilePoint> side, bottom, top;
  for (int i = 0; i <= cells.y; ++i) {
    side.push_back(
        {0.5f, -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(cells.y), 1, 0});
  }
  for (int i = 0; i <= 1; ++i) {
    const float r = 0.5f * static_cast<float>(i);
    bottom.push_back({r, -1.0f, 0, -1});
    // The top runs from rim to centre and the bottom from centre to rim, which makes both wind
    // outwards.
    top.push_back({0.5f - r, 1.0f, 0, 1});
  }
  MeshData mesh;
  AddRevolved(mesh, side);
  AddRevolved(mesh, bottom);
  AddRevolved(mesh, top);
  return mesh;
}

// A coin: a cylinder 1 across and 0.1 thick, its flat faces towards ±z, so
// that turning about y shows it edge-on and face-on in turn.
MeshData Disc() {
  MeshData mesh = Cylinder({});
  for (Vertex& v : mesh.vertices) {
    // A quarter turn about x, then the height cut to the thickness.
    v.position = {v.position.x, -v.position.z, v.position.y * 0.05f};
    // The flattening needs no correction here: wall normals have no part along the squashed axis
    // and those of the flat faces have no other, so their directions stay right.
    v.normal = {v.normal.x, -v.normal.z, v.normal.y};
  }
  return mesh;
}

MeshData Cone() {
  // The side's normal leans up by the slope of a cone as high as it is wide.
  const float nr = 1.0f, ny = 0.5f;
  std::vector<ProfilePoint> side, base;
  for (int i = 0; i <= 2; ++i) {
    const float t = static_cast<float>(i) / 2.0f;
    side.push_back({0.5f * (1.0f - t), -0.5f + t, nr, ny});
  }
  for (int i = 0; i <= 1; ++i) base.push_back({0.5f * static_cast<float>(i), -0.5f, 0, -1});
  MeshData mesh;
  AddRevolved(mesh, side);
  AddRevolved(mesh, base);
  return mesh;
}

// The angles are in degrees. size multiplies the primitive's own dimensions, so a cylinder or
// capsule becomes twice size.y long: 0.14 gives a cat's leg 0.28 high.
ModelPart Part(std::string primitive, Vec3 at, Vec3 euler, Vec3 size, Color color = Color::White(),
               bool useMaterial = true) {
  return {std::move(primitive), Mat4::Trs(at, Quat::Euler(euler), size), color, useMaterial};
}

// A cat about 1 long and 0.9 high to the ear tips, standing on all fours.
std::vector<ModelPart> Cat() {
  const Color eye{0.1f, 0.35f, 0.1f}, nose{0.9f, 0.45f, 0.55f}, shade{0.85f, 0.85f, 0.85f};
  std::vector<ModelPart> parts = {
      Part("capsule", {0, 0.42f, -0.05f}, {90, 0, 0}, {0.36f, 0.34f, 0.34f}),    // body
      Part("sphere", {0, 0.62f, 0.36f}, {0, 0, 0}, {0.34f, 0.3f, 0.3f}),         // head
      Part("sphere", {0, 0.57f, 0.5f}, {0, 0, 0}, {0.16f, 0.11f, 0.1f}, shade),  // muzzle
      Part("cone", {-0.1f, 0.8f, 0.36f}, {0, 0, 15}, {0.11f, 0.14f, 0.06f}),     // ears
      Part("cone", {0.1f, 0.8f, 0.36f}, {0, 0, -15}, {0.11f, 0.14f, 0.06f}),
      Part("sphere", {-0.07f, 0.66f, 0.5f}, {0, 0, 0}, {0.06f, 0.07f, 0.04f}, eye, false),
      Part("sphere", {0.07f, 0.66f, 0.5f}, {0, 0, 0}, {0.06f, 0.07f, 0.04f}, eye, false),
      Part("sphere", {0, 0.6f, 0.555f}, {0, 0, 0}, {0.04f, 0.03f, 0.03f}, nose, false),
      Part("capsule", {0, 0.62f, -0.5f}, {-35, 0, 0}, {0.07f, 0.22f, 0.07f}),  // tail
  };
  for (float x : {-0.1f, 0.1f}) {
    for (float z : {-0.28f, 0.2f}) {
      ModelPart leg = Part("cylinder", {x, 0.14f, z}, {0, 0, 0}, {0.09f, 0.14f, 0.09f}, shade);
      // Diagonal pairs step together.
      leg.swing = (x < 0) == (z < 0) ? 1.0f : -1.0f;
      leg.pivot = {x, 0.28f, z};
      parts.push_back(leg);
    }
  }
  return parts;
}

// A person about 1.8 high, arms down, in a shirt of the material's colour.
std::vector<ModelPart> Person() {
  const Color skin{0.93f, 0.76f, 0.62f}, trousers{0.2f, 0.24f, 0.36f}, eye{0.1f, 0.1f, 0.12f},
      hair{0.25f, 0.16f, 0.1f};
  std::vector<ModelPart> parts = {
      Part("capsule", {-0.11f, 0.45f, 0}, {0, 0, 0}, {0.17f, 0.45f, 0.17f}, trousers, false),
      Part("capsule", {0.11f, 0.45f, 0}, {0, 0, 0}, {0.17f, 0.45f, 0.17f}, trousers, false),
      Part("capsule", {0, 1.15f, 0}, {0, 0, 0}, {0.44f, 0.3f, 0.26f}),  // torso
      Part("capsule", {-0.29f, 1.12f, 0}, {0, 0, 8}, {0.11f, 0.28f, 0.11f}),
      Part("capsule", {0.29f, 1.12f, 0}, {0, 0, -8}, {0.11f, 0.28f, 0.11f}),
      Part("sphere", {-0.33f, 0.8f, 0}, {0, 0, 0}, {0.1f, 0.1f, 0.1f}, skin, false),  // hands
      Part("sphere", {0.33f, 0.8f, 0}, {0, 0, 0}, {0.1f, 0.1f, 0.1f}, skin, false),
      Part("cylinder", {0, 1.5f, 0}, {0, 0, 0}, {0.1f, 0.05f, 0.1f}, skin, false),  // neck
      Part("sphere", {0, 1.66f, 0}, {0, 0, 0}, {0.26f, 0.28f, 0.26f}, skin, false),
      Part("sphere", {0, 1.71f, -0.02f}, {0, 0, 0}, {0.27f, 0.22f, 0.27f}, hair, false),
      Part("sphere", {-0.05f, 1.67f, 0.12f}, {0, 0, 0}, {0.035f, 0.045f, 0.03f}, eye, false),
      Part("sphere", {0.05f, 1.67f, 0.12f}, {0, 0, 0}, {0.035f, 0.045f, 0.03f}, eye, false),
  };
  // Legs swing from the hips, arms (and hands) from the shoulders, each arm
  // against the leg on its side.
  const auto limb = [&](size_t i, float swing, Vec3 pivot) {
    parts[i].swing = swing;
    parts[i].pivot = pivot;
  };
  // The indices are positions in the list above: 0 and 1 are the legs, 3 and 4 the arms, 5 and 6
  // the hands. Reordering that list means renumbering here. A hand shares its arm's phase and
  // pivot, or the two would come apart in motion.
  limb(0, 1, {-0.11f, 0.9f, 0});
  limb(1, -1, {0.11f, 0.9f, 0});
  limb(3, -1, {-0.29f, 1.38f, 0});
  limb(4, 1, {0.29f, 1.38f, 0});
  limb(5, -1, {-0.29f, 1.38f, 0});
  limb(6, 1, {0.29f, 1.38f, 0});
  return parts;
}

}  // namespace

// Must agree with the branches of BuildPrimitive: ModelFor accepts every name listed here, and one
// without a branch would give a part that has no mesh.
const std::vector<std::string>& PrimitiveNames() {
  static const std::vector<std::string> names = {"box",  "sphere", "capsule", "cylinder",
                                                 "cone", "plane",  "quad",    "disc"};
  return names;
}

// A plane scaled by 3 along x is drawn 30 long and gets ceil(30 / 2) = 15 cells there, but 1 along
// its flat y. The sign of the scale makes no difference.
Cells CellsFor(std::string_view primitive, Vec3 scale) {
  // The primitive's own extent along each axis before scaling.
  Vec3 extent{1, 1, 1};
  if (primitive == "plane") extent = {10, 0, 10};
  if (primitive == "capsule" || primitive == "cylinder") extent = {1, 2, 1};
  if (primitive == "disc") extent = {1, 1, 0.1f};
  const auto cells = [](float length) {
    const float n = std::ceil(std::fabs(length) / kBendCellMeters);
    if (!(n >= 1.0f)) return 1;  // zero, or not a number
    // Limited while still a float, since converting an infinite or huge value to int is undefined.
    return static_cast<int>(std::min(n, static_cast<float>(kMaxCells)));
  };
  return {cells(extent.x * scale.x), cells(extent.y * scale.y), cells(extent.z * scale.z)};
}

std::optional<MeshData> BuildPrimitive(std::string_view name, Cells cells) {
  // The builders divide by these counts, so zero and negative values are raised to 1 first.
  // Sphere, cone and disc have a fixed resolution and ignore them.
  cells = {Clamp(cells.x, 1, kMaxCells), Clamp(cells.y, 1, kMaxCells),
           Clamp(cells.z, 1, kMaxCells)};
  std::optional<MeshData> mesh;
  if (name == "box") mesh = Box(cells);
  if (name == "sphere") mesh = Sphere();
  if (name == "capsule") mesh = Capsule(cells);
  if (name == "cylinder") mesh = Cylinder(cells);
  if (name == "cone") mesh = Cone();
  if (name == "plane") mesh = Plane(cells);
  if (name == "quad") mesh = Quad(cells);
  if (name == "disc") mesh = Disc();
  // AddGrid's triangles come out wound against the normals given to it, so this pass is what turns
  // box, plane and quad the right way.
  if (mesh) OrientOutward(*mesh);
  return mesh;
}

// Works by exclusion, so an unknown name also gives true, and a new open primitive has to be added
// here.
bool IsClosedPrimitive(std::string_view name) { return name != "plane" && name != "quad"; }

void OrientOutward(MeshData& mesh) {
  for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const Vertex& a = mesh.vertices[mesh.indices[t]];
    const Vertex& b = mesh.vertices[mesh.indices[t + 1]];
    const Vertex& c = mesh.vertices[mesh.indices[t + 2]];
    const Vec3 face = Cross(b.position - a.position, c.position - a.position);
    // Only the sign matters, so the normals are summed without averaging. Triangles without area,
    // as at a cone's apex, give 0 and stay as they are.
    if (Dot(face, a.normal + b.normal + c.normal) < 0.0f) {
      std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
    }
  }
}

std::optional<std::vector<ModelPart>> ModelFor(std::string_view meshName) {
  if (meshName == "cat") return Cat();
  if (meshName == "person") return Person();
  for (const std::string& p : PrimitiveNames()) {
    if (p == meshName) return std::vector<ModelPart>{ModelPart{p, Mat4::Identity()}};
  }
  return std::nullopt;
}

}  // namespace morvelle::frontend
