// World set-up, and colliders and bodies joining and leaving it.
#include "platform/physics/world.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace morvelle::physics_internal {
namespace {

// Shapes thinner than this are degenerate for Bullet.
constexpr float kMinExtent = 1e-4f;
// Bullet's default collision margin; smaller boxes get a proportionally smaller one.
constexpr float kBoxMargin = 0.04f;
// ApplyMass raises smaller masses to this. Bullet takes a mass of 0 to mean a static body, so a
// dynamic one must stay above it.
constexpr float kMinMass = 1e-4f;

Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
float MaxOf(Vec3 v) { return std::max(v.x, std::max(v.y, v.z)); }

// Keeps the list in creation order whatever order colliders arrive in, so a body's solids, and
// with them the children of its compound shape, come out the same each time.
void InsertByOrder(std::vector<ColliderProxy*>& list, ColliderProxy* p) {
  list.insert(std::upper_bound(list.begin(), list.end(), p,
                               [](const ColliderProxy* a, const ColliderProxy* b) {
                                 return a->order < b->order;
                               }),
              p);
}

// Does nothing when p is not in the list; Detach relies on that, as it tries both lists of a body.
void Erase(std::vector<ColliderProxy*>& list, ColliderProxy* p) {
  list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

// Visits a parent before its children. The callback must not change the hierarchy during the walk.
template <class F>
void ForSubtree(GameObject& root, F&& f) {
  f(root);
  for (Transform* child : root.transform().Children()) ForSubtree(child->gameObject(), f);
}

}  // namespace

// --- DynamicsWorld and PairFilter --------------------------------------------------

void DynamicsWorld::solveConstraints(btContactSolverInfo& info) {
  // By now collision detection has filled the contact points and the solver has not yet read them,
  // so this is the moment to replace their friction and bounce.
  owner_.ApplyMaterials();
  btDiscreteDynamicsWorld::solveConstraints(info);
}

// Like the other overrides for joining and leaving, this calls Joined() only after Bullet has
// updated its own object list.
void DynamicsWorld::addCollisionObject(btCollisionObject* object, int group, int mask) {
  btDiscreteDynamicsWorld::addCollisionObject(object, group, mask);
  Joined();
}

void DynamicsWorld::removeCollisionObject(btCollisionObject* object) {
  btDiscreteDynamicsWorld::removeCollisionObject(object);
  Joined();
}

void DynamicsWorld::addRigidBody(btRigidBody* body) {
  btDiscreteDynamicsWorld::addRigidBody(body);
  Joined();
}

void DynamicsWorld::addRigidBody(btRigidBody* body, int group, int mask) {
  btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
  Joined();
}

void DynamicsWorld::removeRigidBody(btRigidBody* body) {
  btDiscreteDynamicsWorld::removeRigidBody(body);
  Joined();
}

// Bullet asks this when two bounding boxes begin to overlap and keeps the pair while they do. A
// later change of layer, trigger flag or body type therefore needs the object taken out and added
// again, as Readd and ReaddBody do.
bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  const auto* a = static_cast<const ProxyBase*>(
      static_cast<const btCollisionObject*>(p0->m_clientObject)->getUserPointer());
  const auto* b = static_cast<const ProxyBase*>(
      static_cast<const btCollisionObject*>(p1->m_clientObject)->getUserPointer());
  if (a == nullptr || b == nullptr) return false;
  // Two static colliders, or two colliders of one body, never meet.
  if (a->owner == b->owner) return false;
  // Kinematic and static solids do not push each other; triggers still report.
  if (!(a->dynamic || b->dynamic || a->trigger || b->trigger)) return false;
  // Which object arrives as p0 is up to the broadphase, so the answer is only stable if the layer
  // matrix is symmetric.
  return settings_.LayersCollide(a->layer, b->layer);
}

// --- World -----------------------------------------------------------------------

World::World(Scene& scene, std::shared_ptr<PhysicsSettings> settings)
    : scene_(&scene), settings_(std::move(settings)) {
  // Each Bullet part keeps raw pointers to those made before it, so the order of construction
  // matters and the parts must outlive the world that uses them.
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  filter_ = std::make_unique<PairFilter>(*settings_);
  world_ = std::make_unique<DynamicsWorld>(*this, dispatcher_.get(), broadphase_.get(),
                                           solver_.get(), config_.get());
  // Set before any object joins; otherwise early pairs would be accepted without asking the
  // filter.
  world_->getPairCache()->setOverlapFilterCallback(filter_.get());
  // Only moving objects need their bounds refreshed every step; the rest are
  // refreshed when they are placed.
  world_->setForceUpdateAllAabbs(false);
  world_->setGravity(ToBt(settings_->gravity()));
  gravityRevision_ = settings_->gravityRevision();
  matrixRevision_ = settings_->matrixRevision();
}

