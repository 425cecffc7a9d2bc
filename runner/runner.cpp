#include "runner/runner.h"

#include "platform/core/registry.h"
#include "runner/runner_movement.h"
#include "runner/speed_up_time_manager.h"
#include "runner/swipe.h"
#include "runner/tap_script.h"

namespace morvelle {

Ref<RunnerMovement> RunnerMovement::Hal;
Ref<SpeedUpTimeManager> SpeedUpTimeManager::Instance;

void RegisterRunnerComponents(ComponentRegistry& registry) {
  registry.Register<Swipe>("Swipe");
  registry.Register<TapScript>("TapScript").Method("ResetInput", &TapScript::ResetInput);
}

}  // namespace morvelle
