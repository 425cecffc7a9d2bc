// The controller's abilities: wall detection and wall running with the
// camera roll, the speed build-up, the dash, the side flash with its
// charges, the rocket boost and ladder climbing. Frame-tick work reads the
// frame time; forces act at the next physics step.
#include <algorithm>
#include <cmath>

#include "hub/parkour/wall_run_tutorial.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"

namespace morvelle {

// --- Wall running ---------------------------------------------------------------

void WallRunTutorial::CheckForWall() {
  const Vec3 p = transform().Position();
  const Vec3 right = orientation->transform().Right();
  isWallRight = Physics::Raycast(scene(), p, right, 1.0f, whatIsWall,
                                 QueryTriggerInteraction::UseGlobal, &gameObject());
  isWallLeft = Physics::Raycast(scene(), p, -right, 1.0f, whatIsWall,
                                QueryTriggerInteraction::UseGlobal, &gameObject());
  if (!isWallRight && !isWallLeft) StopWallRun();
  if (isWallRight || isWallLeft) doubleJumpsLeft = startDoubleJumps;
}

void WallRunTutorial::WallRunInput() {
  const Input& in = input();
  if (in.GetKey("d") && isWallRight) StartWallrun();
  if (in.GetKey("a") && isWallLeft) StartWallrun();
}

void WallRunTutorial::StartWallrun() {
  const float dt = time().deltaTime;
  rb->useGravity = false;
  isWallRunning = true;
  allowDashForceCounter = false;
  if (rb->velocity().Magnitude() > maxWallSpeed) return;
  const Transform& o = orientation->transform();
  AddForce(o.Forward() * wallrunForce * dt);
  // The push toward the wall follows the right-hand flag, also when both
  // walls are there.
  AddForce((isWallRight ? o.Right() : -o.Right()) * (wallrunForce / 5.0f) * dt);
}

void WallRunTutorial::StopWallRun() {
  isWallRunning = false;
  rb->useGravity = true;
}

void WallRunTutorial::UpdateWallRunTilt() {
  const float k = time().deltaTime * maxWallRunCameraTilt * 2.0f;
  const bool noWall = !isWallRight && !isWallLeft;
  if (std::fabs(wallRunCameraTilt) < maxWallRunCameraTilt && isWallRunning && isWallRight) {
    wallRunCameraTilt += k;
  }
  if (std::fabs(wallRunCameraTilt) < maxWallRunCameraTilt && isWallRunning && isWallLeft) {
    wallRunCameraTilt -= k;
  }
  if (wallRunCameraTilt > 0 && noWall) wallRunCameraTilt -= k;
  if (wallRunCameraTilt < 0 && noWall) wallRunCameraTilt += k;
}

// --- Speed build-up -----------------------------------------------------------------

void WallRunTutorial::SonicSpeed() {
  const float dt = time().deltaTime;
  if (grounded && y >= 0.99f) {
    timePassedSonic += dt;
  } else {
    timePassedSonic = 0.0f;
    maxSpeed = startMaxSpeed;
  }
  if (timePassedSonic >= timeBetweenNextSonicBoost) {
    if (maxSpeed <= maxSonicSpeed) {
      maxSpeed += 5.0f;
      AddForce(orientation->transform().Forward() * dt * sonicSpeedForce);
    }
    timePassedSonic = 0.0f;
  }
}

// --- Dash ------------------------------------------------------------------------------

void WallRunTutorial::ResetTapTimes() { wTapTimes = 0; }

void WallRunTutorial::Dash() {
  const Vec3 forward = orientation->transform().Forward();
  dashStartVector = forward;
  allowDashForceCounter = true;
  readyToDash = false;
  wTapTimes = 0;
  rb->useGravity = false;
  rb->SetVelocity({});
  AddForce(forward * dashForce);
  Invoke("ActivateGravity", dashTime);
}

void WallRunTutorial::ActivateGravity() {
  if (!Ready()) return;
  rb->useGravity = true;
  if (allowDashForceCounter) AddForce(dashStartVector * -dashForce * 0.5f);
}

// --- Side flash ------------------------------------------------------------------------

float WallRunTutorial::BodyRadius() const {
  const Vec3 s = transform().LossyScale();
  const float sideways = std::max(std::fabs(s.x), std::fabs(s.z));
  if (const auto* c = GetComponent<CapsuleCollider>()) return c->radius() * sideways;
  if (const auto* c = GetComponent<SphereCollider>()) {
    return c->radius() * std::max(sideways, std::fabs(s.y));
  }
  if (const auto* c = GetComponent<BoxCollider>()) {
    return 0.5f * std::max(std::fabs(c->size().x * s.x), std::fabs(c->size().z * s.z));
  }
  return 0.0f;
}

void WallRunTutorial::SideFlash(bool isRight) {
  const Transform& o = orientation->transform();
  const Vec3 dir = isRight ? o.Right() : -o.Right();
  // The player's own collider and trigger volumes never stop a flash.
  RaycastHit hit;
  if (Physics::Raycast(scene(), o.Position(), dir, hit, flashRange, kAllLayers,
                       QueryTriggerInteraction::Ignore, &gameObject())) {
    // Stops with the body against the wall, not half inside it.
    rb->SetPosition(hit.point - dir * BodyRadius());
  } else {
    // With no wall in reach the flash moves along world x, whatever the view.
    rb->SetPosition(rb->position() + Vec3{isRight ? flashRange : -flashRange, 0.0f, 0.0f});
  }

  const Vec3 v = rb->velocity();
  if (v.y < 0.5f && !alreadyStoppedAtLadder) rb->SetVelocity({v.x, 0.0f, v.z});

  flashesLeft -= 1;
  if (!alreadySubtractedFlash) {
    Invoke("ResetFlash", flashCooldown);
    alreadySubtractedFlash = true;
  }
}

void WallRunTutorial::ResetFlash() {
  // One recharge timer, running only while charges are missing.
  alreadySubtractedFlash = false;
  if (flashesLeft < maxFlashesLeft) flashesLeft += 1;
  if (flashesLeft < maxFlashesLeft) {
    Invoke("ResetFlash", flashCooldown);
    alreadySubtractedFlash = true;
  }
}

// --- Rocket boost ------------------------------------------------------------------------

void WallRunTutorial::StartRocketBoost() {
  const float dt = time().deltaTime;
  if (!alreadyInvokedRockedStop) {
    Invoke("StopRocketBoost", maxRocketTime);
    alreadyInvokedRockedStop = true;
  }
  rocketTimer += dt;
  rocketActive = true;
  allowDashForceCounter = false;
  AddForce(orientation->transform().Forward() * rocketForce * dt);
  AddForce(Vec3::Up() * rocketForce * dt * 2.0f);
}

void WallRunTutorial::StopRocketBoost() {
  alreadyInvokedRockedStop = false;
  rocketActive = false;
  readyToRocket = false;
  if (Ready()) {
    // A boost cut short brakes in proportion to the seconds it ran.
    const float scale = rocketTimer >= maxRocketTime - 0.2f ? 1.0f : rocketTimer;
    AddForce(orientation->transform().Forward() * rocketForce * -0.2f * scale);
    AddForce(Vec3::Up() * rocketForce * -0.4f * scale);
  }
  rocketTimer = 0.0f;
}

// --- Ladder ---------------------------------------------------------------------------------

void WallRunTutorial::Climb() {
  const float dt = time().deltaTime;
  const Transform& o = orientation->transform();
  const Vec3 v = rb->velocity();
  if (v.y < 0.5f && !alreadyStoppedAtLadder) {
    rb->SetVelocity({v.x, 0.0f, v.z});
    alreadyStoppedAtLadder = true;
    AddForce(o.Forward() * 500.0f * dt);
  }
  if (rb->velocity().Magnitude() < maxClimbSpeed) AddForce(o.Up() * climbForce * dt);
  // Without S held no forward force pushes into the ladder.
  if (!input().GetKey("s")) y = 0.0f;
}

}  // namespace morvelle
