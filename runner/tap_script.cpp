/*
 * Reads the touches each frame and reports vertical swipes and taps for a single tick. A new touch
 * restarts the tracking, and movement past the threshold marks it as moved. Its release becomes a
 * tap only when tapRight was set and it never moved.
 */
#include "runner/tap_script.h"

#include "hub/avatar/fixed_touch_field.h"
#include "platform/core/engine.h"
#include "platform/core/registry.h"

namespace morvelle {

Ref<TapScript> TapScript::TAP;

void TapScript::OnCreate() { TAP = this; }

void TapScript::Start() {
  tap = false;
  engine().settings().vSyncCount = 0;
  engine().settings().targetFrameRate = 60;
}

void TapScript::Reset() {
  if (!moved) tap = true;
  isDraging = false;
  startTouch = {};
  swipeDelta = {};
}

void TapScript::ResetInput() { swipeUp = swipeDown = tap = false; }

void TapScript::Tick() {
  const Input& input = engine().input();
  swipeUp = swipeDown = tap = false;

  for (const Touch& t : input.touches()) {
    if (t.phase == TouchPhase::Began) {
      tapRight = false;
      isDraging = true;
      moved = false;
      startTouch = t.position;
    } else if ((t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) && tapRight) {
      isDraging = false;
      Reset();
    }
  }

  // Comes after the touch loop, because a touch that begins this frame clears tapRight there.
  if (const FixedTouchField* field = FixedTouchField::Instance.get(); field && field->Pressed) {
    tapRight = true;
  }

  swipeDelta = {};
  if (isDraging) {
    for (const Touch& t : input.touches()) swipeDelta = t.position - startTouch;
  }

  if (swipeDelta.Magnitude() > kThreshold) {
    // Set before Reset, which would otherwise report the swipe as a tap.
    moved = true;
    (swipeDelta.y < 0.0f ? swipeDown : swipeUp) = true;
    Reset();
  }
}

void TapScript::Register(ComponentRegistry& registry) {
  registry.Register<TapScript>("TapScript").Method("ResetInput", &TapScript::ResetInput);
}

}  // namespace morvelle
