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
// The broadphase keeps only what a ray enters strictly before its end, and a
// still collider's bounds are its shape's exact box: rays and sweeps ask it
// for candidates this much wider, so that one ending on a surface meets it.
constexpr float kCandidateSlack = 1e-3f;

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
    // The first hit may lie at the very end of the sweep (fraction 1).
    if (r.m_hitFraction < m_closestHitFraction ||
        (!found && r.m_hitFraction <= m_closestHitFraction)) {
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

// --- Exact ray tests ---------------------------------------------------------
// Boxes, spheres and capsules are hit in closed form, in double precision, in
// the shape's own frame; only meshes (and anything else) go through Bullet's
// general convex cast. A ray that starts inside a shape does not hit it.

struct Local {
  double o[3];  ///< ray start
  double d[3];  ///< start to end: a hit at t in [0, 1] is at o + t d
};

struct LocalHit {
  double t = 2.0;
  double n[3] = {0.0, 0.0, 0.0};  ///< outward normal, not normalised
};

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool RayBox(const Local& r, const btVector3& halfExtents, LocalHit& hit) {
  double enter = -1e300, leave = 1e300;
  int axis = -1;
  for (int i = 0; i < 3; ++i) {
    const double h = halfExtents[i];
    if (r.d[i] == 0.0) {
      if (r.o[i] < -h || r.o[i] > h) return false;
      continue;
    }
    double t0 = (-h - r.o[i]) / r.d[i];
    double t1 = (h - r.o[i]) / r.d[i];
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > enter) {
      enter = t0;
      axis = i;
    }
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  if (axis < 0 || enter < 0.0 || enter > 1.0) return false;  // inside, behind or beyond
  hit.t = enter;
  hit.n[0] = hit.n[1] = hit.n[2] = 0.0;
  hit.n[axis] = r.d[axis] > 0.0 ? -1.0 : 1.0;
  return true;
}

/// The first entry into the sphere of `radius` about `c`, for a start outside it.
bool RaySphereAt(const Local& r, const double* c, double radius, LocalHit& hit) {
  const double m[3] = {r.o[0] - c[0], r.o[1] - c[1], r.o[2] - c[2]};
  const double a = Dot3(r.d, r.d);
  const double b = Dot3(m, r.d);
  const double k = Dot3(m, m) - radius * radius;
  if (k < 0.0 || !(a > 0.0)) return false;
  const double disc = b * b - a * k;
  if (disc < 0.0) return false;
  const double t = (-b - std::sqrt(disc)) / a;
  if (t < 0.0 || t > 1.0 || !(t < hit.t)) return false;
  hit.t = t;
  for (int i = 0; i < 3; ++i) hit.n[i] = m[i] + t * r.d[i];
  return true;
}

bool RayCapsule(const Local& r, int up, double halfHeight, double radius, LocalHit& hit) {
  // A start inside (within `radius` of the axis segment) hits nothing.
  const double along = std::clamp(r.o[up], -halfHeight, halfHeight);
  double q[3] = {r.o[0], r.o[1], r.o[2]};
  q[up] -= along;
  if (Dot3(q, q) < radius * radius) return false;
  hit.t = 2.0;
  // The side: the infinite cylinder, kept between the cap centres.
  double o2[3] = {r.o[0], r.o[1], r.o[2]};
  double d2[3] = {r.d[0], r.d[1], r.d[2]};
  o2[up] = 0.0;
  d2[up] = 0.0;
  const double a = Dot3(d2, d2);
  if (a > 0.0) {
    const double b = Dot3(o2, d2);
    const double k = Dot3(o2, o2) - radius * radius;
    const double disc = b * b - a * k;
    if (disc >= 0.0) {
      const double t = (-b - std::sqrt(disc)) / a;
      const double y = r.o[up] + t * r.d[up];
      if (t >= 0.0 && t <= 1.0 && y >= -halfHeight && y <= halfHeight) {
        hit.t = t;
        for (int i = 0; i < 3; ++i) hit.n[i] = o2[i] + t * d2[i];
      }
    }
  }
  // The caps: the first entry into the union is the first entry into a part.
  for (const double s : {-1.0, 1.0}) {
    double c[3] = {0.0, 0.0, 0.0};
    c[up] = s * halfHeight;
    RaySphereAt(r, c, radius, hit);
  }
  return hit.t <= 1.0;
}

/// Tests one convex shape in closed form; false when the kind is not one of ours.
bool ExactConvex(const btCollisionShape& shape, const Local& r, bool& hitFound, LocalHit& hit) {
  hitFound = false;
  switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
      hitFound = RayBox(r, static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin(), hit);
      return true;
    case SPHERE_SHAPE_PROXYTYPE: {
      const double c[3] = {0.0, 0.0, 0.0};
      hit.t = 2.0;
      hitFound = RaySphereAt(r, c, static_cast<const btSphereShape&>(shape).getRadius(), hit);
      return true;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
      const auto& cap = static_cast<const btCapsuleShape&>(shape);
      hitFound = RayCapsule(r, cap.getUpAxis(), cap.getHalfHeight(), cap.getRadius(), hit);
      return true;
    }
    default:
      return false;
  }
}

