// Ray, line, sphere and capsule casts and overlaps: what they hit, layer
// masks, triggers, starting inside, and skipping the caster.
#include <gtest/gtest.h>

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
  child.AddComponent<SphereCollider>().isTrigger = true;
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
