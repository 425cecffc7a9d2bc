// Rays, sweeps and overlaps against the world.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/world.h"

namespace morvelle::physics_internal {
namespace {

// A sweep that hits this close to its start began overlapping the collider.
constexpr float kStartOverlapDistance = 1e-5f;
// Beyond the world's bounds nothing can be hit; infinite queries stop there.
constexpr float kBoundsMargin = 1.0f;

int ChildIndex(const btCollisionWorld::LocalShapeInfo* info) {
  return info != nullptr ? info->m_triangleIndex : -1;
}

struct RayCallback final : btCollisionWorld::RayResultCallback {
  RayCallback(const World& w, const World::QueryFilter& f) : world(w), filter(f) {
    m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest |
              btTriangleRaycastCallback::kF_FilterBackfaces;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return world.AcceptsObject(static_cast<const btCollisionObject*>(proxy->m_clientObject),
                               filter);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    ColliderProxy* p = World::Resolve(r.m_collisionObject, ChildIndex(r.m_localShapeInfo));
    if (p == nullptr || !world.Accepts(*p, filter) || r.m_hitFraction > m_closestHitFraction) {
      return m_closestHitFraction;
    }
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    proxy = p;
    normal = normalInWorldSpace
                 ? r.m_hitNormalLocal
                 : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    triangle = p->params.kind == ColliderKind::Mesh ? ChildIndex(r.m_localShapeInfo) : -1;
    return r.m_hitFraction;
  }

  const World& world;
  const World::QueryFilter& filter;
  ColliderProxy* proxy = nullptr;
  btVector3 normal;
  int triangle = -1;
};

/// The closest hit of a sweep, or (with `all`) the closest hit per collider.
struct SweepCallback final : btCollisionWorld::ConvexResultCallback {
  struct Hit {
    ColliderProxy* proxy;
    float fraction;
    btVector3 point;
    btVector3 normal;
  };
  SweepCallback(const World& w, const World::QueryFilter& f, float reach, bool all)
      : world(w), filter(f), length(reach), collectAll(all) {}

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return world.AcceptsObject(static_cast<const btCollisionObject*>(proxy->m_clientObject),
                               filter);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r,
                           bool normalInWorldSpace) override {
    ColliderProxy* p = World::Resolve(r.m_hitCollisionObject, ChildIndex(r.m_localShapeInfo));
    if (p == nullptr || !world.Accepts(*p, filter)) return m_closestHitFraction;
    // Started inside or touching: not a hit of the sweep.
    if (r.m_hitFraction * length <= kStartOverlapDistance) return m_closestHitFraction;
    const btVector3 n =
        normalInWorldSpace
            ? r.m_hitNormalLocal
            : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    const Hit hit{p, r.m_hitFraction, r.m_hitPointLocal, n};
    if (collectAll) {
      auto it = std::find_if(hits.begin(), hits.end(), [p](const Hit& h) { return h.proxy == p; });
      if (it == hits.end()) {
        hits.push_back(hit);
      } else if (hit.fraction < it->fraction) {
        *it = hit;
      }
      return m_closestHitFraction;
    }
    if (r.m_hitFraction < m_closestHitFraction) {
      m_closestHitFraction = r.m_hitFraction;
      closest = hit;
      found = true;
    }
    return r.m_hitFraction;
  }

  const World& world;
  const World::QueryFilter& filter;
  float length;
  bool collectAll;
  std::vector<Hit> hits;  // with collectAll
  Hit closest{};          // without it (no allocation for the common single hit)
  bool found = false;
};

struct OverlapCallback final : btCollisionWorld::ContactResultCallback {
  OverlapCallback(const World& w, const World::QueryFilter& f, const btCollisionObject* probe,
                  std::vector<ColliderProxy*>& out)
      : world(w), filter(f), self(probe), found(out) {
    found.clear();
  }

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return world.AcceptsObject(static_cast<const btCollisionObject*>(proxy->m_clientObject),
                               filter);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    if (cp.getDistance() > 0.0f) return 0;
    const bool probeFirst = w0->getCollisionObject() == self;
    ColliderProxy* p =
        World::Resolve((probeFirst ? w1 : w0)->getCollisionObject(), probeFirst ? index1 : index0);
    if (p != nullptr && world.Accepts(*p, filter) &&
        std::find(found.begin(), found.end(), p) == found.end()) {
      found.push_back(p);
    }
    return 0;
  }

