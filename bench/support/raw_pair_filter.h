// The world set-up, pairing rules and event pass of our physics layer, for raw Bullet
// baselines, so that both sides of a comparison find the same pairs and do the same work.
//
// Ours keeps a broadphase pair when the two objects belong to different
// bodies (static colliders belong to none), at least one is moved by the
// simulation or is a trigger, and their layers collide (baselines use one
// layer). Raw objects say which body they belong to in their user index:
// Bullet's default (-1) for static objects, one number for a body and the volumes
// that move with it.
#pragma once

#include <btBulletDynamicsCommon.h>

namespace morvelle::bench {

struct RawPairFilter final : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (a->getUserIndex() == b->getUserIndex()) return false;  // one body, or both static
    const bool aMoves = !a->isStaticOrKinematicObject();
    const bool bMoves = !b->isStaticOrKinematicObject();
    return aMoves || bMoves || !a->hasContactResponse() || !b->hasContactResponse();
  }
};

/// A raw Bullet world set up as our layer sets up its own: our pairing rules,
/// bounds refreshed only for objects that are awake (unless `updateAllBounds`),
/// the same gravity.
struct RawWorld {
  explicit RawWorld(bool updateAllBounds = false) {
    world.getPairCache()->setOverlapFilterCallback(&filter);
    world.setForceUpdateAllAabbs(updateAllBounds);
    world.setGravity(btVector3(0, -9.81f, 0));
  }
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  RawPairFilter filter;
};

/// The event pass our layer does after each step, for raw baselines: walks the manifolds and
/// counts the pairs that touch.
inline int CountTouchingPairs(btCollisionDispatcher& dispatcher) {
  int touching = 0;
  for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
    const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    for (int p = 0; p < m->getNumContacts(); ++p) {
      if (m->getContactPoint(p).getDistance() <= 0.001f) {
        ++touching;
        break;
      }
    }
  }
  return touching;
}

}  // namespace morvelle::bench
