// Ray, line, sphere and capsule casts and overlaps: what they hit, layer
// masks, triggers, starting inside, and skipping the caster.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/platform/physics/physics_fixture.h"

namespace morvelle::testing {
namespace {

// Checks what physics queries report against colliders whose surfaces can be worked out by hand.
// The constructor places one 2-unit box straight ahead on the z axis, and GoogleTest builds a new
// fixture for each test, so a collider added by one test is never seen by another. The tests add
// their own shapes, bring the physics world up to date where needed, run a query and compare the
// reported collider, distance, point or normal. Larger tests walk a table of cases, with
// SCOPED_TRACE naming the failing row. Shapes that must not compete with the shared box stand far
// off at x = -50 or x = 50.
class PhysicsQueriesTest : public PhysicsFixture {
 protected:
  // The base fixture has installed physics by the time this initializer runs, and Box() syncs the
  // collider, so a query finds the target before any step has run.
  PhysicsQueriesTest() : target(Box("Target", {0, 0, 10}, {2, 2, 2})) {}
  BoxCollider& target;  // faces at z = 9 and 11
};

// Distances follow from the near face at z = 9. For swept shapes the distance is how far the
// centre travels, so the radius comes off it.
TEST_F(PhysicsQueriesTest, EachQueryKindFindsTheBox) {
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 9.0f, 1e-3f);
  EXPECT_NEAR(hit.point.z, 9.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
  EXPECT_EQ(hit.collider, &target);
  EXPECT_EQ(hit.transform(), &target.transform());
  // A reach of 8.9 stops 0.1 short of the face.
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, 8.9f));
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, -1}));

  // Cast from behind towards the origin, the line meets the far face first, hence z = 11 and a
  // normal along +z.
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
  // The box top is at y = 1. The sphere's underside is at 1.3 - 0.5 = 0.8 and so meets it, while
  // the ray at 1.3 passes over.
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 1.3f, 0}, {0, 0, 1}));

  // The capsule spans y = -2.5 to 0, so its upper part meets the box although its lower end is
  // below it. It stops at 9 - 0.5 = 8.5, and the box is listed once.
  const std::vector<RaycastHit> all =
      Physics::CapsuleCastAll(scene(), {0, -2, 0}, {0, -0.5f, 0}, 0.5f, {0, 0, 1}, 20);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NEAR(all[0].distance, 8.5f, 0.02f);

  // The sphere reaches z = 9.2 here and 8.9 on the next line, either side of the face at 9.
  EXPECT_EQ(Physics::OverlapSphere(scene(), {0, 0, 8.2f}, 1.0f), std::vector<Collider*>{&target});
  EXPECT_TRUE(Physics::OverlapSphere(scene(), {0, 0, 7.9f}, 1.0f).empty());
  // This sphere lies wholly inside the box and touches no face, yet it counts as overlapping.
  EXPECT_TRUE(Physics::CheckSphere(scene(), {0, 0, 10}, 0.1f));
  // The capsule's far end reaches 8.5 + 0.6 = 9.1, just inside the box.
  EXPECT_TRUE(Physics::CheckCapsule(scene(), {0, 0, 5}, {0, 0, 8.5f}, 0.6f));
}

// The colliders are created in the order Target, Near, Around, so the expected list cannot come
// from creation order.
TEST_F(PhysicsQueriesTest, CapsuleCastAllListsEachColliderOnceNearestFirst) {
  BoxCollider& near = Box("Near", {0, 0, 5}, {2, 2, 2});
  BoxCollider& around = Box("Around", {0, 0, 0}, {3, 3, 3});
  const std::vector<RaycastHit> hits =
      Physics::CapsuleCastAll(scene(), {0, -0.5f, 0}, {0, 0.5f, 0}, 0.5f, {0, 0, 1}, 30);
  ASSERT_EQ(hits.size(), 3u);
  // Started inside "Around": listed first, at distance 0, facing back.
  EXPECT_EQ(hits[0].collider, &around);
  // An initial overlap gives exactly 0, not a small measured distance, so this is compared without
  // tolerance.
  EXPECT_EQ(hits[0].distance, 0.0f);
  EXPECT_EQ(hits[0].normal, (Vec3{0, 0, -1}));
  EXPECT_EQ(hits[1].collider, &near);
  // Near's front face is at z = 4, and the capsule's radius of 0.5 leaves 3.5 to travel.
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
  // Along the ray stand Water (from z = 1.5), Hidden (from 4) and Target (from 9). Clearing a
  // collider's layer bit from the mask lets the ray through to the next one: without bit 4 the
  // full mask finds Hidden, while the default mask also skips Hidden and finds Target. A mask of 0
  // hits nothing.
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
    // The same hit is reused across the cases, so after a miss it may still hold an earlier result
    // and must not be read.
    if (found) {
      EXPECT_EQ(hit.collider, c.expected);
    }
  }
  // A layer change is seen by the next query.
  water.gameObject().SetLayer(kIgnoreRaycastLayer);
  // No step or explicit sync comes between the layer change and this query. Water and Hidden are
  // now both outside the default raycast mask, which leaves Target.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &target);
  EXPECT_EQ(Physics::OverlapSphere(scene(), {0, 0, 2}, 0.1f).size(), 1u);  // all layers by default
  EXPECT_TRUE(
      Physics::OverlapSphere(scene(), {0, 0, 2}, 0.1f, LayerMask::GetMask({"Default"})).empty());
}

