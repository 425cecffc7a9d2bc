#include "platform/ui/pointer_events.h"

#include <memory>

#include "platform/core/engine.h"
#include "platform/core/pointer_event.h"
#include "platform/ui/ui.h"

namespace morvelle {
namespace {

constexpr int kMousePointer = -1;

template <class F>
void ToLiveComponents(GameObject& o, F&& f) {
  // Hooks may add components; walk the ones there now.
  const auto components = o.Components();
  for (const auto& c : components) {
    if (c->isActiveAndEnabled()) o.scene().SafeCall(*c, "pointer", [&] { f(*c); });
  }
}

}  // namespace

GameObject* PointerEvents::UiElementAt(Scene& scene, Vec2 pixel, Vec2 screenSize) {
  GameObject* top = nullptr;
  scene.ForEachObject([&](GameObject& o) {
    if (!o.activeInHierarchy()) return;
    // A type-bit test per component (ScreenRect has its own bit), no casts.
    for (const auto& c : o.Components()) {
      if ((c->typeBits() & ScreenRect::kTypeBit) == 0) continue;
      const auto& rect = static_cast<const ScreenRect&>(*c);
      if (rect.isActiveAndEnabled() && rect.raycastTarget && rect.Contains(pixel, screenSize)) {
        top = &o;
      }
      break;  // the first ScreenRect of the object decides, as GetComponent would
    }
  });
  return top;
}

void PointerEvents::Down(int pointerId, Vec2 pixel, int button) {
  Scene& scene = engine_.scene();
  GameObject* target = UiElementAt(scene, pixel, engine_.input().screenSize());
  if (target == nullptr && picker_) target = picker_(scene, pixel);
  if (target == nullptr) return;
  pressed_[pointerId] = target;
  const PointerEventData event{pointerId, pixel, button};
  ToLiveComponents(*target, [&event](Component& c) { c.OnPointerDown(event); });
}

void PointerEvents::Up(int pointerId, Vec2 pixel, int button) {
  const auto it = pressed_.find(pointerId);
  if (it == pressed_.end()) return;
  GameObject* target = it->second.get();
  pressed_.erase(it);
  if (target == nullptr) return;
  const PointerEventData event{pointerId, pixel, button};
  ToLiveComponents(*target, [&event](Component& c) { c.OnPointerUp(event); });
  // A release over the element that was pressed activates it.
  if (UiElementAt(engine_.scene(), pixel, engine_.input().screenSize()) != target) return;
  if (Button* b = target->GetComponent<Button>()) b->Click();
  if (Toggle* t = target->GetComponent<Toggle>()) t->Change(!t->isOn);
}

void PointerEvents::Dispatch() {
  Input& input = engine_.input();
  // Only presses and releases need work; whether a pointer is over the UI is
  // worked out by the input model when someone asks (see InstallPointerEvents).
  const bool mouseDown = input.GetMouseButtonDown(0);
  const bool mouseUp = input.GetMouseButtonUp(0);
  if (input.touches().empty() && !mouseDown && !mouseUp) return;
  for (const Touch& t : input.touches()) {
    if (t.phase == TouchPhase::Began) {
      Down(t.fingerId, t.position, 0);
    } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      Up(t.fingerId, t.position, 0);
    }
  }
  const Vec2 mouse = input.mousePosition();
  if (mouseDown) Down(kMousePointer, mouse, 0);
  if (mouseUp) Up(kMousePointer, mouse, 0);
}

PointerEvents& InstallPointerEvents(Engine& engine) {
  auto events = std::make_shared<PointerEvents>(engine);
  PointerEvents& ref = *events;
  engine.AddInputHook([events] { events->Dispatch(); });
  // The input model belongs to the engine, so the engine outlives the probe.
  engine.input().SetPointerOverUiProbe([&engine](Vec2 pixel) {
    return PointerEvents::UiElementAt(engine.scene(), pixel, engine.input().screenSize()) !=
           nullptr;
  });
  return ref;
}

}  // namespace morvelle
