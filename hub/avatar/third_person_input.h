// ThirdPersonInput: reads the player's input every frame and drives the
// avatar's controller. In the hub the on-screen joystick moves it relative
// to the main camera and a tap (TapScript) jumps; in the tunnel it runs
// forward, steers by the "Horizontal" axis and jumps on a swipe up unless
// flying. Tab toggles strafing, left shift sprints.
//
// Hooks: OnCreate, Start, PhysicsTick, Tick, OnAnimatorMove. Needs: a
// ThirdPersonController on the same object; in the hub, objects named
// "Joystick" and "TouchField".
#pragma once

#include <string>

#include "hub/avatar/fixed_touch_field.h"
#include "hub/avatar/third_person_controller.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/render/camera.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class ThirdPersonInput : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  std::string horizontalInput = "Horizontal";
  std::string verticallInput = "Vertical";
  std::string jumpInput = "space";
  std::string strafeInput = "tab";
  std::string sprintInput = "left shift";

  Ref<ThirdPersonController> cc;
  Ref<Camera> cameraMain;
  Ref<Joystick> Leftjoystick;
  Ref<FixedTouchField> TouchField;

  static Ref<ThirdPersonInput> Instance;

  void OnCreate() override;
  void Start() override;
  void PhysicsTick() override;
  void Tick() override;
  void OnAnimatorMove() override;

 private:
  void MoveInput();
  void CameraInput();
  void StrafeInput();
  void SprintInput();
  void JumpInput();
  bool JumpConditions() const;
};

}  // namespace morvelle
