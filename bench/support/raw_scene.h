// A raw Bullet world with the bodies of a loaded scene: every enabled collider
// of an active object becomes the shape our layer builds for it (sizes and
// radii times the lossy scale, the centre scaled and turned with the object),
// a body of one solid collider becomes a raw body framed at that collider's
// centre, and the triggers that move with a body follow it. Each step is
// given the poses and velocities our bodies had before their step, so both
// worlds meet the same pairs. For floors: Bullet's own step for the bodies
// the game simulates.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/raw_pair_filter.h"
#include "platform/core/scene.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/world.h"

namespace morvelle::bench {

/// A body's pose and velocity just before a physics step.
struct BodyState {
  Vec3 position;
  Quat rotation;
  Vec3 velocity;
};

class RawScene {
 public:
  /// Builds the world; an error names what this world cannot copy.
  std::optional<std::string> Build(const Scene& scene) {
    for (GameObject* o : scene.AllObjects()) {
      if (!o->activeInHierarchy()) continue;
      for (Collider* c : o->GetComponents<Collider>()) {
        if (!c->enabled()) continue;
        Rigidbody* rb = c->attachedRigidbody();
        if (rb != nullptr && !c->isTrigger()) {
          if (auto e = AddBody(*rb, *c)) return e;
        }
      }
    }
    for (GameObject* o : scene.AllObjects()) {
      if (!o->activeInHierarchy()) continue;
      for (Collider* c : o->GetComponents<Collider>()) {
        if (!c->enabled()) continue;
        Rigidbody* rb = c->attachedRigidbody();
        if (rb != nullptr && !c->isTrigger()) continue;
        btCollisionShape* shape = MakeShape(*c);
        if (shape == nullptr) return c->Describe() + ": a collider this world cannot copy";
        const btTransform pose = Frame(*c);
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape);
        object->setUserPointer(NewInfo(*c, rb));
        int flags = 0;
        if (c->isTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (rb == nullptr) {
          object->setWorldTransform(pose);
          object->setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
          object->forceActivationState(ISLAND_SLEEPING);
          raw_.world.addCollisionObject(object.get());
        } else {
          Body* body = Find(*rb);
          if (body == nullptr) return c->Describe() + ": a trigger of a body with no solid";
          object->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
          object->setActivationState(DISABLE_DEACTIVATION);
          object->setUserIndex(body->owner);
          raw_.world.addCollisionObject(object.get());
          // Its frame in the body's (Bullet) frame, kept as the body moves.
          body->volumes.push_back({object.get(), body->body->getWorldTransform().inverse() * pose});
        }
        objects_.push_back(std::move(object));
      }
    }
    if (bodies_.empty()) return std::string("the scene has no body");
    return std::nullopt;
  }

  ~RawScene() {
    for (auto& o : objects_) raw_.world.removeCollisionObject(o.get());
    for (auto& b : bodies_) raw_.world.removeRigidBody(b.body.get());
  }

  size_t bodyCount() const { return bodies_.size(); }
  size_t objectCount() const { return objects_.size() + bodies_.size(); }

  /// One step of `seconds` with each body (in the order Build found them) put
  /// at the state given; returns the touching pairs our event pass would walk.
  int Step(const std::vector<BodyState>& states, float seconds) {
    for (size_t i = 0; i < bodies_.size() && i < states.size(); ++i) {
      Body& b = bodies_[i];
      const BodyState& s = states[i];
      const btTransform w =
          btTransform(btQuaternion(s.rotation.x, s.rotation.y, s.rotation.z, s.rotation.w),
                      btVector3(s.position.x, s.position.y, s.position.z)) *
          b.com;
      b.body->setWorldTransform(w);
      b.body->setLinearVelocity(btVector3(s.velocity.x, s.velocity.y, s.velocity.z));
      for (const Volume& v : b.volumes) v.object->setWorldTransform(w * v.relative);
    }
    raw_.world.stepSimulation(seconds, 0, seconds);
    return CountTouchingPairs(raw_.dispatcher);
  }

