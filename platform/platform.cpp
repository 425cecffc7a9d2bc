/*
 * Passes the caller's registry to the UI, animation and render registration functions in turn,
 * keeping no state.
 */
#include "platform/platform.h"

#include "platform/anim/animator.h"
#include "platform/render/renderers.h"
#include "platform/ui/ui.h"

namespace morvelle {

void RegisterPlatformComponents(ComponentRegistry& registry) {
  RegisterUiComponents(registry);
  RegisterAnimComponents(registry);
  RegisterRenderComponents(registry);
}

}  // namespace morvelle
