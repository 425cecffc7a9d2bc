/*
 * Plays the real tunnel scene from the game's scene files, with no input or with an autopilot that
 * swipes around obstacles. The tests follow a run through its whole course: death, stored scores,
 * the end menu, restart, and leaving for another scene. Static state such as the coin balance, the
 * current runner and the slow-motion manager outlives a test step, and the time settings belong to
 * the engine, so several tests check what a scene change keeps and what it resets.
 */
#include <gtest/gtest.h>

#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"
#include "runner/coins.h"
#include "runner/runner_movement.h"
#include "runner/score.h"
#include "runner/slow_time_manager.h"
#include "runner/track_streamers.h"
#include "tests/runner/runner_fixture.h"
#include "tests/runner/tunnel_autopilot.h"

namespace morvelle::testing {
namespace {

class TunnelScene : public RunnerFixture {
 protected:
  void SetUp() override {
    UseGameScenes();
    Status s = engine.LoadSceneNow("Morvelle_Tunnel");
    ASSERT_TRUE(s) << s.error();
  }
  /// Seconds of real time until the run ends, at most `limit`.
  double RunUntilDeath(double limit) {
    // Death is looked for every six frames, so the returned time can be up to 0.1 s late. A run
    // that survives returns about the limit, which lets callers tell the two apart by comparing
    // times.
    double t = 0.0;
    while (t < limit) {
      StepFrames(6);
      t += 0.1;
      if (RunnerMovement::Hal && RunnerMovement::Hal->isDead) break;
    }
    return t;
  }
};

TEST_F(TunnelScene, RunWithoutInputEndsOnAnObstacleAndIsStored) {
  const double died = RunUntilDeath(20.0);
  EXPECT_LT(died, 5.0);
  StepFrames(2);
  const Score& score = ComponentOn<Score>("Cat_Player");
  EXPECT_TRUE(score.isDead);
  EXPECT_GT(score.score, 0.0f);
  EXPECT_EQ(Prefs::GetFloat("Lastscore"), score.score);
  // Equal to this run's score because no higher one was stored before.
  EXPECT_EQ(Prefs::GetFloat("Highscore"), score.score);
  EXPECT_TRUE(Prefs::HasKey("MoneyAmount"));
  EXPECT_TRUE(Find("Canvas/DeathMenu")->activeSelf());
  EXPECT_EQ(ComponentOn<Text>("Canvas/DeathMenu/FinalScore").text,
            std::to_string(static_cast<int>(score.score)));
  EXPECT_GT(RunnerMovement::Hal->transform().Position().y, -2.0f);  // an obstacle, not a fall
  EXPECT_EQ(log.Count(LogLevel::Warning, ""), 0);
  EXPECT_EQ(log.Count(LogLevel::Error, ""), 0);
}

TEST_F(TunnelScene, CoinsReachedAfterTheRunEndedAreNotBanked) {
  RunUntilDeath(20.0);
  StepFrames(2);
  const int banked = GameControlScript::moneyAmount;
  // The runner stays in play behind the end menu: put the track's coins on it.
  const std::vector<CoinMove*> coins = scene().FindObjectsOfType<CoinMove>();
  // Without any coins the loop would do nothing and the test would pass without testing anything.
  ASSERT_FALSE(coins.empty());
  for (CoinMove* coin : coins) {
    coin->transform().SetPosition(RunnerMovement::Hal->transform().Position() + Vec3(0, 0.6f, 0));
  }
  // Gives the coins time to reach the runner and be collected, if they still could be.
  StepSeconds(1.5);
  EXPECT_EQ(GameControlScript::moneyAmount, banked);
  EXPECT_EQ(Prefs::GetInt("MoneyAmount"), banked);
}

TEST_F(TunnelScene, TheControlsShowAtTheStartAndTheCatCrouchesWhileSliding) {
  StepFrames(2);
  EXPECT_NE(ComponentOn<Text>("Canvas/Controls").text.find("slide"), std::string::npos);
  Transform& body = Find("Cat_Player/Body")->transform();
  const float standing = body.LocalScale().y;
  SwipeGesture({0, -1});
  EXPECT_TRUE(ComponentOn<Animator>("Cat_Player").GetBool("IsSliding"));
  EXPECT_NEAR(body.LocalScale().y, standing * 0.5f, 1e-4f);
  // Longer than the 0.6 s a slide lasts, so the body must be back at its full height.
  StepSeconds(0.7);
  EXPECT_FALSE(ComponentOn<Animator>("Cat_Player").GetBool("IsSliding"));
  EXPECT_FLOAT_EQ(body.LocalScale().y, standing);
}

TEST_F(TunnelScene, SwipingAroundObstaclesLivesLongerAndScoresMore) {
  TunnelAutopilot pilot(engine);
  // The callback holds a reference to the local pilot, so frames may be stepped only while the
  // pilot exists. It runs once per frame, as the three-frame gestures require.
  engine.sampleInput = [&pilot] { pilot.Feed(); };
  const double lived = RunUntilDeath(60.0);
  EXPECT_GT(lived, 20.0);
  // Counts finished gestures, so a touch still in progress is not included.
  EXPECT_GT(pilot.gestures(), 10);
  EXPECT_GT(ComponentOn<Score>("Cat_Player").score, 20.0f);
  EXPECT_EQ(log.Count(LogLevel::Error, ""), 0);
}

TEST_F(TunnelScene, RestartStartsAFreshRunAndKeepsWhatSurvives) {
  RunUntilDeath(20.0);
  // These three values are set by hand so that the checks below can tell a value that was kept
  // from one that was reset to its default.
  GameControlScript::moneyAmount = 42;
  engine.time().timeScale = 0.6f;
  engine.time().fixedDeltaTime = 0.004f;
  ASSERT_TRUE(ComponentOn<Button>("Canvas/DeathMenu/RestartButton").Click());
  // The first frame carries out the load and the second is the new scene's first. Components are
  // looked up again afterwards, because the old ones went with the old scene.
  StepFrames(1);
  EXPECT_EQ(engine.ActiveSceneName(), "Morvelle_Tunnel");
  StepFrames(1);
  const Score& score = ComponentOn<Score>("Cat_Player");
  EXPECT_FALSE(score.isDead);
  EXPECT_LT(score.score, 0.1f);
  EXPECT_EQ(score.difficultyLevel, 1);
  EXPECT_FALSE(Find("Canvas/DeathMenu")->activeSelf());
  EXPECT_EQ(GameControlScript::moneyAmount, 42);
  EXPECT_EQ(Prefs::GetInt("MoneyAmount"), 42);
  EXPECT_GT(engine.time().timeScale, 0.6f);  // recovering from where it was, not reset
  EXPECT_LT(engine.time().timeScale, 0.7f);
  EXPECT_FLOAT_EQ(engine.time().fixedDeltaTime, 0.004f);
  // The button is hidden through its parent, the closed end menu.
  ASSERT_TRUE(ComponentOn<Button>("Canvas/DeathMenu/MenuButton").gameObject().activeInHierarchy() ==
              false);
}

TEST_F(TunnelScene, LeavingTheTunnelInSlowMotionRestoresNormalTime) {
  StepFrames(2);
  SlowTimeManager::Instance->DoSlowMo();
  StepFrames(2);
  // Both checks make sure that slow motion has taken hold. Otherwise the normal values at the end
  // would prove nothing.
  ASSERT_LT(engine.time().timeScale, 0.5f);
  ASSERT_LT(engine.time().fixedDeltaTime, 0.01f);
  engine.LoadScene("Morvelle_Parkour");
  StepFrames(1);
  ASSERT_EQ(engine.ActiveSceneName(), "Morvelle_Parkour");
  EXPECT_FLOAT_EQ(engine.time().timeScale, 1.0f);
  EXPECT_FLOAT_EQ(engine.time().fixedDeltaTime, 0.02f);
}

TEST_F(TunnelScene, TileStreamerDoesNotAccumulateObjects) {
  TunnelAutopilot pilot(engine);
  engine.sampleInput = [&pilot] { pilot.Feed(); };
  StepSeconds(3.0);
  // Counted after three seconds, when the first tiles are in place. Tiles may differ in content,
  // so the later count may vary by 40, but objects left behind by replaced tiles would push it
  // beyond that.
  const size_t early = scene().ObjectCount();
  StepSeconds(15.0);
  EXPECT_NEAR(static_cast<double>(scene().ObjectCount()), static_cast<double>(early), 40.0);
  EXPECT_EQ(ComponentOn<TileManager>("Track").activeTiles.size(), 4u);
}

}  // namespace
}  // namespace morvelle::testing