/// A sphere of `radius` swept from r.o along r.d against a box: the first
/// entry into the box grown by the radius (three slabs grown along one axis
/// each, twelve edge capsules). The start must be outside the grown box.
bool SweepSphereBox(const Local& r, const btVector3& h, double radius, LocalHit& hit) {
  hit.t = 2.0;
  for (int axis = 0; axis < 3; ++axis) {
    btVector3 grown = h;
    grown[axis] += static_cast<btScalar>(radius);
    LocalHit face;
    if (RayBox(r, grown, face) && face.t < hit.t) hit = face;
  }
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    for (const double su : {-1.0, 1.0}) {
      for (const double sv : {-1.0, 1.0}) {
        Local edge = r;
        edge.o[u] -= su * h[u];
        edge.o[v] -= sv * h[v];
        LocalHit e;
        e.t = hit.t;
        if (RayCapsule(edge, axis, h[axis], radius, e) && e.t < hit.t) hit = e;
      }
    }
  }
  return hit.t <= 1.0;
}

/// Distance from a point to a box, capsule or sphere's surface (negative
/// inside); false when the shape is not one of these.
bool PointDistance(const btCollisionShape& shape, const double* q, double& distance) {
  switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
      const btVector3 h = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
      double outside = 0.0, inside = -1e300;
      for (int i = 0; i < 3; ++i) {
        const double d = std::fabs(q[i]) - h[i];
        if (d > 0.0) outside += d * d;
        inside = std::max(inside, d);
      }
      distance = outside > 0.0 ? std::sqrt(outside) : inside;
      return true;
    }
    case SPHERE_SHAPE_PROXYTYPE:
      distance = std::sqrt(Dot3(q, q)) - static_cast<const btSphereShape&>(shape).getRadius();
      return true;
    case CAPSULE_SHAPE_PROXYTYPE: {
      const auto& cap = static_cast<const btCapsuleShape&>(shape);
      const int up = cap.getUpAxis();
      double m[3] = {q[0], q[1], q[2]};
      m[up] -= std::clamp<double>(q[up], -cap.getHalfHeight(), cap.getHalfHeight());
      distance = std::sqrt(Dot3(m, m)) - cap.getRadius();
      return true;
    }
    default:
      return false;
  }
}

bool SimpleConvex(int type) {
  return type == BOX_SHAPE_PROXYTYPE || type == SPHERE_SHAPE_PROXYTYPE ||
         type == CAPSULE_SHAPE_PROXYTYPE;
}

/// Calls `test(shape, pose, info)` for an object's shape, or for each child of
/// a compound of simple shapes; false (nothing called) for anything else.
template <class F>
bool ForEachSimplePart(const btCollisionObject& object, F&& test) {
  const btCollisionShape* shape = object.getCollisionShape();
  const btTransform& world = object.getWorldTransform();
  if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
    const auto& compound = static_cast<const btCompoundShape&>(*shape);
    for (int i = 0; i < compound.getNumChildShapes(); ++i) {
      if (!SimpleConvex(compound.getChildShape(i)->getShapeType())) return false;
    }
    for (int i = 0; i < compound.getNumChildShapes(); ++i) {
      btCollisionWorld::LocalShapeInfo info;
      info.m_shapePart = -1;
      info.m_triangleIndex = i;
      test(*compound.getChildShape(i), world * compound.getChildTransform(i), &info);
    }
    return true;
  }
  if (!SimpleConvex(shape->getShapeType())) return false;
  test(*shape, world, nullptr);
  return true;
}