World::~World() {
  // Components that outlive their world (it was replaced) become plain again.
  for (auto& b : bodies_) {
    world_->removeRigidBody(b->body.get());
    b->rb->proxy_ = nullptr;
  }
  for (auto& p : colliders_) {
    // DestroyProxy leaves empty places in the list until it is next closed up.
    if (!p) continue;
    // Solid colliders of a body have no object of their own in the world; a broadphase handle
    // tells which ones do.
    if (p->object && p->object->getBroadphaseHandle() != nullptr) {
      world_->removeCollisionObject(p->object.get());
    }
    Unlisten(*p);
    p->collider->proxy_ = nullptr;
  }
  colliders_.clear();
  bodies_.clear();
  // Creation orders belong to this world; a next one numbers afresh.
  for (GameObject* o : scene_->AllObjects()) {
    for (Collider* c : o->GetComponents<Collider>()) c->order_ = 0;
  }
}

// Makes the proxy and enters it in the lists, but leaves c.proxy_ to the caller. The returned
// pointer stays valid when colliders_ grows, since only the owning pointers move. Freed slots are
// used again before new ones are added.
ColliderProxy* World::NewColliderProxy(Collider& c) {
  auto owned = std::make_unique<ColliderProxy>();
  ColliderProxy& p = *owned;
  p.world = this;
  // An order of 0 means not numbered yet. Bodies draw from the same counter.
  p.collider = &c;
  // A collider keeps its place in the order when it is disabled and enabled again.
  if (c.order_ == 0) c.order_ = nextOrder_++;
  p.order = c.order_;
  if (!freeSlots_.empty()) {
    p.slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    p.slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slots_[p.slot].proxy = &p;
  p.listIndex = colliders_.size();
  colliders_.push_back(std::move(owned));
  return &p;
}

// Frees the proxy, so p dangles afterwards. It does not take p out of the Bullet world or out of
// its body's lists; unless p was never attached, Detach has to run first.
void World::DestroyProxy(ColliderProxy& p) {
  Unlisten(p);
  Unqueue(p);
  Slot& slot = slots_[p.slot];
  slot.proxy = nullptr;
  // A reused slot gets a new generation, so a slot number noted together with the old generation
  // no longer matches the next collider there.
  ++slot.generation;
  freeSlots_.push_back(p.slot);
  p.collider->proxy_ = nullptr;
  // Its place in the list is emptied, and the list closed up, in order, once
  // half of it is empty: removing costs the same wherever the collider is,
  // and an unload does not move the rest of the list for each one.
  const size_t index = p.listIndex;
  colliders_[index].reset();  // frees p
  // With 10 places, the fifth removal leaves the list alone (10 > 10 fails) and the sixth closes
  // it up to 4. Each listIndex is then renumbered, because later removals find their place by it.
  if (++emptyColliderSlots_ * 2 > colliders_.size()) {
    std::erase(colliders_, nullptr);
    for (size_t i = 0; i < colliders_.size(); ++i) colliders_[i]->listIndex = i;
    emptyColliderSlots_ = 0;
  }
}

// Makes the Bullet shape from the collider's fields and its world scale. Returns false if there is
// nothing usable to build; the callers then remove the proxy. On success the new shape is only
// stored in the proxy, and Attach must follow to put it into use.
bool World::BuildShape(ColliderProxy& p) {
  const Collider& c = *p.collider;
  const ShapeParams params = ReadShape(c);
  const Vec3 scale = c.transform().LossyScale();
  // Sizes use the absolute scale, while the centre keeps the sign: with a scale of -2 on x, a
  // centre at 1 moves to -2 but a size of 1 still becomes 2.
  const Vec3 s = Abs(scale);
  std::unique_ptr<btCollisionShape> shape;
  float volume = 0.0f;
  Vec3 offset = morvelle::Scale(params.center, scale);

  switch (params.kind) {
    case ColliderKind::Box: {
      Vec3 half = Abs(morvelle::Scale(params.size, s)) * 0.5f;
      half = {std::max(half.x, kMinExtent), std::max(half.y, kMinExtent),
              std::max(half.z, kMinExtent)};
      auto box = std::make_unique<btBoxShape>(ToBt(half));
      // The margin may take at most a fifth of the thinnest half extent: 0.5 gives the usual 0.04,
      // while 0.1 gives 0.02.
      box->setMargin(std::min(kBoxMargin, 0.2f * std::min(half.x, std::min(half.y, half.z))));
      volume = 8.0f * half.x * half.y * half.z;
      shape = std::move(box);
      break;
    }
    case ColliderKind::Sphere: {
      // A sphere stays a sphere under uneven scale and takes the largest axis: radius 0.5 with
      // scale (1, 3, 2) gives 1.5.
      const float r = std::max(std::fabs(params.radius) * MaxOf(s), kMinExtent);
      shape = std::make_unique<btSphereShape>(r);
      volume = 4.0f / 3.0f * kPi * r * r * r;
      break;
    }
    case ColliderKind::Capsule: {
      // Directions 0, 1 and 2 are the x, y and z axes; values outside go to the nearest of them.
      // Height scales with that axis, the radius with the larger of the other two.
      const int axis = std::clamp(params.direction, 0, 2);
      const float axial = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
      const float radial =
          axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
      const float r = std::max(std::fabs(params.radius) * radial, kMinExtent);
      // The height includes both caps, but Bullet wants only the straight part between them.
      // Height 2 with radius 0.5 gives 1; height 0.8 with the same radius gives 0, which is a
      // plain sphere.
      const float cylinder = std::max(0.0f, std::fabs(params.height) * axial - 2.0f * r);
      if (axis == 0) {
        shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
      } else if (axis == 1) {
        shape = std::make_unique<btCapsuleShape>(r, cylinder);
      } else {
        shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
      }
      volume = kPi * r * r * cylinder + 4.0f / 3.0f * kPi * r * r * r;
      break;
    }
    case ColliderKind::Mesh: {
      const auto& mesh = static_cast<const MeshCollider&>(c);
      const size_t nv = mesh.vertices.size();
      // No mesh yet (a collider added by code before its SetMesh) has
      // nothing to collide with: it stays out of physics without a word.
      if (mesh.triangles.empty() && nv == 0) return false;
      std::string problem;
      if (mesh.triangles.empty() || nv == 0) {
        problem = "has no triangles";
      } else if (mesh.triangles.size() % 3 != 0) {
        problem = "has " + std::to_string(mesh.triangles.size()) +
                  " triangle indices, which is not a multiple of 3";
      } else {
        // Bullet reads vertices by index without checking, so each index is checked here first.
        // The search stops at the first bad one, which the error then names.
        for (size_t i = 0; i < mesh.triangles.size(); ++i) {
          const int index = mesh.triangles[i];
          if (index < 0 || static_cast<size_t>(index) >= nv) {
            problem = "triangle index " + std::to_string(index) + " (item " + std::to_string(i) +
                      ") is outside the " + std::to_string(nv) + " vertices";
            break;
          }
        }
      }
      if (!problem.empty()) {
        Log::Error(c.Describe() + ": the mesh " + problem +
                   "; the collider is left out of physics");
        return false;
      }
      // Bullet's vertex array only points at this data, so the proxy keeps its own scaled copy
      // that lives as long as the shape. Later edits to the component's mesh do not reach it until
      // the shape is built again.
      p.meshVertices.resize(nv * 3);
      for (size_t i = 0; i < nv; ++i) {
        const Vec3 v = morvelle::Scale(mesh.vertices[i], scale);
        p.meshVertices[i * 3] = v.x;
        p.meshVertices[i * 3 + 1] = v.y;
        p.meshVertices[i * 3 + 2] = v.z;
      }
      p.meshIndices = mesh.triangles;
      // The old shape reads the old arrays: drop it before replacing them.
      p.shape.reset();
      p.meshArray = std::make_unique<btTriangleIndexVertexArray>(
          static_cast<int>(p.meshIndices.size() / 3), p.meshIndices.data(),
          static_cast<int>(3 * sizeof(int)), static_cast<int>(nv), p.meshVertices.data(),
          static_cast<int>(3 * sizeof(btScalar)));
      // The triangle tree is built right here, so the cost grows with the mesh. The volume stays 0
      // for a mesh, a case RebuildBody handles when it averages centres.
      shape = std::make_unique<btBvhTriangleMeshShape>(p.meshArray.get(), true);
      offset = Vec3{};
      p.meshRevision = mesh.revision();
      break;
    }
    case ColliderKind::None:
      return false;
  }
  // The proxy records these values only once a shape exists, so they describe the shape in use.
  p.params = params;
  p.scale = scale;
  p.volume = volume;
  p.offset = offset;
  p.SetSameInEveryTurn(params.kind == ColliderKind::Sphere && offset == Vec3{});
  // A Bullet object may still point at the old shape until Attach hands it the new one, so the old
  // one is set aside instead of freed.
  if (p.shape) retiredShapes_.push_back(std::move(p.shape));
  p.shape = std::move(shape);
  return true;
}

// Starts at the collider's own object and goes up to the root. A Rigidbody without a proxy, such
// as a disabled one, is passed over, so its colliders fall to the next body above. Null means the
// collider is static.
BodyProxy* World::NearestBody(const Collider& c) const {
  for (const Transform* t = &c.transform(); t != nullptr; t = t->Parent()) {
    for (const auto& component : t->gameObject().Components()) {
      if (auto* rb = dynamic_cast<Rigidbody*>(component.get()); rb != nullptr && rb->proxy_) {
        return rb->proxy_;
      }
    }
  }
  return nullptr;
}

// Gives the shape's centre in the space of the body's object. A body at x = 10 with a child
// collider at x = 12 and an offset of 1, all unrotated, gives 3. Scale is already in the shape and
// the offset, so the poses carry only position and rotation.
btTransform World::RelativeToBody(const ColliderProxy& p, const BodyProxy& b) const {
  const btTransform offset(btQuaternion::getIdentity(), ToBt(p.offset));
  if (&p.collider->gameObject() == &b.rb->gameObject()) return offset;
  const Pose body = ReadPose(b.rb->transform());
  const Pose own = ReadPose(p.collider->transform());
  return MakeTransform(body.position, body.rotation).inverse() *
         MakeTransform(own.position, own.rotation) * offset;
}

// Gives a static collider or a trigger its own collision object, or refreshes the one it has. An
// object already in the world is taken out first, so that adding it again at the end makes Bullet
// work out its bounds and pairs under the new flags.
void World::EnsureStandalone(ColliderProxy& p) {
  if (!p.object) {
    p.object = std::make_unique<btCollisionObject>();
    // Stored as a ProxyBase pointer because PairFilter and Resolve cast the untyped pointer back
    // to exactly that type; the address of the derived object need not be the same.
    p.object->setUserPointer(static_cast<ProxyBase*>(&p));
    p.object->setUserIndex(static_cast<int>(ProxyKind::Collider));
  } else if (p.object->getBroadphaseHandle() != nullptr) {
    world_->removeCollisionObject(p.object.get());
  }
  p.object->setCollisionShape(p.shape.get());
  // A trigger on a body moves with it and so is kinematic; a collider without a body is static.
  int flags = p.owner != nullptr ? btCollisionObject::CF_KINEMATIC_OBJECT
                                 : btCollisionObject::CF_STATIC_OBJECT;
  if (p.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  p.object->setCollisionFlags(flags);
  // Static objects rest; those that move with a body stay awake so that
  // their bounds follow every step.
  p.object->forceActivationState(p.owner != nullptr ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  const Pose pose = ReadPose(p.collider->transform());
  p.object->setWorldTransform(MakeTransform(pose.position, pose.rotation) *
                              btTransform(btQuaternion::getIdentity(), ToBt(p.offset)));
  p.synced = pose;
  world_->addCollisionObject(p.object.get());
  // The index is -1 while p is not in standalone_; otherwise it lets DropStandalone remove p
  // without a search.
  if (p.standaloneIndex < 0) {
    p.standaloneIndex = static_cast<int>(standalone_.size());
    standalone_.push_back(&p);
  }
  Listen(p);
}

void ColliderProxy::OnTransformChanged(Change change) {
  if (queued) return;
  // A sphere about its object's origin is the same in every turn: a coin
  // spinning where it stands leaves the world as it was, so its turn is not
  // even read (it keeps the turn it was placed with, as the sync would). Its
  // transform still tells of a later move or scale (see TransformListener).
  if (change == Change::TurnedInPlace && sameInEveryTurn()) return;
  // A trigger moved by its body's write-back is placed by the write-back
  // itself, right after the move, with nothing else of it changed since the
  // sync before the step.
  if (owner == nullptr || owner != world->writing_) world->Queue(*this);
}

// Expects p not to be queued yet; OnTransformChanged checks that first.
void World::Queue(ColliderProxy& p) {
  p.queued = true;
  moved_.push_back(&p);
}

// Must run before a proxy is freed, or moved_ would keep a dangling pointer. The flag spares the
// search for the common case of a collider that has not moved.
void World::Unqueue(ColliderProxy& p) {
  if (!p.queued) return;
  p.queued = false;
  moved_.erase(std::remove(moved_.begin(), moved_.end(), &p), moved_.end());
}

// The flag pairs one AddListener with one RemoveListener, however often a collider is attached
// again.
void World::Listen(ColliderProxy& p) {
  if (p.listening) return;
  p.listening = true;
  p.collider->transform().AddListener(p);
}

void World::Unlisten(ColliderProxy& p) {
  if (!p.listening) return;
  p.listening = false;
  p.collider->transform().RemoveListener(p);
}

// Reverses EnsureStandalone and does nothing for a collider that has no object in use. The
// collision object itself is kept for the next time.
void World::DropStandalone(ColliderProxy& p) {
  Unlisten(p);
  Unqueue(p);
  if (p.object && p.object->getBroadphaseHandle() != nullptr) {
    world_->removeCollisionObject(p.object.get());
  }
  if (p.standaloneIndex >= 0) {
    const auto index = static_cast<size_t>(p.standaloneIndex);
    // The last entry takes the freed place, so standalone_ is in no particular order. If p is the
    // last entry it is written over itself and then popped.
    standalone_[index] = standalone_.back();
    standalone_[index]->standaloneIndex = static_cast<int>(index);
    standalone_.pop_back();
    p.standaloneIndex = -1;
  }
}

// Puts a detached collider with a finished shape to use in one of three ways: as an object of its
// own (static or trigger), left out (a mesh on a dynamic body), or as part of the body's shape.
// Pass rebuild as false to attach several and then call RebuildBody once.
void World::Attach(ColliderProxy& p, BodyProxy* body, bool rebuild) {
  p.owner = body;
  p.dynamic = false;
  p.excluded = false;
  if (body == nullptr || p.trigger) {
    if (body != nullptr) InsertByOrder(body->triggers, &p);
    EnsureStandalone(p);
    return;
  }
  if (p.params.kind == ColliderKind::Mesh && !body->kinematic) {
    Log::Error(p.collider->Describe() +
               ": a mesh collider cannot move with the non-kinematic "
               "body of \"" +
               body->rb->gameObject().Path() +
               "\"; it is left out of physics (make the body kinematic, or use boxes, "
               "spheres or capsules)");
    // The owner stays set although p is in neither of the body's lists, so RemoveBody still finds
    // p and gives it another chance.
    p.excluded = true;
    DropStandalone(p);
    return;
  }
  DropStandalone(p);
  InsertByOrder(body->solids, &p);
  body->solidsEdited = true;
  if (rebuild) RebuildBody(*body);
}

// The body is rebuilt at once so that Bullet does not go on using a shape that p may be about to
// lose. With rebuild false, the caller must rebuild the body or drop it. Triggers are not part of
// the body's shape and need no rebuild.
void World::Detach(ColliderProxy& p, bool rebuild) {
  if (BodyProxy* body = p.owner) {
    const bool wasSolid =
        std::find(body->solids.begin(), body->solids.end(), &p) != body->solids.end();
    Erase(body->solids, &p);
    Erase(body->triggers, &p);
    if (wasSolid && rebuild) RebuildBody(*body);
  }
  DropStandalone(p);
  p.owner = nullptr;
  p.excluded = false;
}

// Moves p to whichever body is nearest now. The shape is kept as it is, so a change of scale needs
// RebuildCollider instead.
void World::Relink(ColliderProxy& p) {
  BodyProxy* target = NearestBody(*p.collider);
  Detach(p);
  Attach(p, target);
}

void World::AddCollider(Collider& c) {
  if (c.proxy_ != nullptr || c.kind() == ColliderKind::None) return;
  ColliderProxy* p = NewColliderProxy(c);
  c.proxy_ = p;
  if (!BuildShape(*p)) {
    DestroyProxy(*p);
    return;
  }
  // Trigger flag and layer must be known before Attach: it branches on the one, and joining the
  // broadphase makes PairFilter read both.
  p->trigger = c.isTrigger();
  p->layer = c.gameObject().layer();
  Attach(*p, NearestBody(c));
}

void World::RemoveCollider(Collider& c, bool withEvents) {
  ColliderProxy* p = c.proxy_;
  if (p == nullptr) return;
  // Pair records point at the proxy, so they have to be dealt with before it is freed. Without
  // events they are simply dropped.
  if (withEvents) {
    QueueRemovalExits(*p);
  } else {
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(),
                                [p](const PairState& s) { return s.a == p || s.b == p; }),
                 pairs_.end());
  }
  Detach(*p);
  DestroyProxy(*p);
}

void World::RebuildCollider(Collider& c) {
  ColliderProxy* p = c.proxy_;
  if (p == nullptr) return;
  // Detached first, because building a mesh frees the old shape at once and nothing in the world
  // may still be using it. Trigger flag and layer keep the values they had.
  Detach(*p);
  if (!BuildShape(*p)) {
    RemoveCollider(c);
    return;
  }
  Attach(*p, NearestBody(c));
  retiredShapes_.clear();
}

// Makes a body in three stages: an empty Bullet body of the right type, then the colliders below
// it that have no nearer body, then one RebuildBody that gives it shape, mass and pose and puts it
// into the Bullet world. A body without colliders joins the same way.
void World::AddBody(Rigidbody& rb) {
  if (rb.proxy_ != nullptr) return;
  auto owned = std::make_unique<BodyProxy>();
  BodyProxy& b = *owned;
  b.world = this;
  b.rb = &rb;
  b.order = nextOrder_++;
  // A body owns itself, as it owns its colliders, so PairFilter sees one owner and never pairs it
  // with its own triggers.
  b.owner = &b;
  b.layer = rb.gameObject().layer();
  b.kinematic = rb.isKinematic;
  // The mass of 1 only stands in until ApplyBodyType below. There is no motion state; poses are
  // set on the body directly.
  btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &emptyShape_);
  b.body = std::make_unique<btRigidBody>(info);
  b.body->setUserPointer(static_cast<ProxyBase*>(&b));
  b.body->setUserIndex(static_cast<int>(ProxyKind::Body));
  // Gravity is set per body (useGravity); the world's must not overwrite it.
  b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  b.body->forceActivationState(DISABLE_DEACTIVATION);
  rb.proxy_ = &b;
  bodies_.push_back(std::move(owned));
  ApplyBodyType(b);

  // Colliders already in the world below this body now move with it.
  std::vector<ColliderProxy*> adopted;
  ForSubtree(rb.gameObject(), [&](GameObject& o) {
    for (const auto& component : o.Components()) {
      auto* c = dynamic_cast<Collider*>(component.get());
      // Colliders under a nested body have that one as their nearest and stay with it.
      if (c != nullptr && c->proxy_ != nullptr && NearestBody(*c) == &b)
        adopted.push_back(c->proxy_);
    }
  });
  for (ColliderProxy* p : adopted) {
    Detach(*p);
    Attach(*p, &b, false);
  }
  RebuildBody(b);

  b.body->setLinearVelocity(ToBt(rb.MaskLinear(rb.velocity_)));
  b.body->setAngularVelocity(ToBt(rb.angularVelocity_));
  // Constraints, gravity and drag are handed over by the next sync.
}

