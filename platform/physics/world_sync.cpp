// The step, and moving state between transforms and Bullet around it:
// transforms, shapes, layers and body settings go in before the step, body
// poses come out after it.
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/physics/world.h"

namespace morvelle::physics_internal {
namespace {

/// The bounds Bullet stores for `object` at `pose`: the shape's box grown by
/// the contact threshold.
void BoundsAt(const btCollisionObject& object, const btTransform& pose, btVector3& lo,
              btVector3& hi) {
  object.getCollisionShape()->getAabb(pose, lo, hi);
  const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold,
                            gContactBreakingThreshold);
  lo -= threshold;
  hi += threshold;
}

bool StoredBounds(const btBroadphaseProxy& handle, const btVector3& lo, const btVector3& hi) {
  for (int i = 0; i < 3; ++i) {
    if (lo[i] != handle.m_aabbMin[i] || hi[i] != handle.m_aabbMax[i]) return false;
  }
  return true;
}

/// Whether the broadphase already holds the bounds `object` has at `pose`.
bool SameBounds(const btCollisionObject& object, const btTransform& pose) {
  const btBroadphaseProxy* handle = object.getBroadphaseHandle();
  if (handle == nullptr) return false;
  btVector3 lo, hi;
  BoundsAt(object, pose, lo, hi);
  return StoredBounds(*handle, lo, hi);
}

/// Whether re-placing `object` now would leave the broadphase as it is: it
/// was placed since the last pair search (so it is in the current stage and
/// cannot move between the broadphase's trees) and its bounds are unchanged.
/// A moving body is never skipped: Bullet grows its bounds by its motion.
bool PlacedThisStage(const btDbvtBroadphase& broadphase, const btCollisionObject& object) {
  if (object.getInternalType() == btCollisionObject::CO_RIGID_BODY &&
      !object.isStaticOrKinematicObject()) {
    return false;
  }
  const auto* proxy = static_cast<const btDbvtProxy*>(object.getBroadphaseHandle());
  if (proxy == nullptr || proxy->stage != broadphase.m_stageCurrent) return false;
  // A collider we placed and that nothing has touched since (its transform
  // and shape unchanged: Bullet counts both in the update revision) still has
  // the bounds it was given.
  if (object.getUserIndex() == static_cast<int>(ProxyKind::Collider)) {
    const auto* p =
        static_cast<const ColliderProxy*>(static_cast<const ProxyBase*>(object.getUserPointer()));
    if (p->placedHandle == proxy && p->placedRevision == object.getUpdateRevisionInternal())
      return true;
  }
  return SameBounds(object, object.getWorldTransform());
}

btVector3 LinearFactor(RigidbodyConstraints c) {
  return {HasAny(c, RigidbodyConstraints::FreezePositionX) ? 0.0f : 1.0f,
          HasAny(c, RigidbodyConstraints::FreezePositionY) ? 0.0f : 1.0f,
          HasAny(c, RigidbodyConstraints::FreezePositionZ) ? 0.0f : 1.0f};
}

btVector3 AngularFactor(RigidbodyConstraints c) {
  return {HasAny(c, RigidbodyConstraints::FreezeRotationX) ? 0.0f : 1.0f,
          HasAny(c, RigidbodyConstraints::FreezeRotationY) ? 0.0f : 1.0f,
          HasAny(c, RigidbodyConstraints::FreezeRotationZ) ? 0.0f : 1.0f};
}

// Bullet damps by (1 - d)^dt per step; drag means v × 1 / (1 + drag × dt).
float BulletDamping(float drag, float dt) {
  if (!(drag > 0.0f)) return 0.0f;
  const double keep = 1.0 / (1.0 + static_cast<double>(drag) * dt);
  return static_cast<float>(std::clamp(1.0 - std::pow(keep, 1.0 / dt), 0.0, 1.0));
}

}  // namespace

void World::Step(float stepSeconds) {
  if (!(stepSeconds > 0.0f)) return;
  ApplySettings();
  SyncPlacement();
  for (auto& b : bodies_) ApplyStepInputs(*b, stepSeconds);
  // One step of exactly stepSeconds: Bullet's own substepping would lose forces.
  world_->stepSimulation(stepSeconds, 0, stepSeconds);
  WriteBack();
  CollectPairs();
}

