#include "platform/ui/pointer_events.h"

#include <memory>

#include "platform/core/engine.h"
#include "platform/input/pointer_event.h"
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
    const ScreenRect* rect = o.GetComponent<ScreenRect>();
    if (rect != nullptr && rect->isActiveAndEnabled() && rect->raycastTarget &&
        rect->Contains(pixel, screenSize)) {
      top = &o;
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
  Scene& scene = engine_.scene();
  const Vec2 screen = input.screenSize();
  for (const Touch& t : input.touches()) {
    input.SetPointerOverUi(t.fingerId, UiElementAt(scene, t.position, screen) != nullptr);
    if (t.phase == TouchPhase::Began) {
      Down(t.fingerId, t.position, 0);
    } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      Up(t.fingerId, t.position, 0);
      input.SetPointerOverUi(t.fingerId, false);
    }
  }
  const Vec2 mouse = input.mousePosition();
  input.SetPointerOverUi(kMousePointer, UiElementAt(scene, mouse, screen) != nullptr);
  if (input.GetMouseButtonDown(0)) Down(kMousePointer, mouse, 0);
  if (input.GetMouseButtonUp(0)) Up(kMousePointer, mouse, 0);
}

PointerEvents& InstallPointerEvents(Engine& engine) {
  auto events = std::make_shared<PointerEvents>(engine);
  PointerEvents& ref = *events;
  engine.AddInputHook([events] { events->Dispatch(); });
  return ref;
}

}  // namespace morvelle