Local ToLocal(const btTransform& pose, const btVector3& from, const btVector3& to) {
  const btTransform inv = pose.inverse();
  const btVector3 o = inv * from;
  const btVector3 e = inv * to;
  return {{o.x(), o.y(), o.z()}, {e.x() - o.x(), e.y() - o.y(), e.z() - o.z()}};
}

/// A sphere swept from `from` to `to`, handed to the broadphase as a fat ray:
/// boxes, spheres and capsules are met in closed form, anything else through
/// Bullet's convex sweep. A start inside a shape meets nothing there.
class ExactSphereSweep final : public btBroadphaseRayCallback {
 public:
  ExactSphereSweep(const btVector3& from, const btVector3& to, btConvexShape& sphere, float radius,
                   btCollisionWorld::ConvexResultCallback& cb)
      : from_(from), to_(to), sphere_(sphere), radius_(radius), cb_(cb) {
    from_t_.setIdentity();
    from_t_.setOrigin(from);
    to_t_.setIdentity();
    to_t_.setOrigin(to);
    const btVector3 delta = to - from;
    const btVector3 dir = delta.fuzzyZero() ? btVector3(0, 0, 0) : delta.normalized();
    for (int i = 0; i < 3; ++i) {
      m_rayDirectionInverse[i] = dir[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / dir[i];
      m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
    }
    m_lambda_max = dir.dot(delta);
  }

  bool process(const btBroadphaseProxy* proxy) override {
    if (cb_.m_closestHitFraction == 0.0f) return false;
    auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!cb_.needsCollision(object->getBroadphaseHandle())) return true;
    const bool exact = ForEachSimplePart(
        *object, [&](const btCollisionShape& shape, const btTransform& pose,
                     btCollisionWorld::LocalShapeInfo* info) { Test(*object, shape, pose, info); });
    if (!exact) {
      btCollisionWorld::objectQuerySingle(&sphere_, from_t_, to_t_, object,
                                          object->getCollisionShape(), object->getWorldTransform(),
                                          cb_, 0.0f);
    }
    return true;
  }

 private:
  void Test(btCollisionObject& object, const btCollisionShape& shape, const btTransform& pose,
            btCollisionWorld::LocalShapeInfo* info) {
    const Local r = ToLocal(pose, from_, to_);
    double start = 0.0;
    PointDistance(shape, r.o, start);
    if (start < radius_) return;  // starts inside or touching: not a hit of the sweep
    LocalHit hit;
    bool found = false;
    switch (shape.getShapeType()) {
      case BOX_SHAPE_PROXYTYPE:
        found = SweepSphereBox(r, static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin(),
                               radius_, hit);
        break;
      case SPHERE_SHAPE_PROXYTYPE: {
        const double c[3] = {0.0, 0.0, 0.0};
        found =
            RaySphereAt(r, c, static_cast<const btSphereShape&>(shape).getRadius() + radius_, hit);
        break;
      }
      case CAPSULE_SHAPE_PROXYTYPE: {
        const auto& cap = static_cast<const btCapsuleShape&>(shape);
        found = RayCapsule(r, cap.getUpAxis(), cap.getHalfHeight(), cap.getRadius() + radius_, hit);
        break;
      }
      default:
        break;
    }
    if (!found || !(hit.t <= cb_.m_closestHitFraction)) return;
    // The contact: the sphere's centre at the hit, less its radius along the normal.
    const double len = std::sqrt(Dot3(hit.n, hit.n));
    if (!(len > 0.0)) return;
    double point[3];
    for (int i = 0; i < 3; ++i) point[i] = r.o[i] + hit.t * r.d[i] - radius_ * hit.n[i] / len;
    const btVector3 n = pose.getBasis() * btVector3(static_cast<btScalar>(hit.n[0] / len),
                                                    static_cast<btScalar>(hit.n[1] / len),
                                                    static_cast<btScalar>(hit.n[2] / len));
    const btVector3 at =
        pose * btVector3(static_cast<btScalar>(point[0]), static_cast<btScalar>(point[1]),
                         static_cast<btScalar>(point[2]));
    btCollisionWorld::LocalConvexResult result(&object, info, n, at, static_cast<btScalar>(hit.t));
    cb_.addSingleResult(result, true);
  }

