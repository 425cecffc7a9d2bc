// A parkour player on real physics: a ground slab on the "Ground" layer with
// its top at y = 0, the player body (mass 1, a capsule of radius 0.5 and
// height 2, standing on the slab) with its camera and orientation children,
// and whatever objects a test adds. One frame per physics step.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/game.h"
#include "hub/parkour/wall_run_tutorial.h"
#include "platform/core/engine.h"
#include "platform/physics/rigidbody.h"
#include "tests/support/input_frames.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {

inline std::string ParkourScene(const std::string& controllerFields = "",
                                const std::string& extraObjects = "",
                                const std::string& playerAt = "[0, 1, 0]") {
  return R"({"scene": "Parkour", "objects": [
    {"name": "Ground", "layer": "Ground", "position": [0, -0.5, 0], "scale": [400, 1, 400],
     "components": [{"type": "BoxCollider"}]},
    {"name": "Player", "layer": "Player", "position": )" +
         playerAt + R"(, "components": [
      {"type": "Rigidbody", "mass": 1, "constraints": ["FreezeRotation"]},
      {"type": "CapsuleCollider", "radius": 0.5, "height": 2},
      {"type": "WallRunTutorial", "playerCam": {"ref": "./Cam"}, "orientation": {"ref": "./Orientation"},
       "whatIsGround": "Ground", "whatIsWall": "WallRun", "whatIsLadder": "Ladder",
       "crouchGravityMultiplier": 10)" +
         controllerFields + R"(}],
     "children": [{"name": "Cam", "position": [0, 0.6, 0], "components": [{"type": "Camera"}]},
                  {"name": "Orientation"}]})" +
         extraObjects + "]}";
}

class ParkourFixture : public SceneFixture {
 protected:
  ParkourFixture() { SetUpGame(engine); }

  /// Loads the scene and lets the player settle on the ground.
  void Load(const std::string& json, int settleSteps = 5) {
    LoadSceneJson(json);
    player = Find("Player");
    ASSERT_NE(player, nullptr);
    pk = player->GetComponent<WallRunTutorial>();
    body = player->GetComponent<Rigidbody>();
    ASSERT_NE(pk, nullptr);
    ASSERT_NE(body, nullptr);
    StepTicks(settleSteps);
  }

  /// One frame of one physics step whose input phase runs `feed`.
  void Step(const std::function<void(Input&)>& feed = {}) {
    FrameWithInput(
        engine,
        [&feed](Input& in) {
          if (feed) feed(in);
        },
        engine.time().fixedDeltaTime);
  }
  void Press(const std::string& key) {
    Step([&key](Input& in) { in.SetKey(key, true); });
  }
  void Release(const std::string& key) {
    Step([&key](Input& in) { in.SetKey(key, false); });
  }
  /// Puts the player in mid-air, still, far above everything.
  void Float(Vec3 velocity = {}) {
    body->SetPosition({0, 50, 0});
    body->SetVelocity(velocity);
  }
  float dt() const { return engine.time().fixedDeltaTime; }

  GameObject* player = nullptr;
  WallRunTutorial* pk = nullptr;
  Rigidbody* body = nullptr;
};

}  // namespace morvelle::testing
