// The Physics facade, the settings, component registration and installation.
#include "platform/physics/physics.h"

#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/world.h"

namespace morvelle {

using physics_internal::World;

// The body comes first, so a hit on a child collider yields the transform of the body that moves
// it. Without a body it is the collider's own transform, and null for a hit that holds neither.
Transform* RaycastHit::transform() const {
  if (rigidbody != nullptr) return &rigidbody->transform();
  return collider != nullptr ? &collider->transform() : nullptr;
}

// --- PhysicsSettings -------------------------------------------------------------

PhysicsSettings::PhysicsSettings() { rows_.fill(0xFFFFFFFFu); }

// The revision rises on every call, even when the value is the same, so it tells a reader that
// gravity was set, not that it differs.
void PhysicsSettings::SetGravity(Vec3 g) {
  gravity_ = g;
  ++gravityRevision_;
}

namespace {
// Must pass before a layer is used as a row index or a shift count; a shift of a 32-bit value by
// 32 or more is undefined.
bool ValidLayers(const char* what, int a, int b) {
  if (a >= 0 && a < kLayerCount && b >= 0 && b < kLayerCount) return true;
  Log::Error(std::string(what) + ": layers must be 0 to 31 (got " + std::to_string(a) + " and " +
             std::to_string(b) + ")");
  return false;
}
}  // namespace

void PhysicsSettings::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (!ValidLayers("IgnoreLayerCollision", a, b)) return;
  // Both rows are written so that the matrix stays symmetric and the order of the two layers does
  // not matter. Ignoring 3 and 5 clears bit 5 in row 3 and bit 3 in row 5. For a layer against
  // itself both writes touch the same bit.
  if (ignore) {
    rows_[a] &= ~(1u << b);
    rows_[b] &= ~(1u << a);
  } else {
    rows_[a] |= 1u << b;
    rows_[b] |= 1u << a;
  }
  ++matrixRevision_;
}

bool PhysicsSettings::GetIgnoreLayerCollision(int a, int b) const {
  // An invalid pair is logged and reported as not ignored.
  if (!ValidLayers("GetIgnoreLayerCollision", a, b)) return false;
  return !LayersCollide(a, b);
}

// --- Queries -------------------------------------------------------------------

bool Physics::Raycast(const Scene& scene, Vec3 origin, Vec3 direction, RaycastHit& hit,
                      float maxDistance, uint32_t layerMask, Triggers triggers,
                      const GameObject* ignore) {
  // Without a physics world the query reports no hit, and `hit` keeps what it held before, so read
  // it after a true result.
  World* w = World::From(scene);
  return w != nullptr && w->Raycast(origin, direction, maxDistance,
                                    w->MakeFilter(layerMask, triggers, ignore), &hit);
}

bool Physics::Raycast(const Scene& scene, Vec3 origin, Vec3 direction, float maxDistance,
                      uint32_t layerMask, Triggers triggers, const GameObject* ignore) {
  World* w = World::From(scene);
  // The null pointer stands for the hit details this overload does not return; the answer is just
  // whether something was hit.
  return w != nullptr && w->Raycast(origin, direction, maxDistance,
                                    w->MakeFilter(layerMask, triggers, ignore), nullptr);
}

bool Physics::Linecast(const Scene& scene, Vec3 start, Vec3 end, RaycastHit& hit,
                       uint32_t layerMask, Triggers triggers, const GameObject* ignore) {
  World* w = World::From(scene);
  // The difference serves as the direction, not normalized, and its length as the reach, so
  // nothing beyond `end` counts. From (0, 0, 0) to (3, 4, 0) the direction is (3, 4, 0) and the
  // distance 5. Equal points give a zero direction and distance 0.
  const Vec3 d = end - start;
  return w != nullptr &&
         w->Raycast(start, d, d.Magnitude(), w->MakeFilter(layerMask, triggers, ignore), &hit);
}

bool Physics::Linecast(const Scene& scene, Vec3 start, Vec3 end, uint32_t layerMask,
                       Triggers triggers, const GameObject* ignore) {
  World* w = World::From(scene);
  const Vec3 d = end - start;
  return w != nullptr &&
         w->Raycast(start, d, d.Magnitude(), w->MakeFilter(layerMask, triggers, ignore), nullptr);
}

