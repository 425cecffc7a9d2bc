#include "platform/physics/collider.h"

#include <bit>

#include "platform/physics/world.h"

namespace morvelle {

using physics_internal::World;

Collider::~Collider() {
  // Normally gone already (OnDisable); this only guards against a world
  // outliving a collider that was freed without its hooks.
  if (proxy_ != nullptr) proxy_->world->RemoveCollider(*this, false);
}

bool Collider::BitEqual(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

void Collider::SetIsTrigger(bool value) { Edit(isTrigger_, value); }

void Collider::ShapeEdited() {
  if (proxy_ != nullptr) proxy_->world->NoteEdit(*proxy_);
}

Rigidbody* Collider::attachedRigidbody() const {
  return proxy_ != nullptr && proxy_->owner != nullptr ? proxy_->owner->rb : nullptr;
}

void Collider::OnEnable() {
  if (World* world = World::From(scene())) world->AddCollider(*this);
}

void Collider::OnDisable() {
  if (proxy_ != nullptr) proxy_->world->RemoveCollider(*this);
}

void Collider::OnDestroy() {
  if (World* world = World::From(scene())) world->FlushExits(*this);
}

void MeshCollider::SetMesh(std::vector<Vec3> newVertices, std::vector<int> newTriangles) {
  vertices = std::move(newVertices);
  triangles = std::move(newTriangles);
  ++revision_;
  if (!isActiveAndEnabled()) return;
  if (World* world = World::From(scene())) {
    // A mesh that could not be built before may be fine now.
    if (inWorld()) {
      world->RebuildCollider(*this);
    } else {
      world->AddCollider(*this);
    }
  }
}

GameObject& Collision::gameObject() const {
  return rigidbody != nullptr ? rigidbody->gameObject() : collider->gameObject();
}

}  // namespace morvelle