// Takes the body out and hands its colliders on to the next body above, or makes them static.
void World::RemoveBody(Rigidbody& rb) {
  BodyProxy* b = rb.proxy_;
  if (b == nullptr) return;
  // Kept in the component, so that disabling and enabling a body does not stop it.
  rb.velocity_ = FromBt(b->body->getLinearVelocity());
  rb.angularVelocity_ = FromBt(b->body->getAngularVelocity());
  if (b->body->getBroadphaseHandle() != nullptr) world_->removeRigidBody(b->body.get());
  // Cleared before the colliders are attached again; otherwise NearestBody would find this same
  // body once more.
  rb.proxy_ = nullptr;
  std::vector<ColliderProxy*> attached;
  for (auto& p : colliders_) {
    // Searching by owner instead of through the body's lists also finds the excluded meshes, which
    // can work again without a dynamic body.
    if (p && p->owner == b) attached.push_back(p.get());
  }
  for (ColliderProxy* p : attached) Detach(*p, false);
  auto it = std::find_if(bodies_.begin(), bodies_.end(),
                         [b](const auto& owned) { return owned.get() == b; });
  // Keeps the proxy alive to the end of the function, though it leaves the list now.
  std::unique_ptr<BodyProxy> gone = std::move(*it);
  bodies_.erase(it);
  for (ColliderProxy* p : attached) Attach(*p, NearestBody(*p->collider));
}

