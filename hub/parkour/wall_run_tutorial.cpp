// The controller's core: input, look, movement with counter-movement and the
// speed cap, jumps, crouch and slide, and the ground test. The abilities are
// in parkour_abilities.cpp; registration is at the end of this file.
#include "hub/parkour/wall_run_tutorial.h"

#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"

namespace morvelle {

// --- Hooks -----------------------------------------------------------------------

void WallRunTutorial::OnCreate() {
  rb = GetComponent<Rigidbody>();
  // SonicSpeed raises maxSpeed and later falls back to this copy, so it must be taken before the
  // first Tick.
  startMaxSpeed = maxSpeed;
}

void WallRunTutorial::Start() {
  playerScale = transform().LocalScale();
  engine().settings().cursorLock = CursorLockMode::Locked;
  engine().settings().cursorVisible = false;
  lockedCursor_ = true;
  // Look keeps its own yaw from here on; it starts from the camera's.
  if (GameObject* cam = playerCam.get()) desiredX = cam->transform().LocalEulerAngles().y;
  lookInitialised_ = true;
}

void WallRunTutorial::Tick() {
  if (!Ready()) return;
  // The order matters. MyInput reads the y that SonicSpeed tests, and Look turns the orientation
  // along whose axes CheckForWall casts. CheckForWall turns gravity back on when there is no wall
  // and sets the flags that let WallRunInput turn it off.
  MyInput();
  Look();
  CheckForWall();
  SonicSpeed();
  WallRunInput();
}

void WallRunTutorial::PhysicsTick() {
  if (!Ready()) return;
  Movement();
}

void WallRunTutorial::OnDestroy() {
  AppSettings& settings = engine().settings();
  // The cursor is released only if this component locked it and the mode is still Locked, so a
  // mode set by other code in the meantime stays.
  if (!lockedCursor_ || settings.cursorLock != CursorLockMode::Locked) return;
  settings.cursorLock = CursorLockMode::None;
  settings.cursorVisible = true;
}

void WallRunTutorial::OnContactStay(const Collision& contact) {
  if (!Ready() || contact.collider == nullptr) return;
  if (!whatIsGround.Contains(contact.collider->gameObject().layer())) return;
  for (const ContactPoint& point : contact.contacts) {
    if (IsFloor(point.normal)) {
      grounded = true;
      cancellingGrounded = false;
      normalVector = point.normal;
      // Drops the pending StopGrounded. As the flag was just cleared, the block below schedules a
      // new one, so every step with floor contact pushes the deadline back.
      CancelInvoke("StopGrounded");
    }
  }
  // With the flag set, a contact that is not floor cannot extend the time. Once floor contact
  // ends, grounded lasts 3 × 0.02 = 0.06 s more, which is the coyote window.
  if (!cancellingGrounded) {
    cancellingGrounded = true;
    Invoke("StopGrounded", 3.0 * kNominalPhysicsStep);
  }
}

// --- Helpers -----------------------------------------------------------------------

bool WallRunTutorial::Ready() {
  // The hooks and the delayed calls that need these references test this first, because the
  // methods behind them use all three without checking.
  if (playerCam && orientation && rb) return true;
  if (!reportedMissing_) {
    reportedMissing_ = true;
    std::string missing;
    auto add = [&missing](const char* what) {
      missing += (missing.empty() ? "" : ", ") + std::string(what);
    };
    if (!playerCam) add("the camera (playerCam)");
    if (!orientation) add("the orientation object (orientation)");
    if (!rb) add("a Rigidbody on its object");
    Log::Error(Describe() + " is missing " + missing + "; the player cannot move");
  }
  return false;
}

Input& WallRunTutorial::input() const { return engine().input(); }

// The step factor is left to the caller: pushes repeated every tick multiply by deltaTime, single
// kicks such as a jump or a dash do not.
void WallRunTutorial::AddForce(Vec3 force) { rb->AddForce(force, ForceMode::Force); }

// --- Input and look ---------------------------------------------------------------

void WallRunTutorial::MyInput() {
  const Input& in = input();
  x = in.GetAxisRaw("Horizontal");
  y = in.GetAxisRaw("Vertical");
  jumping = in.GetButton("Jump");
  crouching = in.GetKey("left shift");

  if (in.GetKeyDown("left shift")) StartCrouch();
  if (in.GetKeyUp("left shift")) StopCrouch();

  // During the coyote window grounded is still true, so a press then spends no air jump; Movement
  // makes it a ground jump. Floor and wall contact refill the counter.
  if (in.GetButtonDown("Jump") && !grounded && doubleJumpsLeft >= 1) {
    Jump();
    doubleJumpsLeft -= 1;
  }

  // A second press within 0.3 s brings the count to 2. Further presses are then ignored until
  // ResetTapTimes or Dash sets it back to 0.
  if (in.GetKeyDown("w") && wTapTimes <= 1) {
    wTapTimes += 1;
    Invoke("ResetTapTimes", 0.3);
  }
  // This tests the count, not the key press, so a double tap made before the dash is ready can
  // still fire if the player lands before the reset. Dash clears readyToDash and only ground
  // contact sets it again.
  if (wTapTimes == 2 && readyToDash) Dash();

  // The side comes from the sideways input. With none, x is 0, neither line fires and no charge is
  // spent.
  if (in.GetMouseButtonDown(1) && flashesLeft >= 1 && x > 0) SideFlash(true);
  if (in.GetMouseButtonDown(1) && flashesLeft >= 1 && x < 0) SideFlash(false);

  // The press cuts the speed to a third, from 12 to 4 for example, and holding the key then adds
  // thrust each frame. Releasing it stops the thrust only: StopRocketBoost comes from the timer
  // begun on the first frame, and until then another press resumes the boost.
  if (in.GetKeyDown("left ctrl") && readyToRocket) rb->SetVelocity(rb->velocity() / 3.0f);
  if (in.GetKey("left ctrl") && readyToRocket) StartRocketBoost();

  // This has to follow the reading of y, because Climb may set y to 0 to keep Movement from
  // pushing into the ladder. Leaving the ladder or releasing forward clears the flag, so the next
  // climb stops the fall again.
  if (Physics::Raycast(scene(), transform().Position(), orientation->transform().Forward(), 1.0f,
                       whatIsLadder, QueryTriggerInteraction::UseGlobal, &gameObject()) &&
      y > 0.9f) {
    Climb();
  } else {
    alreadyStoppedAtLadder = false;
  }
}

void WallRunTutorial::Look() {
  const Input& in = input();
  // The fixed step makes this a plain scale that does not vary with frame time. With the defaults
  // it is 50 × 0.02 × 1 = 1, so one unit of mouse movement turns the view by one degree.
  const float mouseX = in.GetAxis("Mouse X") * sensitivity * kNominalPhysicsStep * sensMultiplier;
  const float mouseY = in.GetAxis("Mouse Y") * sensitivity * kNominalPhysicsStep * sensMultiplier;

  // Start sets this flag too, so the block runs only if Look is called before Start.
  if (!lookInitialised_) {
    desiredX = playerCam->transform().LocalEulerAngles().y;
    lookInitialised_ = true;
  }
  // The yaw is kept here, brought into [0, 360) as a read-back would give it:
  // reading it back from the camera flips the view by 180° at ±90° of pitch.
  desiredX = Repeat(desiredX, 360.0f) + mouseX;
  // The clamp keeps the view from tipping over: at a pitch of 80, a mouseY of -20 gives 90, not
  // 100.
  xRotation = Clamp(xRotation - mouseY, -90.0f, 90.0f);

  playerCam->transform().SetLocalRotation(Quat::Euler(xRotation, desiredX, wallRunCameraTilt));
  // Only yaw goes to the orientation object, so looking up or down does not tilt the movement
  // axes. The camera's roll is the one from the previous frame, as the tilt is updated last.
  orientation->transform().SetLocalRotation(Quat::Euler(0.0f, desiredX, 0.0f));
  UpdateWallRunTilt();
}

// --- Movement -----------------------------------------------------------------------

void WallRunTutorial::Movement() {
  const float dt = time().deltaTime;  // the physics step, inside a physics tick
  // This push is separate from the body's own gravity and so also acts while useGravity is off.
  // The default crouch multiplier of 0 removes it during a crouch.
  AddForce(Vec3::Down() * dt * (crouching ? crouchGravityMultiplier : 10.0f));

  const Vec2 mag = FindVelRelativeToLook();
  // Must come before the cap below, which may set x or y to 0. Counter-movement would take that 0
  // for a released key and brake a player who is still pushing.
  CounterMovement(x, y, mag);

  // Here jumping means the button is held, so holding it jumps again after each cooldown while on
  // the ground.
  if (readyToJump && jumping && grounded && !rocketActive) Jump();

  if (grounded) {
    readyToDash = true;
    readyToRocket = true;
    doubleJumpsLeft = startDoubleJumps;
    // A jump made just above has cleared readyToJump, so the slide's downward push does not work
    // against it.
    if (crouching && readyToJump) {
      // Presses a slide to the ground; no input force while sliding.
      AddForce(Vec3::Down() * dt * 3000.0f);
      return;
    }
  }

  // Input along the travel is dropped above the cap; against it still acts.
  if ((x > 0 && mag.x > maxSpeed) || (x < 0 && mag.x < -maxSpeed)) x = 0;
  // The 0 is written to the member itself and stays until MyInput next reads the axes.
  if ((y > 0 && mag.y > maxSpeed) || (y < 0 && mag.y < -maxSpeed)) y = 0;

  // Air control is half of ground control: with the defaults and a 0.02 s step, full input gives
  // 4500 × 0.02 = 90 on the ground and 45 in the air. Crouching on the ground removes the forward
  // part but keeps the sideways part.
  const float f = grounded ? 1.0f : 0.5f;
  const float fv = grounded ? (crouching ? 0.0f : 1.0f) : 0.5f;
  const Transform& o = orientation->transform();
  AddForce(o.Forward() * y * moveSpeed * dt * f * fv);
  AddForce(o.Right() * x * moveSpeed * dt * f);
}

void WallRunTutorial::CounterMovement(float inputX, float inputY, Vec2 mag) {
  // In the air, or with jump held, neither the braking nor the speed cap below applies, so
  // momentum carries through repeated jumps.
  if (!grounded || jumping) return;
  const float dt = time().deltaTime;
  const Vec3 v = rb->velocity();
  if (crouching) {
    // The direction is normalised, so a slide is braked by the same force at any speed, 4500 ×
    // 0.02 × 0.2 = 18 with the defaults. The return also leaves a slide uncapped.
    AddForce(-v.Normalized() * moveSpeed * dt * slideCounterMovement);
    return;
  }
  const Transform& o = orientation->transform();
  // An axis is braked when it moves without input or when the input points the other way. Drifting
  // right at 3 with no key held gives a force of 90 × 3 × 0.175 = 47.25 to the left.
  const auto opposes = [this](float speed, float in) {
    return (std::fabs(speed) > threshold && std::fabs(in) < 0.05f) ||
           (speed < -threshold && in > 0) || (speed > threshold && in < 0);
  };
  if (opposes(mag.x, inputX)) AddForce(o.Right() * moveSpeed * dt * -mag.x * counterMovement);
  if (opposes(mag.y, inputY)) AddForce(o.Forward() * moveSpeed * dt * -mag.y * counterMovement);

  if (std::sqrt(v.x * v.x + v.z * v.z) > maxSpeed) {
    // The direction includes the vertical part, so a body that also moves up
    // or down ends below the cap horizontally.
    const Vec3 n = v.Normalized();
    // With a cap of 20, a body moving 24 horizontally and 7 vertically has a magnitude of 25, so
    // its horizontal speed becomes 24 / 25 × 20 = 19.2.
    rb->SetVelocity({n.x * maxSpeed, v.y, n.z * maxSpeed});
  }
}

Vec2 WallRunTutorial::FindVelRelativeToLook() const {
  const float lookAngle = orientation->transform().EulerAngles().y;
  const Vec3 v = rb->velocity();
  const float moveAngle = std::atan2(v.x, v.z) * kRad2Deg;
  // DeltaAngle gives the signed turn from view to travel across the 0/360 seam. Facing yaw 0 and
  // moving along +x at 5, u is 90 and the result is (5, 0); facing yaw 90, u is 0 and it is (0,
  // 5).
  const float u = DeltaAngle(lookAngle, moveAngle);
  const float s = v.Magnitude();
  return {s * std::cos((90.0f - u) * kDeg2Rad), s * std::cos(u * kDeg2Rad)};
}

// --- Jumping --------------------------------------------------------------------------

void WallRunTutorial::Jump() {
  const Transform& o = orientation->transform();
  if (grounded) {
    // Grounded stays true until StopGrounded runs, so this flag is what prevents a second jump on
    // the next step.
    readyToJump = false;
    AddForce(Vec3::Up() * jumpForce * 1.5f);
    AddForce(normalVector * jumpForce * 0.5f);
    const Vec3 v = rb->velocity();
    // Evens out the take-off: a fall or slow rise is cancelled, while a faster rise is halved,
    // from 4 to 2 for example. The forces above are not lost, as they act only at the next physics
    // step.
    if (v.y < 0.5f) {
      rb->SetVelocity({v.x, 0.0f, v.z});
    } else if (v.y > 0.0f) {
      rb->SetVelocity({v.x, v.y * 0.5f, v.z});
    }
    Invoke("ResetJump", jumpCooldown);
  } else {
    // An air jump replaces all momentum: the forces act on a still body.
    readyToJump = false;
    AddForce(o.Forward() * jumpForce);
    AddForce(Vec3::Up() * jumpForce * 1.5f);
    // In the air this is still the normal of the last floor touched.
    AddForce(normalVector * jumpForce * 0.5f);
    rb->SetVelocity({});
    // Stops ActivateGravity from applying a dash's backward kick after the jump has replaced its
    // momentum.
    allowDashForceCounter = false;
    Invoke("ResetJump", jumpCooldown);
  }

  // These forces add to those of the branch above. For an air jump off a right-hand wall with A
  // held and the last floor level, up is 1.5 + 0.5 - 1 = 1 times jumpForce, left is 3.2 and
  // forward is 1 + 1 = 2. At the default 550 that makes 550, 1760 and 1100.
  if (isWallRunning) {
    const Input& in = input();
    const bool d = in.GetKey("d");
    const bool a = in.GetKey("a");
    readyToJump = false;
    if ((isWallLeft && !d) || (isWallRight && !a)) {
      AddForce(Vec3::Up() * jumpForce * 1.5f);
      AddForce(normalVector * jumpForce * 0.5f);
    }
    if (isWallRight || (isWallLeft && a) || d) AddForce(-o.Up() * jumpForce);
    if (isWallRight && a) AddForce(-o.Right() * jumpForce * 3.2f);
    if (isWallLeft && d) AddForce(o.Right() * jumpForce * 3.2f);
    AddForce(o.Forward() * jumpForce);
    allowDashForceCounter = false;
    Invoke("ResetJump", jumpCooldown);
  }
}

void WallRunTutorial::ResetJump() { readyToJump = true; }

// --- Crouch -------------------------------------------------------------------------

void WallRunTutorial::StartCrouch() {
  transform().SetLocalScale(crouchScale);
  // A body 2 units high at scale 1 shrinks to 1 unit with the default crouch scale, so lowering
  // its centre by 0.5 keeps the feet on the ground.
  transform().SetPosition(transform().Position() - Vec3{0.0f, 0.5f, 0.0f});
  if (rb->velocity().Magnitude() > 0.5f && grounded) {
    // One strong push that starts the slide (no step factor).
    AddForce(orientation->transform().Forward() * slideForce);
  }
}

void WallRunTutorial::StopCrouch() {
  transform().SetLocalScale(playerScale);
  // Must mirror the offset in StartCrouch, or each crouch would leave the player higher or lower
  // than before.
  transform().SetPosition(transform().Position() + Vec3{0.0f, 0.5f, 0.0f});
}

// --- Ground -------------------------------------------------------------------------

bool WallRunTutorial::IsFloor(Vec3 v) const {
  // Contact normals of one face jitter by about 1e-4 degrees from step to
  // step; a face at the limit must not flicker between walkable and not.
  return Angle(Vec3::Up(), v) < maxSlopeAngle - kSlopeToleranceDegrees;
}

// The cancelling flag stays set, so contacts that are not floor schedule nothing more until the
// next floor contact clears it.
void WallRunTutorial::StopGrounded() { grounded = false; }

// --- Registration -------------------------------------------------------------------

void WallRunTutorial::Register(ComponentRegistry& registry) {
  using W = WallRunTutorial;
  // The six methods at the end of the chain are the ones Invoke is given by name, so renaming one
  // means changing its string here and in each Invoke or CancelInvoke call.
  registry.Register<W>("WallRunTutorial")
      .Field("playerCam", &W::playerCam)
      .Field("orientation", &W::orientation)
      .Field("xRotation", &W::xRotation)
      .Field("sensitivity", &W::sensitivity)
      .Field("sensMultiplier", &W::sensMultiplier)
      .Field("moveSpeed", &W::moveSpeed)
      .Field("maxSpeed", &W::maxSpeed)
      .Field("whatIsGround", &W::whatIsGround)
      .Field("counterMovement", &W::counterMovement)
      .Field("threshold", &W::threshold)
      .Field("maxSlopeAngle", &W::maxSlopeAngle)
      .Field("crouchScale", &W::crouchScale)
      .Field("slideForce", &W::slideForce)
      .Field("slideCounterMovement", &W::slideCounterMovement)
      .Field("crouchGravityMultiplier", &W::crouchGravityMultiplier)
      .Field("jumpCooldown", &W::jumpCooldown)
      .Field("jumpForce", &W::jumpForce)
      .Field("startDoubleJumps", &W::startDoubleJumps)
      .Field("doubleJumpsLeft", &W::doubleJumpsLeft)
      .Field("whatIsWall", &W::whatIsWall)
      .Field("wallrunForce", &W::wallrunForce)
      .Field("maxWallSpeed", &W::maxWallSpeed)
      .Field("maxWallRunCameraTilt", &W::maxWallRunCameraTilt)
      .Field("maxSonicSpeed", &W::maxSonicSpeed)
      .Field("sonicSpeedForce", &W::sonicSpeedForce)
      .Field("timeBetweenNextSonicBoost", &W::timeBetweenNextSonicBoost)
      .Field("dashForce", &W::dashForce)
      .Field("dashTime", &W::dashTime)
      .Field("flashesLeft", &W::flashesLeft)
      .Field("maxFlashesLeft", &W::maxFlashesLeft)
      .Field("flashRange", &W::flashRange)
      .Field("flashCooldown", &W::flashCooldown)
      .Field("maxRocketTime", &W::maxRocketTime)
      .Field("rocketForce", &W::rocketForce)
      .Field("whatIsLadder", &W::whatIsLadder)
      .Field("climbForce", &W::climbForce)
      .Field("maxClimbSpeed", &W::maxClimbSpeed)
      // State, shown live by the developer overlay.
      .Field("desiredX", &W::desiredX)
      .Field("startMaxSpeed", &W::startMaxSpeed)
      .Field("grounded", &W::grounded)
      .Field("playerScale", &W::playerScale)
      .Field("readyToJump", &W::readyToJump)
      .Field("x", &W::x)
      .Field("y", &W::y)
      .Field("jumping", &W::jumping)
      .Field("crouching", &W::crouching)
      .Field("normalVector", &W::normalVector)
      .Field("cancellingGrounded", &W::cancellingGrounded)
      .Field("isWallRight", &W::isWallRight)
      .Field("isWallLeft", &W::isWallLeft)
      .Field("isWallRunning", &W::isWallRunning)
      .Field("wallRunCameraTilt", &W::wallRunCameraTilt)
      .Field("timePassedSonic", &W::timePassedSonic)
      .Field("readyToDash", &W::readyToDash)
      .Field("allowDashForceCounter", &W::allowDashForceCounter)
      .Field("dashStartVector", &W::dashStartVector)
      .Field("wTapTimes", &W::wTapTimes)
      .Field("alreadySubtractedFlash", &W::alreadySubtractedFlash)
      .Field("rocketActive", &W::rocketActive)
      .Field("readyToRocket", &W::readyToRocket)
      .Field("alreadyInvokedRockedStop", &W::alreadyInvokedRockedStop)
      .Field("rocketTimer", &W::rocketTimer)
      .Field("alreadyStoppedAtLadder", &W::alreadyStoppedAtLadder)
      .Method("ResetJump", &W::ResetJump)
      .Method("StopGrounded", &W::StopGrounded)
      .Method("ResetTapTimes", &W::ResetTapTimes)
      .Method("ActivateGravity", &W::ActivateGravity)
      .Method("ResetFlash", &W::ResetFlash)
      .Method("StopRocketBoost", &W::StopRocketBoost);
}

}  // namespace morvelle
