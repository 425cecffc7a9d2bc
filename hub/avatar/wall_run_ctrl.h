// WallRunCtrl: probes the ground one unit ahead of the avatar and the space
// to its left and right every physics step. While a wall is beside it, it
// pins the avatar's height, shows the matching wall-run pose, slims the
// capsule and takes away air steering; with no wall it restores all of
// these. The left wall wins when both sides touch.
//
// Hooks: OnCreate, Start, PhysicsTick. Needs: an Animator, a Rigidbody and a
// CapsuleCollider on the same object, and the avatar's motor.
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/physics/collider.h"
#include "platform/physics/layer_mask.h"
#include "platform/physics/rigidbody.h"

namespace morvelle {

class ComponentRegistry;

class WallRunCtrl : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr float kWallRadius = 0.1f;
  static constexpr float kAirSpeedOnWall = 0.0f;
  static constexpr float kAirSpeedOffWall = 5.0f;

  // --- Scene-configured ---
  Vec3 bottomOffset;
  Vec3 bottomOffsetSide;
  LayerMask terrainLayer;
  LayerMask WallRunSideLayers;
  float collisionRadius = 0.0f;
  float collisionRadiusSide = 0.0f;
  float LeftToRight = 0.0f;

  // --- State ---
  Ref<Animator> animator;
  Ref<Rigidbody> rigid;
  Ref<CapsuleCollider> cc;
  bool OnGround = false;
  bool isLeftWall = false;
  bool isRightWall = false;
  bool isWallRun = false;
  float originalRadius = 0.0f;
  RigidbodyConstraints originalConstraints = RigidbodyConstraints::None;

  static Ref<WallRunCtrl> Instance;

  void OnCreate() override;
  void Start() override;
  void PhysicsTick() override;

 private:
  bool Probe(Vec3 centre, float radius, LayerMask layers) const;
};

}  // namespace morvelle
