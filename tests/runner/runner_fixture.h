// The scene fixture with the whole game set up (real physics), a fresh
// in-memory prefs store, the runner's process-wide fields reset, and touch
// gestures fed in the input phase of a frame as a player makes them.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/game.h"
#include "platform/prefs/prefs.h"
#include "platform/render/material.h"
#include "runner/score.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {

class RunnerFixture : public SceneFixture {
 protected:
  RunnerFixture() : store_(PrefsStore::InMemory()) {
    SetUpGame(engine);
    Prefs::Install(store_.get());
    GameControlScript::moneyAmount = 0;
    Shader::ResetKeywords();
    engine.sampleInput = [this] {
      if (inputs_.empty()) return;
      inputs_.front()();
      inputs_.pop_front();
    };
  }
  ~RunnerFixture() override { Prefs::Install(nullptr); }

  /// One swipe of 100 pixels on the right half of the screen over three
  /// frames; it is recognised in the second.
  void SwipeGesture(Vec2 direction) {
    const Vec2 start{1500.0f, 540.0f};
    const Vec2 end = start + direction * 100.0f;
    Input& in = engine.input();
    inputs_.push_back([&in, start] { in.SetTouch(0, TouchPhase::Began, start); });
    inputs_.push_back([&in, end] { in.SetTouch(0, TouchPhase::Moved, end); });
    inputs_.push_back([&in, end] { in.SetTouch(0, TouchPhase::Ended, end); });
    StepFrames(3);
  }

 private:
  std::unique_ptr<PrefsStore> store_;
  std::deque<std::function<void()>> inputs_;
};

/// The tunnel's avatar as the scene has it, on a long floor from z = -10 to
/// 190, in a scene of the given name; `extra` adds objects (with a leading comma).
inline std::string RunnerScene(const std::string& extra = "",
                               const std::string& sceneName = "Morvelle_Tunnel") {
  return R"({"scene": ")" + sceneName + R"(", "objects": [
    {"name": "Gestures", "components": [{"type": "Swipe"}]},
    {"name": "Manager", "components": [
      {"type": "SpeedUpTimeManager", "Player": {"ref": "Cat_Player"}},
      {"type": "SlowTimeManager"}, {"type": "CoinMagnet"}]},
    {"name": "Floor", "position": [0, -0.5, 90], "components": [{"type": "BoxCollider", "size": [7, 1, 200]}]},
    {"name": "Cat_Player", "tag": "Player", "layer": "Player", "components": [
      {"type": "Rigidbody", "constraints": ["FreezeRotation"]},
      {"type": "CapsuleCollider", "center": [0, 0.6, 0], "radius": 0.3, "height": 1.2},
      {"type": "Animator"},
      {"type": "ThirdPersonController", "groundLayer": "Default", "jumpHeight": 7},
      {"type": "ThirdPersonInput"},
      {"type": "WallRunCtrl", "bottomOffset": [0, 0.1, 0], "collisionRadius": 0.2,
       "bottomOffsetSide": [0, 0.5, 0], "collisionRadiusSide": 0.3, "LeftToRight": 0.6,
       "terrainLayer": "Default", "WallRunSideLayers": "WallRun"},
      {"type": "RunnerMovement", "HorizontalSpeed": 10},
      {"type": "Score"}],
     "children": [
      {"name": "Bubble", "tag": "Player Bubble", "layer": "Player", "components": [
        {"type": "SphereCollider", "center": [0, 0.6, 0], "radius": 0.6, "isTrigger": true}]},
      {"name": "Detector", "tag": "Coin Detector", "layer": "Player", "components": [
        {"type": "SphereCollider", "center": [0, 0.6, 0], "radius": 5, "isTrigger": true}]},
      {"name": "Main Camera", "tag": "MainCamera", "position": [0, 3, -6], "components": [{"type": "Camera"}]}]})" +
         extra + "]}";
}

}  // namespace morvelle::testing
