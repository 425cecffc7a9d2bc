// ThirdPersonAnimator and ThirdPersonController: on top of the motor, the
// animator parameters and the per-step driver operations (locomotion type,
// rotation type, move direction, jump, sprint, strafe, root motion). The
// controller is the component placed on the avatar; ThirdPersonInput drives it.
//
// Needs: see ThirdPersonMotor.
#pragma once

#include "hub/avatar/third_person_motor.h"

namespace morvelle {

class ComponentRegistry;

class ThirdPersonAnimator : public ThirdPersonMotor {
 public:
  /// Writes the animator parameters (every frame tick).
  void UpdateAnimator();
};

class ThirdPersonController : public ThirdPersonAnimator {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// Applies the speed record of the locomotion type and moves the body.
  void ControlLocomotionType();
  /// Turns the body towards the move direction or the camera's forward.
  void ControlRotationType();
  /// Camera-relative move direction from the smoothed input (every frame).
  void UpdateMoveDirection(const Transform* reference);
  /// The animation-move callback's work.
  void ControlAnimatorRootMotion();

  void Jump();
  /// Sets sprinting, whatever the value: nothing in the game stops a sprint.
  void Sprint(bool value);
  void Strafe();
};

}  // namespace morvelle
