// The parkour controller's core on real physics: ground from contact
// normals, the coyote window, jumps, the speed cap, counter-movement,
// crouch slides, look, and what it does without its references.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/core/log.h"
#include "tests/hub/parkour/parkour_fixture.h"

namespace morvelle::testing {
namespace {

using ParkourMovement = ParkourFixture;

constexpr float kTol = 0.02f;

// A 20 × 20 slab tilted about x, high above the ground; the player drops on it.
std::string SlabAt(float pitch, const char* layer) {
  return R"(, {"name": "Slab", "layer": ")" + std::string(layer) +
         R"(", "position": [0, 20, 0], "rotation": [)" + std::to_string(pitch) +
         R"(, 0, 0], "scale": [20, 1, 20], "components": [{"type": "BoxCollider"}]})";
}

TEST_F(ParkourMovement, GroundIsAWalkableContactOnAGroundLayer) {
  struct Case {
    float pitch;
    const char* layer;
    bool walkable;
  };
  const Case cases[] = {
      {34.9f, "Ground", true},
      {35.0f, "Ground", false},
      {0.0f, "WallRun", false},  // flat, but not on a ground layer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pitch) + " " + c.layer);
    Load(ParkourScene("", SlabAt(c.pitch, c.layer), "[0, 22.5, 0]"), 0);
    int groundedSteps = 0;
    for (int i = 0; i < 60; ++i) {
      StepTicks(1);
      groundedSteps += pk->grounded ? 1 : 0;
    }
    EXPECT_GT(player->transform().Position().y, 15.0f);  // it landed on the slab
    EXPECT_EQ(groundedSteps > 20, c.walkable) << groundedSteps;
    if (c.walkable) {
      EXPECT_NEAR(Angle(Vec3::Up(), pk->normalVector), c.pitch, 0.01f);
    }
  }
}

// After the last walkable contact the ground lasts 0.06 s of game time: three
// steps of the nominal 0.02 s, also when slow motion left the step shorter.
// Guards the mended fault: a grace of three actual steps shrank to almost nothing in slow motion.
TEST_F(ParkourMovement, GroundedOutlastsTheLastContactByThreeNominalSteps) {
  for (const float step : {0.02f, 0.004f}) {
    SCOPED_TRACE(step);
    Load(ParkourScene());
    engine.time().fixedDeltaTime = step;  // (a scene load outside the tunnel resets it)
    StepTicks(1);
    ASSERT_TRUE(pk->grounded);
    Float();
    const int window = static_cast<int>(std::lround(0.06f / step));
    for (int i = 1; i < window - 1; ++i) {
      StepTicks(1);
      EXPECT_TRUE(pk->grounded) << "step " << i;
    }
    // Pressed in the last frame but one: still on the ground, so no air jump;
    // the last physics step of the window jumps from the ground.
    Press("space");
    EXPECT_TRUE(pk->grounded);
    EXPECT_TRUE(pk->readyToJump);
    StepTicks(1);
    EXPECT_FALSE(pk->grounded);
    EXPECT_FALSE(pk->readyToJump);
    EXPECT_EQ(pk->doubleJumpsLeft, pk->startDoubleJumps);
    EXPECT_GT(body->velocity().y, 1000.0f * step);
    Release("space");
  }
}

// The forces act at the next step: up 1.5 × jumpForce plus half of it along
// the ground's normal, on a body of mass 1.
TEST_F(ParkourMovement, GroundJumpStartsFromZeroOrHalfTheRise) {
  struct Case {
    float before;
    float after;
  };
  const Case cases[] = {{-3.0f, 0.0f}, {0.3f, 0.0f}, {2.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Load(ParkourScene());
    ASSERT_TRUE(pk->grounded);
    body->SetVelocity({1, c.before, 0});
    pk->Jump();
    EXPECT_NEAR(body->velocity().y, c.after, 1e-5);
    EXPECT_NEAR(body->velocity().x, 1.0f, 1e-5);
    EXPECT_FALSE(pk->readyToJump);
    body->SetPosition({0, 50, 0});  // clear of the ground for the next step
    StepTicks(1);
    EXPECT_NEAR(body->velocity().y, c.after + (825.0f + 275.0f) * dt() - 9.81f * dt(), 0.01f);
  }
}

TEST_F(ParkourMovement, AirJumpReplacesAllMomentum) {
  Load(ParkourScene("", "", "[0, 50, 0]"));
  ASSERT_FALSE(pk->grounded);
  pk->doubleJumpsLeft = 1;
  body->SetVelocity({6, -4, 3});
  Press("space");
  EXPECT_EQ(pk->doubleJumpsLeft, 0);
  EXPECT_EQ(body->velocity(), Vec3{});  // the forces wait for the next step
  StepTicks(1);
  const Vec3 v = body->velocity();
  EXPECT_NEAR(v.x, 0.0f, 1e-4);
  EXPECT_NEAR(v.z, 550.0f * dt(), kTol);  // forward, the view's +z
  EXPECT_NEAR(v.y, 1100.0f * dt() - 9.81f * dt(), kTol);
  // No jumps left: a second press does nothing.
  Release("space");
  Press("space");
  EXPECT_NE(body->velocity(), Vec3{});
}

// In the air (f = 0.5, fv = 0.5 for forward input) moving forward.
TEST_F(ParkourMovement, SpeedCapDropsOnlyInputAlongTheTravel) {
  struct Case {
    float speed;
    const char* key;
    float change;
  };
  const float push = 4500.0f * 0.02f * 0.25f * 0.02f;
  const Case cases[] = {
      {25.0f, "w", 0.0f},   // above the cap: forward input dropped
      {25.0f, "s", -push},  // against the travel: still applied
      {10.0f, "w", push},   // below the cap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.speed));
    Load(ParkourScene("", "", "[0, 50, 0]"));
    Press(c.key);
    body->SetVelocity({0, 0, c.speed});
    StepTicks(1);
    EXPECT_NEAR(body->velocity().z - c.speed, c.change, 1e-3);
    Release(c.key);
  }
}

// Grounded with no contact (so no friction): the counter-force is
// moveSpeed × dt × speed × counterMovement, against the relative speed.
TEST_F(ParkourMovement, CounterMovementOpposesSpeedWithoutInputAlongIt) {
  struct Case {
    const char* key;
    float changeX;
  };
  const float counter = 4500.0f * 0.02f * 3.0f * 0.175f * 0.02f;
  const float input = 4500.0f * 0.02f * 0.02f;
  const Case cases[] = {
      {nullptr, -counter},      // no input: opposed
      {"d", input},             // input along the travel: no counter-force
      {"a", -counter - input},  // input against it: both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? c.key : "none");
    Load(ParkourScene("", "", "[0, 50, 0]"));
    if (c.key != nullptr) Press(c.key);
    pk->grounded = true;
    body->SetVelocity({3, 0, 4});
    StepTicks(1);
    EXPECT_NEAR(body->velocity().x - 3.0f, c.changeX, 1e-3);
    EXPECT_NEAR(body->velocity().z - 4.0f, -4500.0f * 0.02f * 4.0f * 0.175f * 0.02f, 1e-3);
    if (c.key != nullptr) Release(c.key);
  }
}

TEST_F(ParkourMovement, CrouchShrinksAndPushesOnlyAtSpeedOnTheGround) {
  struct Case {
    float speed;
    bool grounded;
    float change;
  };
  const float counter = -4500.0f * 0.02f * 0.2f * 0.02f;  // the slide's own counter-force
  const Case cases[] = {
      {2.0f, true, 400.0f * 0.02f + counter},
      {0.3f, true, counter},
      {2.0f, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + (c.grounded ? " grounded" : " in the air"));
    Load(ParkourScene("", "", "[0, 50, 0]"));
    pk->grounded = c.grounded;
    body->SetVelocity({0, 0, c.speed});
    const float y = player->transform().Position().y;
    Press("left shift");
    EXPECT_EQ(player->transform().LocalScale(), Vec3(1, 0.5f, 1));
    EXPECT_NEAR(player->transform().Position().y, y - 0.5f, 0.01f);
    body->SetVelocity({0, 0, c.speed});
    StepTicks(1);
    EXPECT_NEAR(body->velocity().z - c.speed, c.change, 1e-3);
    Release("left shift");
    EXPECT_EQ(player->transform().LocalScale(), Vec3::One());
  }
}

TEST_F(ParkourMovement, LookClampsPitchAndKeepsItsYawAtThePole) {
  // After a tunnel run's slow motion the step is shorter; look turns the same.
  engine.time().fixedDeltaTime = 0.004f;
  Load(ParkourScene());
  GameObject* cam = Find("Player/Cam");
  Transform& orientation = Find("Player/Orientation")->transform();
  Step([](Input& in) {
    in.SetAxis("Mouse X", 30);  // 30 × sensitivity 50 × 0.02 s = 30°
    in.SetAxis("Mouse Y", -500);
  });
  EXPECT_NEAR(orientation.EulerAngles().y, 30.0f, 1e-3);
  EXPECT_EQ(pk->xRotation, 90.0f);
  Step([](Input& in) {
    in.SetAxis("Mouse Y", 0);
    in.SetAxis("Mouse X", 0);
  });
  for (int i = 0; i < 5; ++i) Step();
  // Looking straight down, the yaw neither drifts nor flips.
  EXPECT_NEAR(orientation.EulerAngles().y, 30.0f, 1e-3);
  EXPECT_NEAR(Angle(cam->transform().LocalRotation(), Quat::Euler(90, 30, 0)), 0.0f, 0.01f);
  Step([](Input& in) { in.SetAxis("Mouse X", -40); });
  EXPECT_NEAR(orientation.EulerAngles().y, 350.0f, 1e-3);

  // The cursor is locked and hidden while the controller lives, and free again after.
  EXPECT_EQ(engine.settings().cursorLock, CursorLockMode::Locked);
  EXPECT_FALSE(engine.settings().cursorVisible);
  LoadSceneJson(R"({"scene": "Other", "objects": []})");
  EXPECT_EQ(engine.settings().cursorLock, CursorLockMode::None);
  EXPECT_TRUE(engine.settings().cursorVisible);
}

TEST_F(ParkourMovement, MissingReferencesAreReportedAndNothingMoves) {
  struct Case {
    std::string replace;
    std::string with;
    const char* named;
  };
  const Case cases[] = {
      {R"("playerCam": {"ref": "./Cam"})", R"("playerCam": null)", "playerCam"},
      {R"("orientation": {"ref": "./Orientation"})", R"("orientation": null)", "orientation"},
      {R"({"type": "Rigidbody", "mass": 1, "constraints": ["FreezeRotation"]},)", "", "Rigidbody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    ExpectErrorLog(c.named);
    std::string json = ParkourScene();
    json.replace(json.find(c.replace), c.replace.size(), c.with);
    log.Clear();
    LoadSceneJson(json);
    player = Find("Player");
    const Vec3 start = player->transform().Position();
    Press("w");
    Press("space");
    StepTicks(20);
    EXPECT_EQ(log.Count(LogLevel::Error, c.named), 1);
    EXPECT_LT(Distance(player->transform().Position(), start), 0.05f);
    Release("w");
    Release("space");
  }
}

}  // namespace
}  // namespace morvelle::testing