// Switches between kinematic and dynamic. Existing broadphase pairs are left as they are, so a
// body already in the world must be added again before PairFilter judges it by its new type.
void World::ApplyBodyType(BodyProxy& b) {
  int flags = b.body->getCollisionFlags() &
              ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (b.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  b.body->setCollisionFlags(flags);
  b.dynamic = !b.kinematic;
  b.body->forceActivationState(DISABLE_DEACTIVATION);
  ApplyMass(b);
  if (b.kinematic) {
    b.body->setLinearVelocity(btVector3(0, 0, 0));
    b.body->setAngularVelocity(btVector3(0, 0, 0));
  }
}

void World::ApplyMass(BodyProxy& b) {
  Rigidbody& rb = *b.rb;
  // Records the mass as given, not the value used in its place.
  b.mass = rb.mass;
  if (b.kinematic) {
    b.body->setMassProps(0.0f, btVector3(0, 0, 0));
    // A zero mass marks the body static; it is kinematic, not static.
    b.body->setCollisionFlags(b.body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
    b.body->updateInertiaTensor();
    return;
  }
  float mass = rb.mass;
  // Written as a negation so that NaN, which fails every comparison, is caught as well; the second
  // test catches infinity.
  if (!(mass >= kMinMass) || !std::isfinite(mass)) {
    Log::Warning(rb.Describe() + ": mass " + std::to_string(mass) + " is not usable; using " +
                 std::to_string(kMinMass));
    mass = kMinMass;
  }
  btVector3 inertia(0, 0, 0);
  // With no shape to take the inertia from, a ball stands in: 2/5 × mass × 0.5² is 0.1 × mass.
  // Zero inertia would keep the body from ever turning under a torque.
  if (b.solids.empty()) {
    // A solid ball of radius 0.5.
    inertia.setValue(0.1f * mass, 0.1f * mass, 0.1f * mass);
  } else if (b.solids.size() == 1) {
    b.solids[0]->shape->calculateLocalInertia(mass, inertia);
  } else {
    float total = 0.0f;
    for (const ColliderProxy* s : b.solids) total += s->volume;
    // Child i of the compound is solid i, because RebuildBody adds them in that order. It must
    // have stored the new compound before this runs.
    for (int i = 0; i < b.compound->getNumChildShapes(); ++i) {
      const ColliderProxy& s = *b.solids[static_cast<size_t>(i)];
      // Mass is shared by volume: volumes 1 and 3 split a mass of 8 into 2 and 6.
      const float share =
          total > 0.0f ? s.volume / total : 1.0f / static_cast<float>(b.solids.size());
      const float m = mass * share;
      btVector3 own(0, 0, 0);
      s.shape->calculateLocalInertia(m, own);
      // Parallel axes: each child's offset from the centre of mass adds to it.
      const btVector3 d = b.compound->getChildTransform(i).getOrigin();
      // A child of mass 2 at d = (3, 0, 0) adds nothing about x and 2 × 9 = 18 about y and z.
      inertia += own + m * btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                                     d.x() * d.x() + d.y() * d.y());
    }
  }
  b.body->setMassProps(mass, inertia);
  b.body->updateInertiaTensor();
}

// Recomputes shape, centre of mass, mass and pose from the current solids and the object's
// transform. The body is out of the Bullet world meanwhile, so that joining again gives it fresh
// bounds and pairs. Velocities are not touched.
void World::RebuildBody(BodyProxy& b) {
  const bool inWorld = b.body->getBroadphaseHandle() != nullptr;
  if (inWorld) world_->removeRigidBody(b.body.get());
  for (ColliderProxy* s : b.solids) s->relative = RelativeToBody(*s, b);

  std::unique_ptr<btCompoundShape> compound;
  btCollisionShape* shape = &emptyShape_;
  b.com = btTransform::getIdentity();
  // A single collider is used directly, without a compound around it; the body's frame then takes
  // on the collider's offset and rotation.
  if (b.solids.size() == 1) {
    shape = b.solids[0]->shape.get();
    b.com = b.solids[0]->relative;
  } else if (b.solids.size() > 1) {
    // Centre of mass: the volume-weighted middle of the children.
    btVector3 centre(0, 0, 0);
    float total = 0.0f;
    for (const ColliderProxy* s : b.solids) {
      // Volume 1 at x = 0 and volume 3 at x = 4 put the centre at 12 / 4 = 3.
      centre += s->relative.getOrigin() * s->volume;
      total += s->volume;
    }
    if (total > 0.0f) {
      centre /= total;
    } else {
      // Meshes count as volume 0, so a body made only of them takes the plain average of their
      // positions.
      centre.setZero();
      for (const ColliderProxy* s : b.solids) centre += s->relative.getOrigin();
      centre /= static_cast<float>(b.solids.size());
    }
    b.com = btTransform(btQuaternion::getIdentity(), centre);
    compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.solids.size()));
    // Bullet takes a body's origin as its centre of mass, so the children are shifted around it:
    // in the example above they end up at -3 and 1.
    const btTransform toCom = b.com.inverse();
    for (ColliderProxy* s : b.solids) compound->addChildShape(toCom * s->relative, s->shape.get());
    shape = compound.get();
  }
  b.fromCom = b.com.inverse();
  // The body gets the new shape before the old compound is freed on the next line, and ApplyMass
  // comes after both because it reads the new compound.
  b.body->setCollisionShape(shape);
  b.compound = std::move(compound);
  ApplyMass(b);
  // The sweep radius of continuous detection depends on the shape.
  b.detectionApplied = false;

  const Pose pose = ReadPose(b.rb->transform());
  // Object pose times com gives the body's pose; multiplying a body's pose by fromCom leads back
  // to the object's.
  const btTransform w = MakeTransform(pose.position, pose.rotation) * b.com;
  b.body->setWorldTransform(w);
  // Bullet keeps a second pose for interpolation, which would otherwise still show the old place.
  b.body->setInterpolationWorldTransform(w);
  b.body->updateInertiaTensor();
  b.synced = pose;
  b.written = w;
  // Per-body gravity survives this: BT_DISABLE_WORLD_GRAVITY keeps the world's out.
  world_->addRigidBody(b.body.get());
}

