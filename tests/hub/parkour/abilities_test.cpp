// The parkour abilities on real physics: the speed build-up, wall running,
// the dash, the side flash and its charges, the rocket brake and climbing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hub/parkour/parkour_fixture.h"

namespace morvelle::testing {
namespace {

using ParkourAbilities = ParkourFixture;

// A tall wall on the "WallRun" layer whose near face is `face` on the x axis.
std::string WallAt(const char* name, float face) {
  const float centre = face + (face > 0 ? 0.25f : -0.25f);
  return R"(, {"name": ")" + std::string(name) + R"(", "layer": "WallRun", "position": [)" +
         std::to_string(centre) +
         R"(, 5, 0], "scale": [0.5, 10, 200], "components": [{"type": "BoxCollider"}]})";
}

TEST_F(ParkourAbilities, SpeedBuildsUpInStepsOfFiveWhileRunningStraight) {
  struct Case {
    float start;
    std::vector<float> steps;
  };
  const Case cases[] = {
      {20.0f, {25, 30, 35, 40, 45}},
      {30.0f, {35, 40, 45}},  // the scene's cap is the one to return to
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Load(ParkourScene(R"(, "moveSpeed": 0, "maxSonicSpeed": 40, "timeBetweenNextSonicBoost": 0.1,
                         "maxSpeed": )" +
                      std::to_string(c.start)));
    EXPECT_EQ(pk->startMaxSpeed, c.start);
    std::vector<float> seen;
    float last = pk->maxSpeed;
    Press("w");
    for (int i = 0; i < 100; ++i) {
      StepTicks(1);
      if (pk->maxSpeed != last) seen.push_back(last = pk->maxSpeed);
    }
    EXPECT_EQ(seen, c.steps);
    Release("w");
    EXPECT_EQ(pk->maxSpeed, c.start);
  }
}

TEST_F(ParkourAbilities, WallRunLastsWhileAWallIsInReach) {
  Load(ParkourScene(R"(, "moveSpeed": 0, "wallrunForce": 1000, "maxWallSpeed": 30,
                       "maxWallRunCameraTilt": 15)",
                    WallAt("Right", 0.8f)));
  StepTicks(1);
  EXPECT_TRUE(pk->isWallRight);
  EXPECT_FALSE(pk->isWallRunning);  // a wall alone does not start it
  Press("d");
  EXPECT_TRUE(pk->isWallRunning);
  EXPECT_FALSE(body->useGravity);
  for (int i = 0; i < 40; ++i) StepTicks(1);
  // The roll grows to its maximum (within one frame's step) and stops.
  EXPECT_GE(pk->wallRunCameraTilt, 15.0f);
  EXPECT_LT(pk->wallRunCameraTilt, 15.0f + 0.02f * 30.0f + 1e-3f);
  Release("d");
  StepTicks(5);
  EXPECT_TRUE(pk->isWallRunning);  // released, but the wall is still beside it

  body->SetPosition({-20, 1, 0});
  StepTicks(1);
  EXPECT_FALSE(pk->isWallRunning);
  EXPECT_TRUE(body->useGravity);
  for (int i = 0; i < 40; ++i) StepTicks(1);
  EXPECT_LT(std::fabs(pk->wallRunCameraTilt), 1.0f);
}

// Both walls and both keys: two wall runs in one frame, both pushes to the
// right, and rolls that cancel.
TEST_F(ParkourAbilities, WallsOnBothSidesWithBothKeysRunTwiceAndPushRight) {
  Load(ParkourScene(R"(, "moveSpeed": 0, "wallrunForce": 1000, "maxWallSpeed": 30,
                       "maxWallRunCameraTilt": 15)",
                    WallAt("Right", 0.8f) + WallAt("Left", -0.8f), "[0, 3, 0]"),
       0);
  Step([](Input& in) {
    in.SetKey("d", true);
    in.SetKey("a", true);
  });
  ASSERT_TRUE(pk->isWallRunning);
  body->SetVelocity({});
  StepTicks(1);
  const float perRun = 1000.0f * 0.02f * 0.02f;
  EXPECT_NEAR(body->velocity().z, 2.0f * perRun, 1e-3);
  EXPECT_NEAR(body->velocity().x, 2.0f * perRun / 5.0f, 1e-3);
  EXPECT_NEAR(pk->wallRunCameraTilt, 0.0f, 1e-4);
}