  const World& world;
  const World::QueryFilter& filter;
  const btCollisionObject* self;
  std::vector<ColliderProxy*>& found;  // the world's scratch list, reused
};

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// --- Sphere overlaps in closed form -------------------------------------------
// Whether a sphere touches a box, sphere or capsule is a distance compared
// with its radius; only other shapes (meshes) need Bullet's contact test.

/// Signed distance from a point (in the shape's frame) to the surface of a
/// box, sphere or capsule, negative inside; false for any other shape.
bool PointDistance(const btCollisionShape& shape, const btVector3& point, double& distance) {
  const double q[3] = {point.x(), point.y(), point.z()};
  switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
      const btVector3 h = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
      double outside = 0.0;
      double inside = -1e300;
      for (int i = 0; i < 3; ++i) {
        const double d = std::fabs(q[i]) - h[i];
        if (d > 0.0) outside += d * d;
        inside = std::max(inside, d);
      }
      distance = outside > 0.0 ? std::sqrt(outside) : inside;
      return true;
    }
    case SPHERE_SHAPE_PROXYTYPE:
      distance = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) -
                 static_cast<const btSphereShape&>(shape).getRadius();
      return true;
    case CAPSULE_SHAPE_PROXYTYPE: {
      const auto& cap = static_cast<const btCapsuleShape&>(shape);
      const int up = cap.getUpAxis();
      double m[3] = {q[0], q[1], q[2]};
      const double half = cap.getHalfHeight();
      m[up] -= std::clamp(q[up], -half, half);
      distance = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) - cap.getRadius();
      return true;
    }
    default:
      return false;
  }
}

/// Whether any object the filter accepts touches a sphere, from the broadphase
/// candidates. `unknown` is set (and the walk stops) at an object whose shape
/// is not a box, sphere, capsule or a compound of them.
class SphereTouch final : public btBroadphaseAabbCallback {
 public:
  SphereTouch(const btVector3& centre, float radius,
              const btCollisionWorld::ContactResultCallback& filter)
      : centre_(centre), radius_(radius), filter_(filter) {}

  bool process(const btBroadphaseProxy* proxy) override {
    auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!filter_.needsCollision(object->getBroadphaseHandle())) return true;
    const btCollisionShape* shape = object->getCollisionShape();
    const btTransform& pose = object->getWorldTransform();
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
      const auto& compound = static_cast<const btCompoundShape&>(*shape);
      for (int i = 0; i < compound.getNumChildShapes() && !touched && !unknown; ++i) {
        Test(*compound.getChildShape(i), pose * compound.getChildTransform(i));
      }
    } else {
      Test(*shape, pose);
    }
    return !touched && !unknown;
  }

  bool touched = false;
  bool unknown = false;

 private:
  void Test(const btCollisionShape& shape, const btTransform& pose) {
    double distance = 0.0;
    if (!PointDistance(shape, pose.invXform(centre_), distance)) {
      unknown = true;
    } else if (distance <= radius_) {
      touched = true;
    }
  }

  btVector3 centre_;
  double radius_;
  const btCollisionWorld::ContactResultCallback& filter_;
};

/// A sphere, or a capsule between two cap centres, and its pose, on the
/// world's probe shapes (set here; valid until the next query).
struct ProbeShape {
  ProbeShape(btSphereShape& sphereShape, ProbeCapsule& capsuleShape, Vec3 p0, Vec3 p1,
             float radius) {
    const Vec3 axis = p1 - p0;
    const float length = axis.Magnitude();
    const float r = std::max(radius, 1e-4f);
    pose = btTransform(btQuaternion::getIdentity(), ToBt((p0 + p1) * 0.5f));
    if (length < 1e-5f) {
      sphereShape.setUnscaledRadius(r);
      shape = &sphereShape;
    } else {
      capsuleShape.Set(r, length);
      shape = &capsuleShape;
      pose.setRotation(shortestArcQuat(btVector3(0, 1, 0), ToBt(axis / length)));
    }
  }
  btConvexShape* shape = nullptr;
  btTransform pose;
};

}  // namespace

World::QueryFilter World::MakeFilter(uint32_t layerMask, QueryTriggerInteraction triggers,
                                     const GameObject* ignore) const {
  QueryFilter f;
  f.layerMask = layerMask;
  f.hitTriggers = triggers == QueryTriggerInteraction::Collide ||
                  (triggers == QueryTriggerInteraction::UseGlobal && settings_->queriesHitTriggers);
  f.ignore = ignore;
  return f;
}

