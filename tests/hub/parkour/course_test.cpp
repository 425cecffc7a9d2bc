// The parkour course played from its headless input script: the player
// crosses both wall-run gaps, climbs the ladder, boosts onto both rocket
// platforms, flashes across the side gap and reaches the portal to the hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/game_session.h"
#include "app/input_script.h"
#include "app/options.h"
#include "hub/parkour/wall_run_tutorial.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/physics/rigidbody.h"
#include "tests/hub/parkour/parkour_fixture.h"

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
  GameSession runner(options, nullptr);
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

using ParkourCourseScene = ParkourFixture;

TEST_F(ParkourCourseScene, AFallPutsThePlayerBackAtTheStart) {
  UseGameScenes();
  ASSERT_TRUE(engine.LoadSceneNow("Morvelle_Parkour"));
  StepTicks(5);
  GameObject* player = Find("Player");
  ASSERT_NE(player, nullptr);
  auto* rb = player->GetComponent<Rigidbody>();
  const Vec3 spawn = Find("Spawn")->transform().Position();
  rb->SetPosition({0, -3, 85});  // over the gap before the first rocket platform
  rb->SetVelocity({0, -5, 3});
  for (int i = 0; i < 50 && Distance(player->transform().Position(), spawn) > 0.5f; ++i) {
    StepTicks(1);
  }
  EXPECT_LT(Distance(player->transform().Position(), spawn), 0.5f);
  EXPECT_LT(rb->velocity().Magnitude(), 0.5f);
}

// Each floor of the course, run along its length in a lane clear of walls,
// ladder and portal. The run is longer than any floor, so the player is
// carried back to the lane's start (keeping its speed) whenever it nears the
// far end, as on a treadmill: contact must hold all the way to the top speed.
TEST_F(ParkourCourseScene, HoldingForwardOnEachFloorKeepsTheGroundUpToTopSpeed) {
  struct Lane {
    const char* floor;
    float x;  // the lane, clear of whatever stands on or beside the floor
  };
  const Lane lanes[] = {
      {"StartPad", 7.0f},   {"Platform2", 3.0f},  {"Platform3", 3.0f}, {"Tower", 0.0f},
      {"RocketPad1", 0.0f}, {"RocketPad2", 0.0f}, {"FlashPad", 13.2f},
  };
  UseGameScenes();
  for (const Lane& lane : lanes) {
    SCOPED_TRACE(lane.floor);
    ASSERT_TRUE(engine.LoadSceneNow("Morvelle_Parkour"));
    StepTicks(2);
    player = Find("Player");
    ASSERT_NE(player, nullptr);
    pk = player->GetComponent<WallRunTutorial>();
    body = player->GetComponent<Rigidbody>();
    const GameObject* floor = Find(lane.floor);
    ASSERT_NE(floor, nullptr);
    const Vec3 at = floor->transform().Position();
    const Vec3 size = floor->transform().LocalScale();
    const float top = at.y + size.y / 2;
    const float start = at.z - size.z / 2 + 1.5f, end = at.z + size.z / 2 - 1.5f;
    body->SetPosition({lane.x, top + 1.0f, start});
    body->SetVelocity({});
    for (int i = 0; i < 25; ++i) Step();
    ASSERT_TRUE(pk->grounded) << "the player never landed";

    // From rest the build-up adds 5 a second from 20 until it passes the
    // sonic cap; 8 s leaves room for it to get there.
    const float topSpeed = pk->maxSonicSpeed + 5.0f;
    int stepsOffGround = 0;
    float fastest = 0.0f, highestCap = 0.0f;
    for (int i = 0; i < 400; ++i) {
      Step([](Input& in) { in.SetKey("w", true); });
      const Vec3 p = body->position();
      if (p.z > end) body->SetPosition({p.x, p.y, start + (p.z - end)});
      stepsOffGround += pk->grounded ? 0 : 1;
      const Vec3 v = body->velocity();
      fastest = std::max(fastest, std::sqrt(v.x * v.x + v.z * v.z));
      highestCap = std::max(highestCap, pk->maxSpeed);
    }
    EXPECT_EQ(stepsOffGround, 0);
    EXPECT_FLOAT_EQ(highestCap, topSpeed);
    EXPECT_GT(fastest, topSpeed - 1.0f);
    EXPECT_NEAR(body->position().x, lane.x, 0.5f);  // it ran straight along its lane
  }
}

}  // namespace
}  // namespace morvelle::testing
