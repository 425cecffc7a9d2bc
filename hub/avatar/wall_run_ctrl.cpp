/*
 * Turns sphere probes into the wall-run state and applies it to the body, the capsule, the
 * animator and the motor. Start must run before the first physics step, because it saves the
 * constraints and the radius that PhysicsTick puts back. The result leaves by two paths: the motor
 * reads isWallRun through Instance to choose its friction, and airSpeed is written straight into
 * the motor.
 */
#include "hub/avatar/wall_run_ctrl.h"

#include "hub/avatar/third_person_motor.h"
#include "platform/core/game_object.h"
#include "platform/core/registry.h"
#include "platform/physics/physics.h"

namespace morvelle {

Ref<WallRunCtrl> WallRunCtrl::Instance;

void WallRunCtrl::OnCreate() { Instance = this; }

void WallRunCtrl::Start() {
  animator = GetComponent<Animator>();
  rigid = GetComponent<Rigidbody>();
  cc = GetComponent<CapsuleCollider>();
  if (const Rigidbody* r = rigid.get()) originalConstraints = r->constraints;
  if (const CapsuleCollider* c = cc.get()) originalRadius = c->radius();
}

bool WallRunCtrl::Probe(Vec3 centre, float radius, LayerMask layers) const {
  // The avatar's own capsule is never a wall or the ground.
  return Physics::CheckSphere(scene(), centre, radius, layers, QueryTriggerInteraction::UseGlobal,
                              &gameObject());
}

void WallRunCtrl::PhysicsTick() {
  const Vec3 p = transform().Position();
  const Vec3 f = transform().Forward();
  const Vec3 r = transform().Right();
  OnGround = Probe(p + f + bottomOffset, collisionRadius, terrainLayer);
  isRightWall =
      Probe(p + r * LeftToRight + bottomOffsetSide, collisionRadiusSide, WallRunSideLayers);
  isLeftWall =
      Probe(p - r * LeftToRight + bottomOffsetSide, collisionRadiusSide, WallRunSideLayers);

  Animator* a = animator.get();
  Rigidbody* body = rigid.get();
  // Clearing isRightWall here sends the block for the right side into its else branch, which drops
  // the right pose. Since isLeftWall is still true there, the pin and isWallRun survive.
  if (isLeftWall) {
    if (body != nullptr) body->constraints = RigidbodyConstraints::FreezePositionY;
    if (a != nullptr) a->SetBool("LeftWall", true);
    isRightWall = false;
    isWallRun = true;
  } else {
    if (a != nullptr) a->SetBool("LeftWall", false);
    // Losing the left wall releases the body only if there is no right wall either; otherwise the
    // next block goes on with the run.
    if (!isRightWall) {
      if (body != nullptr) body->constraints = originalConstraints;
      isWallRun = false;
    }
  }
  if (isRightWall) {
    if (body != nullptr) body->constraints = RigidbodyConstraints::FreezePositionY;
    if (a != nullptr) a->SetBool("RightWall", true);
    isWallRun = true;
    isLeftWall = false;
  } else {
    if (a != nullptr) a->SetBool("RightWall", false);
    if (!isLeftWall) {
      if (body != nullptr) body->constraints = originalConstraints;
      isWallRun = false;
    }
  }

  const bool onWall = isLeftWall || isRightWall;
  if (CapsuleCollider* c = cc.get()) c->SetRadius(onWall ? kWallRadius : originalRadius);
  if (ThirdPersonMotor* motor = ThirdPersonMotor::Instance.get()) {
    // This is written on every step, so an airSpeed configured on the motor doesn't last while
    // this component runs.
    motor->airSpeed = onWall ? kAirSpeedOnWall : kAirSpeedOffWall;
  }
}

void WallRunCtrl::Register(ComponentRegistry& registry) {
  // Only the probe settings are registered; the component references are found in Start.
  registry.Register<WallRunCtrl>("WallRunCtrl")
      .Field("bottomOffset", &WallRunCtrl::bottomOffset)
      .Field("bottomOffsetSide", &WallRunCtrl::bottomOffsetSide)
      .Field("terrainLayer", &WallRunCtrl::terrainLayer)
      .Field("WallRunSideLayers", &WallRunCtrl::WallRunSideLayers)
      .Field("collisionRadius", &WallRunCtrl::collisionRadius)
      .Field("collisionRadiusSide", &WallRunCtrl::collisionRadiusSide)
      .Field("LeftToRight", &WallRunCtrl::LeftToRight);
}

}  // namespace morvelle