void World::ApplySettings() {
  if (settings_->gravityRevision() != gravityRevision_) {
    gravityRevision_ = settings_->gravityRevision();
    world_->setGravity(ToBt(settings_->gravity()));
  }
  if (settings_->matrixRevision() != matrixRevision_) {
    matrixRevision_ = settings_->matrixRevision();
    // Pairs are filtered when objects enter the broadphase: enter them again.
    for (auto& b : bodies_) ReaddBody(*b);
    for (auto& p : colliders_) {
      if (p && p->object) Readd(*p->object);
    }
  }
}

void World::SyncPlacement() {
  for (size_t i = 0; i < bodies_.size(); ++i) SyncBody(*bodies_[i]);
  // Static colliders and triggers that moved, changed layer, shape or trigger
  // flag were queued when it happened (moved_).
  if (moved_.empty()) {
    retiredShapes_.clear();
    return;
  }
  // Syncing may relink colliders (and so queue or unqueue others): work on a copy.
  changed_.swap(moved_);
  for (ColliderProxy* p : changed_) p->queued = false;
  // In the order of the collider list, as a pass over all of them would: the
  // order of bounds updates shapes Bullet's broadphase tree, and so the order
  // in which it finds new pairs.
  std::sort(changed_.begin(), changed_.end(), [](const ColliderProxy* a, const ColliderProxy* b) {
    return a->standaloneIndex < b->standaloneIndex;
  });
  for (ColliderProxy* p : changed_) {
    if (p->standaloneIndex < 0) continue;
    SyncStandalone(*p);
  }
  changed_.clear();
  retiredShapes_.clear();
}

bool World::ShapeChanged(const ColliderProxy& p, Vec3 scale) const {
  if (!(scale == p.scale)) return true;
  if (p.params.kind == ColliderKind::Mesh) {
    return static_cast<const MeshCollider&>(*p.collider).revision() != p.meshRevision;
  }
  return !(ReadShape(*p.collider) == p.params);
}

void World::SyncBody(BodyProxy& b) {
  Rigidbody& rb = *b.rb;
  bool readd = false;
  if (rb.isKinematic != b.kinematic) {
    b.kinematic = rb.isKinematic;
    ApplyBodyType(b);
    readd = true;
  }
  const int layer = rb.gameObject().layer();
  if (layer != b.layer) {
    b.layer = layer;
    readd = true;
  }

  const Pose pose = ReadPose(rb.transform());
  bool rebuild = false;
  std::vector<ColliderProxy*> nowTriggers;
  const bool edited = b.solidsEdited;
  b.solidsEdited = false;
  for (ColliderProxy* s : b.solids) {
    const bool own = &s->collider->gameObject() == &rb.gameObject();
    // A solid on the body's own object, not edited and at the scale it was
    // built with, is as it was (a mesh's data is checked by its revision).
    if (own && !edited && s->params.kind != ColliderKind::Mesh && pose.scale == s->scale) continue;
    const Vec3 scale = own ? pose.scale : s->collider->transform().LossyScale();
    if (ShapeChanged(*s, scale)) {
      BuildShape(*s);
      rebuild = true;
    } else if (!own && !(RelativeToBody(*s, b) == s->relative)) {
      rebuild = true;
    }
    if (s->collider->isTrigger()) nowTriggers.push_back(s);
  }
  for (ColliderProxy* s : nowTriggers) {
    s->trigger = true;
    s->layer = s->collider->gameObject().layer();
    Relink(*s);  // leaves the body's shape, which is rebuilt without it
  }
  if (rebuild) {
    RebuildBody(b);
  } else {
    if (readd) ReaddBody(b);
    if (rb.mass != b.mass) ApplyMass(b);
    if (!(pose == b.synced)) {
      // Game code moved the transform: the body jumps there, keeping its velocity.
      const btTransform w = MakeTransform(pose.position, pose.rotation) * b.com;
      b.body->setWorldTransform(w);
      b.body->setInterpolationWorldTransform(w);
      b.body->updateInertiaTensor();
      world_->updateSingleAabb(b.body.get());
      b.synced = pose;
      b.written = w;
    }
  }

  if (!b.applied || rb.constraints != b.constraints) {
    b.constraints = rb.constraints;
    b.body->setLinearFactor(LinearFactor(b.constraints));
    const btVector3 turns = AngularFactor(b.constraints);
    b.body->setAngularFactor(turns);
    // A body that cannot turn has no spin for Bullet's gyroscopic term to act
    // on (that term is exactly zero then): it is not worked out.
    int flags = b.body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY;
    if (!turns.isZero()) flags |= BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY;
    b.body->setFlags(flags);
  }
  if (!b.applied || rb.useGravity != b.useGravity || b.gravityRevision != gravityRevision_) {
    b.useGravity = rb.useGravity;
    b.gravityRevision = gravityRevision_;
    b.body->setGravity(b.useGravity ? ToBt(settings_->gravity()) : btVector3(0, 0, 0));
  }
  if (!b.detectionApplied || rb.collisionDetectionMode != b.detection) {
    b.detection = rb.collisionDetectionMode;
    b.detectionApplied = true;
    float threshold = 0.0f;
    float radius = 0.0f;
    if (b.detection == CollisionDetectionMode::Continuous) {
      btVector3 lo, hi;
      b.body->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
      const btVector3 extent = hi - lo;
      const float smallest = std::max(0.0f, std::min(extent.x(), std::min(extent.y(), extent.z())));
      threshold = 0.5f * smallest;
      radius = 0.4f * smallest;
    }
    b.body->setCcdMotionThreshold(threshold);
    b.body->setCcdSweptSphereRadius(radius);
  }
  b.applied = true;
}