// Makes Bullet forget the object's pairs and ask PairFilter again. An object outside the world is
// left outside.
void World::Readd(btCollisionObject& object) {
  if (object.getBroadphaseHandle() == nullptr) return;
  world_->removeCollisionObject(&object);
  world_->addCollisionObject(&object);
}

void World::ReaddBody(BodyProxy& b) {
  if (b.body->getBroadphaseHandle() == nullptr) return;
  world_->removeRigidBody(b.body.get());
  world_->addRigidBody(b.body.get());
}

// Finds the collider behind a Bullet object. The child index matters only for a body with several
// solids; one out of range, such as -1, falls back to the first. Returns null for a body without
// solids or an object without a proxy.
ColliderProxy* World::Resolve(const btCollisionObject* object, int childIndex) {
  const auto* base = static_cast<const ProxyBase*>(object->getUserPointer());
  if (base == nullptr) return nullptr;
  if (base->kind == ProxyKind::Collider) {
    return const_cast<ColliderProxy*>(static_cast<const ColliderProxy*>(base));
  }
  const auto* body = static_cast<const BodyProxy*>(base);
  if (body->solids.empty()) return nullptr;
  if (body->solids.size() == 1) return body->solids[0];
  if (childIndex >= 0 && static_cast<size_t>(childIndex) < body->solids.size()) {
    return body->solids[static_cast<size_t>(childIndex)];
  }
  return body->solids[0];
}

