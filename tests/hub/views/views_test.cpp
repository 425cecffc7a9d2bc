/*
 * Loads small JSON scenes with hub view components and checks where those components leave their
 * objects. A test changes transforms, rigid bodies or input between steps, then reads positions,
 * angles, flags or the animator state back. StepFrames and StepSeconds advance the views, while
 * the door test uses StepTicks because its trigger depends on physics. Objects and components are
 * looked up by the names given in the scene text, so a rename there must be repeated in the
 * lookups.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/game.h"
#include "hub/views/hub_views.h"
#include "platform/anim/animator.h"
#include "platform/core/pointer_event.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {
namespace {

class HubViews : public SceneFixture {
 protected:
  // Runs before the test body, so the engine is prepared before a scene names component types such
  // as CameraFollow.
  HubViews() { SetUpGame(engine); }
};

TEST_F(HubViews, FollowCameraKeepsItsOffsetOnThePlaneXZero) {
  LoadSceneJson(R"({"scene": "V", "objects": [
    {"name": "Cat_Player", "position": [1, 0, 0]},
    {"name": "Camera", "position": [0, 4, -7], "components": [{"type": "CameraFollow"}]}]})");
  // This frame runs with both objects where the scene put them, which makes the offset to keep 4
  // up and 7 back. Moving the player before it would change the expected numbers.
  StepFrames(1);
  Find("Cat_Player")->transform().SetPosition({5, 1, 3});
  StepFrames(1);
  const Vec3 p = Find("Camera")->transform().Position();
  // The player's new position plus the offset gives y = 1 + 4 = 5 and z = 3 - 7 = -4. x is 0
  // although the player stands at 5.
  EXPECT_FLOAT_EQ(p.x, 0.0f);
  EXPECT_FLOAT_EQ(p.y, 5.0f);
  EXPECT_FLOAT_EQ(p.z, -4.0f);
}

// Guards the mended fault: the label turned 180 degrees every frame, its back every other one.
TEST_F(HubViews, LabelsFaceTheCameraInEveryFrame) {
  LoadSceneJson(R"({"scene": "V", "objects": [
    {"name": "Camera", "tag": "MainCamera", "position": [0, 0, -5], "components": [{"type": "Camera"}]},
    {"name": "Label", "position": [3, 0, 0], "components": [{"type": "UIFaceCamera"}]}]})");
  // Runs from the camera through the label, (3, 0, 5) scaled to length one. The label's forward
  // axis is thus expected to point away from the camera, along the line of sight.
  const Vec3 towards = (Vec3{3, 0, 0} - Vec3{0, 0, -5}).Normalized();
  // Checking after every single frame matters: a label that flips on alternate frames gives a dot
  // product of -1 on one of two neighbours.
  for (int frame = 0; frame < 3; ++frame) {
    StepFrames(1);
    const Vec3 f = Find("Label")->transform().Forward();
    EXPECT_NEAR(Dot(f, towards), 1.0f, 1e-4f) << "frame " << frame;
  }
}

TEST_F(HubViews, RotateControllerTurnsWithTheDragAndStopsOnAnyRelease) {
  LoadSceneJson(R"({"scene": "V", "objects": [
    {"name": "Statue", "components": [{"type": "rotateController", "_sensitivity": 2}]}]})");
  auto& r = ComponentOn<rotateController>("Statue");
  Input& input = engine.input();
  // Set before the press, so the drag is measured from (100, 100).
  input.SetMousePosition({100, 100});
  input.SetMouseButton(0, true);
  r.OnPointerDown(PointerEventData{});
  input.SetMousePosition({110, 105});
  StepFrames(1);
  // The pointer moved by (10, 5). With sensitivity 2 the expected turn is (10 + 5) * 2 = 30
  // degrees in the negative direction, which reads back as 330.
  EXPECT_NEAR(Find("Statue")->transform().EulerAngles().y, 360.0f - 30.0f, 1e-3f);
  // Released somewhere else: the object's own pointer-up never comes.
  input.SetMouseButton(0, false);
  // The button is up during this frame and OnPointerUp was not called, so the controller has to
  // notice the release from the input state.
  StepFrames(1);
  EXPECT_FALSE(r._isRotating);
  // A long move after the release must leave the angle at 330.
  input.SetMousePosition({200, 200});
  StepFrames(1);
  EXPECT_NEAR(Find("Statue")->transform().EulerAngles().y, 330.0f, 1e-3f);
}

TEST_F(HubViews, DoorOpensOnceForThePlayerOnly) {
  LoadSceneJson(R"({"scene": "V", "objects": [
    {"name": "Door", "components": [{"type": "Animator", "states": ["Closed", "Door_open"], "defaultState": "Closed"},
      {"type": "Doors"}, {"type": "BoxCollider", "isTrigger": true, "size": [2, 3, 1]}],
     "children": [{"name": "Hinge", "components": [{"type": "DoorSwing", "animator": {"ref": "Door"}}]}]},
    {"name": "Ball", "position": [0, 0, -3], "components": [{"type": "Rigidbody", "useGravity": false},
      {"type": "SphereCollider", "radius": 0.3}]},
    {"name": "Cat", "tag": "Player", "position": [4, 0, -3], "components": [{"type": "Rigidbody", "useGravity": false},
      {"type": "SphereCollider", "radius": 0.3}]}]})");
  // Both bodies start at z = -3, well outside the trigger, which reaches only 0.5 from the door
  // along z. They come in later as new arrivals.
  StepTicks(1);
  auto& door = ComponentOn<Doors>("Door");
  auto& anim = ComponentOn<Animator>("Door");
  // The ball has a body and a collider like the cat but no Player tag, so the door must stay
  // closed and its component enabled.
  Find("Ball")->GetComponent<Rigidbody>()->SetPosition({0, 0, 0});
  StepTicks(2);
  EXPECT_EQ(anim.CurrentState(), "Closed");
  EXPECT_TRUE(door.enabled());
  Find("Cat")->GetComponent<Rigidbody>()->SetPosition({0.5f, 0, 0});
  StepTicks(2);
  EXPECT_EQ(anim.CurrentState(), "Door_open");
  // Doors switches itself off after opening, which is what keeps it from opening a second time.
  EXPECT_FALSE(door.enabled());
  // The hinge swings open over a second and stays there.
  StepSeconds(1.5);
  EXPECT_NEAR(Find("Door/Hinge")->transform().LocalEulerAngles().y, 260.0f, 1e-3f);
}

TEST_F(HubViews, SmoothFollowTurnsAroundItsTargetWithTheHorizontalAxis) {
  LoadSceneJson(R"({"scene": "V", "objects": [
    {"name": "Target", "position": [0, 0, 5]},
    {"name": "Cam", "components": [{"type": "SmoothCameraFollow", "target": {"ref": "Target"}}]}]})");
  engine.input().SetAxis("Horizontal", 1);
  StepSeconds(1.8);  // 50 degrees per second: 90 degrees
  // A quarter turn carries the camera from 5 units behind the target, at z = 0, to 5 units on its
  // negative x side, level with the target's z of 5.
  const Vec3 p = Find("Cam")->transform().Position();
  EXPECT_NEAR(p.x, -5.0f, 1e-2f);
  EXPECT_NEAR(p.z, 5.0f, 1e-2f);
}

TEST_F(HubViews, MissingNamedObjectsAreNamedAndTheCamerasStayPut) {
  ExpectErrorLog("no object named \"TouchField\"");
  ExpectErrorLog("no object named \"Cat_Player\"");
  // The cat here is called "Cat" and there is no touch field, so both lookups by name fail, while
  // the reference given to WowCamera still resolves.
  LoadSceneJson(R"({"scene": "V", "objects": [
    {"name": "Cat", "position": [0, 0, 3]},
    {"name": "Orbit", "components": [{"type": "WowCamera", "target": {"ref": "Cat"}}]},
    {"name": "Follow", "position": [1, 2, 3], "components": [{"type": "CameraFollow"}]}]})");
  StepFrames(2);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "no object named \"TouchField\""));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "no object named \"Cat_Player\""));
  // The orbit still follows its target; the follow camera has nothing to follow.
  EXPECT_NEAR(Find("Orbit")->transform().Position().z, 3.0f - 5.0f, 1e-4f);
  // A follow camera with a player ends at x = 0, as the first test shows, so an x still at 1 means
  // it was not moved.
  EXPECT_FLOAT_EQ(Find("Follow")->transform().Position().x, 1.0f);
}

}  // namespace
}  // namespace morvelle::testing