const std::vector<btCollisionObject*>& DynamicsWorld::Movers() {
  auto inWorldOrder = [](const btCollisionObject* x, const btCollisionObject* y) {
    return x->getWorldArrayIndex() < y->getWorldArrayIndex();
  };
  auto add = [this](std::vector<btCollisionObject*>& list, btCollisionObject* object) {
    const int index = object->getWorldArrayIndex();
    if (index >= 0 && index < m_collisionObjects.size() && m_collisionObjects[index] == object) {
      list.push_back(object);
    }
  };
  auto make = [&](std::vector<btCollisionObject*>& list) {
    list.clear();
    for (const auto& b : owner_.bodies_) {
      add(list, b->body.get());
      for (ColliderProxy* t : b->triggers) {
        if (t->object) add(list, t->object.get());
      }
    }
    std::sort(list.begin(), list.end(), inWorldOrder);
  };
  if (moversStale_) {
    make(movers_);
    moversStale_ = false;
  }
#ifndef NDEBUG
  // Checked in debug builds: the list is current, and nothing else is awake
  // or simulated.
  std::vector<btCollisionObject*> fresh;
  make(fresh);
  assert(fresh == movers_);
  for (int i = 0; i < m_collisionObjects.size(); ++i) {
    const btCollisionObject* object = m_collisionObjects[i];
    const bool mover = std::binary_search(movers_.begin(), movers_.end(), object, inWorldOrder);
    assert(mover || (!object->isActive() && object->isStaticOrKinematicObject() &&
                     btRigidBody::upcast(object) == nullptr));
  }
#endif
  return movers_;
}

void DynamicsWorld::updateAabbs() {
  const auto& broadphase = *static_cast<const btDbvtBroadphase*>(getBroadphase());
  auto update = [&](btCollisionObject* object) {
    if (!m_forceUpdateAllAabbs && !object->isActive()) return;
    if (PlacedThisStage(broadphase, *object)) return;
    updateSingleAabb(object);
  };
  if (m_forceUpdateAllAabbs) {
    for (int i = 0; i < m_collisionObjects.size(); ++i) update(m_collisionObjects[i]);
    return;
  }
  // Only the movers are ever awake.
  for (btCollisionObject* object : Movers()) update(object);
}

