#include "app/game.h"

#include "platform/platform.h"
#include "session/session.h"

namespace morvelle {

void RegisterGameComponents(ComponentRegistry& registry) {
  RegisterPlatformComponents(registry);
  RegisterSessionComponents(registry);
}

}  // namespace morvelle
