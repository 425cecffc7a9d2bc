// WallRunTutorial: the first-person parkour controller for keyboard and
// mouse. Mouse look drives a camera (`playerCam`) and a yaw-only
// `orientation` object whose axes define "forward" for all movement; the
// body is pushed by forces with a speed cap and hand-made counter-movement,
// finds the ground from contact normals, jumps with a cooldown, a coyote
// window and air jumps, and crouches into slides. On top: wall running with
// a camera roll, a speed build-up, a dash on a double tap of W, a sideways
// flash with recharging charges, a rocket boost with a braking kick, and
// ladder climbing.
//
// Forces follow the physics layer's model: a force added now acts over the
// next physics step (velocity change = force × step / mass).
//
// Hooks: OnCreate (finds the body), Start (captures the standing scale,
// locks and hides the cursor), OnDestroy (frees the cursor it locked, so the
// next scene gets the mouse back), Tick (MyInput, Look, CheckForWall, SonicSpeed,
// WallRunInput, in this order), PhysicsTick (Movement), OnContactStay (the
// ground test). Scheduled by name: ResetJump, StopGrounded, ResetTapTimes,
// ActivateGravity, ResetFlash, StopRocketBoost.
// Needs: a Rigidbody and a collider on the same object; a camera object and
// an orientation object set in scene data. Without the camera, the
// orientation object or the Rigidbody it logs one error naming what is
// missing and does nothing.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/physics/layer_mask.h"
#include "platform/physics/rigidbody.h"

namespace morvelle {

class ComponentRegistry;
class Input;

class WallRunTutorial : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// The physics step that look sensitivity and the coyote window are
  /// based on. A tunnel run's slow motion leaves the engine's step shortened
  /// for the rest of the process; look and the ground grace period must not
  /// change with it.
  static constexpr float kNominalPhysicsStep = 0.02f;
  /// Slopes within this of maxSlopeAngle count as at the limit (not walkable).
  static constexpr float kSlopeToleranceDegrees = 1e-3f;

  // --- Scene-configured: references ---
  Ref<GameObject> playerCam;
  Ref<GameObject> orientation;
  /// Found on creation.
  Ref<Rigidbody> rb;

  // --- Look ---
  float xRotation = 0.0f;
  float desiredX = 0.0f;
  float sensitivity = 50.0f;
  float sensMultiplier = 1.0f;

  // --- Movement ---
  float moveSpeed = 4500.0f;
  float maxSpeed = 20.0f;
  float startMaxSpeed = 20.0f;
  bool grounded = false;
  LayerMask whatIsGround;
  float counterMovement = 0.175f;
  float threshold = 0.01f;
  float maxSlopeAngle = 35.0f;

  // --- Crouch and slide ---
  Vec3 crouchScale{1.0f, 0.5f, 1.0f};
  Vec3 playerScale{1.0f, 1.0f, 1.0f};
  float slideForce = 400.0f;
  float slideCounterMovement = 0.2f;
  float crouchGravityMultiplier = 0.0f;

  // --- Jumping ---
  bool readyToJump = true;
  float jumpCooldown = 0.25f;
  float jumpForce = 550.0f;
  int32_t startDoubleJumps = 1;
  int32_t doubleJumpsLeft = 0;

  // --- Input of this frame ---
  float x = 0.0f;
  float y = 0.0f;
  bool jumping = false;
  bool crouching = false;

  // --- Ground state ---
  Vec3 normalVector{0.0f, 1.0f, 0.0f};
  bool cancellingGrounded = false;

  // --- Wall running ---
  LayerMask whatIsWall;
  bool isWallRight = false;
  bool isWallLeft = false;
  bool isWallRunning = false;
  float wallrunForce = 0.0f;
  float maxWallSpeed = 0.0f;
  float maxWallRunCameraTilt = 0.0f;
  float wallRunCameraTilt = 0.0f;

  // --- Speed build-up ---
  float maxSonicSpeed = 0.0f;
  float sonicSpeedForce = 0.0f;
  float timeBetweenNextSonicBoost = 0.0f;
  float timePassedSonic = 0.0f;

  // --- Dash ---
  float dashForce = 0.0f;
  float dashTime = 0.0f;
  bool readyToDash = false;
  bool allowDashForceCounter = false;
  Vec3 dashStartVector;
  int32_t wTapTimes = 0;

  // --- Side flash ---
  int32_t flashesLeft = 3;
  int32_t maxFlashesLeft = 0;
  float flashRange = 0.0f;
  float flashCooldown = 0.0f;
  /// A recharge is pending.
  bool alreadySubtractedFlash = false;

  // --- Rocket boost ---
  float maxRocketTime = 0.0f;
  float rocketForce = 0.0f;
  bool rocketActive = false;
  bool readyToRocket = false;
  bool alreadyInvokedRockedStop = false;
  float rocketTimer = 0.0f;

  // --- Ladder ---
  LayerMask whatIsLadder;
  float climbForce = 0.0f;
  float maxClimbSpeed = 0.0f;
  bool alreadyStoppedAtLadder = false;

  // --- Hooks ---
  void OnCreate() override;
  void Start() override;
  void Tick() override;
  void PhysicsTick() override;
  void OnDestroy() override;
  void OnContactStay(const Collision& contact) override;

  // --- Core operations ---
  void MyInput();
  void Look();
  void Movement();
  void CounterMovement(float inputX, float inputY, Vec2 mag);
  /// The body's speed split into (sideways, forward) relative to the view.
  Vec2 FindVelRelativeToLook() const;
  void Jump();
  void ResetJump();
  void StartCrouch();
  void StopCrouch();
  /// Walkable: the angle between `v` and up is below maxSlopeAngle (by more
  /// than the tolerance of contact normals).
  bool IsFloor(Vec3 v) const;
  void StopGrounded();

  // --- Abilities ---
  void CheckForWall();
  void WallRunInput();
  void StartWallrun();
  void StopWallRun();
  void SonicSpeed();
  void ResetTapTimes();
  void Dash();
  void ActivateGravity();
  void SideFlash(bool isRight);
  void ResetFlash();
  void StartRocketBoost();
  void StopRocketBoost();
  void Climb();

 private:
  /// True when camera, orientation and body are all there; logs once when not.
  bool Ready();
  Input& input() const;
  /// The last step of Look: eases the camera roll towards the wall side.
  void UpdateWallRunTilt();
  /// How far the body's collider reaches sideways from its centre.
  float BodyRadius() const;
  void AddForce(Vec3 force);

  bool lookInitialised_ = false;
  bool lockedCursor_ = false;
  bool reportedMissing_ = false;
};

}  // namespace morvelle