TEST_F(PhysicsQueriesTest, TriggersAreHitOnlyWhenAsked) {
  // Zone's front face is at z = 3, ahead of the target, so the collider hit tells whether the
  // trigger counted.
  BoxCollider& zone = Box("Zone", {0, 0, 4}, {2, 2, 2}, true);
  RaycastHit hit;
  using T = QueryTriggerInteraction;
  struct Case {
    T triggers;
    bool globalHitsTriggers;
    const Collider* expected;
  };
  // The explicit modes are paired with the opposite global setting, so those rows fail if the
  // global setting wins over the argument. The UseGlobal rows differ in nothing but that setting.
  const Case cases[] = {
      {T::Ignore, true, &target},
      {T::Collide, false, &zone},
      {T::UseGlobal, true, &zone},
      {T::UseGlobal, false, &target},
  };
  for (const Case& c : cases) {
    // Packs both inputs into one number, with the mode in the tens and the global flag in the
    // units, so each row has its own trace.
    SCOPED_TRACE(static_cast<int>(c.triggers) * 10 + c.globalHitsTriggers);
    settings->queriesHitTriggers = c.globalHitsTriggers;
    ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, hit, 50, kAllLayers, c.triggers));
    EXPECT_EQ(hit.collider, c.expected);
    ASSERT_TRUE(
        Physics::SphereCast(scene(), {0, 0, 0}, 0.2f, {0, 0, 1}, hit, 50, kAllLayers, c.triggers));
    EXPECT_EQ(hit.collider, c.expected);
    // The sphere covers z = 3.5 to 4.5, where Zone is the sole collider, so a non-empty result
    // means the trigger was counted.
    const bool overlapsZone =
        !Physics::OverlapSphere(scene(), {0, 0, 4}, 0.5f, kAllLayers, c.triggers).empty();
    EXPECT_EQ(overlapsZone, c.expected == &zone);
  }
}

TEST_F(PhysicsQueriesTest, CastsFromInsideSkipThatColliderAndIgnoreSkipsTheCaster) {
  Rigidbody& avatar = BoxBody("Avatar", {0, 0, 0}, 1.0f, false);
  // Feet hangs under the avatar, so it shows whether ignoring an object also covers the colliders
  // of its children.
  GameObject& child = scene().CreateObject("Feet", &avatar.transform());
  child.AddComponent<SphereCollider>().SetIsTrigger(true);
  RaycastHit hit;
  // Starting inside the avatar's box, neither the ray nor the sphere reports it.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &target);
  // The sphere starts within the avatar's box, spanning z = -0.1 to 0.5. Unlike CapsuleCastAll,
  // which lists a starting overlap at distance 0, this cast passes over it.
  ASSERT_TRUE(Physics::SphereCast(scene(), {0, 0, 0.2f}, 0.3f, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &target);
  // From behind, the avatar is in the way unless it is ignored, body and child alike.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, -5}, {0, 0, 1}, hit));
  // The avatar's box and the Feet sphere both begin at z = -0.5 on this ray, so the check is on
  // the body and not on a particular collider.
  EXPECT_EQ(hit.rigidbody, &avatar);
  // Triggers are asked for here, so Feet would be hit if ignoring the avatar left its child in.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, -5}, {0, 0, 1}, hit, Physics::kInfinity, kAllLayers,
                               QueryTriggerInteraction::Collide, &avatar.gameObject()));
  EXPECT_EQ(hit.collider, &target);
  // A radius of 2 stays well short of the target at z = 9, so nothing but the avatar's own
  // colliders could be found.
  EXPECT_EQ(Physics::OverlapSphere(scene(), {0, 0, 0}, 2.0f, kAllLayers,
                                   QueryTriggerInteraction::Collide, &avatar.gameObject())
                .size(),
            0u);
}

