/*
 * Drives a runner through a small scene with swipes and simulated time, and checks its speed,
 * lanes, slide, jump and the ways a run ends. Load builds the scene, steps one frame and then
 * fetches the components, so a test that uses runner or capsule has to call it first. Time scale
 * and flight are held by manager components, which is why some tests set them there instead of on
 * the runner.
 */
#include "runner/runner_movement.h"

#include <gtest/gtest.h>

#include "platform/physics/collider.h"
#include "runner/slow_time_manager.h"
#include "runner/speed_up_time_manager.h"
#include "tests/runner/runner_fixture.h"

namespace morvelle::testing {
namespace {

class Runner : public RunnerFixture {
 protected:
  // Each call replaces the scene, so the tests that loop over cases load again and take both
  // pointers afresh. A pointer kept from an earlier load must not be used.
  void Load(const std::string& extra = "") {
    LoadSceneJson(RunnerScene(extra));
    StepFrames(1);
    runner = &ComponentOn<RunnerMovement>("Cat_Player");
    capsule = &ComponentOn<CapsuleCollider>("Cat_Player");
  }
  RunnerMovement* runner = nullptr;
  CapsuleCollider* capsule = nullptr;
};

TEST_F(Runner, RunsForwardAtItsSpeedOnTheGround) {
  Load();
  StepSeconds(2.0);
  EXPECT_EQ(runner->speedSprint, 11.0f);
  const float z0 = runner->transform().Position().z;
  StepSeconds(1.0);
  EXPECT_NEAR(runner->transform().Position().z - z0, 11.0f, 0.5f);
  EXPECT_FALSE(runner->isDead);
}

TEST_F(Runner, LanesStopAtTheOuterOnes) {
  Load();
  struct Case {
    Vec2 direction;
    int swipes;
    float lane;
  };
  // From lane 0: five to the right end on 2; then seven to the left end on -2.
  for (const Case& c : {Case{{1, 0}, 5, 2.0f}, Case{{-1, 0}, 2, 0.0f}, Case{{-1, 0}, 5, -2.0f}}) {
    // Swipes beyond the outer lane are dropped, not stored up: the first five stop at 2, so two
    // swipes back reach 0 and not 3.
    for (int i = 0; i < c.swipes; ++i) SwipeGesture(c.direction);
    EXPECT_EQ(runner->lane, c.lane);
  }
  StepSeconds(1.0);
  EXPECT_NEAR(runner->transform().Position().x, -2.0f, 0.01f);
  EXPECT_EQ(log.Count(LogLevel::Info, "SWIPE RIGHT"), 5);
}

TEST_F(Runner, SlideLastsSixTenthsOfGameTimeEvenWhenSwipedAgain) {
  Load();
  ComponentOn<SlowTimeManager>("Manager").SetEnabled(false);  // it would restore the time scale
  engine.time().timeScale = 0.5f;
  SwipeGesture({0, -1});  // recognised in the second of its three frames
  EXPECT_EQ(capsule->height(), 0.6f);
  EXPECT_EQ(capsule->center().y, 0.3f);
  SwipeGesture({0, -1});  // a second slide starts 3 frames later
  // 1.2 s of real time at half speed, counted from the first swipe's frame.
  StepFrames(72 - 5);
  EXPECT_EQ(capsule->height(), 0.6f);
  // The slide begins in frame 2, so it ends 72 frames later in frame 74. Two swipes of three
  // frames plus 67 steps make 73, and this step is the last. Had the second swipe restarted the
  // time, the slide would last until frame 77.
  StepFrames(1);
  EXPECT_EQ(capsule->height(), 1.2f);
  EXPECT_EQ(capsule->center().y, 0.6f);
  EXPECT_FALSE(ComponentOn<Animator>("Cat_Player").GetBool("IsSliding"));
}

TEST_F(Runner, ObstacleKillsExceptDuringFlight) {
  for (bool flying : {false, true}) {
    SCOPED_TRACE(flying ? "flying" : "running");
    Load(R"(, {"name": "Wall", "tag": "Obstacle", "position": [0, 1, 8],
              "components": [{"type": "BoxCollider", "size": [7, 2, 0.5]}]})");
    // The front of the wall is at z 7.75, and 1.5 s at speed 11 would cover 16.5, so the runner
    // meets it in both cases. Flight spares its life but does not let it through.
    if (flying) ComponentOn<SpeedUpTimeManager>("Manager").OnSpeed();
    StepSeconds(1.5);
    EXPECT_LT(runner->transform().Position().z, 8.0f);  // the wall stopped it
    EXPECT_EQ(runner->isDead, !flying);
    EXPECT_EQ(ComponentOn<Score>("Cat_Player").isDead, !flying);
  }
}

TEST_F(Runner, JumpSwipeDuringFlightIsIgnored) {
  for (bool flying : {false, true}) {
    SCOPED_TRACE(flying ? "flying" : "running");
    Load();
    StepSeconds(0.5);
    if (flying) ComponentOn<SpeedUpTimeManager>("Manager").OnSpeed();
    SwipeGesture({0, 1});
    StepFrames(6);
    EXPECT_EQ(runner->transform().Position().y > 0.3f, !flying);
  }
}

TEST_F(Runner, FallBelowMinusTwoEndsTheRun) {
  struct Case {
    float y;
    bool dead;
  };
  // The limit is strict: a height of exactly -2 is still alive.
  for (const Case& c : {Case{-2.0f, false}, Case{-2.01f, true}}) {
    SCOPED_TRACE(c.y);
    // No body: the height is exactly where it is put.
    LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
      {"name": "Cat", "components": [{"type": "RunnerMovement"}, {"type": "Score"}]}]})");
    RunnerMovement& r = ComponentOn<RunnerMovement>("Cat");
    r.transform().SetPosition({0, c.y, 0});
    StepFrames(1);
    EXPECT_EQ(r.isDead, c.dead);
    EXPECT_EQ(ComponentOn<Score>("Cat").isDead, c.dead);
  }
}

}  // namespace
}  // namespace morvelle::testing
