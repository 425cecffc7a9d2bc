// A simulated body. The colliders on its object and on descendants without a
// body of their own make up its shape; without a collider it still moves.
//
// Force model, per physics step of dt seconds:
//   AddForce(f, Force)           velocity += f × dt / mass at the next step
//   AddForce(a, Acceleration)    velocity += a × dt at the next step
//   AddForce(j, Impulse)         velocity += j / mass, at once
//   AddForce(v, VelocityChange)  velocity += v, at once
//   SetVelocity(v)               replaces the velocity at once; forces
//                                accumulated for the next step still apply
// Gravity (the engine's physics gravity) acts while `useGravity` is set.
// `drag` slows the body by velocity × 1 / (1 + drag × dt) per step.
//
// Frozen axes (`constraints`, world axes) never move: a frozen velocity
// component reads 0, whatever is set or added. Kinematic bodies ignore forces
// and gravity and move only by MovePosition / MoveRotation (pushing what they
// meet) or by their transform. Bodies never fall asleep.
//
// Transform sync: after each step the object's transform takes the body's
// pose; a transform moved by game code moves (teleports) the body before the
// next step, keeping its velocity. The position and rotation calls below act
// on body and transform at once.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/registry.h"

namespace morvelle {

namespace physics_internal {
struct BodyProxy;
class World;
}  // namespace physics_internal

enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

/// Bit set of frozen axes; the numbers are the ones scene data may use.
enum class RigidbodyConstraints : uint32_t {
  None = 0,
  FreezePositionX = 1u << 1,
  FreezePositionY = 1u << 2,
  FreezePositionZ = 1u << 3,
  FreezeRotationX = 1u << 4,
  FreezeRotationY = 1u << 5,
  FreezeRotationZ = 1u << 6,
  FreezePosition = (1u << 1) | (1u << 2) | (1u << 3),
  FreezeRotation = (1u << 4) | (1u << 5) | (1u << 6),
  FreezeAll = FreezePosition | FreezeRotation,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr RigidbodyConstraints operator~(RigidbodyConstraints a) {
  return static_cast<RigidbodyConstraints>(~static_cast<uint32_t>(a) &
                                           static_cast<uint32_t>(RigidbodyConstraints::FreezeAll));
}
/// True when any of `flags` is set in `set`.
constexpr bool HasAny(RigidbodyConstraints set, RigidbodyConstraints flags) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flags)) != 0;
}

/// Continuous detection sweeps fast bodies so they do not pass through thin
/// static geometry between two steps.
enum class CollisionDetectionMode { Discrete = 0, Continuous = 1 };

class Rigidbody final : public Component {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kRigidbody;
  using TypeBitOwner = Rigidbody;
  Rigidbody() { MarkType(kTypeBit); }
  ~Rigidbody() override;

  // --- Scene-configured fields (changes apply at the next physics step) ---
  float mass = 1.0f;
  float drag = 0.0f;
  float angularDrag = 0.05f;
  bool useGravity = true;
  bool isKinematic = false;
  RigidbodyConstraints constraints = RigidbodyConstraints::None;
  CollisionDetectionMode collisionDetectionMode = CollisionDetectionMode::Discrete;

  // --- State ---
  Vec3 velocity() const;
  /// Replaces the velocity at once (frozen axes stay 0).
  void SetVelocity(Vec3 v);
  /// Radians per second, world axes.
  Vec3 angularVelocity() const;
  void SetAngularVelocity(Vec3 w);
  /// The object's position as the body has it.
  Vec3 position() const;
  /// Teleports body and transform; the velocity is kept.
  void SetPosition(Vec3 p);
  Quat rotation() const;
  void SetRotation(Quat q);
  /// Moves the body to `p` for the next step. A kinematic body travels there
  /// during the step and pushes what it meets; a dynamic one is placed at once,
  /// keeping its velocity.
  void MovePosition(Vec3 p);
  void MoveRotation(Quat q);

  void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);

  bool freezeRotation() const { return HasAny(constraints, RigidbodyConstraints::FreezeRotation); }
  /// Freezes (or frees) all three rotation axes, keeping the position freezes.
  void SetFreezeRotation(bool freeze);
  /// In a physics world now.
  bool inWorld() const { return proxy_ != nullptr; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class physics_internal::World;
  /// `v` with the frozen position axes zeroed.
  Vec3 MaskLinear(Vec3 v) const;
  bool CheckFinite(Vec3 v, const char* what) const;

  physics_internal::BodyProxy* proxy_ = nullptr;
  // Kept here while there is no body, and handed to it when it is made.
  Vec3 velocity_;
  Vec3 angularVelocity_;
  // Accumulated Force and Acceleration input for the next step.
  Vec3 pendingForce_;
  Vec3 pendingAcceleration_;
};

/// Constraints as a number or a list of flag names ("FreezePositionY", "FreezeRotation").
template <>
struct FieldCodec<RigidbodyConstraints> {
  static Status Load(RigidbodyConstraints& out, const Json& j, LoadContext& ctx);
  static Json Save(RigidbodyConstraints c) { return static_cast<uint32_t>(c); }
};

/// "Discrete" or "Continuous", or 0 / 1.
template <>
struct FieldCodec<CollisionDetectionMode> {
  static Status Load(CollisionDetectionMode& out, const Json& j, LoadContext& ctx);
  static Json Save(CollisionDetectionMode m) {
    return m == CollisionDetectionMode::Continuous ? "Continuous" : "Discrete";
  }
};

}  // namespace morvelle