 private:
  struct Volume {
    btCollisionObject* object;
    btTransform relative;
  };
  struct Body {
    const Rigidbody* rb;
    int owner;
    btTransform com;  ///< the body frame in the object's frame
    std::unique_ptr<btRigidBody> body;
    std::vector<Volume> volumes;
  };

  static Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
  static btVector3 Bt(Vec3 v) { return {v.x, v.y, v.z}; }
  static btQuaternion Bt(Quat q) { return {q.x, q.y, q.z, q.w}; }

  Body* Find(const Rigidbody& rb) {
    for (Body& b : bodies_) {
      if (b.rb == &rb) return &b;
    }
    return nullptr;
  }

  /// The collider's frame in the world: its object's pose times the scaled centre.
  static btTransform Frame(const Collider& c) {
    const Transform& t = c.transform();
    Vec3 centre;
    if (const auto* b = dynamic_cast<const BoxCollider*>(&c)) centre = b->center();
    if (const auto* s = dynamic_cast<const SphereCollider*>(&c)) centre = s->center();
    if (const auto* k = dynamic_cast<const CapsuleCollider*>(&c)) centre = k->center();
    return btTransform(Bt(t.Rotation()), Bt(t.Position())) *
           btTransform(btQuaternion::getIdentity(), Bt(Scale(centre, t.LossyScale())));
  }

  /// The shape our layer builds for a box, sphere or capsule; null for others.
  btCollisionShape* MakeShape(const Collider& c) {
    const Vec3 s = Abs(c.transform().LossyScale());
    std::unique_ptr<btCollisionShape> shape;
    if (const auto* b = dynamic_cast<const BoxCollider*>(&c)) {
      Vec3 half = Abs(Scale(b->size(), s)) * 0.5f;
      half = {std::max(half.x, 1e-4f), std::max(half.y, 1e-4f), std::max(half.z, 1e-4f)};
      auto box = std::make_unique<btBoxShape>(Bt(half));
      box->setMargin(std::min(0.04f, 0.2f * std::min(half.x, std::min(half.y, half.z))));
      shape = std::move(box);
    } else if (const auto* sp = dynamic_cast<const SphereCollider*>(&c)) {
      shape = std::make_unique<btSphereShape>(
          std::max(std::fabs(sp->radius()) * std::max(s.x, std::max(s.y, s.z)), 1e-4f));
    } else if (const auto* k = dynamic_cast<const CapsuleCollider*>(&c)) {
      const int axis = std::clamp(k->direction(), 0, 2);
      const float axial = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
      const float radial =
          axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
      const float r = std::max(std::fabs(k->radius()) * radial, 1e-4f);
      const float cylinder = std::max(0.0f, std::fabs(k->height()) * axial - 2.0f * r);
      if (axis == 0) {
        shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
      } else if (axis == 1) {
        shape = std::make_unique<btCapsuleShape>(r, cylinder);
      } else {
        shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
      }
    } else {
      return nullptr;
    }
    shapes_.push_back(std::move(shape));
    return shapes_.back().get();
  }