bool Physics::SphereCast(const Scene& scene, Vec3 origin, float radius, Vec3 direction,
                         RaycastHit& hit, float maxDistance, uint32_t layerMask, Triggers triggers,
                         const GameObject* ignore) {
  World* w = World::From(scene);
  return w != nullptr && w->SphereCast(origin, radius, direction, maxDistance,
                                       w->MakeFilter(layerMask, triggers, ignore), &hit);
}

std::vector<RaycastHit> Physics::CapsuleCastAll(const Scene& scene, Vec3 point1, Vec3 point2,
                                                float radius, Vec3 direction, float maxDistance,
                                                uint32_t layerMask, Triggers triggers,
                                                const GameObject* ignore) {
  World* w = World::From(scene);
  // An empty list can mean that the scene has no physics world as well as that nothing was hit.
  if (w == nullptr) return {};
  return w->CapsuleCastAll(point1, point2, radius, direction, maxDistance,
                           w->MakeFilter(layerMask, triggers, ignore));
}

std::vector<Collider*> Physics::OverlapSphere(const Scene& scene, Vec3 position, float radius,
                                              uint32_t layerMask, Triggers triggers,
                                              const GameObject* ignore) {
  World* w = World::From(scene);
  if (w == nullptr) return {};
  // A sphere is passed as a capsule whose two end points coincide, so both overlap queries share
  // one world routine.
  return w->Overlap(position, position, radius, w->MakeFilter(layerMask, triggers, ignore), false);
}

std::vector<Collider*> Physics::OverlapCapsule(const Scene& scene, Vec3 point0, Vec3 point1,
                                               float radius, uint32_t layerMask, Triggers triggers,
                                               const GameObject* ignore) {
  World* w = World::From(scene);
  if (w == nullptr) return {};
  return w->Overlap(point0, point1, radius, w->MakeFilter(layerMask, triggers, ignore), false);
}

bool Physics::CheckSphere(const Scene& scene, Vec3 position, float radius, uint32_t layerMask,
                          Triggers triggers, const GameObject* ignore) {
  World* w = World::From(scene);
  // Uses the same coinciding end points as OverlapSphere, but asks for a yes or no instead of a
  // list.
  return w != nullptr &&
         w->Check(position, position, radius, w->MakeFilter(layerMask, triggers, ignore));
}

bool Physics::CheckCapsule(const Scene& scene, Vec3 point0, Vec3 point1, float radius,
                           uint32_t layerMask, Triggers triggers, const GameObject* ignore) {
  World* w = World::From(scene);
  return w != nullptr &&
         w->Check(point0, point1, radius, w->MakeFilter(layerMask, triggers, ignore));
}

void Physics::SyncTransforms(const Scene& scene) {
  // Does nothing for a scene without a physics world. Call it after moving objects when a query
  // must see their new places before the next step.
  if (World* w = World::From(scene)) w->SyncPlacement();
}

// Null until physics is installed in the engine's current scene. The settings are shared with the
// worlds that InstallPhysics arranges for later scenes, so a change made through this pointer
// reaches those too.
PhysicsSettings* Physics::Settings(Engine& engine) {
  World* w = World::From(engine.scene());
  return w != nullptr ? &w->settings() : nullptr;
}

void Physics::IgnoreLayerCollision(Engine& engine, int layer1, int layer2, bool ignore) {
  PhysicsSettings* s = Settings(engine);
  if (s == nullptr) {
    Log::Warning("IgnoreLayerCollision: physics is not installed");
    return;
  }
  s->IgnoreLayerCollision(layer1, layer2, ignore);
}

bool Physics::GetIgnoreLayerCollision(Engine& engine, int layer1, int layer2) {
  PhysicsSettings* s = Settings(engine);
  // False also when physics is not installed; unlike the setter, this logs no warning in that
  // case.
  return s != nullptr && s->GetIgnoreLayerCollision(layer1, layer2);
}

// --- Set-up ----------------------------------------------------------------------

namespace {

// The two members are declared in Collider, so a plain `&Collider::isTrigger` has the base class's
// type. The casts turn the pointers into members of T, the type this builder describes. The flag
// goes through its setter so that a change reaches the world; the material is a plain member
// because every step reads it.
template <class T>
TypeBuilder<T>& ColliderFields(TypeBuilder<T>& type) {
  return type
      .Field("isTrigger", static_cast<bool (T::*)() const>(&Collider::isTrigger),
             static_cast<void (T::*)(bool)>(&Collider::SetIsTrigger))
      .Field("material", static_cast<PhysicMaterial T::*>(&Collider::material));
}

}  // namespace

