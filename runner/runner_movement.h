// RunnerMovement: the runner avatar in the tunnel. Swipes move it between
// five lanes (x = -2..2) and make it slide under obstacles for 0.6 s; it
// hands its forward speed to the avatar's motor while on the ground, and an
// "Obstacle" contact (outside flight) or a fall below y = -2 ends the run.
//
// SlideCrouch (on the avatar's drawn body): crouches it, squashed to
// `crouchScale` of its own scale, while the avatar's Animator has "IsSliding",
// so a slide shows.
//
// Hooks: OnCreate (sets `Hal`), Start, Tick, LateTick, OnContactBegin;
// SlideCrouch Start, LateTick.
// Needs: Swipe (frame ticks earlier in the frame), WallRunCtrl, an Animator
// and a CapsuleCollider on the avatar, and Score on the same object;
// SlideCrouch an Animator on an ancestor.
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/physics/collider.h"

namespace morvelle {

class ComponentRegistry;

class RunnerMovement : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr float kStandHeight = 1.2f;
  static constexpr float kSlideHeight = 0.6f;
  static constexpr double kSlideSeconds = 0.6;  // double: 0.6f would wait a frame longer
  static constexpr float kFallLimit = -2.0f;

  // --- Scene-configured ---
  /// Rate of the sideways approach to the lane, per second.
  float HorizontalSpeed = 10.0f;
  float iniSpeed = 11.0f;
  Ref<CapsuleCollider> _capsuleCollider;

  // --- State ---
  /// Target x of the avatar: -2, -1, 0, 1 or 2.
  float lane = 0.0f;
  float speed = 0.0f;
  /// The runner's forward speed target, read by the avatar's motor.
  float speedSprint = 6.0f;
  bool isDead = false;
  Ref<Animator> animator;

  /// The runner created last.
  static Ref<RunnerMovement> Hal;

  void OnCreate() override { Hal = this; }
  void Start() override;
  void Tick() override;
  void LateTick() override;
  void OnContactBegin(const Collision& contact) override;

  /// speed = iniSpeed + modifier.
  void SetSpeed(float modifier) { speed = iniSpeed + modifier; }
  /// Ends the run: sets isDead and tells Score (every late tick once dead).
  void Death();

 private:
  Routine stopSlide();
  void SetCapsule(float height);
  bool warnedNoScore_ = false;
};

class SlideCrouch : public Component {
 public:
  /// The body's scale while sliding, as a share of its own on each axis.
  Vec3 crouchScale{1.1f, 0.5f, 1.1f};

 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);

  void Start() override;
  void LateTick() override;

 private:
  Ref<Animator> animator_;
  Vec3 standScale_{1.0f, 1.0f, 1.0f};
  bool crouched_ = false;
};

}  // namespace morvelle
