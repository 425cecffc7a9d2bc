// Colliders changing at runtime (shape, enabled, trigger flag, layer) and
// friction and bounce materials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/registry.h"
#include "tests/platform/physics/physics_fixture.h"

namespace morvelle::testing {
namespace {

using CollidersTest = PhysicsFixture;

/// Height where a ray straight down from y = 10 at (x, z) hits, or NaN.
float TopAt(const Scene& scene, float x, float z) {
  RaycastHit hit;
  // NaN compares false with everything, so a miss can never pass an EXPECT_NEAR on a height;
  // callers that expect a miss use std::isnan.
  if (!Physics::Raycast(scene, {x, 10, z}, {0, -1, 0}, hit)) return std::nanf("");
  return hit.point.y;
}

TEST_F(CollidersTest, CapsuleResizedAtRuntimeChangesItsShapeNotItsObject) {
  Ground();
  GameObject& avatar = Object("Avatar", {0, 0.01f, 0});
  Rigidbody& rb = avatar.AddComponent<Rigidbody>();
  rb.constraints = RigidbodyConstraints::FreezeRotation;
  auto& capsule = avatar.AddComponent<CapsuleCollider>();
  // The capsule's lower end is its centre less half its height: 0.6 - 1.2 / 2 = 0, the object's
  // origin. The low shape keeps this with 0.3 - 0.6 / 2 = 0, so a resize neither lifts the body
  // nor pushes it into the ground.
  capsule.SetHeight(1.2f);
  capsule.SetCenter({0, 0.6f, 0});
  capsule.SetRadius(0.3f);
  Steps(30);
  EXPECT_NEAR(rb.position().y, 0.0f, 0.02f);
  EXPECT_NEAR(TopAt(scene(), 0, 0), 1.2f, 0.02f);

  // The slide: half the height, centre lowered; the object stays put.
  capsule.SetHeight(0.6f);
  capsule.SetCenter({0, 0.3f, 0});
  Steps(5);
  EXPECT_NEAR(rb.position().y, 0.0f, 0.02f);
  EXPECT_NEAR(TopAt(scene(), 0, 0), 0.6f, 0.02f);

  // A thinner capsule is no longer hit a little off its axis.
  EXPECT_NEAR(TopAt(scene(), 0.2f, 0), 0.6f, 0.1f);
  // With radius 0.3 and height 0.6 the capsule is a ball, and the ray 0.2 off its axis met it at
  // 0.3 + sqrt(0.09 - 0.04), about 0.52, hence the wide tolerance above. With radius 0.1 the same
  // ray passes beside it.
  capsule.SetRadius(0.1f);
  // Brings the new shape to the queries without running a step, so no body moves in between.
  Physics::SyncTransforms(scene());
  EXPECT_NEAR(TopAt(scene(), 0.2f, 0), 0.0f, 1e-3f);  // the ground

  capsule.SetHeight(1.2f);
  capsule.SetCenter({0, 0.6f, 0});
  capsule.SetRadius(0.3f);
  Steps(5);
  EXPECT_NEAR(rb.position().y, 0.0f, 0.02f);
  EXPECT_NEAR(TopAt(scene(), 0, 0), 1.2f, 0.02f);
}

TEST_F(CollidersTest, ShapesFollowTheObjectsScale) {
  BoxCollider& box = Box("Block", {0, 0, 0}, {1, 1, 1});
  box.SetCenter({0, 0.5f, 0});
  // The scale applies to centre and size alike: the centre rises to 0.5 * 3 = 1.5 and half the
  // height is 1.5, so the top is at 3. Sideways the box reaches 1, so a ray at 0.9 hits and one at
  // 1.1 misses.
  box.transform().SetLocalScale({2, 3, 2});
  Physics::SyncTransforms(scene());
  EXPECT_NEAR(TopAt(scene(), 0, 0), 3.0f, 1e-3f);
  EXPECT_NEAR(TopAt(scene(), 0.9f, 0.9f), 3.0f, 1e-3f);
  EXPECT_TRUE(std::isnan(TopAt(scene(), 1.1f, 0)));
}

TEST_F(CollidersTest, ChangesMadeTogetherAreTakenTogether) {
  BoxCollider& box = Box("Block", {0, 0, 0}, {1, 1, 1});
  box.SetIsTrigger(true);
  box.SetSize({2, 4, 2});
  box.gameObject().SetLayer(4);
  box.transform().SetPosition({0, 1, 0});
  Physics::SyncTransforms(scene());
  // The position 1 plus half of the new height 4 gives 3. The box is a trigger by now, so this
  // also shows that a ray meets triggers unless told to ignore them.
  EXPECT_NEAR(TopAt(scene(), 0, 0), 3.0f, 1e-3f);
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 10, 0}, {0, -1, 0}, hit, Physics::kInfinity,
                                kAllLayers, QueryTriggerInteraction::Ignore));
  // The mask holds all layers except 4, the one the box has moved to.
  EXPECT_FALSE(
      Physics::Raycast(scene(), {0, 10, 0}, {0, -1, 0}, hit, Physics::kInfinity, ~(1u << 4)));
}

