#include "runner/runner.h"

#include "platform/core/registry.h"
#include "runner/swipe.h"
#include "runner/tap_script.h"

namespace morvelle {

void RegisterRunnerComponents(ComponentRegistry& registry) {
  registry.Register<Swipe>("Swipe");
  registry.Register<TapScript>("TapScript").Method("ResetInput", &TapScript::ResetInput);
}

}  // namespace morvelle