void World::ApplyMaterials() {
  // Friction and bounce per contact point, from both colliders' current
  // materials: static friction while the surfaces rest on each other.
  constexpr float kSlidingSpeedSq = 0.01f * 0.01f;
  const int count = dispatcher_->getNumManifolds();
  for (int i = 0; i < count; ++i) {
    btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    // Triggers produce contacts too, but the solver does not act on them, so they need no
    // materials.
    if (!o0->hasContactResponse() || !o1->hasContactResponse()) continue;
    const btRigidBody* r0 = btRigidBody::upcast(o0);
    const btRigidBody* r1 = btRigidBody::upcast(o1);
    for (int k = 0; k < m->getNumContacts(); ++k) {
      btManifoldPoint& cp = m->getContactPoint(k);
      // Resolved for each contact point, as the children of one body can have different materials.
      const ColliderProxy* a = Resolve(o0, cp.m_index0);
      const ColliderProxy* b = Resolve(o1, cp.m_index1);
      if (a == nullptr || b == nullptr) continue;
      const PhysicMaterial& ma = a->collider->material;
      const PhysicMaterial& mb = b->collider->material;
      // Whether the surfaces slide matters only where a friction differs
      // between resting and sliding (not for the default material).
      bool sliding = false;
      if (ma.staticFriction != ma.dynamicFriction || mb.staticFriction != mb.dynamicFriction) {
        // The relative velocity of the two surfaces at the contact. A static collider or trigger
        // object is no rigid body, so it adds nothing and counts as standing still.
        btVector3 v(0, 0, 0);
        if (r0 != nullptr)
          v +=
              r0->getVelocityInLocalPoint(cp.getPositionWorldOnA() - r0->getCenterOfMassPosition());
        if (r1 != nullptr)
          v -=
              r1->getVelocityInLocalPoint(cp.getPositionWorldOnB() - r1->getCenterOfMassPosition());
        // Removes the part along the normal, so that landing is not taken for sliding: v = (3, -2,
        // 0) on a floor with normal (0, 1, 0) leaves (3, 0, 0), whose squared length 9 is far
        // above the limit.
        const btVector3 tangential = v - cp.m_normalWorldOnB * v.dot(cp.m_normalWorldOnB);
        sliding = tangential.length2() > kSlidingSpeedSq;
      }
      // Friction has no upper limit here, only a lower one of 0. Bounce is held to 0..1, since
      // more than 1 would add energy at every impact.
      cp.m_combinedFriction =
          std::max(0.0f, CombineMaterialValues(
                             sliding ? ma.dynamicFriction : ma.staticFriction, ma.frictionCombine,
                             sliding ? mb.dynamicFriction : mb.staticFriction, mb.frictionCombine));
      cp.m_combinedRestitution = std::clamp(
          CombineMaterialValues(ma.bounciness, ma.bounceCombine, mb.bounciness, mb.bounceCombine),
          0.0f, 1.0f);
    }
  }
}

}  // namespace morvelle::physics_internal
