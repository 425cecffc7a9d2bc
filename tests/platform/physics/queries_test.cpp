// Ray, line, sphere and capsule casts and overlaps: what they hit, layer
// masks, triggers, starting inside, and skipping the caster.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/physics/physics_fixture.h"

namespace morvelle::testing {
namespace {

class PhysicsQueriesTest : public PhysicsFixture {
 protected:
  PhysicsQueriesTest() : target(Box("Target", {0, 0, 10}, {2, 2, 2})) {}
  BoxCollider& target;  // faces at z = 9 and 11
};

TEST_F(PhysicsQueriesTest, EachQueryKindFindsTheBox) {
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 9.0f, 1e-3f);
  EXPECT_NEAR(hit.point.z, 9.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
  EXPECT_EQ(hit.collider, &target);
  EXPECT_EQ(hit.transform(), &target.transform());
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, 8.9f));
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, -1}));

  ASSERT_TRUE(Physics::Linecast(scene(), {0, 0.5f, 20}, {0, 0.5f, 0}, hit));
  EXPECT_NEAR(hit.point.z, 11.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, 1.0f, 1e-4f);
  EXPECT_FALSE(Physics::Linecast(scene(), {0, 0, 0}, {0, 0, 8.5f}));

  // A sphere of radius 0.5 touches the face when its centre is 0.5 short of it.
  ASSERT_TRUE(Physics::SphereCast(scene(), {0, 0.5f, 0}, 0.5f, {0, 0, 1}, hit, 20));
  EXPECT_NEAR(hit.distance, 8.5f, 0.02f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 0.05f);
  EXPECT_EQ(hit.collider, &target);
  // Passing just above the box: the sphere grazes its edge, the ray misses.
  EXPECT_TRUE(Physics::SphereCast(scene(), {0, 1.3f, 0}, 0.5f, {0, 0, 1}, hit, 20));
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 1.3f, 0}, {0, 0, 1}));

  const std::vector<RaycastHit> all =
      Physics::CapsuleCastAll(scene(), {0, -2, 0}, {0, -0.5f, 0}, 0.5f, {0, 0, 1}, 20);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NEAR(all[0].distance, 8.5f, 0.02f);

  EXPECT_EQ(Physics::OverlapSphere(scene(), {0, 0, 8.2f}, 1.0f), std::vector<Collider*>{&target});
  EXPECT_TRUE(Physics::OverlapSphere(scene(), {0, 0, 7.9f}, 1.0f).empty());
  EXPECT_TRUE(Physics::CheckSphere(scene(), {0, 0, 10}, 0.1f));
  EXPECT_TRUE(Physics::CheckCapsule(scene(), {0, 0, 5}, {0, 0, 8.5f}, 0.6f));
}

TEST_F(PhysicsQueriesTest, CapsuleCastAllListsEachColliderOnceNearestFirst) {
  BoxCollider& near = Box("Near", {0, 0, 5}, {2, 2, 2});
  BoxCollider& around = Box("Around", {0, 0, 0}, {3, 3, 3});
  const std::vector<RaycastHit> hits =
      Physics::CapsuleCastAll(scene(), {0, -0.5f, 0}, {0, 0.5f, 0}, 0.5f, {0, 0, 1}, 30);
  ASSERT_EQ(hits.size(), 3u);
  // Started inside "Around": listed first, at distance 0, facing back.
  EXPECT_EQ(hits[0].collider, &around);
  EXPECT_EQ(hits[0].distance, 0.0f);
  EXPECT_EQ(hits[0].normal, (Vec3{0, 0, -1}));
  EXPECT_EQ(hits[1].collider, &near);
  EXPECT_NEAR(hits[1].distance, 3.5f, 0.02f);
  EXPECT_EQ(hits[2].collider, &target);
  EXPECT_NEAR(hits[2].distance, 8.5f, 0.02f);
}