// The world hears of shape changes from the setters (and from fields loaded
// through the registry, as the inspector does): a collider that did not move
// still takes its new shape before the next step.
TEST_F(CollidersTest, ShapeChangesOfStillCollidersArePickedUp) {
  SphereCollider& ball = Object("Ball", {0, 0, 0}).AddComponent<SphereCollider>();
  CapsuleCollider& post = Object("Post", {5, 0, 0}).AddComponent<CapsuleCollider>();
  Physics::SyncTransforms(scene());
  // These are the default shapes: the ball has radius 0.5 and the upright post reaches 1 above its
  // centre.
  EXPECT_NEAR(TopAt(scene(), 0, 0), 0.5f, 1e-4f);
  EXPECT_NEAR(TopAt(scene(), 5, 0), 1.0f, 1e-4f);

  ball.SetRadius(2.0f);
  post.SetDirection(0);  // lying along x: its top is its radius
  // A step has to take in the changes just as a sync does. Neither object has a body, so nothing
  // falls meanwhile.
  Steps(1);
  EXPECT_NEAR(TopAt(scene(), 0, 0), 2.0f, 1e-4f);
  EXPECT_NEAR(TopAt(scene(), 5, 0), 0.5f, 1e-4f);

  // Loaded through the registry; a value that does not load leaves the old one.
  const ComponentType* type = engine.registry().TypeOf(ball);
  ASSERT_NE(type, nullptr);
  LoadContext ctx(engine.registry(), nullptr, nullptr);
  ASSERT_TRUE(type->FindField("radius")->load(ball, Json(1.0), ctx));
  EXPECT_FALSE(type->FindField("center")->load(ball, Json("up"), ctx));
  EXPECT_EQ(ball.center(), Vec3{});
  ASSERT_TRUE(type->FindField("isTrigger")->load(ball, Json(true), ctx));
  EXPECT_EQ(type->FindField("radius")->save(ball), Json(1.0f));
  Physics::SyncTransforms(scene());
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast(scene(), {0, 10, 0}, {0, -1, 0}, hit, Physics::kInfinity,
                                kAllLayers, QueryTriggerInteraction::Ignore));
  // The same ray with triggers let in: it shows that the flag made the first one miss, not a lost
  // shape, and the height 1 is the radius loaded above.
  ASSERT_TRUE(Physics::Raycast(scene(), {0, 10, 0}, {0, -1, 0}, hit, Physics::kInfinity, kAllLayers,
                               QueryTriggerInteraction::Collide));
  EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f);

  ball.SetIsTrigger(false);
  Steps(1);
  EXPECT_NEAR(TopAt(scene(), 0, 0), 1.0f, 1e-4f);
}

TEST_F(CollidersTest, StaticCollidersFollowTheirParentsAndAreFoundByType) {
  // A shelf of boxes under one parent: moving, turning or re-parenting the
  // parent moves every box, as the next step (or a sync) sees.
  GameObject& shelf = Object("Shelf", {0, 0, 0});
  // Unit boxes at x = 0, 2 and 4, raised by half their height so that their tops are at 1. The
  // checks below follow Box2, the one farthest from the parent, where a turn shows most.
  for (int i = 0; i < 3; ++i) {
    GameObject& o = scene().CreateObject("Box" + std::to_string(i), &shelf.transform());
    o.transform().SetLocalPosition({static_cast<float>(i) * 2.0f, 0.5f, 0});
    o.AddComponent<BoxCollider>();
  }
  Steps(1);
  EXPECT_NEAR(TopAt(scene(), 4, 0), 1.0f, 1e-3f);
  shelf.transform().SetPosition({0, 2, 0});
  Steps(1);
  EXPECT_NEAR(TopAt(scene(), 4, 0), 3.0f, 1e-3f);
  shelf.transform().SetRotation(Quat::Euler(0, 90, 0));  // the row now runs along -z
  Physics::SyncTransforms(scene());
  EXPECT_TRUE(std::isnan(TopAt(scene(), 4, 0)));
  EXPECT_NEAR(TopAt(scene(), 0, -4), 3.0f, 1e-3f);
  GameObject& crate = Object("Crate", {10, 0, 10});
  // Passing false keeps the local position and not the place in the world: (4, 0.5, 0) now counts
  // from the crate at (10, 0, 10), so the box lands at x = 14, z = 10 with its top back at 1.
  scene().Find("Box2")->transform().SetParent(&crate.transform(), false);
  Steps(1);
  EXPECT_TRUE(std::isnan(TopAt(scene(), 0, -4)));
  EXPECT_NEAR(TopAt(scene(), 14, 10), 1.0f, 1e-3f);

  // Looked up by type bit: the box is a Collider and a BoxCollider, nothing else.
  const GameObject& box = *scene().Find("Box0");
  EXPECT_NE(box.GetComponent<Collider>(), nullptr);
  EXPECT_EQ(box.GetComponent<Collider>(), box.GetComponent<BoxCollider>());
  EXPECT_EQ(box.GetComponent<SphereCollider>(), nullptr);
  EXPECT_EQ(box.GetComponent<Rigidbody>(), nullptr);
}

