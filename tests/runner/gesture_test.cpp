/*
 * Plays touch and mouse gestures frame by frame and reads the flags that two recognisers, Swipe
 * and TapScript, raise for them. A call to Touch stands for one frame, so a gesture is a series of
 * calls, and its flags have to be read before the next frame clears them. TapScript also depends
 * on a FixedTouchField, which gets its pointer events directly from the test.
 */
#include <gtest/gtest.h>

#include "hub/avatar/fixed_touch_field.h"
#include "platform/core/pointer_event.h"
#include "runner/swipe.h"
#include "runner/tap_script.h"
#include "tests/support/input_frames.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {
namespace {

// Screen 1920 wide: touches count for Swipe only right of x = 960.
class SwipeGesture : public SceneFixture {
 protected:
  SwipeGesture() {
    // Set before the component's first frame, so Swipe never runs with another screen width.
    engine.input().SetScreenSize({1920, 1080});
    swipe = &scene().CreateObject("Swipe").AddComponent<Swipe>();
    StepFrames(1);
  }
  void Touch(TouchPhase phase, Vec2 at) {
    // The finger index is always 0, so successive calls continue the same press until Ended.
    FrameWithInput(engine, [&](Input& in) { in.SetTouch(0, phase, at); });
  }
  Swipe* swipe;
};

TEST_F(SwipeGesture, DragFurtherThanThresholdSwipesOnceWhileFingerIsDown) {
  struct Case {
    Vec2 delta;
    bool left, right, up, down;
  };
  // Offsets are from the point where the press began, with positive y upwards. From x = 1200 even
  // the doubled left drag, 141 pixels, ends at 1059, still on the right half.
  const Case cases[] = {
      {{70.0f, 0.0f}, false, false, false, false},  // exactly the threshold: nothing
      {{70.5f, 0.0f}, false, true, false, false},
      {{-70.5f, 0.0f}, true, false, false, false},
      {{0.0f, 80.0f}, false, false, true, false},
      {{50.0f, -50.0f}, false, false, false, true},  // 70.7 long, a diagonal counts as vertical
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.delta.x << "," << c.delta.y);
    Touch(TouchPhase::Began, {1200, 500});
    Touch(TouchPhase::Moved, Vec2{1200, 500} + c.delta);
    EXPECT_EQ(swipe->swipeLeft, c.left);
    EXPECT_EQ(swipe->swipeRight, c.right);
    EXPECT_EQ(swipe->swipeUp, c.up);
    EXPECT_EQ(swipe->swipeDown, c.down);
    const bool swiped = c.left || c.right || c.up || c.down;
    if (swiped) {
      // The finger goes on to twice the distance, far beyond the threshold, so silence here shows
      // that the press is used up.
      Touch(TouchPhase::Moved, Vec2{1200, 500} + c.delta * 2.0f);
      EXPECT_FALSE(swipe->swipeLeft || swipe->swipeRight || swipe->swipeUp || swipe->swipeDown)
          << "one press gives at most one swipe";
      Touch(TouchPhase::Stationary, Vec2{1200, 500} + c.delta * 2.0f);
      Touch(TouchPhase::Ended, Vec2{1200, 500} + c.delta * 2.0f);
      EXPECT_FALSE(swipe->tap) << "no tap after a swipe";
    } else {
      Touch(TouchPhase::Ended, Vec2{1200, 500} + c.delta);
    }
    // An empty frame separates the cases, so no flag or finger from this one reaches the next.
    StepFrames(1);
  }
}