  std::optional<std::string> AddBody(const Rigidbody& rb, const Collider& solid) {
    if (Find(rb) != nullptr) return rb.Describe() + ": a body of more than one solid";
    if (rb.isKinematic) return rb.Describe() + ": a kinematic body";
    btCollisionShape* shape = MakeShape(solid);
    if (shape == nullptr) return solid.Describe() + ": a solid this world cannot copy";
    Body b;
    b.rb = &rb;
    b.owner = static_cast<int>(bodies_.size()) + 1;
    const Transform& t = rb.transform();
    const btTransform object(Bt(t.Rotation()), Bt(t.Position()));
    b.com = object.inverse() * Frame(solid);
    btVector3 inertia(0, 0, 0);
    shape->calculateLocalInertia(rb.mass, inertia);
    b.body = std::make_unique<btRigidBody>(rb.mass, nullptr, shape, inertia);
    b.body->setWorldTransform(object * b.com);
    const RigidbodyConstraints k = rb.constraints;
    auto free = [k](RigidbodyConstraints axis) { return HasAny(k, axis) ? 0.0f : 1.0f; };
    b.body->setLinearFactor(btVector3(free(RigidbodyConstraints::FreezePositionX),
                                      free(RigidbodyConstraints::FreezePositionY),
                                      free(RigidbodyConstraints::FreezePositionZ)));
    b.body->setAngularFactor(btVector3(free(RigidbodyConstraints::FreezeRotationX),
                                       free(RigidbodyConstraints::FreezeRotationY),
                                       free(RigidbodyConstraints::FreezeRotationZ)));
    if (rb.collisionDetectionMode == CollisionDetectionMode::Continuous) {
      btVector3 lo, hi;
      shape->getAabb(btTransform::getIdentity(), lo, hi);
      const btVector3 e = hi - lo;
      const float smallest = std::max(0.0f, std::min(e.x(), std::min(e.y(), e.z())));
      b.body->setCcdMotionThreshold(0.5f * smallest);
      b.body->setCcdSweptSphereRadius(0.4f * smallest);
    }
    b.body->setActivationState(DISABLE_DEACTIVATION);
    b.body->setUserIndex(b.owner);
    b.body->setUserPointer(NewInfo(solid, &rb));
    raw_.world.addRigidBody(b.body.get());
    if (!rb.useGravity) b.body->setGravity(btVector3(0, 0, 0));
    bodies_.push_back(std::move(b));
    return std::nullopt;
  }

  /// What a query's filter looks at: the collider's layer and trigger flag,
  /// its object and the object of the body it moves with.
  struct Info {
    int layer;
    bool trigger;
    const GameObject* object;
    const GameObject* owner;
  };
  Info* NewInfo(const Collider& c, const Rigidbody* rb) {
    infos_.push_back(
        std::make_unique<Info>(Info{c.gameObject().layer(), c.isTrigger(), &c.gameObject(),
                                    rb != nullptr ? &rb->gameObject() : nullptr}));
    return infos_.back().get();
  }

 public:
  /// The filter a query of our layer applies, as a raw Bullet program would
  /// write it: per object, from what the object carries.
  static bool Accepts(const btCollisionObject& o, const physics_internal::World::QueryFilter& f) {
    const auto* info = static_cast<const Info*>(o.getUserPointer());
    if (info == nullptr) return false;
    if (info->layer < 0 || info->layer > 31 || ((f.layerMask >> info->layer) & 1u) == 0) {
      return false;
    }
    if (info->trigger && !f.hitTriggers) return false;
    return f.ignore == nullptr || (info->object != f.ignore && info->owner != f.ignore);
  }

