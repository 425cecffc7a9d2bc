#include <gtest/gtest.h>

#include "platform/physics/collider.h"
#include "runner/runner_movement.h"
#include "runner/slow_time_manager.h"
#include "runner/speed_up_time_manager.h"
#include "tests/runner/runner_fixture.h"

namespace morvelle::testing {
namespace {

// A flight-stop zone around z = 0 and one at z = 100; the runner is moved by
// the test (a kinematic body), so only the flight rules act on it.
constexpr const char* kFlightScene = R"({"scene": "Morvelle_Tunnel", "objects": [
  {"name": "Manager", "components": [{"type": "SpeedUpTimeManager", "Player": {"ref": "Cat"}, "trail": {"ref": "Trail"}},
    {"type": "SlowTimeManager"}, {"type": "Score"}]},
  {"name": "Trail", "active": false},
  {"name": "Cat", "tag": "Player", "components": [{"type": "Rigidbody", "isKinematic": true,
    "constraints": ["FreezeRotation"]}, {"type": "SphereCollider", "radius": 0.3},
    {"type": "Animator"}, {"type": "RunnerMovement"}]},
  {"name": "StopA", "components": [{"type": "BoxCollider", "size": [4, 4, 4], "isTrigger": true}, {"type": "StopFly"}]},
  {"name": "StopB", "position": [0, 0, 100], "components": [{"type": "BoxCollider", "size": [4, 4, 4], "isTrigger": true},
    {"type": "StopFly"}]},
  {"name": "Pickup", "position": [0, 0, 50], "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true},
    {"type": "Superman"}]},
  {"name": "Block", "position": [0, 0, 200], "components": [{"type": "BoxCollider"}, {"type": "ColliderTrigger"}]}]})";

class Flight : public RunnerFixture {
 protected:
  void SetUp() override {
    LoadSceneJson(kFlightScene);
    StepFrames(1);
    flight = &ComponentOn<SpeedUpTimeManager>("Manager");
    slow = &ComponentOn<SlowTimeManager>("Manager");
  }
  void MoveCat(float z) {
    Find("Cat")->transform().SetPosition({0, 0, z});
    StepFrames(2);
  }
  SpeedUpTimeManager* flight = nullptr;
  SlowTimeManager* slow = nullptr;
};

TEST_F(Flight, EndsOnlyInAStopZoneAfterItsTime) {
  MoveCat(-10);
  flight->OnSpeed();
  StepFrames(1);
  EXPECT_TRUE(Find("Trail")->activeSelf());
  EXPECT_EQ(RunnerMovement::Hal->speed, 20.0f);
  EXPECT_TRUE(
      HasAny(ComponentOn<Rigidbody>("Cat").constraints, RigidbodyConstraints::FreezePositionY));
  EXPECT_FALSE(ComponentOn<BoxCollider>("Block").enabled());
  MoveCat(0);  // a zone before the time is up does not end it
  MoveCat(-10);
  StepSeconds(2.0);
  EXPECT_TRUE(flight->flyStop);
  EXPECT_TRUE(flight->isFly);
  EXPECT_EQ(engine.time().timeScale > 0.2f && engine.time().timeScale < 0.3f,
            true);  // slow motion began
  MoveCat(50);      // a pickup while flying changes nothing
  EXPECT_TRUE(flight->flyStop);
  StepSeconds(5.0);
  EXPECT_TRUE(flight->isFly);  // no zone ahead: the flight goes on
  MoveCat(100);
  EXPECT_FALSE(flight->isFly);
  EXPECT_FALSE(Find("Trail")->activeSelf());
  EXPECT_EQ(RunnerMovement::Hal->speed, 12.0f);  // iniSpeed + level 1
  EXPECT_EQ(ComponentOn<Rigidbody>("Cat").constraints, RigidbodyConstraints::FreezeRotation);
  StepTicks(1);
  EXPECT_TRUE(ComponentOn<BoxCollider>("Block").enabled());
  EXPECT_GE(log.Count(LogLevel::Info, "STOOOOOP"), 2);
}

TEST_F(Flight, ZoneHeldWhenTheTimeRunsOutEndsItAtOnce) {
  MoveCat(-10);
  flight->OnSpeed();
  MoveCat(0);  // entered during the flight, and held
  StepSeconds(1.9);
  EXPECT_TRUE(flight->isFly);
  StepSeconds(0.1);
  EXPECT_FALSE(flight->isFly);
}

TEST_F(Flight, MinimumTimeIsGameTime) {
  slow->SetEnabled(false);
  engine.time().timeScale = 0.5f;
  MoveCat(-10);
  flight->OnSpeed();
  MoveCat(0);
  StepSeconds(3.85);
  EXPECT_TRUE(flight->isFly);
  StepSeconds(0.2);
  EXPECT_FALSE(flight->isFly);
}

TEST_F(Flight, SlowMotionRecoversInOnePointSixSecondsAndKeepsTheShortStepInTheTunnel) {
  slow->DoSlowMo();
  EXPECT_EQ(engine.time().timeScale, 0.2f);
  EXPECT_FLOAT_EQ(engine.time().fixedDeltaTime, 0.004f);
  StepFrames(48);
  EXPECT_NEAR(engine.time().timeScale, 0.6f, 1e-4f);
  slow->DoSlowMo();  // a second pickup starts again from 0.2
  EXPECT_EQ(engine.time().timeScale, 0.2f);
  StepFrames(95);
  EXPECT_LT(engine.time().timeScale, 1.0f);
  StepFrames(2);
  EXPECT_EQ(engine.time().timeScale, 1.0f);
  // The step stays short for the rest of the run, also in a restarted one.
  slow->DoSlowMo();
  LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": []})");
  StepFrames(1);
  EXPECT_FLOAT_EQ(engine.time().fixedDeltaTime, 0.004f);
  EXPECT_LT(engine.time().timeScale, 0.3f);
  // Any other scene starts at normal speed with the normal step.
  LoadSceneJson(R"({"scene": "Morvelle_MainRoom", "objects": []})");
  EXPECT_FLOAT_EQ(engine.time().fixedDeltaTime, 0.02f);
  EXPECT_EQ(engine.time().timeScale, 1.0f);
}

TEST_F(Flight, SlowMotionPickupNeedsThePlayer) {
  LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
    {"name": "Manager", "components": [{"type": "SlowTimeManager"}]},
    {"name": "Cat", "position": [0, 0, -3], "components": [{"type": "Rigidbody", "isKinematic": true},
      {"type": "SphereCollider", "radius": 0.3}]},
    {"name": "Pickup", "components": [{"type": "SphereCollider", "radius": 0.5, "isTrigger": true}, {"type": "SlowMo"}]}]})");
  StepFrames(1);
  for (const char* tag : {"Untagged", "Player"}) {
    GameObject* cat = Find("Cat");
    cat->SetTag(tag);
    cat->transform().SetPosition({0, 0, 0});
    StepTicks(1);
    EXPECT_EQ(engine.time().timeScale < 1.0f, std::string(tag) == "Player") << tag;
    cat->transform().SetPosition({0, 0, -3});
    StepTicks(1);
  }
}

}  // namespace
}  // namespace morvelle::testing