TEST_F(PhysicsQueriesTest, LayerMasksChooseWhatIsHit) {
  BoxCollider& hidden = Box("Hidden", {0, 0, 5}, {2, 2, 2}, false, kIgnoreRaycastLayer);
  BoxCollider& water = Box("Water", {0, 0, 2}, {1, 1, 1}, false, 4);
  RaycastHit hit;
  struct Case {
    uint32_t mask;
    const Collider* expected;
  };
  const Case cases[] = {
      {kDefaultRaycastLayers, &water},  // "Ignore Raycast" is left out by default
      {kDefaultRaycastLayers & ~(1u << 4), &target},
      {kAllLayers & ~(1u << 4), &hidden},
      {LayerMask::GetMask({"Default"}), &target},
      {0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const bool found =
        Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, hit, Physics::kInfinity, c.mask);
    EXPECT_EQ(found, c.expected != nullptr);
    if (found) {
      EXPECT_EQ(hit.collider, c.expected);
    }
  }
  // A layer change is seen by the next query.
  water.gameObject().SetLayer(kIgnoreRaycastLayer);
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &target);
  EXPECT_EQ(Physics::OverlapSphere(scene(), {0, 0, 2}, 0.1f).size(), 1u);  // all layers by default
  EXPECT_TRUE(
      Physics::OverlapSphere(scene(), {0, 0, 2}, 0.1f, LayerMask::GetMask({"Default"})).empty());
}

TEST_F(PhysicsQueriesTest, TriggersAreHitOnlyWhenAsked) {
  BoxCollider& zone = Box("Zone", {0, 0, 4}, {2, 2, 2}, true);
  RaycastHit hit;
  using T = QueryTriggerInteraction;
  struct Case {
    T triggers;
    bool globalHitsTriggers;
    const Collider* expected;
  };
  const Case cases[] = {
      {T::Ignore, true, &target},
      {T::Collide, false, &zone},
      {T::UseGlobal, true, &zone},
      {T::UseGlobal, false, &target},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.triggers) * 10 + c.globalHitsTriggers);
    settings->queriesHitTriggers = c.globalHitsTriggers;
    ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, hit, 50, kAllLayers, c.triggers));
    EXPECT_EQ(hit.collider, c.expected);
    ASSERT_TRUE(
        Physics::SphereCast(scene(), {0, 0, 0}, 0.2f, {0, 0, 1}, hit, 50, kAllLayers, c.triggers));
    EXPECT_EQ(hit.collider, c.expected);
    const bool overlapsZone =
        !Physics::OverlapSphere(scene(), {0, 0, 4}, 0.5f, kAllLayers, c.triggers).empty();
    EXPECT_EQ(overlapsZone, c.expected == &zone);
  }
}

TEST_F(PhysicsQueriesTest, CastsFromInsideSkipThatColliderAndIgnoreSkipsTheCaster) {
  Rigidbody& avatar = BoxBody("Avatar", {0, 0, 0}, 1.0f, false);
  GameObject& child = scene().CreateObject("Feet", &avatar.transform());
  child.AddComponent<SphereCollider>().SetIsTrigger(true);
  RaycastHit hit;
  // Starting inside the avatar's box, neither the ray nor the sphere reports it.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &target);
  ASSERT_TRUE(Physics::SphereCast(scene(), {0, 0, 0.2f}, 0.3f, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &target);
  // From behind, the avatar is in the way unless it is ignored, body and child alike.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, -5}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.rigidbody, &avatar);
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, -5}, {0, 0, 1}, hit, Physics::kInfinity, kAllLayers,
                               QueryTriggerInteraction::Collide, &avatar.gameObject()));
  EXPECT_EQ(hit.collider, &target);
  EXPECT_EQ(Physics::OverlapSphere(scene(), {0, 0, 0}, 2.0f, kAllLayers,
                                   QueryTriggerInteraction::Collide, &avatar.gameObject())
                .size(),
            0u);
}