TEST_F(CollidersTest, DisabledOrTriggerCollidersNoLongerBlock) {
  BoxCollider& ground = Ground();
  Rigidbody& crate = BoxBody("Crate", {0, 0.5f, 0});
  Rigidbody& barrel = BoxBody("Barrel", {3, 0.5f, 0});
  Steps(10);
  EXPECT_NEAR(crate.position().y, 0.5f, 0.02f);

  // Switching a collider off or on reaches the queries at once; there is no step or sync before
  // the rays.
  ground.SetEnabled(false);
  EXPECT_TRUE(std::isnan(TopAt(scene(), 10, 10)));
  ground.SetEnabled(true);
  EXPECT_NEAR(TopAt(scene(), 10, 10), 0.0f, 1e-3f);

  // Off: the crate falls through. A trigger: the barrel falls through too.
  crate.GetComponent<BoxCollider>()->SetEnabled(false);
  // The ground is enabled again by now, so only the change to each body's own collider can let it
  // fall.
  barrel.GetComponent<BoxCollider>()->SetIsTrigger(true);
  Steps(30);
  EXPECT_LT(crate.position().y, -1.0f);
  EXPECT_LT(barrel.position().y, -1.0f);
}

TEST_F(CollidersTest, IgnoredLayerPairsPassThroughEachOther) {
  constexpr int kGhosts = 8;
  Ground();
  Rigidbody& solid = BoxBody("Solid", {0, 0.5f, 0});
  Rigidbody& ghost = BoxBody("Ghost", {3, 0.5f, 0});
  ghost.gameObject().SetLayer(kGhosts);
  Physics::IgnoreLayerCollision(engine, kGhosts, 0);
  // Asked with the layers the other way round: a pair has no order.
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(engine, 0, kGhosts));
  Steps(30);
  EXPECT_NEAR(solid.position().y, 0.5f, 0.02f);
  EXPECT_LT(ghost.position().y, -1.0f);

  // Moving to the ignored layer is picked up at the next step.
  solid.gameObject().SetLayer(kGhosts);
  // The ground is on layer 0, so the body that was resting on it must lose its support and start
  // to fall.
  Steps(30);
  EXPECT_LT(solid.position().y, -1.0f);

  ExpectErrorLog("layers must be 0 to 31");
  Physics::IgnoreLayerCollision(engine, 0, 99);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "layers must be 0 to 31"));
}

TEST_F(CollidersTest, FrictionCombinesPerPairAndUsesDynamicFrictionWhileSliding) {
  using C = PhysicMaterialCombine;
  struct Case {
    const char* name;
    PhysicMaterial ground;
    PhysicMaterial crate;
    // The friction expected between the two while the crate slides, after combining both
    // materials.
    float mu;
  };
  // Where the two sides name different rules, one of them takes precedence: Minimum over Average,
  // Multiply over Minimum, Maximum over Average. From 0.2 and 0.6 that gives 0.4, 0.2, 0.12 and
  // 0.6. The last row has static friction 1.0 and dynamic 0.1, so a crate already moving must be
  // slowed by 0.1.
  const Case cases[] = {
      {"average", {"", 0.2f, 0.2f, C::Average}, {"", 0.6f, 0.6f, C::Average}, 0.4f},
      {"minimum", {"", 0.2f, 0.2f, C::Minimum}, {"", 0.6f, 0.6f, C::Average}, 0.2f},
      {"multiply", {"", 0.2f, 0.2f, C::Multiply}, {"", 0.6f, 0.6f, C::Minimum}, 0.12f},
      {"maximum wins", {"", 0.2f, 0.2f, C::Average}, {"", 0.6f, 0.6f, C::Maximum}, 0.6f},
      {"sliding", {"", 1.0f, 0.1f, C::Average}, {"", 1.0f, 0.1f, C::Average}, 0.1f},
  };
  // Floors and crates of earlier cases stay in the scene, so each case gets a lane of its own: 5
  // apart, with floors 2 wide.
  float z = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxCollider& floor = Box(std::string("Floor ") + c.name, {0, -0.5f, z}, {40, 1, 2});
    floor.material = c.ground;
    Rigidbody& crate = BoxBody(std::string("Crate ") + c.name, {-15, 0.5f, z});
    crate.constraints = RigidbodyConstraints::FreezeRotation;
    crate.GetComponent<Collider>()->material = c.crate;
    z += 5.0f;
    // Lets the crate settle first, so that its full weight rests on the floor when the push comes.
    Steps(5);
    crate.SetVelocity({4, 0, 0});
    Steps(15);
    // Sliding friction slows a body by mu * g whatever its mass, so the speed falls in a straight
    // line. This holds only while the crate still moves, hence the short run of 15 steps.
    EXPECT_NEAR(crate.velocity().x, 4.0f - c.mu * 9.81f * 15 * dt(), 0.06f);
  }
}