bool World::Accepts(const ColliderProxy& p, const QueryFilter& f) const {
  if (p.excluded) return false;
  const Collider& c = *p.collider;
  const GameObject& o = c.gameObject();
  if (!LayerMask(f.layerMask).Contains(o.layer())) return false;
  if (p.trigger && !f.hitTriggers) return false;
  if (f.ignore != nullptr) {
    if (&o == f.ignore) return false;
    if (p.owner != nullptr && &p.owner->rb->gameObject() == f.ignore) return false;
  }
  return true;
}

bool World::AcceptsObject(const btCollisionObject* object, const QueryFilter& f) const {
  const auto* base = static_cast<const ProxyBase*>(object->getUserPointer());
  if (base == nullptr) return false;
  if (base->kind == ProxyKind::Collider)
    return Accepts(*static_cast<const ColliderProxy*>(base), f);
  const auto* b = static_cast<const BodyProxy*>(base);
  if (f.ignore != nullptr && &b->rb->gameObject() == f.ignore) return false;
  if (b->solids.size() == 1) return Accepts(*b->solids[0], f);
  // Several colliders: each child is checked when it is hit.
  return !b->solids.empty();
}

namespace {

/// How far a query along `dir` from `origin` can meet anything: up to
/// maxDistance, and never beyond the world's bounds (grown by `grow`).
bool Reach(const btBroadphaseInterface& broadphase, Vec3 origin, Vec3 dir, float maxDistance,
           float grow, float& reach) {
  if (!(maxDistance > 0.0f) || std::isnan(maxDistance)) return false;
  btVector3 lo, hi;
  broadphase.getBroadphaseAabb(lo, hi);
  const btVector3 margin(grow + kBoundsMargin, grow + kBoundsMargin, grow + kBoundsMargin);
  lo -= margin;
  hi += margin;
  float tmin = 0.0f;
  float tmax = maxDistance;
  const float o[3] = {origin.x, origin.y, origin.z};
  const float d[3] = {dir.x, dir.y, dir.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (std::fabs(d[axis]) < 1e-12f) {
      if (o[axis] < lo[axis] || o[axis] > hi[axis]) return false;
      continue;
    }
    float t1 = (lo[axis] - o[axis]) / d[axis];
    float t2 = (hi[axis] - o[axis]) / d[axis];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    if (tmax < tmin) return false;
  }
  reach = tmax;
  return reach > 0.0f;
}

void FillHit(RaycastHit& hit, ColliderProxy& p, const btVector3& point, const btVector3& normal,
             float distance, int triangle) {
  hit.point = FromBt(point);
  hit.normal = FromBt(normal.length2() > 0.0f ? normal.normalized() : normal);
  hit.distance = distance;
  hit.collider = p.collider;
  hit.rigidbody = p.owner != nullptr ? p.owner->rb : nullptr;
  hit.triangleIndex = triangle;
}

}  // namespace

bool World::Raycast(Vec3 origin, Vec3 direction, float maxDistance, const QueryFilter& filter,
                    RaycastHit* hit) {
  SyncForQuery();
  const Vec3 dir = direction.Normalized();
  float reach = 0.0f;
  if (!Finite(origin) || dir == Vec3{} ||
      !Reach(*broadphase_, origin, dir, maxDistance, 0.0f, reach)) {
    return false;
  }
  const btVector3 from = ToBt(origin);
  const btVector3 to = ToBt(origin + dir * reach);
  RayCallback cb(*this, filter);
  world_->rayTest(from, to, cb);
  if (cb.proxy == nullptr) return false;
  if (hit != nullptr) {
    FillHit(*hit, *cb.proxy, from.lerp(to, cb.m_closestHitFraction), cb.normal,
            cb.m_closestHitFraction * reach, cb.triangle);
  }
  return true;
}

bool World::SphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                       const QueryFilter& filter, RaycastHit* hit) {
  SyncForQuery();
  const Vec3 dir = direction.Normalized();
  float reach = 0.0f;
  if (!Finite(origin) || dir == Vec3{} || !(radius >= 0.0f) ||
      !Reach(*broadphase_, origin, dir, maxDistance, radius, reach)) {
    return false;
  }
  const ProbeShape probe(probeSphere_, probeCapsule_, origin, origin, radius);
  const btTransform from = probe.pose;
  const btTransform to(btQuaternion::getIdentity(), ToBt(origin + dir * reach));
  SweepCallback cb(*this, filter, reach, false);
  world_->convexSweepTest(probe.shape, from, to, cb, 0.0f);
  if (!cb.found) return false;
  if (hit != nullptr) {
    const SweepCallback::Hit& h = cb.closest;
    FillHit(*hit, *h.proxy, h.point, h.normal, h.fraction * reach, -1);
  }
  return true;
}

