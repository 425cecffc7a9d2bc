#include "app/game.h"

#include "hub/hub.h"
#include "platform/core/engine.h"
#include "platform/ui/pointer_events.h"
#include "platform/platform.h"
#include "runner/runner.h"
#include "session/session.h"

namespace morvelle {

void RegisterGameComponents(ComponentRegistry& registry) {
  RegisterPlatformComponents(registry);
  RegisterSessionComponents(registry);
  RegisterRunnerComponents(registry);
  RegisterHubComponents(registry);
}

void SetUpGame(Engine& engine) {
  RegisterGameComponents(engine.registry());
  InstallPointerEvents(engine);
}

}  // namespace morvelle