TEST_F(ParkourAbilities, DoubleTapOfWDashesAndBrakesWhenGravityReturns) {
  Load(ParkourScene(R"(, "moveSpeed": 0, "dashForce": 500, "dashTime": 0.2)",
                    WallAt("Right", 0.8f)));
  ASSERT_TRUE(pk->readyToDash);
  Press("w");
  Release("w");
  Press("w");
  EXPECT_FALSE(pk->readyToDash);
  EXPECT_EQ(pk->wTapTimes, 0);
  EXPECT_FALSE(body->useGravity);  // beside a wall, the dash keeps gravity off
  EXPECT_EQ(body->velocity(), Vec3{});
  StepTicks(1);
  EXPECT_GT(body->velocity().z, 500.0f * 0.02f * 0.5f);  // the push, less friction
  Release("w");
  StepTicks(12);  // past dashTime: gravity back with the brake
  EXPECT_TRUE(body->useGravity);
  EXPECT_FALSE(pk->IsInvoking("ActivateGravity"));
}

// D runs a wall on the right only, A one on the left only.
TEST_F(ParkourAbilities, EachKeyRunsTheWallOnItsOwnSide) {
  struct Case {
    float face;
    const char* key;
    bool runs;
  };
  const Case cases[] = {
      {0.8f, "d", true}, {0.8f, "a", false}, {-0.8f, "a", true}, {-0.8f, "d", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.face) + " " + c.key);
    Load(ParkourScene(R"(, "moveSpeed": 0, "wallrunForce": 1000, "maxWallSpeed": 30)",
                      WallAt("Wall", c.face)));
    Press(c.key);
    EXPECT_EQ(pk->isWallRunning, c.runs);
    EXPECT_EQ(body->useGravity, !c.runs);
    Release(c.key);  // the input outlives the scene
  }
}

// In mid-air a wall beside the body gives the air jumps back; away from walls they stay used.
TEST_F(ParkourAbilities, AWallBesideTheBodyRefillsTheAirJumps) {
  for (const bool wall : {true, false}) {
    SCOPED_TRACE(wall);
    Load(ParkourScene(R"(, "moveSpeed": 0, "startDoubleJumps": 2)",
                      wall ? WallAt("Right", 0.8f) : "", "[0, 3, 0]"),
         0);
    pk->doubleJumpsLeft = 0;
    StepTicks(1);
    ASSERT_FALSE(pk->grounded);
    EXPECT_EQ(pk->doubleJumpsLeft, wall ? 2 : 0);
  }
}

// A dash needs two taps of W within 0.3 s: one tap, or a second one 0.4 s later, does nothing.
TEST_F(ParkourAbilities, OneTapOrTwoTapsTooFarApartDoNotDash) {
  for (const int gapFrames : {0, 20}) {
    SCOPED_TRACE(gapFrames);
    Load(ParkourScene(R"(, "moveSpeed": 0, "dashForce": 500, "dashTime": 0.2)"));
    ASSERT_TRUE(pk->readyToDash);
    Press("w");
    Release("w");
    if (gapFrames > 0) {
      StepTicks(gapFrames);
      Press("w");
      Release("w");
    }
    StepTicks(2);
    EXPECT_TRUE(pk->readyToDash);
    EXPECT_LT(body->velocity().Magnitude(), 1.0f);
  }
}

// Guards the mended fault: a flash to a wall left the body half inside the wall.
TEST_F(ParkourAbilities, SideFlashStopsAtTheWallOrMovesAlongWorldX) {
  // A wall whose face is 3 to the right, and a trigger volume in between.
  Load(ParkourScene(R"(, "moveSpeed": 0, "flashRange": 5, "maxFlashesLeft": 3, "flashCooldown": 1)",
                    WallAt("Wall", 3.0f) +
                        R"(, {"name": "Zone", "position": [1.5, 1, 0], "components": [
                              {"type": "BoxCollider", "isTrigger": true}]})"));
  Press("d");
  Step([](Input& in) { in.SetMouseButton(1, true); });
  // The body's side touches the wall's face.
  EXPECT_NEAR(player->transform().Position().x, 3.0f - 0.5f, 1e-3);
  EXPECT_EQ(pk->flashesLeft, 2);
  Step([](Input& in) {
    in.SetMouseButton(1, false);
    in.SetKey("d", false);
    in.SetAxis("Mouse X", 90);  // face +x: right is now -z
  });
  Step([](Input& in) { in.ReleaseAxis("Mouse X"); });
  const Vec3 before = player->transform().Position();
  Press("d");
  Step([](Input& in) { in.SetMouseButton(1, true); });
  // No wall along the view's right: the flash moves along world +x.
  const Vec3 after = player->transform().Position();
  EXPECT_NEAR(after.x - before.x, 5.0f, 0.05f);
  EXPECT_NEAR(after.z - before.z, 0.0f, 0.05f);
  EXPECT_EQ(pk->flashesLeft, 1);
}

