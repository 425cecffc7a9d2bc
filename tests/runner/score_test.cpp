/*
 * Checks how the score grows, what is stored when a run ends, and how the end menu and the coin
 * counter show it. SetUp loads one scene in which the score component is wired to a label and to
 * the end menu. The score rises per physics tick and raises the level, which in turn sets the
 * runner's speed. Stored values pass through Prefs, so a test that wants a component to start from
 * them has to write them before it loads the scene.
 */
#include "runner/score.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"
#include "runner/runner_movement.h"
#include "tests/runner/runner_fixture.h"

namespace morvelle::testing {
namespace {

// Cat has no body or collider, so it neither falls nor hits anything, and the score can grow for
// thousands of ticks without the run ending.
constexpr const char* kScoreScene = R"({"scene": "Morvelle_Tunnel", "objects": [
  {"name": "Cat", "components": [{"type": "RunnerMovement"},
    {"type": "Score", "scoreText": {"ref": "ScoreLabel"}, "deathMenu": {"ref": "Menu"}}]},
  {"name": "ScoreLabel", "components": [{"type": "Text"}]},
  {"name": "Menu", "components": [{"type": "Image"}, {"type": "DeathMenu", "scoreText": {"ref": "Menu/Final"},
    "backgroundImg": {"ref": "Menu"}}], "children": [{"name": "Final", "components": [{"type": "Text"}]}]},
  {"name": "Control", "components": [{"type": "GameControlScript", "moneyText": {"ref": "CoinLabel"},
    "rifle": {"ref": "Rifle"}}]},
  {"name": "CoinLabel", "components": [{"type": "Text"}]},
  {"name": "Rifle"}]})";

class ScoreTest : public RunnerFixture {
 protected:
  void SetUp() override {
    LoadSceneJson(kScoreScene);
    StepFrames(1);
    score = &ComponentOn<Score>("Cat");
    runner = &ComponentOn<RunnerMovement>("Cat");
  }
  Score* score = nullptr;
  RunnerMovement* runner = nullptr;
};

TEST_F(ScoreTest, LevelsFollowTheTable) {
  struct Level {
    int level;
    float reachedAt;
    float speed;
  };
  // Columns are level, score threshold and speed. The threshold doubles from 10, and from level 2
  // on the speed is 11 plus the level: level 5 comes at 80 with speed 16.
  const std::vector<Level> table = {{2, 10, 13},  {3, 20, 14},  {4, 40, 15}, {5, 80, 16},
                                    {6, 160, 17}, {7, 320, 18}, {8, 640, 19}};
  EXPECT_EQ(runner->speed, 11.0f);
  for (const Level& l : table) {
    SCOPED_TRACE(l.level);
    while (score->difficultyLevel < l.level) StepTicks(1);
    // The tick of the level-up already counts at the new rate.
    EXPECT_GE(score->score - 0.02f * static_cast<float>(l.level), l.reachedAt - 1e-3f);
    // Taking off the last tick's gain leaves the score that triggered the level. For level 2 the
    // gain is 0.04, so a score of 10.05 after the tick means 10.01 before it, inside 10 to 10.04.
    EXPECT_LT(score->score - 0.02f * static_cast<float>(l.level), l.reachedAt + 0.02f * l.level);
    EXPECT_EQ(runner->speed, l.speed);
  }
  const float before = score->score;
  StepTicks(50);
  // Fifty ticks of 0.02 s are one second, and level 8 adds 8 points a second.
  EXPECT_NEAR(score->score - before, 8.0f, 1e-2f);
  EXPECT_EQ(score->difficultyLevel, 8);
  EXPECT_EQ(ComponentOn<Text>("ScoreLabel").text, std::to_string(static_cast<int>(score->score)));
  // Past the next threshold (1280) the level and the speed stay at the top.
  for (int i = 0; i < 10000 && score->score < 1400.0f; ++i) StepTicks(1);
  // At 0.16 a tick, going from about 648 to 1400 takes some 4700 ticks. The cap of 10000 ends the
  // loop if growth stalls, and this check then reports it.
  ASSERT_GE(score->score, 1400.0f);
  EXPECT_EQ(score->difficultyLevel, 8);
  EXPECT_EQ(runner->speed, 19.0f);
}

TEST_F(ScoreTest, RunEndStoresScoresAndShowsTheMenu) {
  struct Case {
    float stored;
    float score;
    float highscore;
    const char* shown;
  };
  // A higher stored score stays, an equal one is unchanged and a lower one is replaced. The menu
  // cuts the fraction off, so 12.7 shows as 12.
  for (const Case& c : {Case{20.0f, 12.7f, 20.0f, "12"}, Case{12.7f, 12.7f, 12.7f, "12"},
                        Case{3.0f, 12.7f, 12.7f, "12"}}) {
    SCOPED_TRACE(c.stored);
    Prefs::SetFloat("Highscore", c.stored);
    score->score = c.score;
    score->OnDeath();
    EXPECT_EQ(Prefs::GetFloat("Highscore"), c.highscore);
    EXPECT_EQ(Prefs::GetFloat("Lastscore"), c.score);
    EXPECT_EQ(ComponentOn<Text>("Menu/Final").text, c.shown);
  }
  EXPECT_TRUE(Find("Menu")->activeSelf());
  StepTicks(5);
  EXPECT_EQ(score->score, 12.7f);  // no more growth after the end
}

TEST_F(ScoreTest, MenuFadesFromBlackToDarkRedInOneSecond) {
  EXPECT_FALSE(Find("Menu")->activeSelf());
  runner->Death();
  StepSeconds(0.5);
  EXPECT_NEAR(ComponentOn<Image>("Menu").color.r, 0.475f * 0.5f, 0.01f);
  // This makes 1.5 s in all, so the exact match also proves that the fade stops at its final
  // colour.
  StepSeconds(1.0);
  EXPECT_EQ(ComponentOn<Image>("Menu").color, Color(0.475f, 0, 0, 1));
}

TEST_F(ScoreTest, CoinBalanceIsStoredAndShownEveryFrame) {
  Prefs::SetInt("MoneyAmount", 7);
  Prefs::SetInt("IsRifleSold", 2);
  // SetUp has already run this scene with the old values, so it is loaded again to make the
  // components start from the new ones.
  LoadSceneJson(kScoreScene);
  StepFrames(1);
  EXPECT_EQ(GameControlScript::moneyAmount, 7);
  EXPECT_FALSE(Find("Rifle")->activeSelf());
  ++GameControlScript::moneyAmount;
  StepFrames(1);
  EXPECT_EQ(Prefs::GetInt("MoneyAmount"), 8);
  EXPECT_EQ(ComponentOn<Text>("CoinLabel").text, "Coins: 8");
}

}  // namespace
}  // namespace morvelle::testing
