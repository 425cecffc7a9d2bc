// Colliders and what contact events carry.
//
// A collider joins the scene's physics world while it is enabled on an active
// object (OnEnable / OnDisable) and leaves it otherwise. It belongs to the
// nearest enabled Rigidbody on its object or an ancestor and moves with that
// body; without one it is static, and game code may still move it through its
// transform. Shapes follow the object's scale (its lossy scale).
//
// The shape values (center, size, radius, height, direction), `isTrigger` and
// the object's transform, scale and layer may change at any time: the world
// picks the changes up before the next physics step (or at once through
// Physics::SyncTransforms). The shape values and the trigger flag are set
// through their setters, which tell the world; the world never looks for
// changes it was not told of. `material` is read by every step.
//
// A trigger blocks nothing; it reports enter, stay and exit. Pairs of two
// colliders without a Rigidbody never interact, nor do two colliders of the
// same body. Events go to the components of the collider's object and, if it
// differs, of its body's object (see world_events.cpp for order and rules).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/physics/physic_material.h"

namespace morvelle {

class GameObject;
class Rigidbody;

namespace physics_internal {
struct ColliderProxy;
class World;
}  // namespace physics_internal

/// The kinds of shape the world builds.
enum class ColliderKind { None, Box, Sphere, Capsule, Mesh };

/// Base of every collider. A bare Collider has no shape and stays out of the
/// world (a plain component whose hooks code may call directly).
class Collider : public Component {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kCollider;
  using TypeBitOwner = Collider;
  Collider() { MarkType(kTypeBit); }
  ~Collider() override;

  // --- Scene-configured fields ---
  PhysicMaterial material;

  bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool value);

  ColliderKind kind() const { return kind_; }
  /// The Rigidbody this collider moves with, or null (static, or not in a world).
  Rigidbody* attachedRigidbody() const;
  /// In a physics world now.
  bool inWorld() const { return proxy_ != nullptr; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 protected:
  explicit Collider(ColliderKind kind) : kind_(kind) { MarkType(kTypeBit); }
  /// Tells the world that a shape value changed (setters call it after a
  /// change; a value set to what it already was, bit for bit, is no change).
  void ShapeEdited();
  /// Stores `value` in `field` and tells the world, if it differs bit for bit.
  template <class V>
  void Edit(V& field, const V& value) {
    if (BitEqual(field, value)) return;
    field = value;
    ShapeEdited();
  }

 private:
  friend class physics_internal::World;
  static bool BitEqual(float a, float b);
  static bool BitEqual(int a, int b) { return a == b; }
  static bool BitEqual(bool a, bool b) { return a == b; }
  static bool BitEqual(Vec3 a, Vec3 b) {
    return BitEqual(a.x, b.x) && BitEqual(a.y, b.y) && BitEqual(a.z, b.z);
  }
  bool isTrigger_ = false;
  ColliderKind kind_ = ColliderKind::None;
  physics_internal::ColliderProxy* proxy_ = nullptr;
  uint32_t order_ = 0;  // creation order in the world, kept while disabled
};

/// A box of `size` around `center` (object space).
class BoxCollider : public Collider {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kBoxCollider;
  using TypeBitOwner = BoxCollider;
  BoxCollider() : Collider(ColliderKind::Box) { MarkType(kTypeBit); }
  Vec3 center() const { return center_; }
  void SetCenter(Vec3 value) { Edit(center_, value); }
  Vec3 size() const { return size_; }
  void SetSize(Vec3 value) { Edit(size_, value); }

 private:
  Vec3 center_;
  Vec3 size_ = Vec3::One();
};

class SphereCollider : public Collider {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kSphereCollider;
  using TypeBitOwner = SphereCollider;
  SphereCollider() : Collider(ColliderKind::Sphere) { MarkType(kTypeBit); }
  Vec3 center() const { return center_; }
  void SetCenter(Vec3 value) { Edit(center_, value); }
  float radius() const { return radius_; }
  void SetRadius(float value) { Edit(radius_, value); }

 private:
  Vec3 center_;
  float radius_ = 0.5f;
};

/// A capsule along one object axis: `direction` 0 = x, 1 = y, 2 = z. `height`
/// is the full length, caps included; a height below 2 × radius is a sphere.
class CapsuleCollider : public Collider {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kCapsuleCollider;
  using TypeBitOwner = CapsuleCollider;
  CapsuleCollider() : Collider(ColliderKind::Capsule) { MarkType(kTypeBit); }
  Vec3 center() const { return center_; }
  void SetCenter(Vec3 value) { Edit(center_, value); }
  float radius() const { return radius_; }
  void SetRadius(float value) { Edit(radius_, value); }
  float height() const { return height_; }
  void SetHeight(float value) { Edit(height_, value); }
  int direction() const { return direction_; }
  void SetDirection(int value) { Edit(direction_, value); }

 private:
  Vec3 center_;
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

/// A triangle mesh in object space: static, on no body or on a kinematic one.
/// `triangles` holds three vertex indices per triangle. The mesh is read when
/// the collider joins the world; to change it later, call SetMesh.
class MeshCollider : public Collider {
 public:
  MeshCollider() : Collider(ColliderKind::Mesh) {}
  std::vector<Vec3> vertices;
  std::vector<int> triangles;

  /// Replaces the mesh; a collider in the world is rebuilt at once.
  void SetMesh(std::vector<Vec3> newVertices, std::vector<int> newTriangles);
  /// Counts SetMesh calls.
  uint64_t revision() const { return revision_; }

 private:
  uint64_t revision_ = 0;
};

struct ContactPoint {
  Vec3 point;
  Vec3 normal;              ///< points from the other collider towards this one
  float separation = 0.0f;  ///< negative while the two overlap
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

/// A contact as one of the two objects' hooks receives it. Valid during the
/// hook call only.
struct Collision {
  Collider* collider = nullptr;    ///< the other object's collider
  Rigidbody* rigidbody = nullptr;  ///< the other collider's body, if any
  std::vector<ContactPoint> contacts;
  Vec3 relativeVelocity;  ///< other body's velocity minus this one's

  /// The other body's object if it has a body, else the other collider's object.
  GameObject& gameObject() const;
};

}  // namespace morvelle