// CheckSphere against each kind of shape, just touching and just apart:
// faces, edges and corners of boxes, round caps, a body of several colliders,
// a mesh, and what the filters leave out.
TEST_F(PhysicsQueriesTest, CheckSphereTellsTouchingFromJustApart) {
  GameObject& block = Object("Block", {-50, 0, 0});
  block.transform().SetRotation(Quat::AngleAxis(90, {0, 1, 0}));
  block.AddComponent<BoxCollider>().SetSize({4, 2, 2});  // turned: 2 wide in x, 4 deep in z
  GameObject& ball = Object("Ball", {-50, 0, 20});
  ball.transform().SetLocalScale({2, 2, 2});
  ball.AddComponent<SphereCollider>();  // radius 1
  GameObject& post = Object("Post", {-50, 0, 40});
  post.AddComponent<CapsuleCollider>().SetHeight(4);  // caps centred at y = ±1.5
  Rigidbody& cart = BoxBody("Cart", {-50, 0, 60}, 1.0f, false);
  GameObject& roof = scene().CreateObject("Roof", &cart.transform());
  roof.transform().SetLocalPosition({0, 3, 0});
  roof.AddComponent<SphereCollider>();
  GameObject& floor = Object("Floor", {-50, 0, 80});
  floor.AddComponent<MeshCollider>().SetMesh({{-2, 0, -2}, {2, 0, -2}, {0, 0, 2}}, {0, 2, 1});
  GameObject& zone = Object("Zone", {-50, 0, 100});
  zone.AddComponent<SphereCollider>().SetIsTrigger(true);
  Physics::SyncTransforms(scene());

  struct Case {
    const char* name;
    Vec3 centre;  ///< from (-50, 0, 0)
    float radius;
    bool touching;
  };
  const float corner = 0.3f / std::sqrt(3.0f);  // 0.3 from a corner along its diagonal
  const Case cases[] = {
      {"box face", {1.3f, 0, 0}, 0.301f, true},
      {"box face, apart", {1.3f, 0, 0}, 0.299f, false},
      {"box edge", {1.3f, 1.4f, 0}, 0.501f, true},
      {"box edge, apart", {1.3f, 1.4f, 0}, 0.499f, false},
      {"box corner, apart", {1 + corner, 1 + corner, 2 + corner}, 0.299f, false},
      {"box corner", {1 + corner, 1 + corner, 2 + corner}, 0.301f, true},
      {"inside the box", {0, 0, 1}, 0.01f, true},
      {"sphere", {0, 1.5f, 20}, 0.501f, true},
      {"sphere, apart", {0, 1.5f, 20}, 0.499f, false},
      {"capsule cap", {0.3f, 1.9f + 0.5f, 40}, 0.1f + 0.5f * 0.8f, true},
      {"capsule cap, apart", {0.3f, 2.5f, 40}, 0.45f, false},
      {"a body's second collider", {0, 3.9f, 60}, 0.41f, true},
      {"between a body's colliders", {0, 1.75f, 60}, 0.2f, false},
      {"mesh", {0, 0.2f, 80}, 0.21f, true},
      {"mesh, apart", {0, 0.2f, 80}, 0.19f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Physics::CheckSphere(scene(), Vec3{-50, 0, 0} + c.centre, c.radius), c.touching);
  }
  const Vec3 inZone{-50, 0.6f, 100};
  EXPECT_TRUE(Physics::CheckSphere(scene(), inZone, 0.2f, kAllLayers, QueryTriggerInteraction::Collide));
  EXPECT_FALSE(Physics::CheckSphere(scene(), inZone, 0.2f, kAllLayers, QueryTriggerInteraction::Ignore));
  EXPECT_FALSE(Physics::CheckSphere(scene(), {-50, 3.9f, 60}, 0.41f, kAllLayers,
                                    QueryTriggerInteraction::UseGlobal, &cart.gameObject()));
  EXPECT_FALSE(Physics::CheckSphere(scene(), {-50, 1.5f, 20}, 0.6f, ~1u));
}

TEST_F(PhysicsQueriesTest, FarTargetsAndBadInputs) {
  Box("Far", {0, 0, 900}, {2, 2, 2});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 12}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 887.0f, 0.05f);
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 0}));
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, -1.0f));
  EXPECT_FALSE(Physics::Raycast(scene(), {std::nanf(""), 0, 0}, {0, 0, 1}));
  EXPECT_FALSE(Physics::SphereCast(scene(), {0, 0, 0}, -1.0f, {0, 0, 1}, hit));
  EXPECT_TRUE(Physics::OverlapSphere(scene(), {0, 0, Physics::kInfinity}, 1.0f).empty());
}

TEST_F(PhysicsQueriesTest, MeshCollidersAreHitOnTheirFrontFaces) {
  GameObject& floor = Object("Floor", {0, -2, 0});
  auto& mesh = floor.AddComponent<MeshCollider>();
  mesh.SetMesh({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 2, 1, 0, 3, 2});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(scene(), {1, 0, 1}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider, &mesh);
  EXPECT_NEAR(hit.point.y, -2.0f, 1e-4f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
  EXPECT_GE(hit.triangleIndex, 0);
  EXPECT_FALSE(Physics::Raycast(scene(), {1, -4, 1}, {0, 1, 0}, 3.0f));

  // A broken mesh is refused with a message naming the collider.
  ExpectErrorLog("Floor (MeshCollider): the mesh triangle index 1");
  mesh.SetMesh({{0, 0, 0}}, {0, 1, 2});
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Floor (MeshCollider): the mesh triangle index 1"));
  EXPECT_FALSE(mesh.inWorld());
  EXPECT_FALSE(Physics::Raycast(scene(), {1, 0, 1}, {0, -1, 0}));
}

}  // namespace
}  // namespace morvelle::testing
