/*
 * Tests how key, mouse and touch state turns into named axes, buttons and pointer events. The axis
 * tests drive a bare Input by hand, calling UpdateAxes or BeginFrame where a frame would. The
 * pointer tests run whole frames of an engine set up as the game and count the hooks and clicks
 * that objects receive. There FrameWithInput feeds state into one frame, and IsPointerOverUi is
 * asked afterwards with a touch's id, or with -1 for the mouse.
 */
#include "platform/core/input.h"

#include <gtest/gtest.h>

#include "app/game.h"
#include "platform/core/pointer_event.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/ui/pointer_events.h"
#include "platform/ui/ui.h"
#include "tests/support/input_frames.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {
namespace {

// The eased value moves by 3 per second: 0.1 s gives 0.3, and six such updates would give 1.8 but
// stop at 1. The raw value is at 1 from the first update.
TEST(NamedAxes, KeysEaseTowardsTheirValueAndRawJumps) {
  Input in;
  in.SetKey("d", true);
  in.UpdateAxes(0.1f);
  EXPECT_FLOAT_EQ(in.GetAxisRaw("Horizontal"), 1.0f);
  EXPECT_NEAR(in.GetAxis("Horizontal"), 0.3f, 1e-5f);
  for (int i = 0; i < 5; ++i) in.UpdateAxes(0.1f);
  EXPECT_FLOAT_EQ(in.GetAxis("Horizontal"), 1.0f);
  // Reversing snaps through zero, then eases the other way.
  in.SetKey("d", false);
  // Without the snap through zero, easing from 1 towards -1 would read 0.7 after this update, not
  // -0.3.
  in.SetKey("left", true);
  in.UpdateAxes(0.1f);
  EXPECT_NEAR(in.GetAxis("Horizontal"), -0.3f, 1e-5f);
  in.SetKey("left", false);
  // With no key held the value eases back to zero at the same rate: 0.05 s takes 0.15 off.
  in.UpdateAxes(0.05f);
  EXPECT_NEAR(in.GetAxis("Horizontal"), -0.15f, 1e-5f);
}

TEST(NamedAxes, HeldValuesMouseMotionAndButtons) {
  Input in;
  // A value set this way needs no UpdateAxes to be read and is not eased; it holds until
  // ReleaseAxis.
  in.SetAxis("Dash", 1.0f);
  EXPECT_EQ(in.GetAxis("Dash"), 1.0f);
  EXPECT_EQ(in.GetAxisRaw("Dash"), 1.0f);
  in.ReleaseAxis("Dash");
  EXPECT_EQ(in.GetAxis("Dash"), 0.0f);

  in.SetMousePosition({100, 100});
  // This update takes in the starting position, so the next one measures just the move of (30,
  // -10). A tenth of that is the axis value; the frame time plays no part.
  in.UpdateAxes(0.016f);
  in.SetMousePosition({130, 90});
  in.UpdateAxes(0.016f);
  EXPECT_FLOAT_EQ(in.GetAxis("Mouse X"), 3.0f);
  EXPECT_FLOAT_EQ(in.GetAxis("Mouse Y"), -1.0f);

  in.BeginFrame();
  in.SetKey("space", true);
  EXPECT_TRUE(in.GetButtonDown("Jump"));
  EXPECT_TRUE(in.GetButton("Jump"));
  // A new frame ends the down edge but not the hold.
  in.BeginFrame();
  EXPECT_FALSE(in.GetButtonDown("Jump"));
  EXPECT_TRUE(in.GetButton("Jump"));
  EXPECT_EQ(in.GetAxis("Unknown"), 0.0f);
}

class PointerHooks : public Component {
 public:
  int downs = 0, ups = 0;
  void OnPointerDown(const PointerEventData&) override { ++downs; }
  void OnPointerUp(const PointerEventData&) override { ++ups; }
};

class Pointer : public SceneFixture {
 protected:
  Pointer() {
    SetUpGame(engine);
    // Fixes the pixel positions used below: (400, 300) is the centre of the screen.
    engine.input().SetScreenSize({800, 600});
  }
};

TEST_F(Pointer, ReachesTheTopmostUiElementAndClicksItsButton) {
  GameObject& back = scene().CreateObject("Back");
  // Left at its default size, this element covers the whole screen.
  back.AddComponent<ScreenRect>();
  PointerHooks& behind = back.AddComponent<PointerHooks>();
  GameObject& front = scene().CreateObject("Front");
  ScreenRect& rect = front.AddComponent<ScreenRect>();
  // On the 800 by 600 screen this spans 200 to 600 across and 150 to 450 down, so the centre lies
  // in both elements and (50, 50) in the back one alone.
  rect.min = {0.25f, 0.25f};
  rect.max = {0.75f, 0.75f};
  PointerHooks& hooks = front.AddComponent<PointerHooks>();
  Button& button = front.AddComponent<Button>();
  int clicks = 0;
  button.onClick.AddListener([&clicks] { ++clicks; });

  FrameWithInput(engine, [](Input& in) { in.SetTouch(3, TouchPhase::Began, {400, 300}); });
  EXPECT_TRUE(engine.input().IsPointerOverUi(3));
  FrameWithInput(engine, [](Input& in) { in.SetTouch(3, TouchPhase::Ended, {400, 300}); });
  EXPECT_EQ(hooks.downs, 1);
  EXPECT_EQ(hooks.ups, 1);
  // The front element takes the press; it does not pass on to the one behind.
  EXPECT_EQ(behind.downs, 0);
  EXPECT_EQ(clicks, 1);

  // Released outside the button: no click, but the pressed element hears the up.
  FrameWithInput(engine, [](Input& in) {
    in.SetMousePosition({400, 300});
    in.SetMouseButton(0, true);
  });
  FrameWithInput(engine, [](Input& in) {
    in.SetMousePosition({50, 50});
    in.SetMouseButton(0, false);
  });
  EXPECT_EQ(hooks.ups, 2);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(engine.input().IsPointerOverUi(-1)) << "over the full-screen element";
}

TEST_F(Pointer, OverUiAnswersForTheUiAsItIsWhenAsked) {
  FrameWithInput(engine, [](Input& in) {
    in.SetMousePosition({100, 100});
    in.SetTouch(1, TouchPhase::Began, {700, 500});
  });
  EXPECT_FALSE(engine.input().IsPointerOverUi(-1));
  EXPECT_FALSE(engine.input().IsPointerOverUi(1));

  // A panel appears under the still mouse and the held finger.
  GameObject& panel = scene().CreateObject("Panel");
  // The new element is full-screen, so it covers both pointers without either of them moving.
  panel.AddComponent<ScreenRect>();
  StepFrames(1);
  EXPECT_TRUE(engine.input().IsPointerOverUi(-1));
  EXPECT_TRUE(engine.input().IsPointerOverUi(1));
  EXPECT_FALSE(engine.input().IsPointerOverUi(7)) << "no such finger";

  panel.SetActive(false);
  StepFrames(1);
  EXPECT_FALSE(engine.input().IsPointerOverUi(-1));
  // The panel is back before the finger lifts, so a false answer for finger 1 comes from the lift
  // and not from a hidden panel.
  panel.SetActive(true);
  FrameWithInput(engine, [](Input& in) { in.SetTouch(1, TouchPhase::Ended, {700, 500}); });
  EXPECT_TRUE(engine.input().IsPointerOverUi(-1));
  EXPECT_FALSE(engine.input().IsPointerOverUi(1)) << "a lifted finger is over nothing";
}

TEST_F(Pointer, AMissOnTheUiGoesToTheColliderUnderIt) {
  GameObject& cam = scene().CreateObject("Main Camera");
  cam.SetTag("MainCamera");
  cam.AddComponent<Camera>();
  GameObject& prize = scene().CreateObject("Prize");
  // Straight ahead of the camera, so a touch at the screen's centre meets the box while one near
  // the corner passes it by.
  prize.transform().SetPosition({0, 0, 5});
  prize.AddComponent<BoxCollider>();
  PointerHooks& hooks = prize.AddComponent<PointerHooks>();
  StepFrames(1);
  FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Began, {400, 300}); });
  FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Ended, {400, 300}); });
  EXPECT_EQ(hooks.downs, 1);
  EXPECT_EQ(hooks.ups, 1);
  FrameWithInput(engine, [](Input& in) { in.SetTouch(1, TouchPhase::Began, {20, 20}); });
  EXPECT_EQ(hooks.downs, 1) << "a touch beside the box";
}

}  // namespace
}  // namespace morvelle::testing