// CheckSphere against each kind of shape, just touching and just apart:
// faces, edges and corners of boxes, round caps, a body of several colliders,
// a mesh, and what the filters leave out.
TEST_F(PhysicsQueriesTest, CheckSphereTellsTouchingFromJustApart) {
  // The shapes stand 20 units apart along z, so a small test sphere can reach just one of them.
  GameObject& block = Object("Block", {-50, 0, 0});
  block.transform().SetRotation(Quat::AngleAxis(90, {0, 1, 0}));
  block.AddComponent<BoxCollider>().SetSize({4, 2, 2});  // turned: 2 wide in x, 4 deep in z
  GameObject& ball = Object("Ball", {-50, 0, 20});
  // The default radius of 0.5 is doubled by the scale.
  ball.transform().SetLocalScale({2, 2, 2});
  ball.AddComponent<SphereCollider>();  // radius 1
  GameObject& post = Object("Post", {-50, 0, 40});
  post.AddComponent<CapsuleCollider>().SetHeight(4);  // caps centred at y = ±1.5
  Rigidbody& cart = BoxBody("Cart", {-50, 0, 60}, 1.0f, false);
  // Roof has no body of its own and belongs to the cart's. It spans y = 2.5 to 3.5, which leaves a
  // gap above the cart's box, whose top is at 0.5.
  GameObject& roof = scene().CreateObject("Roof", &cart.transform());
  roof.transform().SetLocalPosition({0, 3, 0});
  roof.AddComponent<SphereCollider>();
  GameObject& floor = Object("Floor", {-50, 0, 80});
  floor.AddComponent<MeshCollider>().SetMesh({{-2, 0, -2}, {2, 0, -2}, {0, 0, 2}}, {0, 2, 1});
  GameObject& zone = Object("Zone", {-50, 0, 100});
  zone.AddComponent<SphereCollider>().SetIsTrigger(true);
  // Sizes, heights and the mesh were set after AddComponent and not through Box(), so they need
  // this sync before the queries can see them.
  Physics::SyncTransforms(scene());

  struct Case {
    const char* name;
    Vec3 centre;  ///< from (-50, 0, 0)
    float radius;
    bool touching;
  };
  // Moving by 0.3 / sqrt(3) on each of three axes gives a total distance of 0.3.
  const float corner = 0.3f / std::sqrt(3.0f);  // 0.3 from a corner along its diagonal
  // Most pairs put the true gap between two radii. At the box edge the centre is 0.3 and 0.4
  // outside the two faces, a gap of 0.5, so 0.501 touches and 0.499 does not. For the capsule cap,
  // (0.3, 2.4) lies about 0.949 from the cap centre at y = 1.5, a gap of about 0.449, which the
  // radius of 0.5 covers.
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
  // This point is 0.1 above the trigger sphere's top, within the radius of 0.2, so the trigger
  // mode alone decides the two results.
  const Vec3 inZone{-50, 0.6f, 100};
  EXPECT_TRUE(
      Physics::CheckSphere(scene(), inZone, 0.2f, kAllLayers, QueryTriggerInteraction::Collide));
  EXPECT_FALSE(
      Physics::CheckSphere(scene(), inZone, 0.2f, kAllLayers, QueryTriggerInteraction::Ignore));
  // The same place and radius touched Roof in the table. Ignoring the cart leaves out its child's
  // collider too.
  EXPECT_FALSE(Physics::CheckSphere(scene(), {-50, 3.9f, 60}, 0.41f, kAllLayers,
                                    QueryTriggerInteraction::UseGlobal, &cart.gameObject()));
  // The ball's top is 0.5 away, within the radius of 0.6, but ~1u clears the bit of layer 0, where
  // Object() puts it by default.
  EXPECT_FALSE(Physics::CheckSphere(scene(), {-50, 1.5f, 20}, 0.6f, ~1u));
}

