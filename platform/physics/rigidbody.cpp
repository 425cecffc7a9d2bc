/*
 * Gives a body two lives. While it has a proxy, velocity and pose calls go to the Bullet body and
 * the world; without one they use the fields kept here or the object's transform. OnEnable and
 * OnDisable switch between the two through World::AddBody and RemoveBody, which carry the
 * velocities across. Force and Acceleration input only piles up for the next step, while Impulse
 * and VelocityChange go through SetVelocity and act at once. The codecs at the end read
 * constraints and the detection mode from scene data.
 */
#include "platform/physics/rigidbody.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/core/log.h"
#include "platform/physics/world.h"

namespace morvelle {

using physics_internal::FromBt;
using physics_internal::ToBt;
using physics_internal::World;

Rigidbody::~Rigidbody() {
  // The world's proxy points back at this component, so a body destroyed while still in a world
  // has to leave it first. After OnDisable, or once the world itself is gone, proxy_ is null and
  // nothing is left to do.
  if (proxy_ != nullptr) proxy_->world->RemoveBody(*this);
}

void Rigidbody::OnEnable() {
  // Without a world the component stays plain and keeps its velocities in its own fields.
  if (World* world = World::From(scene())) world->AddBody(*this);
}

void Rigidbody::OnDisable() {
  if (proxy_ != nullptr) proxy_->world->RemoveBody(*this);
}

Vec3 Rigidbody::MaskLinear(Vec3 v) const {
  if (HasAny(constraints, RigidbodyConstraints::FreezePositionX)) v.x = 0.0f;
  if (HasAny(constraints, RigidbodyConstraints::FreezePositionY)) v.y = 0.0f;
  if (HasAny(constraints, RigidbodyConstraints::FreezePositionZ)) v.z = 0.0f;
  return v;
}

bool Rigidbody::CheckFinite(Vec3 v, const char* what) const {
  // One bad component rejects the whole vector, so the caller leaves its state as it was. A NaN
  // let into the simulation would spread to whatever the body touches.
  if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) return true;
  Log::Error(Describe() + ": " + what + " was given a value that is not a finite number; ignored");
  return false;
}

Vec3 Rigidbody::velocity() const {
  // Bullet gives the velocity of the centre of mass, which need not lie at the object's origin.
  return proxy_ != nullptr ? FromBt(proxy_->body->getLinearVelocity()) : velocity_;
}

void Rigidbody::SetVelocity(Vec3 v) {
  if (!CheckFinite(v, "SetVelocity")) return;
  v = MaskLinear(v);
  if (proxy_ == nullptr) {
    velocity_ = v;
  } else if (!proxy_->kinematic) {
    proxy_->body->setLinearVelocity(ToBt(v));
  }
}

Vec3 Rigidbody::angularVelocity() const {
  return proxy_ != nullptr ? FromBt(proxy_->body->getAngularVelocity()) : angularVelocity_;
}

void Rigidbody::SetAngularVelocity(Vec3 w) {
  if (!CheckFinite(w, "SetAngularVelocity")) return;
  if (HasAny(constraints, RigidbodyConstraints::FreezeRotationX)) w.x = 0.0f;
  if (HasAny(constraints, RigidbodyConstraints::FreezeRotationY)) w.y = 0.0f;
  if (HasAny(constraints, RigidbodyConstraints::FreezeRotationZ)) w.z = 0.0f;
  if (proxy_ == nullptr) {
    angularVelocity_ = w;
  } else if (!proxy_->kinematic) {
    proxy_->body->setAngularVelocity(ToBt(w));
  }
}

Vec3 Rigidbody::position() const {
  if (proxy_ == nullptr) return transform().Position();
  // The Bullet body is posed by its centre of mass, so its raw transform is not the object's pose.
  return FromBt(proxy_->world->ObjectTransform(*proxy_).getOrigin());
}

Quat Rigidbody::rotation() const {
  if (proxy_ == nullptr) return transform().Rotation();
  return FromBt(proxy_->world->ObjectTransform(*proxy_).getRotation());
}

void Rigidbody::SetPosition(Vec3 p) {
  if (!CheckFinite(p, "SetPosition")) return;
  if (proxy_ == nullptr) {
    transform().SetPosition(p);
    return;
  }
  proxy_->world->PlaceBody(*proxy_, p, rotation(), false);
}

void Rigidbody::SetRotation(Quat q) {
  if (proxy_ == nullptr) {
    transform().SetRotation(q);
    return;
  }
  proxy_->world->PlaceBody(*proxy_, position(), q.Normalized(), false);
}

void Rigidbody::MovePosition(Vec3 p) {
  if (!CheckFinite(p, "MovePosition")) return;
  if (proxy_ == nullptr) {
    transform().SetPosition(p);
    return;
  }
  proxy_->world->PlaceBody(*proxy_, p, rotation(), true);
}