  btVector3 from_, to_;
  btTransform from_t_, to_t_;
  btConvexShape& sphere_;
  double radius_;
  btCollisionWorld::ConvexResultCallback& cb_;
};

/// Hands `cb` each broadphase proxy whose bounds meet lo..hi (the moving
/// tree, then the still one), until it returns false; the walk's stack is
/// the caller's, kept from one query to the next.
template <class Callback>
void WalkBox(const btDbvtBroadphase& broadphase, const btVector3& lo, const btVector3& hi,
             Callback& cb, std::vector<const btDbvtNode*>& stack) {
  for (const btDbvt& tree : broadphase.m_sets) {
    if (tree.m_root == nullptr) continue;
    stack.clear();
    stack.push_back(tree.m_root);
    do {
      const btDbvtNode* node = stack.back();
      stack.pop_back();
      const btVector3& mi = node->volume.Mins();
      const btVector3& mx = node->volume.Maxs();
      if (mi.x() > hi.x() || mx.x() < lo.x() || mi.y() > hi.y() || mx.y() < lo.y() ||
          mi.z() > hi.z() || mx.z() < lo.z()) {
        continue;
      }
      if (node->isinternal()) {
        stack.push_back(node->childs[0]);
        stack.push_back(node->childs[1]);
      } else if (!cb.process(static_cast<const btBroadphaseProxy*>(node->data))) {
        return;
      }
    } while (!stack.empty());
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
    const btVector3 q = pose.invXform(centre_);
    const double local[3] = {q.x(), q.y(), q.z()};
    double distance = 0.0;
    if (!PointDistance(shape, local, distance)) {
      unknown = true;
    } else if (distance <= radius_) {
      touched = true;
    }
  }

  btVector3 centre_;
  double radius_;
  const btCollisionWorld::ContactResultCallback& filter_;
};

/// The broadphase's ray walk, in Bullet's own order (the moving tree, then
/// the still one; each depth first, the second child before the first),
/// handing `cb` each leaf whose bounds grown by lo/hi the ray enters before
/// its end. The growth is taken off the ray's start instead of being added
/// to every box, which rounds differently only where the ray passes within a
/// rounding of a grown box's edge: the candidate slack away from the shape,
/// which the ray cannot meet there.
template <class Callback>
void WalkRay(const btDbvtBroadphase& broadphase, const btVector3& from, Callback& cb,
             const btVector3& lo, const btVector3& hi, std::vector<const btDbvtNode*>& stack) {
  const btVector3& inv = cb.m_rayDirectionInverse;
  const unsigned* sign = cb.m_signs;
  const btScalar reach = cb.m_lambda_max;
  // Per axis: the start moved by the growth of the box side it enters
  // through (index 0) and of the one it leaves through (index 1).
  btScalar start[3][2];
  for (int i = 0; i < 3; ++i) {
    start[i][0] = from[i] + (sign[i] != 0 ? lo[i] : hi[i]);
    start[i][1] = from[i] + (sign[i] != 0 ? hi[i] : lo[i]);
  }
  // Bullet's own stack discipline: slots grown before they can run out.
  if (stack.size() < 128) stack.resize(128);
  const btDbvtNode** slots = stack.data();
  size_t capacity = stack.size();
  const btScalar sx0 = start[0][0], sx1 = start[0][1], sy0 = start[1][0], sy1 = start[1][1],
                 sz0 = start[2][0], sz1 = start[2][1];
  const btScalar ix = inv[0], iy = inv[1], iz = inv[2];
  const bool nx = sign[0] != 0, ny = sign[1] != 0, nz = sign[2] != 0;
  for (const btDbvt& tree : broadphase.m_sets) {
    if (tree.m_root == nullptr) continue;
    size_t depth = 0;
    slots[depth++] = tree.m_root;
    do {
      const btDbvtNode* node = slots[--depth];
      const btVector3& mi = node->volume.Mins();
      const btVector3& mx = node->volume.Maxs();
      btScalar tmin = ((nx ? mx : mi).x() - sx0) * ix;
      btScalar tmax = ((nx ? mi : mx).x() - sx1) * ix;
      const btScalar tymin = ((ny ? mx : mi).y() - sy0) * iy;
      const btScalar tymax = ((ny ? mi : mx).y() - sy1) * iy;
      if (tmin > tymax || tymin > tmax) continue;
      tmin = std::max(tmin, tymin);
      tmax = std::min(tmax, tymax);
      const btScalar tzmin = ((nz ? mx : mi).z() - sz0) * iz;
      const btScalar tzmax = ((nz ? mi : mx).z() - sz1) * iz;
      if (tmin > tzmax || tzmin > tmax) continue;
      tmin = std::max(tmin, tzmin);
      tmax = std::min(tmax, tzmax);
      if (!(tmin < reach && tmax > 0.0f)) continue;
      if (node->isinternal()) {
        if (depth + 2 > capacity) {
          stack.resize(capacity * 2);
          slots = stack.data();
          capacity = stack.size();
        }
        slots[depth++] = node->childs[0];
        slots[depth++] = node->childs[1];
      } else {
        cb.process(static_cast<const btBroadphaseProxy*>(node->data));
      }
    } while (depth > 0);
  }
}