// The strings are the type and field names under which scene data refers to these components, so
// renaming one breaks existing scenes even if the C++ member keeps its name.
void RegisterPhysicsComponents(ComponentRegistry& registry) {
  registry.Register<Rigidbody>("Rigidbody")
      .Field("mass", &Rigidbody::mass)
      .Field("drag", &Rigidbody::drag)
      .Field("angularDrag", &Rigidbody::angularDrag)
      .Field("useGravity", &Rigidbody::useGravity)
      .Field("isKinematic", &Rigidbody::isKinematic)
      .Field("constraints", &Rigidbody::constraints)
      .Field("collisionDetectionMode", &Rigidbody::collisionDetectionMode);

  // The builder needs a name because ColliderFields takes it by non-const reference. Shape values
  // are registered with their setters, so an edit to a collider in the world calls ShapeEdited.
  auto box = registry.Register<BoxCollider>("BoxCollider");
  ColliderFields(box)
      .Field("center", &BoxCollider::center, &BoxCollider::SetCenter)
      .Field("size", &BoxCollider::size, &BoxCollider::SetSize);

  auto sphere = registry.Register<SphereCollider>("SphereCollider");
  ColliderFields(sphere)
      .Field("center", &SphereCollider::center, &SphereCollider::SetCenter)
      .Field("radius", &SphereCollider::radius, &SphereCollider::SetRadius);

  auto capsule = registry.Register<CapsuleCollider>("CapsuleCollider");
  ColliderFields(capsule)
      .Field("center", &CapsuleCollider::center, &CapsuleCollider::SetCenter)
      .Field("radius", &CapsuleCollider::radius, &CapsuleCollider::SetRadius)
      .Field("height", &CapsuleCollider::height, &CapsuleCollider::SetHeight)
      .Field("direction", &CapsuleCollider::direction, &CapsuleCollider::SetDirection);

  // The arrays are registered as plain members, so writing them through the registry neither
  // raises the revision nor rebuilds a collider already in the world; SetMesh does both.
  auto mesh = registry.Register<MeshCollider>("MeshCollider");
  ColliderFields(mesh)
      .Field("vertices", &MeshCollider::vertices)
      .Field("triangles", &MeshCollider::triangles);
}

// May be called again: if the current scene already has a world, that world and its settings are
// kept and just the factory is set anew. Otherwise it builds a world, fills it from the objects
// already in the scene and gives it to the scene.
PhysicsSettings& InstallPhysics(Engine& engine) {
  std::shared_ptr<PhysicsSettings> settings;
  if (World* w = World::From(engine.scene())) {
    settings = w->settingsPtr();
  } else {
    settings = std::make_shared<PhysicsSettings>();
    Scene& scene = engine.scene();
    auto world = std::make_unique<World>(scene, settings);
    // Bodies first, so that colliders join the bodies they belong to.
    const std::vector<GameObject*> objects = scene.AllObjects();
    for (GameObject* o : objects) {
      for (Rigidbody* rb : o->GetComponents<Rigidbody>()) {
        // Components enabled before installation had no world to join, so they are added here.
        // Disabled ones are left out; a collider joins later through its OnEnable.
        if (rb->isActiveAndEnabled()) world->AddBody(*rb);
      }
    }
    for (GameObject* o : objects) {
      for (Collider* c : o->GetComponents<Collider>()) {
        if (c->isActiveAndEnabled()) world->AddCollider(*c);
      }
    }
    // Ownership of the filled world passes to the scene here, and `world` is empty afterwards.
    scene.SetPhysics(std::move(world));
  }
  // The factory holds its own shared reference, so the settings outlive the world of any one
  // scene. Gravity or layer rules set in one scene therefore still hold in the next one.
  engine.makePhysics = [settings](Scene& scene) -> std::unique_ptr<ScenePhysics> {
    return std::make_unique<World>(scene, settings);
  };
  // The reference stays valid as long as the factory or a world holds the settings.
  return *settings;
}

}  // namespace morvelle