void Rigidbody::MoveRotation(Quat q) {
  if (proxy_ == nullptr) {
    transform().SetRotation(q);
    return;
  }
  proxy_->world->PlaceBody(*proxy_, position(), q.Normalized(), true);
}

void Rigidbody::AddForce(Vec3 force, ForceMode mode) {
  if (!CheckFinite(force, "AddForce")) return;
  // Input to a kinematic body is dropped, not saved up for when it turns dynamic.
  if (isKinematic) return;
  switch (mode) {
    case ForceMode::Force:
      pendingForce_ += force;
      break;
    case ForceMode::Acceleration:
      pendingAcceleration_ += force;
      break;
    case ForceMode::Impulse:
      // An impulse of 10 on a mass of 2 adds 5 to the velocity. Going through SetVelocity keeps
      // frozen axes at 0 and also works before there is a body.
      if (mass > 0.0f) SetVelocity(velocity() + force / mass);
      break;
    case ForceMode::VelocityChange:
      SetVelocity(velocity() + force);
      break;
  }
}

void Rigidbody::SetFreezeRotation(bool freeze) {
  // With FreezePositionY (4) set, freezing gives 4 + 112 = 116; freeing masks with 14 and leaves
  // 4.
  constraints = freeze ? constraints | RigidbodyConstraints::FreezeRotation
                       : constraints & RigidbodyConstraints::FreezePosition;
}

// --- Field codecs ------------------------------------------------------------

namespace {

constexpr std::array<std::pair<std::string_view, RigidbodyConstraints>, 10> kConstraintNames = {{
    {"None", RigidbodyConstraints::None},
    {"FreezePositionX", RigidbodyConstraints::FreezePositionX},
    {"FreezePositionY", RigidbodyConstraints::FreezePositionY},
    {"FreezePositionZ", RigidbodyConstraints::FreezePositionZ},
    {"FreezeRotationX", RigidbodyConstraints::FreezeRotationX},
    {"FreezeRotationY", RigidbodyConstraints::FreezeRotationY},
    {"FreezeRotationZ", RigidbodyConstraints::FreezeRotationZ},
    {"FreezePosition", RigidbodyConstraints::FreezePosition},
    {"FreezeRotation", RigidbodyConstraints::FreezeRotation},
    {"FreezeAll", RigidbodyConstraints::FreezeAll},
}};

}  // namespace

Status FieldCodec<RigidbodyConstraints>::Load(RigidbodyConstraints& out, const Json& j,
                                              LoadContext&) {
  constexpr uint32_t kAll = static_cast<uint32_t>(RigidbodyConstraints::FreezeAll);
  if (j.is_number_integer()) {
    const auto v = j.get<int64_t>();
    // FreezePositionY with FreezeRotationX is 4 + 16 = 20 and passes; 1 and 127 fail, because bit
    // 0 belongs to no axis.
    if (v < 0 || (static_cast<uint64_t>(v) & ~static_cast<uint64_t>(kAll)) != 0) {
      return Error{"constraints " + std::to_string(v) + " has bits outside FreezeAll (126)"};
    }
    out = static_cast<RigidbodyConstraints>(v);
    return {};
  }
  if (!j.is_array()) return detail::TypeError(j, "a number or a list of constraint names");
  // Flags gather in a local, so a bad item leaves `out` untouched. An empty list means None, and
  // repeated names do no harm.
  RigidbodyConstraints c = RigidbodyConstraints::None;
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_string()) return Error{"item " + std::to_string(i) + ": expected a name"};
    const std::string name = j[i].get<std::string>();
    bool known = false;
    for (const auto& [n, flag] : kConstraintNames) {
      if (n == name) {
        c = c | flag;
        known = true;
      }
    }
    if (!known) {
      return Error{"item " + std::to_string(i) + ": unknown constraint \"" + name +
                   "\" (known: FreezePositionX/Y/Z, FreezeRotationX/Y/Z, FreezePosition, "
                   "FreezeRotation, FreezeAll, None)"};
    }
  }
  out = c;
  return {};
}

Status FieldCodec<CollisionDetectionMode>::Load(CollisionDetectionMode& out, const Json& j,
                                                LoadContext&) {
  // Names must match exactly, including case; numbers compare by value.
  if (j == "Discrete" || j == 0) {
    out = CollisionDetectionMode::Discrete;
  } else if (j == "Continuous" || j == 1) {
    out = CollisionDetectionMode::Continuous;
  } else {
    return detail::TypeError(j, "\"Discrete\" or \"Continuous\"");
  }
  return {};
}

}  // namespace morvelle
