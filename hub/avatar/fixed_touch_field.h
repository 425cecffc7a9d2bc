// FixedTouchField: an invisible screen area that turns a finger dragged over
// it into a per-frame movement in pixels (`TouchDist`). The hub's orbit
// camera turns by it; TapScript reads `Pressed`.
//
// Hooks: OnCreate, OnPointerDown, OnPointerUp, Tick. Needs: a ScreenRect on
// the same object so that it receives pointer events.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class FixedTouchField : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// Pointer movement of this frame; zero while not pressed.
  Vec2 TouchDist;
  Vec2 PointerOld;
  int32_t PointerId = 0;
  bool Pressed = false;

  /// The field created last.
  static Ref<FixedTouchField> Instance;

  void OnCreate() override;
  void OnPointerDown(const PointerEventData& event) override;
  void OnPointerUp(const PointerEventData& event) override;
  void Tick() override;
};

}  // namespace morvelle
