// The force model, frozen axes, drag, kinematic moves and transform sync.
#include <gtest/gtest.h>

#include "tests/platform/physics/physics_fixture.h"

namespace morvelle::testing {
namespace {

using RigidbodyTest = PhysicsFixture;

// Force and Acceleration wait for the next step and are scaled by its length, while Impulse and
// VelocityChange show in the velocity at once. Force and Impulse are divided by mass: an impulse
// of 4 on mass 2 gives a velocity of 2.
TEST_F(RigidbodyTest, ForceModesChangeVelocityAsDocumented) {
  struct Case {
    ForceMode mode;
    Vec3 input;
    Vec3 beforeStep;  // velocity read right after AddForce
    Vec3 afterStep;
  };
  const float mass = 2.0f;
  const float step = dt();
  const Case cases[] = {
      {ForceMode::Force, {10, 0, -4}, {}, Vec3{10, 0, -4} * step / mass},
      {ForceMode::Acceleration, {3, 1, 0}, {}, Vec3{3, 1, 0} * step},
      {ForceMode::Impulse, {4, 0, 2}, {2, 0, 1}, {2, 0, 1}},
      {ForceMode::VelocityChange, {1.5f, -1, 0}, {1.5f, -1, 0}, {1.5f, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Gravity is off, so the velocity changes through the applied force alone.
    Rigidbody& rb =
        BoxBody("Body" + std::to_string(static_cast<int>(c.mode)), {0, 10, 0}, mass, false);
    rb.AddForce(c.input, c.mode);
    EXPECT_NEAR(rb.velocity().x, c.beforeStep.x, 1e-6f);
    EXPECT_NEAR(rb.velocity().y, c.beforeStep.y, 1e-6f);
    Steps(1);
    EXPECT_NEAR(rb.velocity().x, c.afterStep.x, 1e-6f);
    EXPECT_NEAR(rb.velocity().y, c.afterStep.y, 1e-6f);
    EXPECT_NEAR(rb.velocity().z, c.afterStep.z, 1e-6f);
    // A force acts over one step only.
    Steps(1);
    EXPECT_NEAR(rb.velocity().x, c.afterStep.x, 1e-6f);
    // The next body is built in the same place and would overlap this one if it stayed active.
    rb.gameObject().SetActive(false);
  }
}

TEST_F(RigidbodyTest, SetVelocityReplacesItButPendingForcesStillApply) {
  Rigidbody& rb = BoxBody("Body", {0, 10, 0}, 4.0f, false);
  rb.SetVelocity({5, 5, 5});
  // The force is still pending when the velocity is replaced. The step then adds 40 * dt / 4 in y
  // to the new velocity, and nothing of {5, 5, 5} remains.
  rb.AddForce({0, 40, 0});
  rb.SetVelocity({1, 0, 0});
  EXPECT_EQ(rb.velocity(), (Vec3{1, 0, 0}));
  Steps(1);
  EXPECT_NEAR(rb.velocity().x, 1.0f, 1e-6f);
  EXPECT_NEAR(rb.velocity().y, 40.0f * dt() / 4.0f, 1e-6f);
}

TEST_F(RigidbodyTest, GravityAndDragFollowTheStep) {
  Rigidbody& falling = BoxBody("Falling", {0, 10, 0});
  Rigidbody& dragged = BoxBody("Dragged", {5, 10, 0}, 1.0f, false);
  dragged.drag = 10.0f;
  dragged.SetVelocity({3, 0, 0});
  // The step changes while the game runs (slow motion shortens it): drag
  // follows the new step from the next one on.
  for (const float step : {0.02f, 0.01f, 0.005f, 0.02f}) {
    SCOPED_TRACE(step);
    // Steps() reads this value for its frame length, so each frame is still exactly one step.
    engine.time().fixedDeltaTime = step;
    // Velocities are read before each step, so a step is judged alone and errors do not build up
    // across the lengths.
    const float vx = dragged.velocity().x;
    const float vy = falling.velocity().y;
    Steps(1);
    EXPECT_NEAR(falling.velocity().y - vy, -9.81f * step, 1e-5f);
    // Drag divides the velocity by 1 + drag * step. At 0.02 that is 1.2, which takes 3 to 2.5.
    EXPECT_NEAR(dragged.velocity().x, vx / (1.0f + 10.0f * step), 1e-4f);
  }
  falling.useGravity = false;
  const float vy = falling.velocity().y;
  Steps(3);
  EXPECT_FLOAT_EQ(falling.velocity().y, vy);
}

TEST_F(RigidbodyTest, FrozenAxesStayPinnedWhateverTheVelocity) {
  Ground();
  Rigidbody& rb = BoxBody("Body", {0, 5, 0});
  Steps(5);  // falling
  // Frozen while moving along the axis (a wall run starting in the air).
  rb.constraints = RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezeRotation;
  Steps(1);
  // Taken after the first frozen step, this is the height the body must then keep exactly, without
  // tolerance.
  const float height = rb.position().y;
  EXPECT_EQ(rb.velocity().y, 0.0f);
  // The part along the frozen axis is dropped at once, before any step, while x is kept.
  rb.SetVelocity({2, 7, 0});
  EXPECT_EQ(rb.velocity().y, 0.0f);
  rb.AddForce({0, 500, 0});
  rb.AddForce({0, 3, 1}, ForceMode::VelocityChange);
  Steps(20);
  EXPECT_EQ(rb.position().y, height);
  EXPECT_EQ(rb.transform().Position().y, height);
  EXPECT_EQ(rb.velocity().y, 0.0f);
  // The free axes still move: at a step of 0.02, 20 steps at speed 2 cover 0.8.
  EXPECT_GT(rb.position().x, 0.5f);
  EXPECT_EQ(rb.transform().Rotation(), Quat::Identity());

  // Released, it falls to the ground.
  rb.constraints = RigidbodyConstraints::None;
  Steps(60);
  // The ground's top is at y = 0, so a 1-unit box rests with its centre at 0.5.
  EXPECT_NEAR(rb.position().y, 0.5f, 0.05f);
}

TEST_F(RigidbodyTest, TransformAndBodyFollowEachOther) {
  Rigidbody& rb = BoxBody("Body", {0, 10, 0}, 1.0f, false);
  rb.SetVelocity({1, 0, 0});
  Steps(10);
  EXPECT_NEAR(rb.transform().Position().x, 10 * dt(), 1e-5f);

  // Game code teleports the object: the body follows and keeps its velocity.
  rb.transform().SetPosition({-4, 2, 0});
  Steps(1);
  // The step first takes over the new place and then moves the body by its kept velocity, hence
  // one dt beyond -4.
  EXPECT_NEAR(rb.position().x, -4 + dt(), 1e-5f);
  EXPECT_NEAR(rb.position().y, 2.0f, 1e-6f);
  EXPECT_NEAR(rb.velocity().x, 1.0f, 1e-6f);

  // Body calls act on both at once.
  rb.SetPosition({7, 7, 7});
  // Read without a step in between, so both sides must already agree.
  EXPECT_EQ(rb.transform().Position(), (Vec3{7, 7, 7}));
  // For this non-kinematic body the move is also immediate, and it leaves the velocity as it was.
  rb.MovePosition({8, 7, 7});
  EXPECT_EQ(rb.position(), (Vec3{8, 7, 7}));
  EXPECT_NEAR(rb.velocity().x, 1.0f, 1e-6f);
}

TEST_F(RigidbodyTest, KinematicBodyIgnoresForcesAndPushesWhatItMovesInto) {
  Ground();
  Rigidbody& pusher = BoxBody("Pusher", {-2, 0.5f, 0});
  pusher.isKinematic = true;
  Rigidbody& crate = BoxBody("Crate", {0, 0.5f, 0});
  Steps(5);
  pusher.AddForce({0, 100, 0});
  // 50 moves of 2 * dt cover 2 units at a step of 0.02, taking the pusher from x = -2 to 0. Its
  // front face ends at 0.5, so the crate's centre has to be near 1 or beyond.
  for (int i = 0; i < 50; ++i) {
    pusher.MovePosition(pusher.position() + Vec3{2.0f * dt(), 0, 0});
    Steps(1);
  }
  EXPECT_NEAR(pusher.position().x, 0.0f, 1e-4f);
  // Neither gravity nor the upward force has changed the pusher's height.
  EXPECT_NEAR(pusher.position().y, 0.5f, 1e-6f);
  EXPECT_GT(crate.position().x, 0.9f);
}

TEST_F(RigidbodyTest, RejectsValuesThatAreNotFinite) {
  Rigidbody& rb = BoxBody("Body", {0, 10, 0}, 1.0f, false);
  rb.SetVelocity({1, 0, 0});
  ExpectErrorLog("not a finite number");
  rb.SetVelocity({std::nanf(""), 0, 0});
  rb.AddForce({0, Physics::kInfinity, 0});
  // The step would apply a pending infinite force, so an unchanged velocity afterwards shows that
  // it was never queued.
  Steps(1);
  EXPECT_EQ(rb.velocity(), (Vec3{1, 0, 0}));
  // One message for each refused call.
  EXPECT_EQ(log.Count(LogLevel::Error, "not a finite number"), 2);
}

}  // namespace
}  // namespace morvelle::testing
