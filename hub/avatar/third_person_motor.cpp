/*
 * Measures the ground under the avatar, picks its grip and turns input into body velocity. Init
 * must come first, since UpdateMotor does nothing until the body and the capsule are found. Within
 * a step the ground check fills isGrounded and groundDistance, which the jump, the air steering
 * and MoveCharacter build on. The speed, animator and turning methods are protected helpers for a
 * derived class, and they share moveDirection, moveSpeed and inputSmooth with the physics step.
 */
#include "hub/avatar/third_person_motor.h"

#include <cmath>

#include "hub/avatar/wall_run_ctrl.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "runner/runner_movement.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

PhysicMaterial Material(const char* name, float friction, PhysicMaterialCombine combine) {
  PhysicMaterial m;
  m.name = name;
  m.staticFriction = friction;
  m.dynamicFriction = friction;
  m.frictionCombine = combine;
  return m;
}

}  // namespace

Ref<ThirdPersonMotor> ThirdPersonMotor::Instance;

void ThirdPersonMotor::OnCreate() { Instance = this; }

void ThirdPersonMotor::Init() {
  animator = GetComponent<Animator>();
  if (Animator* a = animator.get()) a->animatePhysics = true;
  if (engine().IsSceneLoaded(kTunnelScene)) isSprinting = true;

  // ControlMaterialPhysics picks from these three: a light grip for moving, a full grip for
  // standing still and none for the air.
  frictionPhysics = Material("frictionPhysics", 0.25f, PhysicMaterialCombine::Multiply);
  maxFrictionPhysics = Material("maxFrictionPhysics", 1.0f, PhysicMaterialCombine::Maximum);
  slippyPhysics = Material("slippyPhysics", 0.0f, PhysicMaterialCombine::Minimum);

  rigidbody_ = GetComponent<Rigidbody>();
  capsule_ = GetComponent<CapsuleCollider>();
  // The height is taken once here, and the ground ray keeps using this value even if the capsule
  // changes later.
  if (CapsuleCollider* c = capsule_.get()) colliderHeight = c->height();
  isGrounded = true;
}

void ThirdPersonMotor::UpdateMotor() {
  // The motor moves a body with a capsule; without them there is nothing to do.
  if (body() == nullptr || capsule() == nullptr) return;
  // The order matters: CheckGround must still see isJumping set, so that it adds no extra pull in
  // the step of the jump, and ControlJumpBehaviour clears the flag afterwards.
  CheckGround();
  CheckSlopeLimit();
  ControlJumpBehaviour();
  AirControl();
}

float ThirdPersonMotor::GroundAngle() const { return Angle(groundHit.normal, Vec3::Up()); }

void ThirdPersonMotor::CheckGround() {
  CheckGroundDistance();
  ControlMaterialPhysics();
  Rigidbody& rb = *body();
  const float dt = time().deltaTime;
  const Vec3 up = transform().Up();
  // Between the two limits isGrounded keeps its last value, so small bumps don't make it flicker.
  // With 0.25 and 0.5, a distance of 0.4 stays grounded after standing and airborne after falling.
  if (groundDistance <= groundMinDistance) {
    isGrounded = true;
    if (!isJumping && groundDistance > 0.05f) {
      // extraGravity is negative, so this pushes down. At -10 and a step of 0.02 s the doubled
      // pull adds -0.4 to the vertical velocity, which holds the avatar to the ground.
      rb.AddForce(up * (extraGravity * 2.0f * dt), ForceMode::VelocityChange);
    }
    // On the ground the peak height starts over; AirControl raises it again during the next
    // flight.
    heightReached = transform().Position().y;
  } else if (groundDistance >= groundMaxDistance) {
    isGrounded = false;
    if (!isJumping) rb.AddForce(up * (extraGravity * dt), ForceMode::VelocityChange);
  } else if (!isJumping) {
    rb.AddForce(up * (extraGravity * 2.0f * dt), ForceMode::VelocityChange);
  }
}

