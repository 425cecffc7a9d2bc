/*
 * Hides and locks the pointer through the engine settings once the component starts, and also
 * registers a component that only carries a scene name.
 */
#include "session/lock_cursor.h"

#include "platform/core/engine.h"
#include "platform/core/registry.h"

namespace morvelle {

void LockCursor::Start() {
  engine().settings().cursorVisible = false;
  engine().settings().cursorLock = CursorLockMode::Locked;
}

void LockCursor::Register(ComponentRegistry& registry) {
  registry.Register<LockCursor>("LockCursor");
}

void Scenes::Register(ComponentRegistry& registry) {
  registry.Register<Scenes>("Scenes").Field("scene", &Scenes::scene);
}

}  // namespace morvelle
