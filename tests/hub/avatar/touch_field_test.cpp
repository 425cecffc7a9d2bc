/*
 * Feeds scripted touches and mouse positions through input frames and checks the movement the
 * touch field reports. The field begins at x = 500 on a screen 1000 wide, so a press has to land
 * there to count. TouchDist is the movement since the frame before, not the length of the whole
 * drag, and falls back to zero when the pointer rests.
 */
#include <gtest/gtest.h>

#include "hub/avatar/fixed_touch_field.h"
#include "platform/core/pointer_event.h"
#include "platform/ui/pointer_events.h"
#include "platform/ui/ui.h"
#include "tests/support/input_frames.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {
namespace {

class TouchField : public SceneFixture {
 protected:
  TouchField() {
    GameObject& o = scene().CreateObject("TouchField");
    ScreenRect& rect = o.AddComponent<ScreenRect>();
    rect.min = {0.5f, 0.0f};  // the right half of the screen
    field = &o.AddComponent<FixedTouchField>();
    InstallPointerEvents(engine);
    engine.input().SetScreenSize({1000, 500});
  }
  FixedTouchField* field;
};

TEST_F(TouchField, MeasuresMovementFromThePointerDownPosition) {
  FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Began, {700, 200}); });
  ASSERT_TRUE(field->Pressed);
  EXPECT_EQ(field->TouchDist, Vec2(0, 0)) << "a press that does not move";
  FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Moved, {710, 195}); });
  EXPECT_EQ(field->TouchDist, Vec2(10, -5));
  FrameWithInput(engine, [](Input&) {});
  EXPECT_EQ(field->TouchDist, Vec2(0, 0));
  FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Ended, {710, 195}); });
  EXPECT_FALSE(field->Pressed);
  FrameWithInput(engine, [](Input&) {});
  EXPECT_EQ(field->TouchDist, Vec2(0, 0));
}

TEST_F(TouchField, PressesOutsideTheFieldAreIgnored) {
  FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Began, {100, 200}); });
  EXPECT_FALSE(field->Pressed);
}

// Neither id belongs to a live touch, so the position comes from the mouse. The second pass starts
// with the mouse already at (650, 120) and still gets (50, 20), because the first sample is
// measured from the press at (600, 100).
TEST_F(TouchField, PointerIdWithoutATouchSamplesTheMouse) {
  for (int id : {-1, 3}) {
    SCOPED_TRACE(id);
    field->OnPointerDown({id, {600, 100}, 0});
    FrameWithInput(engine, [](Input& in) { in.SetMousePosition({650, 120}); });
    EXPECT_EQ(field->TouchDist, Vec2(50, 20));
    field->OnPointerUp({id, {650, 120}, 0});
  }
}

}  // namespace
}  // namespace morvelle::testing
