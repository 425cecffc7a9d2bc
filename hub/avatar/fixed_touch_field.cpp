#include "hub/avatar/fixed_touch_field.h"

#include "platform/core/engine.h"
#include "platform/core/pointer_event.h"
#include "platform/core/registry.h"

namespace morvelle {

Ref<FixedTouchField> FixedTouchField::Instance;

void FixedTouchField::OnCreate() { Instance = this; }

void FixedTouchField::OnPointerDown(const PointerEventData& event) {
  Pressed = true;
  PointerId = event.pointerId;
  PointerOld = event.position;
}

void FixedTouchField::OnPointerUp(const PointerEventData&) { Pressed = false; }

void FixedTouchField::Tick() {
  if (!Pressed) {
    TouchDist = {};
    return;
  }
  const Input& input = engine().input();
  // A pointer id that names no current touch (the mouse, or a touch that
  // has gone) samples the mouse instead.
  const Vec2 p = PointerId >= 0 && PointerId < input.touchCount()
                     ? input.GetTouch(PointerId).position
                     : input.mousePosition();
  TouchDist = p - PointerOld;
  PointerOld = p;
}

void FixedTouchField::Register(ComponentRegistry& registry) {
  registry.Register<FixedTouchField>("FixedTouchField");
}

}  // namespace morvelle