  /// Asks the raw world the question our layer was asked, through Bullet's
  /// own queries (rayTest, convexSweepTest, contactTest); whether it met
  /// anything.
  bool Ask(const physics_internal::World::QueryRecord& q) {
    using Kind = physics_internal::World::QueryRecord::Kind;
    const auto& f = q.filter;
    const float reach = std::min(q.maxDistance, 1000.0f);
    const btVector3 dir = q.kind == Kind::Overlap || q.kind == Kind::Check || Bt(q.b).fuzzyZero()
                              ? btVector3(0, 0, 0)
                              : Bt(q.b).normalized();
    switch (q.kind) {
      case Kind::Ray: {
        struct Closest final : btCollisionWorld::ClosestRayResultCallback {
          Closest(const btVector3& a, const btVector3& b,
                  const physics_internal::World::QueryFilter& filter)
              : ClosestRayResultCallback(a, b), f(filter) {}
          bool needsCollision(btBroadphaseProxy* p) const override {
            return Accepts(*static_cast<const btCollisionObject*>(p->m_clientObject), f);
          }
          const physics_internal::World::QueryFilter& f;
        };
        const btVector3 from = Bt(q.a), to = from + dir * reach;
        Closest cb(from, to, f);
        raw_.world.rayTest(from, to, cb);
        return cb.hasHit();
      }
      case Kind::SphereCast:
      case Kind::CapsuleCastAll: {
        struct Closest final : btCollisionWorld::ClosestConvexResultCallback {
          Closest(const btVector3& a, const btVector3& b,
                  const physics_internal::World::QueryFilter& filter)
              : ClosestConvexResultCallback(a, b), f(filter) {}
          bool needsCollision(btBroadphaseProxy* p) const override {
            return Accepts(*static_cast<const btCollisionObject*>(p->m_clientObject), f);
          }
          const physics_internal::World::QueryFilter& f;
        };
        const btVector3 from = q.kind == Kind::SphereCast ? Bt(q.a) : (Bt(q.a) + Bt(q.c)) * 0.5f;
        const btTransform start(Turn(q), from), end(Turn(q), from + dir * reach);
        Closest cb(start.getOrigin(), end.getOrigin(), f);
        if (q.kind == Kind::SphereCast) {
          btSphereShape sphere(std::max(q.radius, 1e-4f));
          raw_.world.convexSweepTest(&sphere, start, end, cb, 0.0f);
        } else {
          btCapsuleShape capsule(std::max(q.radius, 1e-4f), (Bt(q.c) - Bt(q.a)).length());
          raw_.world.convexSweepTest(&capsule, start, end, cb, 0.0f);
        }
        return cb.hasHit();
      }
      case Kind::Overlap:
      case Kind::Check: {
        struct Any final : btCollisionWorld::ContactResultCallback {
          explicit Any(const physics_internal::World::QueryFilter& filter) : f(filter) {}
          bool needsCollision(btBroadphaseProxy* p) const override {
            return Accepts(*static_cast<const btCollisionObject*>(p->m_clientObject), f);
          }
          btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                   const btCollisionObjectWrapper*, int, int) override {
            if (cp.getDistance() <= 0.0f) found = true;
            return 0;
          }
          const physics_internal::World::QueryFilter& f;
          bool found = false;
        };
        const btVector3 a = Bt(q.a), b = Bt(q.b);
        const float r = std::max(q.radius, 1e-4f);
        btSphereShape sphere(r);
        btCapsuleShape capsule(r, (b - a).length());
        btCollisionObject probe;
        probe.setCollisionShape(a == b ? static_cast<btCollisionShape*>(&sphere) : &capsule);
        probe.setWorldTransform(btTransform(Turn(q), (a + b) * 0.5f));
        Any cb(f);
        raw_.world.contactTest(&probe, cb);
        return cb.found;
      }
    }
    return false;
  }

 private:
  /// The turn that takes a capsule's axis (y) along the query's two centres.
  static btQuaternion Turn(const physics_internal::World::QueryRecord& q) {
    using Kind = physics_internal::World::QueryRecord::Kind;
    const btVector3 a = Bt(q.a);
    const btVector3 b = q.kind == Kind::CapsuleCastAll ? Bt(q.c) : Bt(q.b);
    if (q.kind == Kind::Ray || q.kind == Kind::SphereCast || (b - a).fuzzyZero()) {
      return btQuaternion::getIdentity();
    }
    return shortestArcQuat(btVector3(0, 1, 0), (b - a).normalized());
  }

  RawWorld raw_;
  std::vector<std::unique_ptr<Info>> infos_;
  std::vector<std::unique_ptr<btCollisionShape>> shapes_;
  std::vector<std::unique_ptr<btCollisionObject>> objects_;
  std::vector<Body> bodies_;
};

}  // namespace morvelle::bench
