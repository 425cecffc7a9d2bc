// Swipe: recognises taps and swipes in four directions from the primary
// mouse button and the first touch, as one-frame flags (true for the single
// frame tick in which the gesture is recognised). In the tunnel, left and
// right change lanes, down slides and up jumps.
//
// Hooks: OnCreate, Tick. Needs: nothing.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class Swipe : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// A press that moves further than this (pixels, strictly) is a swipe.
  static constexpr float kThreshold = 70.0f;

  bool tap = false;
  bool swipeLeft = false, swipeRight = false, swipeUp = false, swipeDown = false;
  bool isDragging = false;
  bool tapRequested = false;
  Vec2 startTouch;
  Vec2 swipeDelta;

  /// The recogniser created last.
  static Ref<Swipe> Instance;

  bool Tap() const { return tap; }
  bool SwipeLeft() const { return swipeLeft; }
  bool SwipeRight() const { return swipeRight; }
  bool SwipeUp() const { return swipeUp; }
  bool SwipeDown() const { return swipeDown; }
  Vec2 SwipeDelta() const { return swipeDelta; }

  void OnCreate() override;
  void Tick() override;
  /// Stops following the press.
  void Reset();
};

}  // namespace morvelle
