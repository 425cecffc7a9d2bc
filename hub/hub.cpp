#include "hub/hub.h"

#include "hub/avatar/fixed_touch_field.h"
#include "platform/core/registry.h"

namespace morvelle {

void RegisterHubComponents(ComponentRegistry& registry) {
  registry.Register<FixedTouchField>("FixedTouchField");
}

}  // namespace morvelle