/// A world ray handed to the broadphase, testing each object it meets.
class ExactRayCast final : public btBroadphaseRayCallback {
 public:
  ExactRayCast(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb)
      : from_(from), to_(to), cb_(cb) {
    from_t_.setIdentity();
    from_t_.setOrigin(from);
    to_t_.setIdentity();
    to_t_.setOrigin(to);
    const btVector3 dir = (to - from).normalized();
    for (int i = 0; i < 3; ++i) {
      m_rayDirectionInverse[i] = dir[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / dir[i];
      m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
    }
    m_lambda_max = dir.dot(to - from);
  }

  bool process(const btBroadphaseProxy* proxy) override {
    if (cb_.m_closestHitFraction == 0.0f) return false;  // nothing can come closer
    auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!cb_.needsCollision(object->getBroadphaseHandle())) return true;
    const bool exact = ForEachSimplePart(
        *object,
        [&](const btCollisionShape& shape, const btTransform& pose,
            btCollisionWorld::LocalShapeInfo* info) { TestConvex(*object, shape, pose, info); });
    if (!exact) {
      btCollisionWorld::rayTestSingle(from_t_, to_t_, object, object->getCollisionShape(),
                                      object->getWorldTransform(), cb_);
    }
    return true;
  }

 private:
  void TestConvex(btCollisionObject& object, const btCollisionShape& shape, const btTransform& pose,
                  btCollisionWorld::LocalShapeInfo* info) {
    const Local r = ToLocal(pose, from_, to_);
    bool found = false;
    LocalHit hit;
    ExactConvex(shape, r, found, hit);
    // Only a strictly closer hit replaces one found; the first may lie at
    // the very end of the ray, on a surface the ray just reaches.
    if (!found) return;
    const bool first = !cb_.hasHit();
    if (!(hit.t < cb_.m_closestHitFraction || (first && hit.t <= cb_.m_closestHitFraction))) {
      return;
    }
    const btVector3 local(static_cast<btScalar>(hit.n[0]), static_cast<btScalar>(hit.n[1]),
                          static_cast<btScalar>(hit.n[2]));
    btVector3 normal = pose.getBasis() * local;
    normal.safeNormalize();
    btCollisionWorld::LocalRayResult result(&object, info, normal, static_cast<btScalar>(hit.t));
    cb_.addSingleResult(result, true);
  }

  btVector3 from_, to_;
  btTransform from_t_, to_t_;
  btCollisionWorld::RayResultCallback& cb_;
};

/// Probe radii are kept at least this large.
constexpr float kMinProbeRadius = 1e-4f;
/// Cap centres closer than this make a sphere, not a capsule.
constexpr float kMinCapsuleLength = 1e-5f;

bool IsSphereProbe(Vec3 p0, Vec3 p1) { return (p1 - p0).Magnitude() < kMinCapsuleLength; }

