/*
 * Adds the hub world's component types to one registry by passing it to each type's own static
 * Register. RegisterHubComponents is the entry point: it registers the avatar and parkour types
 * itself and reaches dialogue and views through the two group functions. A caller that has run it
 * must not call those again, or their types would be registered twice.
 */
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
  FixedTouchField::Register(registry);
  ThirdPersonController::Register(registry);
  ThirdPersonInput::Register(registry);
  WallRunCtrl::Register(registry);
  RegisterDialogueComponents(registry);
  RegisterViewComponents(registry);
  WallRunTutorial::Register(registry);
  ParkourHud::Register(registry);
  CourseReset::Register(registry);
}

// The gallery has its own manager and trigger types, and each trigger refers to the manager of its
// own kind.
void RegisterDialogueComponents(ComponentRegistry& registry) {
  DialogueManager::Register(registry);
  DialogueManagerGallerie::Register(registry);
  DialogueTrigger::Register(registry);
  DialogueTriggerGallerie::Register(registry);
  OnClickDialogue::Register(registry);
  DialogueBoxView::Register(registry);
}

void RegisterViewComponents(ComponentRegistry& registry) {
  WowCamera::Register(registry);
  CameraFollow::Register(registry);
  SmoothCameraFollow::Register(registry);
  rotateController::Register(registry);
  UIFaceCamera::Register(registry);
  Doors::Register(registry);
  DoorSwing::Register(registry);
  AvatarJoystick::Register(registry);
  OverheadName::Register(registry);
}

}  // namespace morvelle