// Rays meet boxes, spheres and capsules on their true surfaces: scaled,
// turned and offset, on the sides and on the round caps.
TEST_F(PhysicsQueriesTest, RaysHitEachShapeOnItsExactSurface) {
  struct Case {
    const char* name;
    std::function<void(GameObject&)> make;
    Vec3 scale;
    Quat rotation;
    Vec3 origin;  ///< from the object's position
    Vec3 direction;
    float distance;  ///< < 0: no hit
    Vec3 normal;
  };
  // The height of the cap's surface above its axis at that offset: sqrt(0.5² - 0.2²), about 0.458.
  const float capX = std::sqrt(0.25f - 0.04f);  // a cap of radius 0.5, 0.2 off its axis
  const Case cases[] = {
      {"scaled box",
       [](GameObject& o) {
         // The centre offset is scaled with the object: 0.5 becomes 1, and with a half height of 1
         // the top is at y = 2, so a ray from y = 10 travels 8.
         auto& b = o.AddComponent<BoxCollider>();
         b.SetCenter({0, 0.5f, 0});
       },
       {2, 2, 2},
       Quat::Identity(),
       {0.3f, 10, 0.2f},
       {0, -1, 0},
       8.0f,
       {0, 1, 0}},
      {"turned box",
       [](GameObject& o) {
         // Turned upright, the box is 1 wide in x and reaches y = ±2, so the ray at y = 1.5 still
         // meets its side at x = 0.5 after 9.5.
         o.AddComponent<BoxCollider>().SetSize({4, 1, 1});
       },
       {1, 1, 1},
       Quat::AngleAxis(90, {0, 0, 1}),
       {10, 1.5f, 0},
       {-1, 0, 0},
       9.5f,
       {1, 0, 0}},
      {"sphere",
       [](GameObject& o) { o.AddComponent<SphereCollider>(); },
       {2, 2, 2},
       Quat::Identity(),
       {-5, 0.6f, 0},
       {1, 0, 0},
       4.2f,
       {-0.8f, 0.6f, 0}},
      {"capsule side",
       [](GameObject& o) {
         // At y = 1 the ray is below the cap centre at 1.5, so it meets the straight side at x =
         // -0.5.
         auto& c = o.AddComponent<CapsuleCollider>();
         c.SetHeight(4);
       },
       {1, 1, 1},
       Quat::Identity(),
       {-5, 1, 0},
       {1, 0, 0},
       4.5f,
       {-1, 0, 0}},
      {"capsule cap",
       [](GameObject& o) {
         // The cap centre is at y = 1.5. At x = 0.3 the surface is sqrt(0.25 - 0.09) = 0.4 higher,
         // at 1.9, so the ray travels 8.1. The normal is (0.3, 0.4) / 0.5.
         auto& c = o.AddComponent<CapsuleCollider>();
         c.SetHeight(4);
       },
       {1, 1, 1},
       Quat::Identity(),
       {0.3f, 10, 0},
       {0, -1, 0},
       8.1f,
       {0.6f, 0.8f, 0}},
      {"capsule along x, cap",
       [](GameObject& o) {
         // With height 3 along x, the cap centres are at x = ±1, so a ray at x = 1.2 is 0.2 off
         // the cap's centre.
         auto& c = o.AddComponent<CapsuleCollider>();
         c.SetDirection(0);
         c.SetHeight(3);
       },
       {1, 1, 1},
       Quat::Identity(),
       {1.2f, 10, 0},
       {0, -1, 0},
       10.0f - capX,
       {0.4f, 2 * capX, 0}},
      {"from inside a capsule",
       [](GameObject& o) {
         // The ray starts 0.3 from the upper cap's centre, inside its radius of 0.5, and the
         // capsule is not reported on the way out.
         auto& c = o.AddComponent<CapsuleCollider>();
         c.SetHeight(4);
       },
       {1, 1, 1},
       Quat::Identity(),
       {0, 1.8f, 0},
       {1, 0, 0},
       -1.0f,
       {}},
      {"grazing past a box",
       [](GameObject& o) { o.AddComponent<BoxCollider>(); },
       {1, 1, 1},
       Quat::Identity(),
       {-5, 0.5001f, 0},
       {1, 0, 0},
       -1.0f,
       {}},
  };
  // One at a time, each in the same place (away from the target).
  const float x = -50.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject& o = Object(c.name, {x, 0, 0});
    o.transform().SetLocalScale(c.scale);
    o.transform().SetRotation(c.rotation);
    c.make(o);
    Physics::SyncTransforms(scene());
    RaycastHit hit;
    const Vec3 from = Vec3{x, 0, 0} + c.origin;
    const bool found = Physics::Raycast(scene(), from, c.direction, hit, 20.0f);
    // Switched off before the checks, so the place is clear for the next case even when the loop
    // continues early.
    o.SetActive(false);
    if (c.distance < 0.0f) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(&hit.collider->gameObject(), &o);
    EXPECT_NEAR(hit.distance, c.distance, 2e-5f);
    // The expected point is derived from the expected distance, so a wrong distance and a wrong
    // point show up separately.
    const Vec3 at = from + c.direction * c.distance;
    EXPECT_NEAR(hit.point.x, at.x, 2e-5f);
    EXPECT_NEAR(hit.point.y, at.y, 2e-5f);
    EXPECT_NEAR(hit.point.z, at.z, 2e-5f);
    EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-5f);
    EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-5f);
    EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-5f);
  }
}