std::vector<RaycastHit> World::CapsuleCastAll(Vec3 p1, Vec3 p2, float radius, Vec3 direction,
                                              float maxDistance, const QueryFilter& filter) {
  SyncForQuery();
  std::vector<RaycastHit> out;
  const Vec3 dir = direction.Normalized();
  float reach = 0.0f;
  const Vec3 mid = (p1 + p2) * 0.5f;
  const float grow = radius + (p2 - p1).Magnitude() * 0.5f;
  if (!Finite(p1) || !Finite(p2) || dir == Vec3{} || !(radius >= 0.0f) ||
      !Reach(*broadphase_, mid, dir, maxDistance, grow, reach)) {
    return out;
  }
  // Colliders the capsule starts in: distance 0, as the sweep cannot see them.
  std::vector<Collider*> inside = Overlap(p1, p2, radius, filter, false);
  for (Collider* c : inside) {
    RaycastHit h;
    h.normal = -dir;
    h.collider = c;
    ColliderProxy* p = c->proxy_;
    h.rigidbody = p->owner != nullptr ? p->owner->rb : nullptr;
    out.push_back(h);
  }

  const ProbeShape probe(probeSphere_, probeCapsule_, p1, p2, radius);
  btTransform to = probe.pose;
  to.setOrigin(probe.pose.getOrigin() + ToBt(dir * reach));
  SweepCallback cb(*this, filter, reach, true);
  world_->convexSweepTest(probe.shape, probe.pose, to, cb, 0.0f);
  std::vector<SweepCallback::Hit>& hits = cb.hits;
  hits.erase(std::remove_if(hits.begin(), hits.end(),
                            [&inside](const SweepCallback::Hit& h) {
                              return std::find(inside.begin(), inside.end(), h.proxy->collider) !=
                                     inside.end();
                            }),
             hits.end());
  std::sort(hits.begin(), hits.end(), [](const SweepCallback::Hit& a, const SweepCallback::Hit& b) {
    return a.fraction != b.fraction ? a.fraction < b.fraction : a.proxy->order < b.proxy->order;
  });
  for (const SweepCallback::Hit& h : hits) {
    RaycastHit r;
    FillHit(r, *h.proxy, h.point, h.normal, h.fraction * reach, -1);
    out.push_back(r);
  }
  return out;
}

std::vector<Collider*> World::Overlap(Vec3 p0, Vec3 p1, float radius, const QueryFilter& filter,
                                      bool firstOnly) {
  SyncForQuery();
  std::vector<Collider*> out;
  if (!Finite(p0) || !Finite(p1) || !(radius >= 0.0f)) return out;
  const ProbeShape probe(probeSphere_, probeCapsule_, p0, p1, radius);
  btCollisionObject object;
  object.setCollisionShape(probe.shape);
  object.setWorldTransform(probe.pose);
  OverlapCallback cb(*this, filter, &object, overlapScratch_);
  world_->contactTest(&object, cb);
  std::sort(cb.found.begin(), cb.found.end(),
            [](const ColliderProxy* a, const ColliderProxy* b) { return a->order < b->order; });
  if (firstOnly && cb.found.size() > 1) cb.found.erase(cb.found.begin() + 1, cb.found.end());
  out.reserve(cb.found.size());
  for (ColliderProxy* p : cb.found) out.push_back(p->collider);
  return out;
}

bool World::Check(Vec3 p0, Vec3 p1, float radius, const QueryFilter& filter) {
  SyncForQuery();
  if (!Finite(p0) || !Finite(p1) || !(radius >= 0.0f)) return false;
  const ProbeShape probe(probeSphere_, probeCapsule_, p0, p1, radius);
  if (probe.shape == &probeSphere_) {
    // A sphere needs no contact algorithm against boxes, spheres and capsules.
    const OverlapCallback accepts(*this, filter, nullptr, overlapScratch_);
    const btVector3 centre = probe.pose.getOrigin();
    const float r = probeSphere_.getRadius();
    const btVector3 reach(r, r, r);
    SphereTouch touch(centre, r, accepts);
    broadphase_->aabbTest(centre - reach, centre + reach, touch);
    if (touch.touched) return true;
    if (!touch.unknown) return false;
  }
  btCollisionObject object;
  object.setCollisionShape(probe.shape);
  object.setWorldTransform(probe.pose);
  OverlapCallback cb(*this, filter, &object, overlapScratch_);
  world_->contactTest(&object, cb);
  return !cb.found.empty();
}

}  // namespace morvelle::physics_internal
