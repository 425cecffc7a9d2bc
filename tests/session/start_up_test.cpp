/*
 * Checks what the player meets outside the runs: the login form, the score board, the reset
 * question, scene buttons and the cursor lock. Each test gets a fresh in-memory prefs store from
 * the fixture, so stored values do not leak from one test to the next. The usual order is to write
 * prefs, load a scene and step one frame, because the components' Start runs in that first frame
 * and reads what was stored. Button clicks act at once on prefs, while a scene change waits for
 * the end of the frame.
 */
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "session/auto_login.h"
#include "session/game_management.h"
#include "session/lock_cursor.h"
#include "session/main_menu.h"
#include "session/prefs_keys.h"
#include "session/scene_names.h"
#include "tests/session/session_fixture.h"

namespace morvelle::testing {
namespace {

class StartUp : public SessionFixture {};

TEST_F(StartUp, LoginFormAppearsOneSecondAfterStartAndStays) {
  LoadGameScene(kStartupScene);
  GameObject* form = Find("Canvas/LoginForm");
  ASSERT_NE(form, nullptr);
  StepFrames(1);  // Start runs here and hides the form
  EXPECT_FALSE(form->activeSelf());
  StepFrames(59);  // 59/60 s after Start
  EXPECT_FALSE(form->activeSelf());
  StepFrames(1);  // one second after Start
  EXPECT_TRUE(form->activeSelf());
  // The further wait shows that the form is not hidden again and that nobody is moved on to
  // another scene without input.
  StepSeconds(5.0);
  EXPECT_TRUE(form->activeSelf());
  EXPECT_EQ(engine.ActiveSceneName(), kStartupScene);
}

TEST_F(StartUp, EveryGameSceneLoads) {
  UseGameScenes();
  const std::vector<std::string> names = engine.catalog().Names();
  // Guards the loop below, which would pass without complaint if a scene were absent from the
  // catalogue.
  for (const char* required :
       {kStartupScene, kMainRoomScene, kTunnelScene, kNavigationScene, kWebviewScene}) {
    EXPECT_NE(std::find(names.begin(), names.end(), required), names.end()) << required;
  }
  for (const std::string& name : names) {
    // The scenes are loaded one after another in the same engine, so this also covers leaving each
    // of them for the next.
    Status s = engine.LoadSceneNow(name);
    EXPECT_TRUE(s) << s.error();
    StepFrames(2);
    // The log is not cleared between scenes, so one message fails the check for all later names
    // too. The first name reported is the one to look at.
    EXPECT_EQ(log.Count(LogLevel::Error, ""), 0) << name;
    EXPECT_EQ(log.Count(LogLevel::Warning, ""), 0) << name;
  }
}

class ScoreBoard : public SessionFixture {};

TEST_F(ScoreBoard, ShowsStoredScoresTruncatedTowardZero) {
  struct Case {
    float stored;
    const char* shown;
  };
  // Truncation goes toward zero, so -3.7 gives -3 and not -4. A value beyond the int range shows
  // the largest int, since converting it directly would be undefined in C++.
  const Case cases[] = {
      {0.99f, "0"}, {12.9f, "12"}, {-3.7f, "-3"}, {100.0f, "100"}, {1e20f, "2147483647"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Prefs::SetFloat(prefs_keys::kLastscore, c.stored);
    Prefs::SetFloat(prefs_keys::kHighscore, c.stored);
    // Loaded again for every case, because the board has to start after the new values are stored.
    LoadGameScene(kMainRoomScene);
    StepFrames(1);
    EXPECT_EQ(ComponentOn<Text>("Canvas/ScoreBoard/LastScore").text,
              std::string("Lastscore: ") + c.shown);
    EXPECT_EQ(ComponentOn<Text>("Canvas/ScoreBoard/HighScore").text,
              std::string("Highscore: ") + c.shown);
  }
}

TEST_F(ScoreBoard, FreshInstallShowsZeroes) {
  LoadGameScene(kMainRoomScene);
  StepFrames(1);
  EXPECT_EQ(ComponentOn<Text>("Canvas/ScoreBoard/LastScore").text, "Lastscore: 0");
  EXPECT_EQ(ComponentOn<Text>("Canvas/ScoreBoard/HighScore").text, "Highscore: 0");
}

// Converting NaN to an int is undefined as well, so it needs its own result. The function needs no
// scene, hence the plain test without a fixture.
TEST(ScoreTextTest, NotANumberShowsZero) { EXPECT_EQ(ScoreText(std::nanf("")), "0"); }

class GameManagementButtons : public SessionFixture {};

TEST_F(GameManagementButtons, ResetAsksFirstThenClearsEveryKeyAndShowsItAtOnce) {
  Prefs::SetInt(prefs_keys::kHasDisplayedGeospatialPrivacyPrompt, 1);
  Prefs::SetInt(prefs_keys::kTicket, 1);
  Prefs::SetString(prefs_keys::kUsername, "mia");
  Prefs::SetFloat(prefs_keys::kHighscore, 41.5f);
  // A key outside the game's own list. Its removal shows that the reset empties the whole store
  // and does not go through known names.
  Prefs::SetInt("SomethingElse", 3);
  LoadGameScene(kMainRoomScene);
  StepFrames(1);
  EXPECT_EQ(ComponentOn<Text>("Canvas/ScoreBoard/HighScore").text, "Highscore: 41");
  GameObject* confirm = Find("Canvas/ResetConfirm");
  ASSERT_NE(confirm, nullptr);
  EXPECT_FALSE(confirm->activeSelf());

  // The hub's button only asks; "Keep" closes the question and keeps everything.
  ASSERT_TRUE(ComponentOn<Button>("Canvas/ResetButton").Click());
  StepFrames(1);
  EXPECT_TRUE(confirm->activeSelf());
  EXPECT_EQ(Prefs::GetString(prefs_keys::kUsername), "mia");
  // The refusal is tried first, so that the same question must open a second time afterwards.
  ASSERT_TRUE(ComponentOn<Button>("Canvas/ResetConfirm/KeepButton").Click());
  StepFrames(1);
  EXPECT_FALSE(confirm->activeSelf());
  EXPECT_EQ(Prefs::GetString(prefs_keys::kUsername), "mia");

  ASSERT_TRUE(ComponentOn<Button>("Canvas/ResetButton").Click());
  StepFrames(1);
  ASSERT_TRUE(ComponentOn<Button>("Canvas/ResetConfirm/DeleteButton").Click());
  // No frame has been stepped since the click, so the keys are gone as soon as the button is
  // pressed.
  EXPECT_FALSE(Prefs::HasKey(prefs_keys::kHasDisplayedGeospatialPrivacyPrompt));
  EXPECT_EQ(Prefs::GetInt(prefs_keys::kTicket), 0);
  EXPECT_EQ(Prefs::GetString(prefs_keys::kUsername), "");
  EXPECT_FALSE(Prefs::HasKey("SomethingElse"));
  StepFrames(2);
  EXPECT_EQ(engine.ActiveSceneName(), kMainRoomScene);
  EXPECT_EQ(ComponentOn<Text>("Canvas/ScoreBoard/HighScore").text, "Highscore: 0");
  // Looked up again instead of using confirm, so the check does not depend on the old object still
  // existing.
  EXPECT_FALSE(Find("Canvas/ResetConfirm")->activeSelf());
}

TEST_F(GameManagementButtons, ChangeSceneButtonLoadsAtTheEndOfTheFrame) {
  LoadGameScene(kMainRoomScene);
  StepFrames(1);
  ASSERT_TRUE(ComponentOn<Button>("Canvas/ArcadeButton").Click());
  // The click merely requests the change. The current scene stays in place until the frame is
  // stepped, so code that runs after the click still finds its objects.
  EXPECT_EQ(engine.ActiveSceneName(), kMainRoomScene);
  StepFrames(1);
  EXPECT_EQ(engine.ActiveSceneName(), kTunnelScene);
}

TEST_F(GameManagementButtons, UnknownSceneLogsAndStays) {
  LoadGameScene(kMainRoomScene);
  ExpectErrorLog("no scene named \"Nowhere\"");
  // Called on the component directly, as it takes the scene name as an argument. A failed change
  // must leave the current scene running.
  ComponentOn<GameManagement>("GameManager").ChangeScene("Nowhere");
  StepFrames(1);
  EXPECT_EQ(engine.ActiveSceneName(), kMainRoomScene);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "no scene named \"Nowhere\""));
}

class Cursor : public SessionFixture {};

TEST_F(Cursor, LockCursorHidesAndLocksOnStart) {
  GameObject& o = scene().CreateObject("Player");
  o.AddComponent<LockCursor>();
  // Adding the component changes nothing yet. The cursor is hidden and locked when the first frame
  // runs its Start.
  EXPECT_TRUE(engine.settings().cursorVisible);
  StepFrames(1);
  EXPECT_FALSE(engine.settings().cursorVisible);
  EXPECT_EQ(engine.settings().cursorLock, CursorLockMode::Locked);
}

}  // namespace
}  // namespace morvelle::testing
