#include "hub/hub.h"

#include "hub/avatar/fixed_touch_field.h"
#include "hub/avatar/third_person_controller.h"
#include "hub/avatar/third_person_input.h"
#include "hub/avatar/wall_run_ctrl.h"
#include "hub/parkour/parkour_hud.h"
#include "hub/parkour/wall_run_tutorial.h"
#include "platform/core/registry.h"

namespace morvelle {

void RegisterHubComponents(ComponentRegistry& registry) {
  registry.Register<FixedTouchField>("FixedTouchField");
  registry.Register<ThirdPersonController>("ThirdPersonController")
      .Field("useRootMotion", &ThirdPersonController::useRootMotion)
      .Field("rotateByWorld", &ThirdPersonController::rotateByWorld)
      .Field("useContinuousSprint", &ThirdPersonController::useContinuousSprint)
      .Field("sprintOnlyFree", &ThirdPersonController::sprintOnlyFree)
      .Field("locomotionType", &ThirdPersonController::locomotionType)
      .Field("freeSpeed", &ThirdPersonController::freeSpeed)
      .Field("strafeSpeed", &ThirdPersonController::strafeSpeed)
      .Field("jumpWithRigidbodyForce", &ThirdPersonController::jumpWithRigidbodyForce)
      .Field("jumpAndRotate", &ThirdPersonController::jumpAndRotate)
      .Field("jumpHeight", &ThirdPersonController::jumpHeight)
      .Field("airSpeed", &ThirdPersonController::airSpeed)
      .Field("airSmooth", &ThirdPersonController::airSmooth)
      .Field("extraGravity", &ThirdPersonController::extraGravity)
      .Field("groundLayer", &ThirdPersonController::groundLayer)
      .Field("groundMinDistance", &ThirdPersonController::groundMinDistance)
      .Field("groundMaxDistance", &ThirdPersonController::groundMaxDistance)
      .Field("slopeLimit", &ThirdPersonController::slopeLimit)
      .Field("XSpeed", &ThirdPersonController::XSpeed)
      .Field("ZSpeed", &ThirdPersonController::ZSpeed)
      .Method("Jump", &ThirdPersonController::Jump)
      .Method("Strafe", &ThirdPersonController::Strafe)
      .Method("Sprint", &ThirdPersonController::Sprint);
  registry.Register<ThirdPersonInput>("ThirdPersonInput")
      .Field("horizontalInput", &ThirdPersonInput::horizontalInput)
      .Field("verticallInput", &ThirdPersonInput::verticallInput)
      .Field("jumpInput", &ThirdPersonInput::jumpInput)
      .Field("strafeInput", &ThirdPersonInput::strafeInput)
      .Field("sprintInput", &ThirdPersonInput::sprintInput);
  registry.Register<WallRunCtrl>("WallRunCtrl")
      .Field("bottomOffset", &WallRunCtrl::bottomOffset)
      .Field("bottomOffsetSide", &WallRunCtrl::bottomOffsetSide)
      .Field("terrainLayer", &WallRunCtrl::terrainLayer)
      .Field("WallRunSideLayers", &WallRunCtrl::WallRunSideLayers)
      .Field("collisionRadius", &WallRunCtrl::collisionRadius)
      .Field("collisionRadiusSide", &WallRunCtrl::collisionRadiusSide)
      .Field("LeftToRight", &WallRunCtrl::LeftToRight);
  RegisterParkourComponents(registry);
  RegisterParkourHud(registry);
}

}  // namespace morvelle