TEST_F(SwipeGesture, TapNeedsAStillReleaseOnTheRightHalf) {
  Touch(TouchPhase::Began, {1200, 500});
  Touch(TouchPhase::Ended, {1200, 500});
  EXPECT_TRUE(swipe->Tap());
  StepFrames(1);
  EXPECT_FALSE(swipe->Tap()) << "a flag lives one frame";

  Touch(TouchPhase::Began, {1200, 500});
  Touch(TouchPhase::Ended, {1201, 500});  // moved a pixel in its last frame
  EXPECT_FALSE(swipe->Tap());

  // The boundary itself is excluded: 960 is exactly half of 1920.
  Touch(TouchPhase::Began, {960, 500});  // not right of the half
  Touch(TouchPhase::Ended, {960, 500});
  EXPECT_FALSE(swipe->Tap());
}

TEST_F(SwipeGesture, LeftHalfTouchClearsAMouseTapOfTheSameFrame) {
  FrameWithInput(engine, [](Input& in) {
    in.SetMousePosition({1500, 500});
    in.SetMouseButton(0, true);
  });
  // The release and the touch must share one frame. The release alone would be a tap at x = 1500,
  // and the touch at x = 100 has to cancel it.
  FrameWithInput(engine, [](Input& in) {
    in.SetMouseButton(0, false);
    in.SetTouch(0, TouchPhase::Began, {100, 100});
  });
  EXPECT_FALSE(swipe->Tap());
}

TEST_F(SwipeGesture, MouseDragSwipes) {
  FrameWithInput(engine, [](Input& in) {
    // The press starts at x = 500, on the left half, which shows that the half-screen limit for
    // touches does not hold for the mouse.
    in.SetMousePosition({500, 500});
    in.SetMouseButton(0, true);
  });
  FrameWithInput(engine, [](Input& in) { in.SetMousePosition({500, 400}); });
  EXPECT_TRUE(swipe->SwipeDown());
}

class TapGesture : public SceneFixture {
 protected:
  TapGesture() {
    field = &scene().CreateObject("TouchField").AddComponent<FixedTouchField>();
    tap = &scene().CreateObject("Tap").AddComponent<TapScript>();
    // Runs the components' start code, which the frame rate test relies on without any step of its
    // own.
    StepFrames(1);
  }
  void Touch(TouchPhase phase, Vec2 at) {
    FrameWithInput(engine, [&](Input& in) { in.SetTouch(0, phase, at); });
  }
  FixedTouchField* field;
  TapScript* tap;
};

TEST_F(TapGesture, StartSetsTheFrameRatePolicy) {
  EXPECT_EQ(engine.settings().vSyncCount, 0);
  EXPECT_EQ(engine.settings().targetFrameRate, 60);
}

TEST_F(TapGesture, TapOnlyThroughTheLookField) {
  Touch(TouchPhase::Began, {300, 300});
  // Touch does not reach the field, so its events are sent by hand between frames: the press is
  // known before the Stationary frame, and the release before the Ended frame in which the tap is
  // judged.
  field->OnPointerDown({0, {300, 300}, 0});
  Touch(TouchPhase::Stationary, {300, 300});
  field->OnPointerUp({0, {300, 300}, 0});
  Touch(TouchPhase::Ended, {300, 300});
  EXPECT_TRUE(tap->tap);

  // Not through the field: no tap, and the gesture stays followed.
  Touch(TouchPhase::Began, {300, 300});
  // The field hears nothing of this press, so lifting the finger neither taps nor ends the drag.
  Touch(TouchPhase::Ended, {300, 300});
  EXPECT_FALSE(tap->tap);
  EXPECT_TRUE(tap->isDraging);
}

TEST_F(TapGesture, VerticalSwipeBeyondTenPixels) {
  Touch(TouchPhase::Began, {300, 300});
  // Exactly 10 pixels above the start is not yet a swipe; 289 below is 11 under the start and
  // counts as one down.
  Touch(TouchPhase::Moved, {300, 310});
  EXPECT_FALSE(tap->SwipeUp());
  Touch(TouchPhase::Moved, {300, 289});
  EXPECT_TRUE(tap->SwipeDown());
  EXPECT_TRUE(tap->moved);
  EXPECT_FALSE(tap->tap);
}

}  // namespace
}  // namespace morvelle::testing
