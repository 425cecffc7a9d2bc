#include "session/lock_cursor.h"

#include "platform/core/engine.h"

namespace morvelle {

void LockCursor::Start() {
  engine().settings().cursorVisible = false;
  engine().settings().cursorLock = CursorLockMode::Locked;
}

}  // namespace morvelle
