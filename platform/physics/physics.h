// The physics layer's front door: set-up, per-engine settings (gravity, the
// layer collision matrix) and queries against the loaded scene's world.
//
// Set-up, once per engine:
//   RegisterPhysicsComponents(engine.registry());
//   InstallPhysics(engine);   // every scene load now gets a fresh world
//
// Frame loop: each physics tick runs every component's PhysicsTick, then the
// step (transform changes go in, the simulation runs, body poses come out),
// then trigger enter/stay/exit and contact begin/stay events.
//
// Queries see the world as of the last step, plus what Rigidbody calls have
// changed since (those act at once). Transforms moved by game code, changed
// collider fields and layer changes reach the world at the next step, or at
// once through SyncTransforms (or with autoSyncTransforms, before every query).
// Rays and sweeps that start inside a collider do not report it; CapsuleCastAll
// reports such colliders at distance 0. Nothing is skipped implicitly: pass
// `ignore` (usually the caster's own object) to leave out every collider of
// that object and of the body on it. Results are sorted by distance, overlaps
// by the colliders' creation order. Without a world every query finds nothing.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/core/math.h"
#include "platform/physics/layer_mask.h"

namespace morvelle {

class Collider;
class ComponentRegistry;
class Engine;
class GameObject;
class Rigidbody;
class Scene;
class Transform;

enum class QueryTriggerInteraction {
  UseGlobal,  ///< as PhysicsSettings::queriesHitTriggers says
  Ignore,     ///< triggers are never hit
  Collide,    ///< triggers are hit like solid colliders
};

struct RaycastHit {
  Vec3 point;
  Vec3 normal;
  float distance = 0.0f;
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;  ///< the collider's body, if any
  int triangleIndex = -1;          ///< for mesh colliders

  /// The body's transform if the collider has a body, else the collider's.
  Transform* transform() const;
};

/// Physics settings of one engine. They outlive scene loads; every new world
/// starts from them, and changes reach the current world at its next step.
class PhysicsSettings {
 public:
  PhysicsSettings();

  Vec3 gravity() const { return gravity_; }
  void SetGravity(Vec3 g);

  /// Whether queries with QueryTriggerInteraction::UseGlobal hit triggers.
  bool queriesHitTriggers = true;
  /// Sync transform changes into the world before every query.
  bool autoSyncTransforms = false;

  /// Layers a and b (0..31) stop (or start again) touching each other.
  void IgnoreLayerCollision(int a, int b, bool ignore = true);
  bool GetIgnoreLayerCollision(int a, int b) const;
  bool LayersCollide(int a, int b) const { return ((rows_[a & 31] >> (b & 31)) & 1u) != 0; }

  uint64_t gravityRevision() const { return gravityRevision_; }
  uint64_t matrixRevision() const { return matrixRevision_; }

 private:
  Vec3 gravity_{0.0f, -9.81f, 0.0f};
  std::array<uint32_t, 32> rows_;  // bit b of row a: layers a and b collide
  uint64_t gravityRevision_ = 0;
  uint64_t matrixRevision_ = 0;
};

class Physics final {
 public:
  Physics() = delete;
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();
  using Triggers = QueryTriggerInteraction;

  /// The closest collider along the ray, within maxDistance.
  static bool Raycast(const Scene& scene, Vec3 origin, Vec3 direction, RaycastHit& hit,
                      float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                      Triggers triggers = Triggers::UseGlobal, const GameObject* ignore = nullptr);
  static bool Raycast(const Scene& scene, Vec3 origin, Vec3 direction,
                      float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                      Triggers triggers = Triggers::UseGlobal, const GameObject* ignore = nullptr);

  /// The first collider on the segment from start to end.
  static bool Linecast(const Scene& scene, Vec3 start, Vec3 end, RaycastHit& hit,
                       uint32_t layerMask = kDefaultRaycastLayers,
                       Triggers triggers = Triggers::UseGlobal, const GameObject* ignore = nullptr);
  static bool Linecast(const Scene& scene, Vec3 start, Vec3 end,
                       uint32_t layerMask = kDefaultRaycastLayers,
                       Triggers triggers = Triggers::UseGlobal, const GameObject* ignore = nullptr);

  /// Sweeps a sphere from `origin` along `direction`; the first collider it
  /// would touch. hit.distance is how far the sphere's centre travels.
  static bool SphereCast(const Scene& scene, Vec3 origin, float radius, Vec3 direction,
                         RaycastHit& hit, float maxDistance = kInfinity,
                         uint32_t layerMask = kDefaultRaycastLayers,
                         Triggers triggers = Triggers::UseGlobal,
                         const GameObject* ignore = nullptr);

  /// Sweeps the capsule with cap centres point1 and point2; every collider it
  /// touches, once each, nearest first. Colliders it overlaps at the start
  /// come first with distance 0, point zero and normal −direction.
  static std::vector<RaycastHit> CapsuleCastAll(const Scene& scene, Vec3 point1, Vec3 point2,
                                                float radius, Vec3 direction,
                                                float maxDistance = kInfinity,
                                                uint32_t layerMask = kDefaultRaycastLayers,
                                                Triggers triggers = Triggers::UseGlobal,
                                                const GameObject* ignore = nullptr);

  /// Colliders touching or inside the sphere.
  static std::vector<Collider*> OverlapSphere(const Scene& scene, Vec3 position, float radius,
                                              uint32_t layerMask = kAllLayers,
                                              Triggers triggers = Triggers::UseGlobal,
                                              const GameObject* ignore = nullptr);
  /// Colliders touching or inside the capsule with cap centres point0 and point1.
  static std::vector<Collider*> OverlapCapsule(const Scene& scene, Vec3 point0, Vec3 point1,
                                               float radius, uint32_t layerMask = kAllLayers,
                                               Triggers triggers = Triggers::UseGlobal,
                                               const GameObject* ignore = nullptr);
  static bool CheckSphere(const Scene& scene, Vec3 position, float radius,
                          uint32_t layerMask = kDefaultRaycastLayers,
                          Triggers triggers = Triggers::UseGlobal,
                          const GameObject* ignore = nullptr);
  static bool CheckCapsule(const Scene& scene, Vec3 point0, Vec3 point1, float radius,
                           uint32_t layerMask = kDefaultRaycastLayers,
                           Triggers triggers = Triggers::UseGlobal,
                           const GameObject* ignore = nullptr);

  /// Brings transform, shape, layer and trigger changes into the world now.
  static void SyncTransforms(const Scene& scene);

  /// The settings of the engine's physics; null before InstallPhysics.
  static PhysicsSettings* Settings(Engine& engine);
  static void IgnoreLayerCollision(Engine& engine, int layer1, int layer2, bool ignore = true);
  static bool GetIgnoreLayerCollision(Engine& engine, int layer1, int layer2);
};

/// Registers Rigidbody, BoxCollider, SphereCollider, CapsuleCollider and
/// MeshCollider with their scene-configured fields.
void RegisterPhysicsComponents(ComponentRegistry& registry);

/// Plugs the Bullet world into the engine: every scene load gets a fresh world
/// (so runs are reproducible), and so does the scene loaded now if it has
/// none. Returns the engine's physics settings; installing again keeps them.
PhysicsSettings& InstallPhysics(Engine& engine);

}  // namespace morvelle
