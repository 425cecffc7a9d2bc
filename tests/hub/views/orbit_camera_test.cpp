#include <gtest/gtest.h>

#include <string>

#include "app/game.h"
#include "hub/avatar/fixed_touch_field.h"
#include "hub/views/wow_camera.h"
#include "platform/physics/collider.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {
namespace {

// The cat at the origin with its own capsule, the touch field, and the
// orbit camera looking along +z from 5 m behind; `extra` adds walls.
std::string OrbitScene(const std::string& extra = "", const char* cameraEuler = "[0, 0, 0]") {
  return R"({"scene": "Orbit", "objects": [
    {"name": "TouchField", "components": [{"type": "ScreenRect"}, {"type": "FixedTouchField"}]},
    {"name": "Cat", "components": [
      {"type": "Rigidbody", "isKinematic": true},
      {"type": "CapsuleCollider", "center": [0, 0.9, 0], "radius": 0.4, "height": 1.8}]},
    {"name": "Camera", "tag": "MainCamera", "rotation": )" +
         std::string(cameraEuler) + R"(, "components": [{"type": "Camera"},
      {"type": "WowCamera", "target": {"ref": "Cat"}}]})" +
         extra + "]}";
}

class OrbitCamera : public SceneFixture {
 protected:
  OrbitCamera() { SetUpGame(engine); }
  void Load(const std::string& json) {
    LoadSceneJson(json);
    StepFrames(1);
    cam = &ComponentOn<WowCamera>("Camera");
    field = &ComponentOn<FixedTouchField>("TouchField");
  }
  /// Holds the touch field pressed with the mouse, which moves by `delta` in the next frame.
  void Drag(Vec2 delta) {
    field->Pressed = true;
    field->PointerId = -1;
    field->PointerOld = engine.input().mousePosition();
    engine.input().SetMousePosition(field->PointerOld + delta);
    StepFrames(1);
    field->Pressed = false;
  }
  WowCamera* cam = nullptr;
  FixedTouchField* field = nullptr;
};

TEST(ClampAngle, WrapsOnceThenClamps) {
  struct Case {
    float angle, expected;
  };
  for (const Case& c :
       {Case{-370, -10}, Case{370, 10}, Case{200, 80}, Case{-100, -80}, Case{45, 45}}) {
    EXPECT_FLOAT_EQ(WowCamera::ClampAngle(c.angle, -80, 80), c.expected) << c.angle;
  }
}

TEST_F(OrbitCamera, DragTurnsYawAndPitchWithinTheLimits) {
  Load(OrbitScene());
  Drag({1, 0});
  EXPECT_NEAR(cam->x, 5.0f, 1e-4f);
  Drag({0, 1});
  EXPECT_NEAR(cam->y, -2.4f, 1e-4f);
  Drag({0, -1000});
  EXPECT_FLOAT_EQ(cam->y, 80.0f);
  // Positive pitch looks down on the target from above.
  EXPECT_GT(Find("Camera")->transform().Position().y, 1.7f);
}

TEST_F(OrbitCamera, StartsFromTheCamerasOwnSignedPitch) {
  // Euler angles read 340 for a camera tilted up by 20 degrees; the orbit
  // keeps −20 rather than clamping 340 to the full look-down.
  Load(OrbitScene("", "[-20, 30, 0]"));
  EXPECT_NEAR(cam->y, -20.0f, 1e-3f);
  EXPECT_NEAR(cam->x, 30.0f, 1e-3f);
}

TEST_F(OrbitCamera, SteeringSwingsBehindTheTargetTheShortWayAndIgnoresDrag) {
  Load(OrbitScene());
  Find("Cat")->transform().SetEulerAngles({0, 350, 0});
  engine.input().SetAxis("Horizontal", 1);
  Drag({100, 0});
  // From yaw 0 towards 350: the short way is −10, by rotationDampening × dt.
  EXPECT_NEAR(cam->x, -10.0f * 3.0f / 60.0f, 1e-3f);
  EXPECT_TRUE(log.Contains(LogLevel::Debug, "HERE"));
}

TEST_F(OrbitCamera, ZoomIsProportionalAndClamped) {
  Load(OrbitScene());
  engine.input().SetAxis("Mouse ScrollWheel", 0.3f);
  StepFrames(1);
  EXPECT_NEAR(cam->desiredDistance, 5.0f - 0.3f / 60.0f * 40.0f * 5.0f, 1e-4f);
  StepFrames(200);
  EXPECT_FLOAT_EQ(cam->desiredDistance, 0.6f);
  engine.input().SetAxis("Mouse ScrollWheel", -1.0f);
  StepFrames(200);
  EXPECT_FLOAT_EQ(cam->desiredDistance, 20.0f);
}

TEST_F(OrbitCamera, PullsInAtAWallAtOnceAndEasesOutWhenItGoes) {
  Load(OrbitScene(R"(,
    {"name": "Wall", "position": [0, 1.7, -3], "components": [{"type": "BoxCollider", "size": [4, 4, 0.2]}]})"));
  // The wall's face is 2.9 m behind the look-at point.
  EXPECT_NEAR(cam->currentDistance, 2.9f, 1e-3f);
  EXPECT_NEAR(Find("Camera")->transform().Position().z, -2.9f, 1e-3f);
  Find("Wall")->SetActive(false);
  StepFrames(1);
  EXPECT_NEAR(cam->currentDistance, 2.9f + (5.0f - 2.9f) * 5.0f / 60.0f, 1e-3f);
  StepFrames(300);
  EXPECT_NEAR(cam->currentDistance, 5.0f, 1e-3f);

  // Zoomed in nearer than the wall behind: the camera eases out to the wall, it does not jump.
  Find("Wall")->SetActive(true);
  cam->currentDistance = 1.0f;
  StepFrames(1);
  EXPECT_NEAR(cam->currentDistance, 1.0f + (2.9f - 1.0f) * 5.0f / 60.0f, 1e-3f);
}

TEST_F(OrbitCamera, TriggersAndTheTargetsOwnCollidersNeverPullItIn) {
  Load(OrbitScene(R"(,
    {"name": "Portal", "position": [0, 1.7, -3], "components": [{"type": "BoxCollider", "isTrigger": true, "size": [4, 4, 0.2]}]})"));
  // Behind the cat: a collider on the cat itself, around the look-at point.
  auto& own = Find("Cat")->AddComponent<SphereCollider>();
  own.SetCenter({0, 1.7f, -1});
  own.SetRadius(0.8f);
  StepFrames(2);
  EXPECT_NEAR(cam->currentDistance, 5.0f, 1e-4f);
}

}  // namespace
}  // namespace morvelle::testing
