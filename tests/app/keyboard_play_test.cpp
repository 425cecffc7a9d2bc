#include "app/keyboard_play.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "app/game_session.h"
#include "hub/avatar/fixed_touch_field.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/scene.h"
#include "platform/ui/ui.h"
#include "runner/runner_movement.h"
#include "runner/swipe.h"
#include "runner/tap_script.h"
#include "tests/app/app_test_support.h"

namespace morvelle {
namespace {

HeadlessOptions GameRun(const std::string& scene, int64_t frames, const std::string& script) {
  HeadlessOptions o;
  o.scene = scene;
  o.scenesDir = ScenesDir();
  o.frames = frames;
  Result<InputScript> input = ParseInputScript(script, "keys.jsonl");
  EXPECT_TRUE(input) << input.error();
  if (input) o.input = input.value();
  return o;
}

// A keyboard-only script: hold w and d in the hub until the cat has walked
// into the arcade portal, then change lanes in the tunnel with the arrows.
TEST(KeyboardPlay, AKeyboardScriptWalksThroughThePortalAndChangesLanes) {
  std::ostringstream trace;
  GameSession runner(GameRun("Morvelle_MainRoom", 330,
                             R"({"frame":2,"key":"w","down":true}
                                   {"frame":2,"key":"d","down":true}
                                   {"frame":240,"key":"w","down":false}
                                   {"frame":240,"key":"d","down":false}
                                   {"frame":250,"key":"right","down":true}
                                   {"frame":251,"key":"right","down":false}
                                   {"frame":249,"snapshot":true}
                                   {"frame":270,"snapshot":true}
                                   {"frame":280,"key":"a","down":true}
                                   {"frame":280,"key":"left","down":true}
                                   {"frame":281,"key":"a","down":false}
                                   {"frame":281,"key":"left","down":false})"),
                     &trace);
  ASSERT_EQ(runner.Run(std::cerr), 0);
  const std::vector<nlohmann::json> lines = testing::TraceLines(trace.str());
  const std::vector<nlohmann::json> scenes = testing::OfKind(lines, "scene");
  ASSERT_EQ(scenes.size(), 2u);
  EXPECT_EQ(scenes[1]["name"], "Morvelle_Tunnel");
  EXPECT_LT(scenes[1]["frame"].get<int>(), 240) << "walked into the portal with the keys held";
  const std::vector<nlohmann::json> shots = testing::OfKind(lines, "snapshot");
  ASSERT_EQ(shots.size(), 3u);
  const auto catX = [](const nlohmann::json& shot) {
    return testing::SnapshotObject(shot, "Cat_Player")["position"][0].get<float>();
  };
  // The cat runs in the middle lane, then closes in on the lane a swipe gives it.
  EXPECT_NEAR(catX(shots[0]), 0.0f, 0.05f);
  EXPECT_NEAR(catX(shots[1]), 1.0f, 0.05f);
  // Two presses in one frame are two swipes, one after the other.
  EXPECT_NEAR(catX(shots[2]), -1.0f, 0.05f);
}

TEST(KeyboardPlay, TheHubStickFollowsTheKeysAndSpaceTapsTheLookField) {
  GameSession runner(GameRun("Morvelle_MainRoom", 600, ""), nullptr);
  ASSERT_TRUE(runner.Setup());
  Engine& engine = runner.engine();
  KeyboardPlay& keys = runner.keyboard();
  runner.Step();
  Joystick* stick = engine.scene().Find("Joystick")->GetComponent<Joystick>();
  ASSERT_NE(stick, nullptr);

  struct Case {
    const char* keys;
    Vec2 value;
  };
  const Case cases[] = {
      {"w", {0, 1}},
      {"s", {0, -1}},
      {"left", {-1, 0}},
      {"d", {1, 0}},
      {"w d", {0.7071f, 0.7071f}},
      {"up down", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::istringstream names(c.keys);
    std::vector<std::string> held;
    for (std::string k; names >> k;) {
      keys.Key(k, true);
      held.push_back(k);
    }
    runner.Step();
    EXPECT_NEAR(stick->Horizontal(), c.value.x, 1e-4f);
    EXPECT_NEAR(stick->Vertical(), c.value.y, 1e-4f);
    EXPECT_FALSE(engine.input().GetKey(held.front())) << "the stick took the key";
    for (const std::string& k : held) keys.Key(k, false);
    runner.Step();
    EXPECT_EQ(stick->Direction(), Vec2{}) << "released keys let the stick go";
  }

  // Space: a finger taps the look field, which TapScript reads as a tap (the jump).
  keys.Key("space", true);
  bool tapped = false, pressed = false;
  for (int i = 0; i < 4; ++i) {
    runner.Step();
    pressed |= FixedTouchField::Instance->Pressed;
    tapped |= TapScript::TAP->tap;
  }
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(tapped);
  // Keys no control binds pass through untouched.
  keys.Key("left shift", true);
  runner.Step();
  EXPECT_TRUE(engine.input().GetKey("left shift"));
  ASSERT_TRUE(runner.Finish());
}

// A scene without the touch controls (parkour, AR) gets every key as it is.
TEST(KeyboardPlay, ASceneWithoutTouchControlsGetsEveryKey) {
  GameSession runner(GameRun("Morvelle_Shop", 600, ""), nullptr);
  ASSERT_TRUE(runner.Setup());
  runner.Step();
  for (const char* key : {"w", "a", "s", "d", "space", "up", "left", "q", "e"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(runner.keyboard().IsBound(key));
    runner.keyboard().Key(key, true);
    runner.Step();
    EXPECT_TRUE(runner.engine().input().GetKey(key));
  }
  ASSERT_TRUE(runner.Finish());
}

}  // namespace
}  // namespace morvelle