/// A sphere, or a capsule between two cap centres, and its pose, on the
/// world's probe shapes (set here; valid until the next query).
struct ProbeShape {
  ProbeShape(btSphereShape& sphereShape, ProbeCapsule& capsuleShape, Vec3 p0, Vec3 p1,
             float radius) {
    const Vec3 axis = p1 - p0;
    const float length = axis.Magnitude();
    const float r = std::max(radius, kMinProbeRadius);
    pose = btTransform(btQuaternion::getIdentity(), ToBt((p0 + p1) * 0.5f));
    if (length < kMinCapsuleLength) {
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

bool World::RaycastNow(Vec3 origin, Vec3 direction, float maxDistance, const QueryFilter& filter,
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
  ExactRayCast cast(from, to, cb);
  const btVector3 slack(kCandidateSlack, kCandidateSlack, kCandidateSlack);
  WalkRay(*broadphase_, from, cast, -slack, slack, walkStack_);
  if (cb.proxy == nullptr) return false;
  if (hit != nullptr) {
    FillHit(*hit, *cb.proxy, from.lerp(to, cb.m_closestHitFraction), cb.normal,
            cb.m_closestHitFraction * reach, cb.triangle);
  }
  return true;
}

bool World::SphereCastNow(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                          const QueryFilter& filter, RaycastHit* hit) {
  SyncForQuery();
  const Vec3 dir = direction.Normalized();
  float reach = 0.0f;
  if (!Finite(origin) || dir == Vec3{} || !(radius >= 0.0f) ||
      !Reach(*broadphase_, origin, dir, maxDistance, radius, reach)) {
    return false;
  }
  const ProbeShape probe(probeSphere_, probeCapsule_, origin, origin, radius);
  const float r = probeSphere_.getRadius();
  const btVector3 from = ToBt(origin);
  const btVector3 to = ToBt(origin + dir * reach);
  SweepCallback cb(*this, filter, reach, false);
  ExactSphereSweep sweep(from, to, *probe.shape, r, cb);
  const float grow = r + kCandidateSlack;
  broadphase_->rayTest(from, to, sweep, btVector3(-grow, -grow, -grow),
                       btVector3(grow, grow, grow));
  if (!cb.found) return false;
  if (hit != nullptr) {
    const SweepCallback::Hit& h = cb.closest;
    FillHit(*hit, *h.proxy, h.point, h.normal, h.fraction * reach, -1);
  }
  return true;
}

std::vector<RaycastHit> World::CapsuleCastAllNow(Vec3 p1, Vec3 p2, float radius, Vec3 direction,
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
  std::vector<Collider*> inside = OverlapNow(p1, p2, radius, filter, false);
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

std::vector<Collider*> World::OverlapNow(Vec3 p0, Vec3 p1, float radius, const QueryFilter& filter,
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

bool World::CheckNow(Vec3 p0, Vec3 p1, float radius, const QueryFilter& filter) {
  SyncForQuery();
  if (!Finite(p0) || !Finite(p1) || !(radius >= 0.0f)) return false;
  if (IsSphereProbe(p0, p1)) {
    // A sphere needs no contact algorithm against boxes, spheres and
    // capsules, and so no probe shape: its centre and radius are the ones
    // the probe would have.
    const OverlapCallback accepts(*this, filter, nullptr, overlapScratch_);
    const btVector3 centre = ToBt((p0 + p1) * 0.5f);
    const float r = std::max(radius, kMinProbeRadius);
    const btVector3 reach(r, r, r);
    SphereTouch touch(centre, r, accepts);
    // Whether anything touches needs no more candidates once one does.
    WalkBox(*broadphase_, centre - reach, centre + reach, touch, walkStack_);
    if (touch.touched) return true;
    if (!touch.unknown) return false;
  }
  const ProbeShape probe(probeSphere_, probeCapsule_, p0, p1, radius);
  btCollisionObject object;
  object.setCollisionShape(probe.shape);
  object.setWorldTransform(probe.pose);
  OverlapCallback cb(*this, filter, &object, overlapScratch_);
  world_->contactTest(&object, cb);
  return !cb.found.empty();
}

void World::Tell(QueryKind kind, Vec3 a, Vec3 b, Vec3 c, float radius, float maxDistance,
                 const QueryFilter& filter, bool hit) const {
  QueryRecord q;
  q.kind = kind;
  q.a = a;
  q.b = b;
  q.c = c;
  q.radius = radius;
  q.maxDistance = maxDistance;
  q.filter = filter;
  q.hit = hit;
  queryObserver_->OnQuery(q);
}

}  // namespace morvelle::physics_internal
