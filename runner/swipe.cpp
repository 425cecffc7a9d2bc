/*
 * Follows one press at a time and turns it into flags that are cleared at the start of the next
 * tick. Tick starts or ends the press from mouse and touch input, measures its distance from
 * startTouch, and classifies it once it passes the threshold. Reset then drops the press, so one
 * press gives at most one swipe.
 */
#include "runner/swipe.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/registry.h"

namespace morvelle {

Ref<Swipe> Swipe::Instance;

void Swipe::OnCreate() { Instance = this; }

void Swipe::Reset() {
  isDragging = false;
  startTouch = {};
  swipeDelta = {};
}

void Swipe::Tick() {
  const Input& input = engine().input();
  tap = swipeLeft = swipeRight = swipeUp = swipeDown = false;

  if (input.GetMouseButtonDown(0)) {
    isDragging = true;
    tapRequested = true;
    startTouch = input.mousePosition();
  } else if (input.GetMouseButtonUp(0)) {
    if (tapRequested) tap = true;
    isDragging = false;
    Reset();
  }

  // Only a first touch on the right half of the screen is followed.
  const float halfWidth = static_cast<float>(static_cast<int>(input.screenSize().x) / 2);
  if (input.touchCount() > 0 && input.GetTouch(0).position.x > halfWidth) {
    const Touch& t = input.GetTouch(0);
    if (t.phase == TouchPhase::Began) {
      isDragging = true;
      tapRequested = true;
      startTouch = t.position;
    } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      if (tapRequested && t.deltaPosition.Magnitude() == 0.0f) tap = true;
      isDragging = false;
      Reset();
    }
  } else {
    tap = false;
  }

  swipeDelta = {};
  if (isDragging) {
    if (input.touchCount() > 0) {
      swipeDelta = input.GetTouch(0).position - startTouch;
    } else if (input.GetMouseButton(0)) {
      swipeDelta = input.mousePosition() - startTouch;
    }
  }

  if (swipeDelta.Magnitude() > kThreshold) {
    // Cleared so that the release after a swipe does not count as a tap.
    tapRequested = false;
    const float x = swipeDelta.x;
    const float y = swipeDelta.y;
    // The longer axis wins and a tie counts as vertical: (60, 40) has length about 72 and is a
    // right swipe, (50, -50) about 71 and is a down swipe.
    if (std::fabs(x) > std::fabs(y)) {
      (x > 0.0f ? swipeRight : swipeLeft) = true;
    } else if (y > 0.0f) {
      swipeUp = true;
    } else {
      swipeDown = true;
    }
    Reset();
  }
}

void Swipe::Register(ComponentRegistry& registry) { registry.Register<Swipe>("Swipe"); }

}  // namespace morvelle