void ThirdPersonMotor::CheckGroundDistance() {
  const Scene& s = scene();
  const CapsuleCollider& c = *capsule();
  const Vec3 position = transform().Position();
  // This value stays when no probe hits, and with the default limits it counts as airborne.
  float distance = 10.0f;

  // Every probe leaves out the avatar's own capsule, which it starts inside.
  RaycastHit hit;
  // The ray starts half a capsule above the feet, so ground slightly above them is still found; it
  // then gives a negative distance, which counts as grounded.
  if (Physics::Raycast(s, position + Vec3::Up() * (colliderHeight * 0.5f), Vec3::Down(), hit,
                       colliderHeight * 0.5f + 10.0f, groundLayer,
                       QueryTriggerInteraction::UseGlobal, &gameObject()) &&
      !hit.collider->isTrigger()) {
    distance = position.y - hit.point.y;
  }
  // A thin centre ray can miss a ledge that the capsule still rests on. The sphere, at 0.9 of the
  // capsule's radius, catches such edges, and the smaller of the two distances wins.
  if (distance >= groundMinDistance) {
    RaycastHit sphereHit;
    if (Physics::SphereCast(s, position + Vec3::Up() * c.radius(), c.radius() * 0.9f, Vec3::Down(),
                            sphereHit, c.radius() + groundMaxDistance, groundLayer,
                            QueryTriggerInteraction::UseGlobal, &gameObject()) &&
        !sphereHit.collider->isTrigger()) {
      // The line under the sphere's hit gives the true surface point and normal.
      RaycastHit lineHit;
      groundHit = Physics::Linecast(s, sphereHit.point + Vec3::Up() * 0.1f,
                                    sphereHit.point + Vec3::Down() * 0.15f, lineHit, groundLayer,
                                    QueryTriggerInteraction::UseGlobal, &gameObject())
                      ? lineHit
                      : sphereHit;
      const float lineDistance = position.y - groundHit.point.y;
      if (lineDistance < distance) distance = lineDistance;
    }
  }
  // Rounding to hundredths steadies the comparison with the limits: 0.254 becomes 0.25 and still
  // counts as grounded at the default minimum.
  groundDistance = static_cast<float>(std::nearbyint(distance * 100.0)) / 100.0f;
}

void ThirdPersonMotor::ControlMaterialPhysics() {
  CapsuleCollider& c = *capsule();
  c.material = isGrounded && GroundAngle() <= slopeLimit + 1.0f ? frictionPhysics : slippyPhysics;
  const bool noInput = input == Vec3::Zero();
  // Full grip keeps an idle avatar from sliding down a slope. In the air a frictionless capsule
  // doesn't stick to walls, except during a wall run, when it needs some grip.
  if (isGrounded && noInput) {
    c.material = maxFrictionPhysics;
  } else if (isGrounded) {
    c.material = frictionPhysics;
  } else {
    const WallRunCtrl* wallRun = WallRunCtrl::Instance.get();
    c.material = wallRun != nullptr && wallRun->isWallRun ? frictionPhysics : slippyPhysics;
  }
}

void ThirdPersonMotor::CheckSlopeLimit() {
  // The limit is on the squared length, so input shorter than about 0.32 skips the test and
  // stopMove keeps its last value.
  if (input.SqrMagnitude() < 0.1f) return;
  const Scene& s = scene();
  const CapsuleCollider& c = *capsule();
  const Vec3 position = transform().Position();
  // The line slants from the middle of the capsule down to foot level just ahead, so it meets a
  // rising surface before the capsule does.
  const Vec3 start = position + Vec3::Up() * (c.height() * 0.5f);
  const Vec3 direction = moveDirection.Normalized();
  RaycastHit hit;
  if (Physics::Linecast(s, start, position + direction * (c.radius() + 0.2f), hit, groundLayer,
                        QueryTriggerInteraction::UseGlobal, &gameObject())) {
    const float angle = Angle(Vec3::Up(), hit.normal);
    const Vec3 target = hit.point + direction * c.radius();
    RaycastHit second;
    // A second line, reaching one radius past the first hit, must also find a steep surface before
    // movement stops.
    if (angle > slopeLimit &&
        Physics::Linecast(s, start, target, second, groundLayer, QueryTriggerInteraction::UseGlobal,
                          &gameObject())) {
      const float secondAngle = Angle(Vec3::Up(), second.normal);
      // With the default limit of 75, a slope of 80 degrees stops the avatar, while one of 85 or
      // more does not set stopMove.
      if (secondAngle > slopeLimit && secondAngle < 85.0f) {
        stopMove = true;
        return;
      }
    }
  }
  stopMove = false;
}

void ThirdPersonMotor::ControlJumpBehaviour() {
  if (!isJumping) return;
  // The request is used up at once, so one press gives one jump.
  isJumping = false;
  Rigidbody& rb = *body();
  Vec3 v = rb.velocity();
  // The vertical speed is replaced, not added to, so a jump starts equally fast whether the body
  // was rising or falling; the horizontal speed stays.
  v.y = jumpHeight;
  rb.SetVelocity(v);
}