// A body made of several colliders: the ray names the one it met.
TEST_F(PhysicsQueriesTest, RaysNameTheColliderOfABodyTheyMeet) {
  Rigidbody& cart = BoxBody("Cart", {0, 0, -20}, 1.0f, false);
  GameObject& roof = scene().CreateObject("Roof", &cart.transform());
  roof.transform().SetLocalPosition({0, 3, 0});
  auto& roofBox = roof.AddComponent<BoxCollider>();
  roofBox.SetSize({2, 0.5f, 2});
  Physics::SyncTransforms(scene());
  RaycastHit hit;
  // The roof's top is at 3 + 0.25 = 3.25, and 10 - 3.25 gives 6.75. The cart's own box lies below
  // it on the same ray.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 10, -20}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider, &roofBox);
  EXPECT_EQ(hit.rigidbody, &cart);
  EXPECT_NEAR(hit.distance, 6.75f, 1e-5f);
  // At y = 0 the ray passes under the roof and meets the cart's face at z = -20.5.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, -30}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, cart.GetComponent<BoxCollider>());
  EXPECT_NEAR(hit.distance, 9.5f, 1e-5f);
}

// Rays and sweeps that end exactly on a surface meet it, at the exact
// distance; a hair shorter and they miss. Edges are sharp (no rounding by a
// collision margin), and meshes are still met.
TEST_F(PhysicsQueriesTest, QueriesEndingOnASurfaceMeetItExactly) {
  Box("Floor", {50, 0, 0}, {4, 1, 4});  // top at y = 0.5, edge at x = 52
  GameObject& ramp = Object("Ramp", {50, 0, 20});
  ramp.transform().SetRotation(Quat::AngleAxis(45, {0, 0, 1}));
  ramp.AddComponent<BoxCollider>();  // a unit box on its edge: top edge at y = sqrt(0.5)
  GameObject& ground = Object("Ground", {50, 0, 40});
  ground.AddComponent<MeshCollider>().SetMesh({{-2, 0.5f, -2}, {2, 0.5f, -2}, {0, 0.5f, 2}},
                                              {0, 2, 1});
  Physics::SyncTransforms(scene());

  struct Case {
    const char* name;
    Vec3 origin;  ///< from (50, 0, 0)
    Vec3 direction;
    float reach;
    float radius;    ///< 0: a ray
    float distance;  ///< < 0: no hit
    Vec3 point;      ///< from (50, 0, 0)
    float tolerance;
  };
  // Half the diagonal of a unit square. On the turned box, the surface drops by 0.1 for each 0.1
  // sideways from the top edge.
  const float corner = std::sqrt(0.5f);
  // In the edge row the sphere's centre is 0.3 outside the edge, so it touches when sqrt(0.5² -
  // 0.3²) = 0.4 above it, at y = 0.9, after travelling 1.1 from y = 2. At 2.5001 the edge is just
  // beyond the radius and the sphere falls past.
  const Case cases[] = {
      {"ray ending on the top", {0, 1, 0}, {0, -1, 0}, 0.5f, 0, 0.5f, {0, 0.5f, 0}, 1e-6f},
      {"ray a hair short", {0, 1, 0}, {0, -1, 0}, 0.4999f, 0, -1, {}, 0},
      {"ray ending on the side", {3, 0, 0}, {-1, 0, 0}, 1.0f, 0, 1.0f, {2, 0, 0}, 1e-6f},
      {"ray a hair past the edge", {52.0001f - 50, 1, 0}, {0, -1, 0}, 2.0f, 0, -1, {}, 0},
      {"ray on the edge", {2, 1, 0}, {0, -1, 0}, 2.0f, 0, 0.5f, {2, 0.5f, 0}, 1e-6f},
      {"ray onto a turned box",
       {0.1f, 2, 20},
       {0, -1, 0},
       2.0f,
       0,
       2 - (corner - 0.1f),
       {0.1f, corner - 0.1f, 20},
       2e-6f},
      {"sphere ending on the top", {0, 1, 0}, {0, -1, 0}, 0.25f, 0.25f, 0.25f, {0, 0.5f, 0}, 1e-6f},
      {"sphere a hair short", {0, 1, 0}, {0, -1, 0}, 0.2499f, 0.25f, -1, {}, 0},
      {"sphere onto the edge", {2.3f, 2, 0}, {0, -1, 0}, 3.0f, 0.5f, 1.1f, {2, 0.5f, 0}, 2e-6f},
      {"sphere past the edge", {2.5001f, 2, 0}, {0, -1, 0}, 3.0f, 0.5f, -1, {}, 0},
      {"sphere onto a mesh", {0, 1, 40}, {0, -1, 0}, 1.0f, 0.25f, 0.25f, {0, 0.5f, 40}, 5e-3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 from = Vec3{50, 0, 0} + c.origin;
    RaycastHit hit;
    const bool found = c.radius > 0.0f
                           ? Physics::SphereCast(scene(), from, c.radius, c.direction, hit, c.reach)
                           : Physics::Raycast(scene(), from, c.direction, hit, c.reach);
    EXPECT_EQ(found, c.distance >= 0.0f);
    // An expected miss has nothing to compare, and an unexpected one has already been reported by
    // the check above.
    if (!found || c.distance < 0.0f) continue;
    EXPECT_NEAR(hit.distance, c.distance, c.tolerance);
    const Vec3 at = Vec3{50, 0, 0} + c.point;
    EXPECT_NEAR(hit.point.x, at.x, c.tolerance);
    EXPECT_NEAR(hit.point.y, at.y, c.tolerance);
    EXPECT_NEAR(hit.point.z, at.z, c.tolerance);
  }
}

TEST_F(PhysicsQueriesTest, FarTargetsAndBadInputs) {
  Box("Far", {0, 0, 900}, {2, 2, 2});
  RaycastHit hit;
  // Starting at z = 12 puts the ray beyond the target's far face, so it runs on to Far's front
  // face at 899.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 0, 12}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 887.0f, 0.05f);
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 0}));
  // This direction meets the target when the reach is left at its default, so the miss comes from
  // the negative reach. The other bad inputs likewise give no hit.
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 0, 0}, {0, 0, 1}, -1.0f));
  EXPECT_FALSE(Physics::Raycast(scene(), {std::nanf(""), 0, 0}, {0, 0, 1}));
  EXPECT_FALSE(Physics::SphereCast(scene(), {0, 0, 0}, -1.0f, {0, 0, 1}, hit));
  EXPECT_TRUE(Physics::OverlapSphere(scene(), {0, 0, Physics::kInfinity}, 1.0f).empty());
}