// One recharge timer: one charge per cooldown while below the maximum, a
// full cooldown after each flash made at the maximum, never faster with use.
// Checks fall mid-frame, away from the moments charges come back.
// Guards the mended fault: every flash after a recharge started one more recharge chain.
TEST_F(ParkourAbilities, FlashChargesRechargeOneAtATimeUpToTheMaximum) {
  Load(ParkourScene(
      R"(, "moveSpeed": 0, "flashRange": 1, "maxFlashesLeft": 3, "flashCooldown": 1)"));
  Press("d");
  double t0 = 0.0;
  auto flash = [this] {
    Step([](Input& in) { in.SetMouseButton(1, true); });
    Step([](Input& in) { in.SetMouseButton(1, false); });
  };
  auto at = [this, &t0](double t) {
    while (engine.time().time - t0 < t) StepTicks(1);
  };
  t0 = engine.time().time + 0.02;       // the frame of the first flash
  for (int i = 0; i < 4; ++i) flash();  // the fourth finds no charge
  EXPECT_EQ(pk->flashesLeft, 0);
  at(0.9);
  EXPECT_EQ(pk->flashesLeft, 0);
  at(1.1);
  EXPECT_EQ(pk->flashesLeft, 1);
  at(1.5);
  flash();  // made right after a recharge
  EXPECT_EQ(pk->flashesLeft, 0);
  at(2.1);
  EXPECT_EQ(pk->flashesLeft, 1);
  at(2.7);
  EXPECT_EQ(pk->flashesLeft, 1);  // no second chain doubling the rate
  at(3.1);
  EXPECT_EQ(pk->flashesLeft, 2);
  at(4.1);
  EXPECT_EQ(pk->flashesLeft, 3);
  EXPECT_FALSE(pk->IsInvoking("ResetFlash"));
  at(6.0);
  flash();
  EXPECT_EQ(pk->flashesLeft, 2);
  at(6.9);
  EXPECT_EQ(pk->flashesLeft, 2);  // a full cooldown after a flash made at the maximum
  at(7.1);
  EXPECT_EQ(pk->flashesLeft, 3);
}

// The three charges a controller starts with may be more than its maximum: a recharge only
// adds below the maximum and never takes a charge away.
TEST_F(ParkourAbilities, ARechargeNeverPassesAMaximumBelowTheStartingThree) {
  for (const int maximum : {1, 2}) {
    SCOPED_TRACE(maximum);
    Load(ParkourScene(R"(, "moveSpeed": 0, "flashRange": 1, "flashCooldown": 1,
                         "maxFlashesLeft": )" +
                      std::to_string(maximum)));
    ASSERT_EQ(pk->flashesLeft, 3);
    Press("d");
    Step([](Input& in) { in.SetMouseButton(1, true); });
    Step([](Input& in) { in.SetMouseButton(1, false); });
    ASSERT_EQ(pk->flashesLeft, 2);
    StepTicks(125);  // two and a half cooldowns
    EXPECT_EQ(pk->flashesLeft, 2);
    Release("d");
  }
}

// The brake at the end of a boost is full after a whole boost and scales
// with the seconds boosted when the key was let go early.
TEST_F(ParkourAbilities, RocketBrakeScalesWithTheSecondsBoosted) {
  struct Case {
    int heldFrames;
    float scale;
  };
  const Case cases[] = {{45, 1.0f}, {15, 0.3f}};  // held 0.9 s (≥ 1 − 0.2) and 0.3 s
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heldFrames);
    Load(ParkourScene(R"(, "moveSpeed": 0, "rocketForce": 1000, "maxRocketTime": 1)"));
    ASSERT_TRUE(pk->readyToRocket);
    Press("left ctrl");
    EXPECT_TRUE(pk->rocketActive);
    for (int i = 1; i < c.heldFrames; ++i) StepTicks(1);
    Release("left ctrl");
    EXPECT_TRUE(pk->rocketActive);  // released before the stop: still active
    while (pk->rocketActive) StepTicks(1);
    EXPECT_FALSE(pk->readyToRocket);
    ASSERT_FALSE(pk->grounded);
    const float vz = body->velocity().z;
    StepTicks(1);
    EXPECT_NEAR(body->velocity().z - vz, -0.2f * 1000.0f * c.scale * 0.02f, 0.01f);
  }
}

TEST_F(ParkourAbilities, LadderAheadClimbsWhileForwardIsHeld) {
  Load(ParkourScene(R"(, "climbForce": 2000, "maxClimbSpeed": 5)",
                    R"(, {"name": "Ladder", "layer": "Ladder", "position": [0, 5, 1.05],
                          "scale": [1, 10, 0.5], "components": [{"type": "BoxCollider"}]})"));
  const float y0 = player->transform().Position().y;
  Press("w");
  EXPECT_TRUE(pk->alreadyStoppedAtLadder);
  EXPECT_EQ(pk->y, 0.0f);  // no forward force into the ladder
  for (int i = 0; i < 50; ++i) StepTicks(1);
  EXPECT_GT(player->transform().Position().y - y0, 2.0f);
  EXPECT_LT(body->velocity().Magnitude(), 5.0f + 1.0f);
  Release("w");
  EXPECT_FALSE(pk->alreadyStoppedAtLadder);
}

}  // namespace
}  // namespace morvelle::testing