void ThirdPersonMotor::AirControl() {
  if (isGrounded && !isJumping) return;
  Rigidbody& rb = *body();
  const float dt = time().deltaTime;
  const Vec3 position = transform().Position();
  if (position.y > heightReached) heightReached = position.y;
  inputSmooth = Lerp(inputSmooth, input, airSmooth * dt);

  if (jumpWithRigidbodyForce && !isGrounded) {
    rb.AddForce(moveDirection * (airSpeed * dt), ForceMode::VelocityChange);
    return;
  }
  moveDirection.y = 0.0f;
  moveDirection.x = Clamp(moveDirection.x, -1.0f, 1.0f);
  moveDirection.z = Clamp(moveDirection.z, -1.0f, 1.0f);
  if (dt <= 0.0f) return;
  // At airSpeed 5 a full sideways direction aims for 5 units per second. The velocity closes
  // airSmooth * dt of the gap per step, 12 percent at 6 and 0.02 s. WallRunCtrl sets airSpeed to 0
  // on a wall, which eases the horizontal speed away.
  const Vec3 targetPosition = rb.position() + moveDirection * (airSpeed * dt);
  Vec3 targetVelocity = (targetPosition - position) / dt;
  // Keeping the vertical speed leaves gravity and the jump untouched.
  targetVelocity.y = rb.velocity().y;
  rb.SetVelocity(Lerp(rb.velocity(), targetVelocity, airSmooth * dt));
}

void ThirdPersonMotor::SetControllerMoveSpeed(MovementSpeed& speed) {
  const float t = speed.movementSmooth * time().deltaTime;
  if (speed.walkByDefault) {
    moveSpeed = Lerp(moveSpeed, isSprinting ? speed.runningSpeed : speed.walkSpeed, t);
    return;
  }
  if (engine().IsSceneLoaded(kTunnelScene)) {
    if (const RunnerMovement* runner = RunnerMovement::Hal.get()) {
      // The runner's current speed is written into the caller's record, so speed is taken by
      // non-const reference and the value stays there after the call.
      speed.sprintSpeed = runner->speedSprint;
    }
  }
  moveSpeed = Lerp(moveSpeed, speed.sprintSpeed, t);
}

void ThirdPersonMotor::SetAnimatorMoveSpeed(const MovementSpeed& speed) {
  // The direction is turned into the avatar's own axes, so the animator values mean ahead and
  // sideways as the avatar faces.
  const Vec3 relative = transform().InverseTransformDirection(moveDirection);
  verticalSpeed = relative.z;
  horizontalSpeed = relative.x;
  const float m = Vec2(verticalSpeed, horizontalSpeed).Magnitude();
  // For a full direction of length 1 this gives 0.5 walking and 1 sprinting with walkByDefault,
  // otherwise 1 and 1.5.
  if (speed.walkByDefault) {
    inputMagnitude = Clamp(m, 0.0f, isSprinting ? 1.0f : 0.5f);
  } else {
    inputMagnitude = Clamp(isSprinting ? m + 0.5f : m, 0.0f, isSprinting ? 1.5f : 1.0f);
  }
}

void ThirdPersonMotor::SmoothInput() {
  inputSmooth = Lerp(inputSmooth, input, CurrentSpeed().movementSmooth * time().deltaTime);
}

void ThirdPersonMotor::MoveCharacter(Vec3 direction) {
  Rigidbody* rb = body();
  if (rb == nullptr) return;
  const float dt = time().deltaTime;
  rb->MovePosition(transform().Position() + transform().Forward() * (dt * ZSpeed));
  if (input.x > 0.0f) rb->MovePosition(transform().Position() + Vec3(1.6f * dt * XSpeed, 0, 0));
  if (input.x < 0.0f) rb->MovePosition(transform().Position() + Vec3(-1.6f * dt * XSpeed, 0, 0));
  SmoothInput();

  // In the air AirControl steers the velocity, and a zero time step would divide by zero below.
  if (!isGrounded || isJumping || dt <= 0.0f) return;
  direction.y = 0.0f;
  direction.x = Clamp(direction.x, -1.0f, 1.0f);
  direction.z = Clamp(direction.z, -1.0f, 1.0f);
  if (direction.Magnitude() > 1.0f) direction = direction.Normalized();

  const Animator* a = animator.get();
  const Vec3 from = useRootMotion && a != nullptr ? a->rootPosition() : rb->position();
  // stopMove zeroes only this planned step. Otherwise a moveSpeed of 4 over 0.02 s plans 0.08
  // units, which the division by dt turns back into 4 units per second.
  const Vec3 targetPosition = from + direction * ((stopMove ? 0.0f : moveSpeed) * dt);
  Vec3 targetVelocity = (targetPosition - transform().Position()) / dt;
  targetVelocity.y = rb->velocity().y;
  rb->SetVelocity(targetVelocity);
}

void ThirdPersonMotor::RotateToDirection(Vec3 direction) {
  // With jumpAndRotate off, the avatar keeps its heading until it lands.
  if (!jumpAndRotate && !isGrounded) return;
  direction.y = 0.0f;
  const Vec3 desired = RotateTowards(transform().Forward(), direction.Normalized(),
                                     CurrentSpeed().rotationSpeed * time().deltaTime, 0.1f);
  // A vector this short has no usable heading, so the rotation stays as it is.
  if (desired.SqrMagnitude() < 1e-12f) return;
  transform().SetRotation(Quat::LookRotation(desired));
}

}  // namespace morvelle