TEST_F(PhysicsQueriesTest, MeshCollidersAreHitOnTheirFrontFaces) {
  GameObject& floor = Object("Floor", {0, -2, 0});
  auto& mesh = floor.AddComponent<MeshCollider>();
  // Both triangles are wound so that their front faces point up, towards the first ray.
  mesh.SetMesh({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 2, 1, 0, 3, 2});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(scene(), {1, 0, 1}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider, &mesh);
  EXPECT_NEAR(hit.point.y, -2.0f, 1e-4f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
  // The point (1, 1) lies on the diagonal shared by the two triangles, so either index is
  // acceptable.
  EXPECT_GE(hit.triangleIndex, 0);
  // The floor is 2 units above this origin and within the reach of 3, but the ray comes from
  // behind and passes through.
  EXPECT_FALSE(Physics::Raycast(scene(), {1, -4, 1}, {0, 1, 0}, 3.0f));

  // A broken mesh is refused with a message naming the collider.
  ExpectErrorLog("Floor (MeshCollider): the mesh triangle index 1");
  // There is one vertex, so index 1 is the first out of range.
  mesh.SetMesh({{0, 0, 0}}, {0, 1, 2});
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Floor (MeshCollider): the mesh triangle index 1"));
  EXPECT_FALSE(mesh.inWorld());
  // The earlier mesh does not stay behind: the ray that hit it before now misses.
  EXPECT_FALSE(Physics::Raycast(scene(), {1, 0, 1}, {0, -1, 0}));
}

}  // namespace
}  // namespace morvelle::testing