void DynamicsWorld::calculateSimulationIslands() {
  if (marksStale_) {
    // Bullet's own pass, over every object: a newly joined one gets its marks.
    btDiscreteDynamicsWorld::calculateSimulationIslands();
    marksStale_ = false;
    return;
  }
  btSimulationIslandManager& islands = *getSimulationIslandManager();
  btUnionFind& find = islands.getUnionFind();
  const std::vector<btCollisionObject*>& movers = Movers();
  int count = 0;
  for (btCollisionObject* object : movers) {
    if (!object->isStaticOrKinematicObject()) object->setIslandTag(count++);
    object->setCompanionId(-1);
    object->setHitFraction(btScalar(1.0));
  }
  islands.initUnionFind(count);
  islands.findUnions(getDispatcher(), this);
  auto unite = [&](const btCollisionObject* a, const btCollisionObject* b) {
    if (a != nullptr && !a->isStaticOrKinematicObject() && b != nullptr &&
        !b->isStaticOrKinematicObject()) {
      find.unite(a->getIslandTag(), b->getIslandTag());
    }
  };
  for (int i = 0; i < m_predictiveManifolds.size(); ++i) {
    unite(m_predictiveManifolds[i]->getBody0(), m_predictiveManifolds[i]->getBody1());
  }
  for (int i = 0; i < m_constraints.size(); ++i) {
    if (m_constraints[i]->isEnabled()) {
      unite(&m_constraints[i]->getRigidBodyA(), &m_constraints[i]->getRigidBodyB());
    }
  }
  int index = 0;
  for (btCollisionObject* object : movers) {
    if (!object->isStaticOrKinematicObject()) {
      object->setIslandTag(find.find(index));
      find.getElement(index).m_sz = object->getWorldArrayIndex();
      object->setCompanionId(-1);
      ++index;
    } else {
      object->setIslandTag(-1);
      object->setCompanionId(-2);
    }
  }
#ifndef NDEBUG
  // Checked in debug builds: Bullet's own pass over every object leaves the
  // same marks and the same islands.
  struct Marks {
    int tag, companion;
    btScalar hit;
    bool operator==(const Marks&) const = default;
  };
  auto marks = [this] {
    std::vector<Marks> all;
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
      const btCollisionObject* o = m_collisionObjects[i];
      all.push_back({o->getIslandTag(), o->getCompanionId(), o->getHitFraction()});
    }
    return all;
  };
  auto elements = [&find] {
    std::vector<std::pair<int, int>> all;
    for (int i = 0; i < find.getNumElements(); ++i)
      all.emplace_back(find.getElement(i).m_id, find.getElement(i).m_sz);
    return all;
  };
  const std::vector<Marks> ours = marks();
  const auto ourIslands = elements();
  btDiscreteDynamicsWorld::calculateSimulationIslands();
  assert(marks() == ours);
  assert(elements() == ourIslands);
#endif
}

void DynamicsWorld::saveKinematicState(btScalar timeStep) {
  // Only a body can be kinematic; each derives its own velocity.
  for (const auto& b : owner_.bodies_) {
    btRigidBody& body = *b->body;
    if (body.getBroadphaseHandle() != nullptr && body.getActivationState() != ISLAND_SLEEPING &&
        body.isKinematicObject()) {
      body.saveKinematicState(timeStep);
    }
  }
}

void World::PlaceStandalone(ColliderProxy& p, const Pose& pose) {
  // The frame is the object's pose times the shape's offset. Objects that
  // only travel (a body's triggers, spinning coins aside) keep their turn and
  // offset from one placement to the next: the turn's matrices are kept and
  // only the origin is worked out again, with the same arithmetic.
  PlacedTurn& turn = p.placedTurn;
  if (!turn.valid || !BitEqual(turn.rotation, pose.rotation) || !BitEqual(turn.offset, p.offset)) {
    turn.rotation = pose.rotation;
    turn.offset = p.offset;
    turn.basis = btMatrix3x3(ToBt(pose.rotation));
    turn.frame =
        (btTransform(turn.basis) * btTransform(btQuaternion::getIdentity(), ToBt(p.offset)))
            .getBasis();
    turn.valid = true;
  }
  const btTransform t(turn.frame, btTransform(turn.basis, ToBt(pose.position))(ToBt(p.offset)));
  p.object->setWorldTransform(t);
  p.synced = pose;
  btCollisionObject& object = *p.object;
  btBroadphaseProxy* handle = object.getBroadphaseHandle();
  p.placedHandle = nullptr;
  if (handle == nullptr) {
    world_->updateSingleAabb(&object);
    return;
  }
  // A turn that leaves the bounds as they were (a sphere spinning about its
  // centre, as coins do) needs nothing from the broadphase: re-placing the
  // proxy would move it out of the static tree and search its pairs again.
  btVector3 lo, hi;
  BoundsAt(object, t, lo, hi);
  if (!StoredBounds(*handle, lo, hi)) {
    // What Bullet's updateSingleAabb does for an object that is not a
    // simulated body, with the bounds worked out once; bounds too large for a
    // moving object take Bullet's own path, which switches it off and says so.
    if (!object.isStaticObject() && !((hi - lo).length2() < btScalar(1e12))) {
      world_->updateSingleAabb(&object);
      return;
    }
    broadphase_->setAabb(handle, lo, hi, dispatcher_.get());
  }
  p.placedHandle = handle;
  p.placedRevision = object.getUpdateRevisionInternal();
}

bool World::OnlyTurnedInPlace(const ColliderProxy& p, const Pose& pose) {
  // A sphere about its object's origin is the same in every turn: a coin
  // spinning where it stands leaves the world as it was. Its object keeps
  // the turn it was placed with until it moves or changes scale.
  return p.sameInEveryTurn() && BitEqual(pose.position, p.synced.position) &&
         BitEqual(pose.scale, p.synced.scale);
}

