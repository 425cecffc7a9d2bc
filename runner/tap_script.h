// TapScript: recognises vertical swipes of any touch (more than 10 pixels),
// and taps of touches that passed through the hub's touch look field, as
// one-frame flags. Its tap makes the hub avatar jump. On start it sets the
// game's frame-rate policy: no vertical sync, 60 frames per second.
//
// Hooks: OnCreate, Start, Tick. Needs: a FixedTouchField in the scene for taps.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class TapScript : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr float kThreshold = 10.0f;

  bool tap = false;
  bool swipeUp = false, swipeDown = false;
  /// The touch look field has been pressed since the last touch began.
  bool tapRight = false;
  bool isDraging = false;
  /// The followed touch was already recognised as a swipe.
  bool moved = false;
  Vec2 startTouch;
  Vec2 swipeDelta;

  /// The recogniser created last.
  static Ref<TapScript> TAP;

  bool SwipeUp() const { return swipeUp; }
  bool SwipeDown() const { return swipeDown; }
  Vec2 SwipeDelta() const { return swipeDelta; }

  void OnCreate() override;
  void Start() override;
  void Tick() override;
  /// Ends the followed touch; it was a tap unless it moved.
  void Reset();
  void ResetInput();
};

}  // namespace morvelle
