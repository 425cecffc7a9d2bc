#include "hub/hub.h"

#include "hub/avatar/fixed_touch_field.h"
#include "hub/avatar/third_person_controller.h"
#include "hub/avatar/third_person_input.h"
#include "hub/avatar/wall_run_ctrl.h"
#include "hub/dialogue/dialogue_manager.h"
#include "hub/dialogue/dialogue_trigger.h"
#include "hub/parkour/course_reset.h"
#include "hub/parkour/parkour_hud.h"
#include "hub/parkour/wall_run_tutorial.h"
#include "hub/views/hub_views.h"
#include "hub/views/wow_camera.h"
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
  RegisterDialogueComponents(registry);
  RegisterViewComponents(registry);
  RegisterParkourComponents(registry);
  RegisterParkourHud(registry);
  RegisterCourseReset(registry);
}

void RegisterDialogueComponents(ComponentRegistry& registry) {
  registry.Register<DialogueManager>("DialogueManager")
      .Method("DisplayNextSentence", &DialogueManager::DisplayNextSentence)
      .Method("EndDialogue", &DialogueManager::EndDialogue);
  registry.Register<DialogueManagerGallerie>("DialogueManagerGallerie")
      .Field("nameText", &DialogueManagerGallerie::nameText)
      .Field("dialogueText", &DialogueManagerGallerie::dialogueText)
      .Field("animator", &DialogueManagerGallerie::animator)
      .Method("DisplayNextSentence", &DialogueManagerGallerie::DisplayNextSentence)
      .Method("EndDialogue", &DialogueManagerGallerie::EndDialogue);
  registry.Register<DialogueTrigger>("DialogueTrigger")
      .Field("dialogue", &DialogueTrigger::dialogue)
      .Field("dialogueManager", &DialogueTrigger::dialogueManager)
      .Method("TriggerDialogue", &DialogueTrigger::TriggerDialogue);
  registry.Register<DialogueTriggerGallerie>("DialogueTriggerGallerie")
      .Field("dialogue", &DialogueTriggerGallerie::dialogue)
      .Field("dialogueManager", &DialogueTriggerGallerie::dialogueManager)
      .Method("TriggerDialogue", &DialogueTriggerGallerie::TriggerDialogue);
  registry.Register<OnClickDialogue>("OnClickDialogue").Method("Next", &OnClickDialogue::Next);
  registry.Register<DialogueBoxView>("DialogueBoxView").Field("box", &DialogueBoxView::box);
}

void RegisterViewComponents(ComponentRegistry& registry) {
  registry.Register<WowCamera>("WowCamera")
      .Field("target", &WowCamera::target)
      .Field("targetHeight", &WowCamera::targetHeight)
      .Field("distance", &WowCamera::distance)
      .Field("maxDistance", &WowCamera::maxDistance)
      .Field("minDistance", &WowCamera::minDistance)
      .Field("xSpeed", &WowCamera::xSpeed)
      .Field("ySpeed", &WowCamera::ySpeed)
      .Field("yMinLimit", &WowCamera::yMinLimit)
      .Field("yMaxLimit", &WowCamera::yMaxLimit)
      .Field("zoomRate", &WowCamera::zoomRate)
      .Field("rotationDampening", &WowCamera::rotationDampening)
      .Field("zoomDampening", &WowCamera::zoomDampening);
  registry.Register<CameraFollow>("CameraFollow");
  registry.Register<SmoothCameraFollow>("SmoothCameraFollow")
      .Field("target", &SmoothCameraFollow::target)
      .Field("rotationSpeed", &SmoothCameraFollow::rotationSpeed);
  registry.Register<rotateController>("rotateController")
      .Field("_sensitivity", &rotateController::_sensitivity);
  registry.Register<UIFaceCamera>("UIFaceCamera");
  registry.Register<Doors>("Doors");
  registry.Register<DoorSwing>("DoorSwing")
      .Field("animator", &DoorSwing::animator)
      .Field("openState", &DoorSwing::openState)
      .Field("openAngle", &DoorSwing::openAngle)
      .Field("seconds", &DoorSwing::seconds);
  registry.Register<AvatarJoystick>("AvatarJoystick").Field("joystick", &AvatarJoystick::joystick);
  registry.Register<OverheadName>("OverheadName")
      .Field("target", &OverheadName::target)
      .Field("offset", &OverheadName::offset)
      .Field("size", &OverheadName::size);
}

}  // namespace morvelle
