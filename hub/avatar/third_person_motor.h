// ThirdPersonMotor: the rigid-body character motor of the cat avatar in the
// hub and in the tunnel. Every physics step it measures the ground distance,
// picks a friction material, adds extra gravity, stops at walls that are too
// steep, carries out a jump and steers in the air; the controller built on it
// moves and turns the body and feeds the animator.
//
// Hooks: OnCreate (sets `Instance`). The input component drives the rest.
// Needs: a Rigidbody, a CapsuleCollider and an Animator on the same object.
#pragma once

#include "hub/avatar/movement_speed.h"
#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/physics/collider.h"
#include "platform/physics/layer_mask.h"
#include "platform/physics/physic_material.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace morvelle {

class ThirdPersonMotor : public Component {
 public:
  // --- Scene-configured ---
  bool useRootMotion = false;
  bool rotateByWorld = false;
  bool useContinuousSprint = true;
  bool sprintOnlyFree = true;
  LocomotionType locomotionType = LocomotionType::FreeWithStrafe;
  MovementSpeed freeSpeed;
  MovementSpeed strafeSpeed;
  bool jumpWithRigidbodyForce = false;
  bool jumpAndRotate = true;
  /// Vertical velocity a jump sets.
  float jumpHeight = 4.0f;
  float airSpeed = 5.0f;
  float airSmooth = 6.0f;
  /// Extra downward velocity change per second.
  float extraGravity = -10.0f;
  LayerMask groundLayer{1u};
  float groundMinDistance = 0.25f;
  float groundMaxDistance = 0.5f;
  /// Steepest walkable ground, degrees.
  float slopeLimit = 75.0f;
  /// Sideways and forward pushes of the tunnel run.
  float XSpeed = 0.0f;
  float ZSpeed = 0.0f;

  // --- State ---
  Vec3 input;
  Vec3 inputSmooth;
  Vec3 moveDirection;
  float moveSpeed = 0.0f;
  bool isGrounded = false;
  bool isJumping = false;
  bool isSprinting = false;
  bool isStrafing = false;
  bool stopMove = false;
  float groundDistance = 0.0f;
  RaycastHit groundHit;
  float heightReached = 0.0f;
  float inputMagnitude = 0.0f;
  float verticalSpeed = 0.0f;
  float horizontalSpeed = 0.0f;
  float colliderHeight = 0.0f;
  bool lockMovement = false;
  bool lockRotation = false;
  /// The main camera's object, set by the input component.
  Ref<GameObject> rotateTarget;
  Ref<Animator> animator;
  PhysicMaterial frictionPhysics;
  PhysicMaterial maxFrictionPhysics;
  PhysicMaterial slippyPhysics;

  /// The motor created last.
  static Ref<ThirdPersonMotor> Instance;

  void OnCreate() override;

  /// Fetches the body, the capsule and the animator and makes the friction
  /// materials (on start of the input component).
  void Init();
  /// The motor's work of one physics step.
  void UpdateMotor();
  /// Degrees between the last ground hit's normal and up.
  float GroundAngle() const;

  Rigidbody* body() const { return rigidbody_.get(); }
  CapsuleCollider* capsule() const { return capsule_.get(); }

 protected:
  /// The speed record that applies now (strafing or free).
  MovementSpeed& CurrentSpeed() { return isStrafing ? strafeSpeed : freeSpeed; }
  void SetControllerMoveSpeed(MovementSpeed& speed);
  void SetAnimatorMoveSpeed(const MovementSpeed& speed);
  void MoveCharacter(Vec3 direction);
  void RotateToDirection(Vec3 direction);
  /// Eases inputSmooth towards input at the current record's rate.
  void SmoothInput();

 private:
  void CheckGround();
  void CheckGroundDistance();
  void ControlMaterialPhysics();
  void CheckSlopeLimit();
  void ControlJumpBehaviour();
  void AirControl();

  Ref<Rigidbody> rigidbody_;
  Ref<CapsuleCollider> capsule_;
};

}  // namespace morvelle
