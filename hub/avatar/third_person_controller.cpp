/*
 * Turns input into movement, facing and animator parameters on top of the motor's shared state.
 * The frame tick builds moveDirection from the smoothed input; the physics step picks a speed
 * record, moves the body and turns it. Root motion shifts the moving from the physics step to the
 * animation callback. The animator is both written to and read from, since it supplies the
 * strafing flag and the root pose.
 */
#include "hub/avatar/third_person_controller.h"

#include "platform/core/game_object.h"
#include "platform/core/registry.h"
#include "platform/core/time.h"

namespace morvelle {
namespace {

// Turns the camera's right into its forward along the ground; made once, not
// every frame.
const Quat kQuarterTurnLeft = Quat::AngleAxis(-90.0f, Vec3::Up());

}  // namespace

void ThirdPersonAnimator::UpdateAnimator() {
  Animator* a = animator.get();
  if (a == nullptr || !a->enabled()) return;
  const float dt = time().deltaTime;
  a->SetBool("IsStrafing", isStrafing);
  // InputMagnitude is read back before this method writes it at the end, so the flag follows the
  // damped value left by earlier calls rather than the current inputMagnitude.
  a->SetBool("IsSprinting", a->GetFloat("InputMagnitude") >= 0.9f);
  a->SetBool("IsGrounded", isGrounded);
  a->SetFloat("GroundDistance", groundDistance);
  a->SetInteger("RandomJump", static_cast<int>(groundDistance));
  if (isStrafing) {
    a->SetFloat("InputHorizontal", stopMove ? 0.0f : horizontalSpeed, strafeSpeed.animationSmooth,
                dt);
    a->SetFloat("InputVertical", stopMove ? 0.0f : verticalSpeed, strafeSpeed.animationSmooth, dt);
  } else {
    a->SetFloat("InputVertical", stopMove ? 0.0f : verticalSpeed, freeSpeed.animationSmooth, dt);
  }
  // The damping time makes a stop ease towards 0 instead of snapping there.
  a->SetFloat("InputMagnitude", stopMove ? 0.0f : inputMagnitude, CurrentSpeed().animationSmooth,
              dt);
}

void ThirdPersonController::ControlLocomotionType() {
  if (lockMovement) return;
  // FreeWithStrafe is free only while not strafing; OnlyFree ignores the flag. What remains is
  // OnlyStrafe, or FreeWithStrafe during a strafe.
  const bool free = (locomotionType == LocomotionType::FreeWithStrafe && !isStrafing) ||
                    locomotionType == LocomotionType::OnlyFree;
  if (free) {
    SetControllerMoveSpeed(freeSpeed);
    SetAnimatorMoveSpeed(freeSpeed);
  } else {
    // UpdateMoveDirection copies the flag from the animator, so OnlyStrafe must set it again on
    // each step, before ControlRotationType reads it.
    isStrafing = true;
    SetControllerMoveSpeed(strafeSpeed);
    SetAnimatorMoveSpeed(strafeSpeed);
  }
  // With root motion the move is left to ControlAnimatorRootMotion; moving here too would apply it
  // twice.
  if (!useRootMotion) MoveCharacter(moveDirection);
}

void ThirdPersonController::ControlRotationType() {
  if (lockRotation) return;
  const bool noInput = input == Vec3::Zero();
  if (noInput && !CurrentSpeed().rotateWithCamera) return;
  SmoothInput();
  const GameObject* target = rotateTarget.get();
  // Strafing faces the camera, except during a sprint with sprintOnlyFree set, when the body turns
  // to its move direction. Standing still faces it too if freeSpeed.rotateWithCamera is set.
  const bool faceCamera =
      (isStrafing && (!isSprinting || !sprintOnlyFree)) || (freeSpeed.rotateWithCamera && noInput);
  // Without a rotateTarget the body falls back to the move direction.
  RotateToDirection(faceCamera && target != nullptr ? target->transform().Forward()
                                                    : moveDirection);
}

void ThirdPersonController::UpdateMoveDirection(const Transform* reference) {
  if (const Animator* a = animator.get()) isStrafing = a->GetBool("IsOnWall");
  if (input.Magnitude() <= 0.01f) {
    // Fades the direction out instead of cutting it. With movementSmooth 6 at 60 frames per second
    // the factor is 6 / 60 = 0.1, so a length of 1 becomes 0.9, then 0.81.
    moveDirection =
        Lerp(moveDirection, Vec3::Zero(), CurrentSpeed().movementSmooth * time().deltaTime);
    return;
  }
  if (reference != nullptr && !rotateByWorld) {
    // Starts from the camera's right, not its forward, because looking up or down would shorten
    // the forward along the ground. A right of (1, 0, 0) gives a forward of (0, 0, 1), so a
    // smoothed input of x 0.5, z 1 yields (0.5, 0, 1).
    Vec3 right = reference->Right();
    right.y = 0.0f;
    const Vec3 forward = kQuarterTurnLeft * right;
    moveDirection = right * inputSmooth.x + forward * inputSmooth.z;
  } else {
    // Without a reference, or with rotateByWorld set, the input is taken along the world axes.
    moveDirection = {inputSmooth.x, 0.0f, inputSmooth.z};
  }
}

void ThirdPersonController::ControlAnimatorRootMotion() {
  if (!enabled()) return;
  // At rest the body takes over the animator's root pose, whether or not useRootMotion is set.
  if (inputSmooth == Vec3::Zero()) {
    if (const Animator* a = animator.get()) {
      transform().SetPosition(a->rootPosition());
      transform().SetRotation(a->rootRotation());
    }
  }
  if (useRootMotion) MoveCharacter(moveDirection);
}

void ThirdPersonController::Jump() {
  // Set even without an animator; JumpConditions refuses another jump for as long as it stays
  // true.
  isJumping = true;
  Animator* a = animator.get();
  if (a == nullptr) return;
  // The limit is on the squared length, so it lies at about 0.32: an input of 0.3 (0.09) plays the
  // standing jump, 0.4 (0.16) the moving one. In the tunnel scene z is held at 1, which selects
  // JumpMove.
  if (input.SqrMagnitude() < 0.1f) {
    a->CrossFadeInFixedTime("Jump", 0.1f);
  } else {
    a->CrossFadeInFixedTime("JumpMove", 0.2f);
  }
}

void ThirdPersonController::Sprint(bool) { isSprinting = true; }

void ThirdPersonController::Strafe() { isStrafing = !isStrafing; }

// The three methods are registered beside the fields so that they can be reached by name.
void ThirdPersonController::Register(ComponentRegistry& registry) {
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
}

}  // namespace morvelle
