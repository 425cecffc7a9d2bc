/*
 * Fires an event: first the calls stored in scene data, in list order, then the listeners added by
 * code. A stored call finds its component by type name at the moment of firing, and one whose
 * target or component is missing is logged and skipped while the rest still run.
 */
#include "platform/core/event.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"

namespace morvelle {

std::string_view ArgKindName(ArgKind kind) {
  switch (kind) {
    case ArgKind::None:
      return "nothing";
    case ArgKind::Bool:
      return "true or false";
    case ArgKind::Int:
      return "a whole number";
    case ArgKind::Float:
      return "a number";
    case ArgKind::String:
      return "a text";
  }
  return "nothing";
}

void Event::Invoke(const CallArg& dynamic) const {
  for (const PersistentCall& call : calls) {
    GameObject* target = call.target.get();
    if (target == nullptr) {
      Log::Warning("An event's target object is gone; skipping \"" + call.component + "." +
                   call.method + "\"");
      continue;
    }
    const ComponentRegistry& registry = target->scene().engine().registry();
    Component* found = nullptr;
    for (const auto& c : target->Components()) {
      const ComponentType* t = registry.TypeOf(*c);
      // Compares the registered type name exactly, and the first match in component order is used.
      if (t != nullptr && t->name == call.component) {
        found = c.get();
        break;
      }
    }
    if (found == nullptr) {
      Log::Warning("Event target \"" + target->Path() + "\" has no " + call.component);
      continue;
    }
    target->scene().SafeCall(*found, call.method.c_str(), [&] {
      // A fixed argument from the scene data takes precedence over the value passed to Invoke.
      CallMethod(*found, call.method, call.hasArg ? call.arg : dynamic);
    });
  }
  // Listeners may add listeners; call the ones present when the event fired.
  const auto listeners = listeners_;
  for (const auto& l : listeners) l(dynamic);
}

}  // namespace morvelle
