// The pairing rules of our physics layer, for raw Bullet baselines, so that
// both sides of a comparison find the same pairs and do the same work.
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

}  // namespace morvelle::bench
