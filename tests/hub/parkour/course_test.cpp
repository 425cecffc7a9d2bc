// The parkour course played from its headless input script: the player
// crosses both wall-run gaps, climbs the ladder, boosts onto both rocket
// platforms, flashes across the side gap and reaches the portal to the hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/headless_runner.h"
#include "app/input_script.h"
#include "app/options.h"
#include "hub/parkour/wall_run_tutorial.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"

namespace morvelle::testing {
namespace {

TEST(ParkourCourse, TheScriptedRunCrossesEverySectionAndReachesTheHub) {
  LogCapture log;
  const std::string source = MORVELLE_SOURCE_DIR;
  Result<InputScript> script = ReadInputScript(source + "/scenes/input/parkour_course.jsonl");
  ASSERT_TRUE(script) << script.error();
  HeadlessOptions options;
  options.scene = "Morvelle_Parkour";
  options.scenesDir = source + "/scenes";
  options.input = script.value();
  options.frames = 16 * 60;
  HeadlessRunner runner(options, nullptr);
  Status setup = runner.Setup();
  ASSERT_TRUE(setup) << setup.error();

  bool ranRight = false, ranLeft = false, climbed = false;
  int rockets = 0, lowestFlashes = 3;
  float highest = 0.0f;
  bool wasRocketing = false;
  while (runner.Running() && runner.engine().IsSceneLoaded("Morvelle_Parkour")) {
    runner.Step();
    GameObject* player = runner.engine().scene().FindByPath("Player");
    if (player == nullptr) break;
    const WallRunTutorial* pk = player->GetComponent<WallRunTutorial>();
    ASSERT_NE(pk, nullptr);
    ranRight = ranRight || (pk->isWallRunning && pk->isWallRight);
    ranLeft = ranLeft || (pk->isWallRunning && pk->isWallLeft);
    climbed = climbed || pk->alreadyStoppedAtLadder;
    rockets += pk->rocketActive && !wasRocketing ? 1 : 0;
    wasRocketing = pk->rocketActive;
    lowestFlashes = std::min(lowestFlashes, static_cast<int>(pk->flashesLeft));
    highest = std::max(highest, player->transform().Position().y);
  }
  EXPECT_TRUE(ranRight);
  EXPECT_TRUE(ranLeft);
  EXPECT_TRUE(climbed);
  EXPECT_EQ(rockets, 2);
  EXPECT_EQ(lowestFlashes, 1);
  EXPECT_GT(highest, 18.0f);  // on the last platform
  while (runner.Running()) runner.Step();
  EXPECT_EQ(runner.engine().ActiveSceneName(), "Morvelle_MainRoom");
  ASSERT_TRUE(runner.Finish());
  for (const LogEntry& e : log.Entries()) EXPECT_NE(e.level, LogLevel::Error) << e.text;
}

}  // namespace
}  // namespace morvelle::testing