TEST_F(CollidersTest, BouncinessCombinesPerPairAndSetsTheReboundSpeed) {
  using C = PhysicMaterialCombine;
  struct Case {
    const char* name;
    float groundBounce;
    C groundCombine;
    float crateBounce;
    float e;  // rebound speed / impact speed
  };
  // The crate's own combine rule is left at its default, and the floor's rule decides: (0.4 + 0.8)
  // / 2 = 0.6, and the larger of 0.8 and 0 is 0.8.
  const Case cases[] = {
      {"none", 0.0f, C::Average, 0.0f, 0.0f},
      {"average", 0.4f, C::Average, 0.8f, 0.6f},
      {"maximum wins", 0.8f, C::Maximum, 0.0f, 0.8f},
  };
  float z = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxCollider& floor = Box(std::string("Floor ") + c.name, {0, -0.5f, z}, {4, 1, 4});
    floor.material.bounciness = c.groundBounce;
    floor.material.bounceCombine = c.groundCombine;
    Rigidbody& crate = BoxBody(std::string("Crate ") + c.name, {0, 2.0f, z});
    crate.constraints = RigidbodyConstraints::FreezeRotation;
    crate.GetComponent<Collider>()->material.bounciness = c.crateBounce;
    z += 10.0f;
    float impact = 0.0f;
    float rebound = 0.0f;
    // Ends at the first step that turns the fall around, or after 60 steps if none does.
    for (int i = 0; i < 60 && rebound <= 0.0f; ++i) {
      impact = std::min(impact, crate.velocity().y);
      Steps(1);
      // The limit of -1 keeps the start, when the crate is still at rest, from counting as a
      // rebound. The tiny addition makes the result positive even when the crate stops dead, which
      // ends the loop and leaves the ratio at practically 0.
      if (impact < -1.0f && crate.velocity().y >= 0.0f) rebound = crate.velocity().y + 1e-6f;
    }
    // The crate's underside starts 1.5 above the floor, so it lands at about sqrt(2 * 9.81 * 1.5)
    // = 5.4 m/s.
    ASSERT_LT(impact, -4.0f) << "the crate fell onto the floor";
    EXPECT_NEAR(rebound / -impact, c.e, 0.1f);
  }
}

TEST_F(CollidersTest, StaticFrictionHoldsACrateOnASlope) {
  const Quat tilt = Quat::AngleAxis(20.0f, {0, 0, 1});  // tan 20° ≈ 0.36
  const Vec3 up = tilt * Vec3::Up();
  struct Case {
    float staticFriction;
    bool holds;
  };
  // A crate stays put while static friction exceeds the tangent of the slope: 0.5 is above 0.36
  // and 0.25 is below it.
  const Case cases[] = {{0.5f, true}, {0.25f, false}};
  float z = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staticFriction);
    BoxCollider& slope = Box("Slope", {0, 0, z}, {20, 1, 3});
    slope.transform().SetRotation(tilt);
    // Minimum lets the slope's low values stand against the crate's own material. Dynamic friction
    // is 0.1 in both cases, so a crate that slips keeps gaining speed, by 9.81 * (sin 20° - 0.1 *
    // cos 20°), about 2.4 m/s each second.
    slope.material = {"", c.staticFriction, 0.1f, PhysicMaterialCombine::Minimum};
    // Half the slope's thickness plus half the crate, 0.5 + 0.5, measured along the slope's
    // normal: the crate starts just touching the surface, and the same tilt lays it flat.
    Rigidbody& crate = BoxBody("Crate", Vec3{0, 0, z} + up * 1.0f);
    crate.transform().SetRotation(tilt);
    z += 5.0f;
    Steps(10);
    // Taken after ten steps, so that the small shifts of settling do not count as sliding.
    const Vec3 start = crate.position();
    Steps(50);
    const float moved = Distance(crate.position(), start);
    if (c.holds) {
      EXPECT_LT(moved, 0.02f);
    } else {
      EXPECT_GT(moved, 0.5f);
    }
  }
}

}  // namespace
}  // namespace morvelle::testing