void World::SyncStandalone(ColliderProxy& p) {
  const Collider& c = *p.collider;
  const Pose pose = ReadPose(c.transform());
  const int layer = c.gameObject().layer();
  const bool reshape = ShapeChanged(p, pose.scale);
  if (reshape && !BuildShape(p)) {
    // A mesh replaced by a bad one: it leaves the world.
    DropStandalone(p);
    return;
  }
  const bool relayer = layer != p.layer;
  p.layer = layer;
  if (c.isTrigger() != p.trigger) {
    // Joins again as what it is now, with its new shape, layer and pose.
    p.trigger = c.isTrigger();
    Relink(p);
  } else if (reshape) {
    EnsureStandalone(p);
  } else if (relayer) {
    Readd(*p.object);
    if (!(pose == p.synced)) PlaceStandalone(p, pose);
  } else if (!(pose == p.synced) && !OnlyTurnedInPlace(p, pose)) {
    PlaceStandalone(p, pose);
  }
}

void World::ApplyStepInputs(BodyProxy& b, float dt) {
  Rigidbody& rb = *b.rb;
  if (b.kinematic) {
    rb.pendingForce_ = {};
    rb.pendingAcceleration_ = {};
    return;
  }
  if (rb.drag != b.drag || rb.angularDrag != b.angularDrag || dt != b.dampingStep) {
    b.drag = rb.drag;
    b.angularDrag = rb.angularDrag;
    b.dampingStep = dt;
    b.body->setDamping(BulletDamping(rb.drag, dt), BulletDamping(rb.angularDrag, dt));
  }
  const btVector3 linear = b.body->getLinearFactor();
  btVector3 v = b.body->getLinearVelocity();
  if (!(rb.pendingAcceleration_ == Vec3{})) v += ToBt(rb.pendingAcceleration_ * dt);
  // Frozen axes do not move, whatever velocity they were given.
  b.body->setLinearVelocity(v * linear);
  b.body->setAngularVelocity(b.body->getAngularVelocity() * b.body->getAngularFactor());
  if (!(rb.pendingForce_ == Vec3{})) b.body->applyCentralForce(ToBt(rb.pendingForce_));
  rb.pendingForce_ = {};
  rb.pendingAcceleration_ = {};
}

void World::WriteBack() {
  for (auto& owned : bodies_) {
    BodyProxy& b = *owned;
    if (b.kinematic) continue;
    const btTransform& w = b.body->getWorldTransform();
    const bool turned = !FloatEqual(w.getBasis(), b.written.getBasis());
    if (!turned && FloatEqual(w.getOrigin(), b.written.getOrigin())) continue;
    // The object's pose is the body's frame times the inverse of its centre
    // of mass frame; its origin alone when the body did not turn.
    Transform& t = b.rb->transform();
    // The body's triggers are placed below: their transforms' calls during
    // the move need not queue them for the next sync (see OnTransformChanged).
    writing_ = &b;
    if (!turned) {
      // Unturned: leave the rotation exactly as it was.
      t.SetPosition(FromBt(w(b.fromCom.getOrigin())));
    } else {
      const btTransform o = w * b.fromCom;
      t.SetPositionAndRotation(FromBt(o.getOrigin()), FromBt(o.getRotation()));
    }
    writing_ = nullptr;
    b.written = w;
    b.synced = ReadPose(t);
    for (ColliderProxy* trigger : b.triggers) {
      if (trigger->object) PlaceStandalone(*trigger, ReadPose(trigger->collider->transform()));
    }
  }
}

void World::PlaceBody(BodyProxy& b, Vec3 p, Quat q, bool move) {
  Transform& t = b.rb->transform();
  writing_ = &b;  // its triggers are placed below
  t.SetPositionAndRotation(p, q);
  writing_ = nullptr;
  const Pose pose = ReadPose(t);
  const btTransform w = MakeTransform(pose.position, pose.rotation) * b.com;
  b.body->setWorldTransform(w);
  // A kinematic move keeps the old interpolation pose: Bullet derives the
  // body's velocity for the step from the difference.
  if (!(move && b.kinematic)) b.body->setInterpolationWorldTransform(w);
  b.body->updateInertiaTensor();
  world_->updateSingleAabb(b.body.get());
  b.synced = pose;
  b.written = w;
  for (ColliderProxy* trigger : b.triggers) {
    if (trigger->object) PlaceStandalone(*trigger, ReadPose(trigger->collider->transform()));
  }
}

btTransform World::ObjectTransform(const BodyProxy& b) const {
  return b.body->getWorldTransform() * b.fromCom;
}

}  // namespace morvelle::physics_internal
