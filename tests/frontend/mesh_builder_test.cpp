/*
 * Checks the generated geometry without drawing it. Each primitive or model is built as vertices
 * and indices, measured, and compared with the bounds stated for the same name, then tested for
 * what the renderer relies on: valid indices, unit normals, outward faces and a sensible number of
 * cells. Models are measured through their parts, each part's primitive being moved by its local
 * transform first.
 */
#include "frontend/mesh_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "platform/render/mesh_bounds.h"

namespace morvelle::frontend {
namespace {

// Starts inside out, so the first point sets both corners. With no points at all, min stays above
// max.
struct Bounds {
  Vec3 min{1e9f, 1e9f, 1e9f}, max{-1e9f, -1e9f, -1e9f};
};

Bounds BoundsOf(const MeshData& mesh) {
  Bounds b;
  for (const Vertex& v : mesh.vertices) {
    b.min = {std::min(b.min.x, v.position.x), std::min(b.min.y, v.position.y),
             std::min(b.min.z, v.position.z)};
    b.max = {std::max(b.max.x, v.position.x), std::max(b.max.y, v.position.y),
             std::max(b.max.z, v.position.z)};
  }
  return b;
}

// Takes in one point at a time, for models whose parts must share one box after each has been
// moved into place.
void Grow(Bounds& b, Vec3 p) {
  b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
  b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
}

// Scene checks compare colliders with the bounds the engine layer states for
// each mesh name: what is built here must have exactly those bounds.
TEST(Primitives, MatchTheStatedBoundsAndHaveValidTriangles) {
  for (const std::string& name : PrimitiveNames()) {
    SCOPED_TRACE(name);
    std::optional<MeshData> mesh = BuildPrimitive(name);
    ASSERT_TRUE(mesh);
    // The bounds are taken from the vertices alone, so a mesh with no triangles would still pass
    // the size checks below. Hence this separate test.
    ASSERT_FALSE(mesh->indices.empty());
    EXPECT_EQ(mesh->indices.size() % 3, 0u);
    for (uint32_t i : mesh->indices) ASSERT_LT(i, mesh->vertices.size());
    for (const Vertex& v : mesh->vertices) {
      ASSERT_NEAR(v.normal.Magnitude(), 1.0f, 1e-3f);
    }
    const Bounds b = BoundsOf(*mesh);
    const std::optional<MeshBounds> stated = BoundsOfMesh(name);
    ASSERT_TRUE(stated);
    EXPECT_NEAR(b.max.x - b.min.x, stated->size.x, 1e-3f);
    EXPECT_NEAR(b.max.y - b.min.y, stated->size.y, 1e-3f);
    EXPECT_NEAR(b.max.z - b.min.z, stated->size.z, 1e-3f);
    EXPECT_NEAR((b.max.y + b.min.y) * 0.5f, stated->center.y, 1e-3f);
  }
  // The conventional sizes themselves.
  EXPECT_EQ(BoundsOfMesh("box")->size, Vec3(1, 1, 1));
  EXPECT_EQ(BoundsOfMesh("capsule")->size, Vec3(1, 2, 1));
  EXPECT_EQ(BoundsOfMesh("plane")->size, Vec3(10, 0, 10));
}

TEST(Models, MatchTheStatedBounds) {
  for (const char* name : {"cat", "person"}) {
    SCOPED_TRACE(name);
    std::optional<std::vector<ModelPart>> parts = ModelFor(name);
    ASSERT_TRUE(parts);
    Bounds b;
    for (const ModelPart& p : *parts) {
      const std::optional<MeshData> mesh = BuildPrimitive(p.primitive);
      ASSERT_TRUE(mesh) << p.primitive;
      for (const Vertex& v : mesh->vertices) {
        // Vertices are in the part's own space; without the local transform all parts would pile
        // up at the origin.
        Grow(b, p.local.TransformPoint(v.position));
      }
    }
    const std::optional<MeshBounds> stated = BoundsOfMesh(name);
    ASSERT_TRUE(stated);
    const Vec3 size = b.max - b.min, center = (b.max + b.min) * 0.5f;
    EXPECT_NEAR(size.x, stated->size.x, 0.01f);
    EXPECT_NEAR(size.y, stated->size.y, 0.01f);
    EXPECT_NEAR(size.z, stated->size.z, 0.01f);
    EXPECT_NEAR(center.x, stated->center.x, 0.01f);
    EXPECT_NEAR(center.y, stated->center.y, 0.01f);
    EXPECT_NEAR(center.z, stated->center.z, 0.01f);
  }
}

// Closed meshes have their back faces culled: every triangle of one must turn
// its front ((b - a) x (c - a)) outwards, or the renderer drops faces in view.
// All of them are convex, so outwards is away from the centre.
TEST(Primitives, ClosedOnesTurnEveryTriangleOutwards) {
  for (const std::string& name : PrimitiveNames()) {
    if (!IsClosedPrimitive(name)) continue;
    SCOPED_TRACE(name);
    // The default division and one with a different count on each axis, so that indices which mix
    // up two axes cannot pass by symmetry.
    for (const Cells cells : {Cells{}, Cells{3, 5, 7}}) {
      std::optional<MeshData> mesh = BuildPrimitive(name, cells);
      ASSERT_TRUE(mesh);
      const Bounds b = BoundsOf(*mesh);
      const Vec3 centre = (b.min + b.max) * 0.5f;
      int inwards = 0;
      for (size_t t = 0; t < mesh->indices.size(); t += 3) {
        const Vec3 p0 = mesh->vertices[mesh->indices[t]].position;
        const Vec3 p1 = mesh->vertices[mesh->indices[t + 1]].position;
        const Vec3 p2 = mesh->vertices[mesh->indices[t + 2]].position;
        const Vec3 face = Cross(p1 - p0, p2 - p0);
        if (face.Magnitude() < 1e-9f) continue;  // a pole's degenerate triangle
        // Compares the face's direction with the line from the mesh's centre to the triangle's
        // middle. For the top of a box both point up and the product is positive; zero or less
        // counts as facing inwards.
        inwards += Dot(face, (p0 + p1 + p2) * (1.0f / 3.0f) - centre) <= 0.0f;
      }
      EXPECT_EQ(inwards, 0);
    }
  }
  EXPECT_FALSE(IsClosedPrimitive("plane"));
  EXPECT_FALSE(IsClosedPrimitive("quad"));
}

TEST(Primitives, LongSurfacesAreCutFinelyAlongTheirLengthOnly) {
  // A floor stretched along a tunnel must bend between its ends, not only at them.
  const Cells floor = CellsFor("plane", {0.8f, 1, 10});
  // The plane is 10 units wide and long: a scale of 10 makes it 100 long, cut into 50 cells, and a
  // scale of 0.8 makes it 8 wide, cut into 4. Both come to 2 units a cell.
  EXPECT_EQ(floor.z, 50);
  EXPECT_EQ(floor.x, 4);
  std::optional<MeshData> plane = BuildPrimitive("plane", floor);
  ASSERT_TRUE(plane);
  // The distinct z values are the rows of vertices, and 50 cells need 51 rows. This shows that the
  // builder really uses the count asked for.
  std::set<float> rows;
  for (const Vertex& v : plane->vertices) rows.insert(v.position.z);
  EXPECT_EQ(rows.size(), 51u);
  EXPECT_EQ(CellsFor("cylinder", {1, 30, 1}).y, 30);
  // A small box stays a few triangles; absurd sizes are capped.
  EXPECT_EQ(BuildPrimitive("box", CellsFor("box", {1, 1, 1}))->indices.size(), 36u);
  // 64 is the cap. A size of 1e30 is far beyond the range of an int, so the limit has to act
  // before the count becomes a whole number.
  EXPECT_EQ(CellsFor("box", {1e30f, 1, 1}).x, 64);
}

TEST(Models, CatAndPersonAreBuiltFromPrimitivesAndStandOnTheGround) {
  for (const char* name : {"cat", "person"}) {
    SCOPED_TRACE(name);
    std::optional<std::vector<ModelPart>> parts = ModelFor(name);
    ASSERT_TRUE(parts);
    EXPECT_GT(parts->size(), 5u);
    float lowest = 1e9f, highest = -1e9f;
    bool detail = false;
    for (const ModelPart& p : *parts) {
      std::optional<MeshData> mesh = BuildPrimitive(p.primitive);
      ASSERT_TRUE(mesh) << p.primitive;
      for (const Vertex& v : mesh->vertices) {
        const float y = p.local.TransformPoint(v.position).y;
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
      }
      // Set when at least one part does not take the object's material.
      detail |= !p.useMaterial;
    }
    // The models' origin is at their feet: the lowest vertex of all parts together may lie at most
    // 0.03 from y = 0.
    EXPECT_NEAR(lowest, 0.0f, 0.03f);
    EXPECT_GT(highest, 0.5f);
    EXPECT_TRUE(detail) << "eyes keep their own colour";
  }
}

TEST(Models, APrimitiveIsOnePartAndAnUnknownNameIsNothing) {
  // A plain primitive comes back as a list of one, so callers can treat models and primitives
  // alike. Unknown and empty names give an empty optional, not a substitute shape.
  std::optional<std::vector<ModelPart>> box = ModelFor("box");
  ASSERT_TRUE(box);
  ASSERT_EQ(box->size(), 1u);
  EXPECT_TRUE(box->front().useMaterial);
  EXPECT_FALSE(ModelFor("teapot"));
  EXPECT_FALSE(BuildPrimitive(""));
}

}  // namespace
}  // namespace morvelle::frontend
