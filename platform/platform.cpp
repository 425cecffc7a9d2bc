#include "platform/platform.h"

#include "platform/anim/animator.h"
#include "platform/core/registry.h"
#include "platform/render/camera.h"
#include "platform/ui/ui.h"

namespace morvelle {

void RegisterPlatformComponents(ComponentRegistry& registry) {
  RegisterUiComponents(registry);
  RegisterAnimComponents(registry);
  registry.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("backgroundColor", &Camera::backgroundColor);
}

}  // namespace morvelle
