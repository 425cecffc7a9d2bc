// The Bullet world behind one scene. Private to platform/physics: the only
// header that includes Bullet.
//
// Every collider in the world has a ColliderProxy, every body a BodyProxy.
// A body's solid colliders form its shape (the one shape itself, or a compound
// of them); a static collider, and a trigger (with or without a body), is a
// Bullet object of its own. Proxies carry a creation-order number that orders
// events and query results, so nothing depends on pointer values.
//
// Work is split over four files: world.cpp (proxies, shapes, bodies),
// world_sync.cpp (transforms in and out around the step), world_events.cpp
// (trigger and contact events) and world_queries.cpp (rays, sweeps, overlaps).
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/scene.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace morvelle::physics_internal {

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Quat FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

/// An object's world pose and scale as its transform reports them.
struct Pose {
  Vec3 position;
  Quat rotation;
  Vec3 scale = Vec3::One();
  bool operator==(const Pose&) const = default;
};

/// The transform's cached world values; reading them also re-arms its
/// listeners (see TransformListener).
inline Pose ReadPose(const Transform& t) { return {t.Position(), t.Rotation(), t.LossyScale()}; }

inline btTransform MakeTransform(Vec3 p, Quat q) { return btTransform(ToBt(q), ToBt(p)); }

/// The shape parameters a collider asks for, before scale.
struct ShapeParams {
  ColliderKind kind = ColliderKind::None;
  Vec3 center;
  Vec3 size;
  float radius = 0.0f;
  float height = 0.0f;
  int direction = 1;
  bool operator==(const ShapeParams&) const = default;
};

inline ShapeParams ReadShape(const Collider& c) {
  ShapeParams s;
  s.kind = c.kind();
  switch (c.kind()) {
    case ColliderKind::Box: {
      const auto& b = static_cast<const BoxCollider&>(c);
      s.center = b.center();
      s.size = b.size();
      break;
    }
    case ColliderKind::Sphere: {
      const auto& sp = static_cast<const SphereCollider&>(c);
      s.center = sp.center();
      s.radius = sp.radius();
      break;
    }
    case ColliderKind::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      s.center = cap.center();
      s.radius = cap.radius();
      s.height = cap.height();
      s.direction = cap.direction();
      break;
    }
    case ColliderKind::Mesh:
    case ColliderKind::None:
      break;
  }
  return s;
}

struct BodyProxy;
class World;

/// A standalone collider's last turn and shape offset, with the matrices
/// made from them (see World::PlaceStandalone).
struct PlacedTurn {
  bool valid = false;
  Quat rotation;
  Vec3 offset;
  btMatrix3x3 basis;  ///< of the rotation
  btMatrix3x3 frame;  ///< of the rotation times the offset's frame
};

/// Float equality (0 equals -0, NaN equals nothing), as Bullet's operator==
/// has it, without a branch per element (the comparisons are combined as
/// integers, so every one is made).
inline bool FloatEqual(const btVector3& a, const btVector3& b) {
  return (int{a.x() == b.x()} & int{a.y() == b.y()} & int{a.z() == b.z()}) != 0;
}
inline bool FloatEqual(const btMatrix3x3& a, const btMatrix3x3& b) {
  return (int{FloatEqual(a[0], b[0])} & int{FloatEqual(a[1], b[1])} &
          int{FloatEqual(a[2], b[2])}) != 0;
}

template <class T>
bool BitEqual(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

enum class ProxyKind : int { Collider = 1, Body = 2 };

/// What the pair filter needs, kept current by the sync.
struct ProxyBase {
  explicit ProxyBase(ProxyKind k) : kind(k) {}
  ProxyKind kind;
  World* world = nullptr;
  BodyProxy* owner = nullptr;  ///< the body (itself for a body); null when static
  int layer = 0;
  bool dynamic = false;  ///< a body moved by the simulation
  bool trigger = false;
};

/// A collider in the world. While it is a Bullet object of its own (static
/// colliders and triggers) it listens on its object's transform: a move or a
/// layer change queues it for the next sync (World::moved_), and so does a
/// change of its shape values or trigger flag (World::NoteEdit), so the sync
/// reads nothing of colliders that stayed as they were.
struct ColliderProxy final : ProxyBase, TransformListener {
  ColliderProxy() : ProxyBase(ProxyKind::Collider) {}
  void OnTransformChanged(Change change) override;
  bool listening = false;  ///< registered on its object's transform
  bool queued = false;     ///< in World::moved_
  Collider* collider = nullptr;
  Pose synced;  ///< the object's pose when the collider was last placed
  PlacedTurn placedTurn;
  /// The broadphase handle and update revision of `object` when PlaceStandalone
  /// last gave it its bounds (see PlacedThisStage).
  const btBroadphaseProxy* placedHandle = nullptr;
  int placedRevision = 0;
  ShapeParams params;  ///< what the shape was built from
  Vec3 scale;          ///< the lossy scale it was built with
  uint64_t meshRevision = 0;
  uint32_t order = 0;        ///< the collider's creation order in this world
  uint32_t slot = 0;         ///< index in World::slots_
  size_t listIndex = 0;      ///< index in World::colliders_
  int standaloneIndex = -1;  ///< index in World::standalone_, or -1

  float volume = 0.0f;
  Vec3 offset;  ///< the scaled centre, in object space
  /// A sphere about its object's origin: no turn of the object changes it,
  /// and its transform does not call it for one.
  bool sameInEveryTurn() const { return ignoresTurnsInPlace_; }
  void SetSameInEveryTurn(bool same) { ignoresTurnsInPlace_ = same; }
  std::unique_ptr<btCollisionShape> shape;
  // A triangle mesh's data; Bullet reads it in place.
  std::vector<btScalar> meshVertices;
  std::vector<int> meshIndices;
  std::unique_ptr<btTriangleIndexVertexArray> meshArray;

  /// The collider's own Bullet object: static colliders and triggers. Null for
  /// a solid collider of a body (it is part of the body's shape).
  std::unique_ptr<btCollisionObject> object;
  bool excluded = false;  ///< a mesh on a moving body: kept out of the simulation
  /// A solid's frame in the frame of its body's object.
  btTransform relative = btTransform::getIdentity();
};

struct BodyProxy : ProxyBase {
  BodyProxy() : ProxyBase(ProxyKind::Body) {}
  Rigidbody* rb = nullptr;
  uint32_t order = 0;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;
  std::vector<ColliderProxy*> solids;    ///< in creation order; compound child i = solids[i]
  std::vector<ColliderProxy*> triggers;  ///< standalone colliders that move with it
  /// A solid's shape values or trigger flag were set since the last sync.
  bool solidsEdited = true;
  /// The Bullet body frame (its centre of mass) in the object's frame, and its inverse.
  btTransform com = btTransform::getIdentity();
  btTransform fromCom = btTransform::getIdentity();
  Pose synced;  ///< the object's pose when last placed or written
  btTransform written = btTransform::getIdentity();  ///< body transform at that moment

  // Values last handed to Bullet; `applied` is false until the first sync.
  bool applied = false;
  bool detectionApplied = false;
  float mass = -1.0f;
  float drag = -1.0f;
  float angularDrag = -1.0f;
  float dampingStep = -1.0f;
  bool useGravity = true;
  bool kinematic = false;
  RigidbodyConstraints constraints = RigidbodyConstraints::None;
  CollisionDetectionMode detection = CollisionDetectionMode::Discrete;
  uint64_t gravityRevision = 0;
};

/// A handle that stays checkable after the proxy is gone.
struct ProxyHandle {
  uint32_t slot = 0;
  uint32_t generation = 0;
};

/// Bullet's dynamics world, with a hook that sets per-contact friction and
/// bounce from the colliders' materials just before the solver runs, and
/// passes over the objects that can move instead of every object.
///
/// Static colliders rest (ISLAND_SLEEPING, and Bullet never wakes a static
/// object) and nothing but joining or leaving the world changes what Bullet
/// keeps of them between steps. So the bounds pass, the island pass and the
/// kinematic pass visit the bodies and the triggers that move with them (the
/// movers, in the world's order as Bullet's own passes would), and the island
/// pass visits every object once after an object joined or left. Debug builds
/// check each pass against Bullet's own.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
 public:
  DynamicsWorld(World& owner, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                btConstraintSolver* solver, btCollisionConfiguration* config)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), owner_(owner) {}

  /// Bullet's bounds pass before a step, less the objects the broadphase
  /// already holds at their current bounds since its last pair search (a
  /// body's trigger volumes, re-placed right after the previous step).
  void updateAabbs() override;

  // Joining and leaving: the movers and the island marks are made again.
  void addCollisionObject(btCollisionObject* object, int group = btBroadphaseProxy::StaticFilter,
                          int mask = btBroadphaseProxy::AllFilter ^
                                     btBroadphaseProxy::StaticFilter) override;
  void removeCollisionObject(btCollisionObject* object) override;
  void addRigidBody(btRigidBody* body) override;
  void addRigidBody(btRigidBody* body, int group, int mask) override;
  void removeRigidBody(btRigidBody* body) override;

 protected:
  void solveConstraints(btContactSolverInfo& info) override;
  /// Bullet's island pass (simulated bodies numbered in world order, joined
  /// by their touching pairs; static and kinematic objects outside every
  /// island), over the movers.
  void calculateSimulationIslands() override;
  /// Bullet's pass that lets kinematic bodies derive their velocity, over the bodies.
  void saveKinematicState(btScalar timeStep) override;

 private:
  /// The bodies and their triggers in the world, in world order.
  const std::vector<btCollisionObject*>& Movers();
  void Joined() {
    moversStale_ = true;
    marksStale_ = true;
  }

  World& owner_;
  std::vector<btCollisionObject*> movers_;
  bool moversStale_ = true;
  /// An object joined or left since the last island pass: the next one visits all.
  bool marksStale_ = true;
};

/// A capsule that can be resized, so that queries make their probe shapes
/// once (Bullet's own capsule has no setter); the same values as a capsule
/// newly made with that radius and cylinder height.
class ProbeCapsule final : public btCapsuleShape {
 public:
  ProbeCapsule() : btCapsuleShape(1.0f, 1.0f) {}
  void Set(float radius, float cylinderHeight) {
    m_implicitShapeDimensions.setValue(radius, 0.5f * cylinderHeight, radius);
    m_collisionMargin = radius;
  }
};

/// Decides which broadphase pairs are kept (see ProxyBase and the layer matrix).
class PairFilter final : public btOverlapFilterCallback {
 public:
  explicit PairFilter(const PhysicsSettings& settings) : settings_(settings) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;

 private:
  const PhysicsSettings& settings_;
};

class World final : public ScenePhysics {
 public:
  World(Scene& scene, std::shared_ptr<PhysicsSettings> settings);
  ~World() override;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  /// The world of a scene, or null.
  static World* From(const Scene& scene) {
    // Every query starts here: a type-id compare, not a dynamic_cast.
    ScenePhysics* p = scene.physics();
    return p != nullptr && typeid(*p) == typeid(World) ? static_cast<World*>(p) : nullptr;
  }

  const std::shared_ptr<PhysicsSettings>& settingsPtr() const { return settings_; }
  PhysicsSettings& settings() const { return *settings_; }
  Scene& scene() const { return *scene_; }

  // --- ScenePhysics ---
  void Step(float stepSeconds) override;
  void DispatchEvents() override;

  // --- Components joining and leaving (world.cpp) ---
  void AddCollider(Collider& c);
  /// Without `withEvents` (a collider freed without OnDisable) no exits are queued.
  void RemoveCollider(Collider& c, bool withEvents = true);
  /// Delivers, now, the trigger exits still pending for a collider whose
  /// object is being destroyed (its hierarchy exists only until the frame ends).
  void FlushExits(Collider& c);
  void AddBody(Rigidbody& rb);
  void RemoveBody(Rigidbody& rb);
  /// Rebuilds a collider whose mesh data was replaced.
  void RebuildCollider(Collider& c);
  /// A collider's shape values or trigger flag changed: a collider of its own
  /// is queued for the next sync, a body's solid marks its body.
  void NoteEdit(ColliderProxy& p) {
    if (p.standaloneIndex >= 0) {
      if (!p.queued) Queue(p);
    } else if (p.owner != nullptr) {
      p.owner->solidsEdited = true;
    }
  }

  // --- Body placement (world_sync.cpp) ---
  /// Puts the body's object at p, q. With `move` a kinematic body travels
  /// there during the next step instead of jumping.
  void PlaceBody(BodyProxy& b, Vec3 p, Quat q, bool move);
  /// The object pose the body has now.
  btTransform ObjectTransform(const BodyProxy& b) const;
  /// Brings transform, shape, layer and flag changes into Bullet.
  void SyncPlacement();
  /// Whether a standalone collider's new pose differs from the one it was
  /// placed at only by a turn that changes nothing of its shape in the world.
  static bool OnlyTurnedInPlace(const ColliderProxy& p, const Pose& pose);

  // --- Queries (world_queries.cpp) ---
  struct QueryFilter {
    uint32_t layerMask = kAllLayers;
    bool hitTriggers = true;
    const GameObject* ignore = nullptr;
  };
  QueryFilter MakeFilter(uint32_t layerMask, QueryTriggerInteraction triggers,
                         const GameObject* ignore) const;
  enum class QueryKind : uint8_t { Ray, SphereCast, CapsuleCastAll, Overlap, Check };
  /// A query as it was asked and whether it met anything, for tools that ask
  /// another world the same questions (the frame-cost benchmark asks raw
  /// Bullet). Rays and sweeps: `a` the origin, `b` the direction; overlaps
  /// and checks: the two centres of the sphere or capsule.
  struct QueryRecord {
    using Kind = QueryKind;
    Kind kind = Kind::Ray;
    Vec3 a, b;
    Vec3 c;  ///< a capsule cast's second centre
    float radius = 0.0f;
    float maxDistance = 0.0f;
    QueryFilter filter;
    bool hit = false;
  };
  class QueryObserver {
   public:
    virtual void OnQuery(const QueryRecord& query) = 0;

   protected:
    ~QueryObserver() = default;
  };
  /// Told of every query from now on (null: none); it must outlive its use.
  void SetQueryObserver(QueryObserver* observer) { queryObserver_ = observer; }
  // Each query tells the query observer, if there is one (see QueryRecord).
  bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, const QueryFilter& filter,
               RaycastHit* hit) {
    const bool found = RaycastNow(origin, direction, maxDistance, filter, hit);
    if (queryObserver_ != nullptr) [[unlikely]] {
      Tell(QueryKind::Ray, origin, direction, {}, 0.0f, maxDistance, filter, found);
    }
    return found;
  }
  bool SphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                  const QueryFilter& filter, RaycastHit* hit) {
    const bool found = SphereCastNow(origin, radius, direction, maxDistance, filter, hit);
    if (queryObserver_ != nullptr) [[unlikely]] {
      Tell(QueryKind::SphereCast, origin, direction, {}, radius, maxDistance, filter, found);
    }
    return found;
  }
  std::vector<RaycastHit> CapsuleCastAll(Vec3 p1, Vec3 p2, float radius, Vec3 direction,
                                         float maxDistance, const QueryFilter& filter) {
    std::vector<RaycastHit> hits =
        CapsuleCastAllNow(p1, p2, radius, direction, maxDistance, filter);
    if (queryObserver_ != nullptr) [[unlikely]] {
      Tell(QueryKind::CapsuleCastAll, p1, direction, p2, radius, maxDistance, filter,
           !hits.empty());
    }
    return hits;
  }
  /// Overlap of a sphere (p0 == p1) or capsule; `firstOnly` stops at the first.
  std::vector<Collider*> Overlap(Vec3 p0, Vec3 p1, float radius, const QueryFilter& filter,
                                 bool firstOnly) {
    std::vector<Collider*> found = OverlapNow(p0, p1, radius, filter, firstOnly);
    if (queryObserver_ != nullptr) [[unlikely]] {
      Tell(QueryKind::Overlap, p0, p1, {}, radius, 0.0f, filter, !found.empty());
    }
    return found;
  }
  void SyncForQuery() {
    if (settings_->autoSyncTransforms) SyncPlacement();
  }
  /// Whether anything touches the sphere (p0 == p1) or capsule; no list is made.
  bool Check(Vec3 p0, Vec3 p1, float radius, const QueryFilter& filter) {
    const bool found = CheckNow(p0, p1, radius, filter);
    if (queryObserver_ != nullptr) [[unlikely]] {
      Tell(QueryKind::Check, p0, p1, {}, radius, 0.0f, filter, found);
    }
    return found;
  }

  // --- Used by the filter, the material hook and the queries ---
  /// The collider behind a Bullet object (and compound child index), or null.
  static ColliderProxy* Resolve(const btCollisionObject* object, int childIndex);
  bool Accepts(const ColliderProxy& p, const QueryFilter& filter) const;
  bool AcceptsObject(const btCollisionObject* object, const QueryFilter& filter) const;
  void ApplyMaterials();

 private:
  friend class DynamicsWorld;

  // world.cpp
  ColliderProxy* NewColliderProxy(Collider& c);
  bool BuildShape(ColliderProxy& p);
  BodyProxy* NearestBody(const Collider& c) const;
  void Attach(ColliderProxy& p, BodyProxy* body, bool rebuild = true);
  /// Takes the collider out of its body (rebuilding that body when asked) and
  /// out of the Bullet world.
  void Detach(ColliderProxy& p, bool rebuild = true);
  void Relink(ColliderProxy& p);
  void EnsureStandalone(ColliderProxy& p);
  void DropStandalone(ColliderProxy& p);
  void RebuildBody(BodyProxy& b);
  void ApplyBodyType(BodyProxy& b);
  void ApplyMass(BodyProxy& b);
  void Readd(btCollisionObject& object);
  void ReaddBody(BodyProxy& b);
  btTransform RelativeToBody(const ColliderProxy& p, const BodyProxy& b) const;
  void DestroyProxy(ColliderProxy& p);

  // world_sync.cpp
  void SyncBody(BodyProxy& b);
  void SyncStandalone(ColliderProxy& p);
  bool ShapeChanged(const ColliderProxy& p, Vec3 scale) const;
  void PlaceStandalone(ColliderProxy& p, const Pose& pose);
  void ApplyStepInputs(BodyProxy& b, float dt);
  void WriteBack();
  void ApplySettings();

  // world_events.cpp
  struct PairState;
  struct Touch;
  struct PendingEvent;
  struct PendingExit;
  void CollectPairs();
  void QueueRemovalExits(ColliderProxy& p);
  PendingExit MakeExit(const PairState& s) const;
  void DeliverExit(const PendingExit& e);
  void DeliverEvent(const PendingEvent& e, const std::vector<ContactPoint>& points);
  ColliderProxy* Live(ProxyHandle h) const;
  ProxyHandle HandleOf(const ColliderProxy& p) const;

  Scene* scene_;
  std::shared_ptr<PhysicsSettings> settings_;
  uint64_t gravityRevision_ = 0;
  uint64_t matrixRevision_ = 0;

  // Declared before the dynamics world, which must go first.
  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btDbvtBroadphase> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<PairFilter> filter_;
  std::unique_ptr<DynamicsWorld> world_;
  btEmptyShape emptyShape_;
  // Query probes, made once and resized per query (queries never nest).
  btSphereShape probeSphere_{1.0f};
  ProbeCapsule probeCapsule_;
  std::vector<ColliderProxy*> overlapScratch_;
  std::vector<const btDbvtNode*> walkStack_;  ///< the broadphase walks', reused
  QueryObserver* queryObserver_ = nullptr;
  bool RaycastNow(Vec3 origin, Vec3 direction, float maxDistance, const QueryFilter& filter,
                  RaycastHit* hit);
  bool SphereCastNow(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                     const QueryFilter& filter, RaycastHit* hit);
  std::vector<RaycastHit> CapsuleCastAllNow(Vec3 p1, Vec3 p2, float radius, Vec3 direction,
                                            float maxDistance, const QueryFilter& filter);
  std::vector<Collider*> OverlapNow(Vec3 p0, Vec3 p1, float radius, const QueryFilter& filter,
                                    bool firstOnly);
  bool CheckNow(Vec3 p0, Vec3 p1, float radius, const QueryFilter& filter);
  void Tell(QueryKind kind, Vec3 a, Vec3 b, Vec3 c, float radius, float maxDistance,
            const QueryFilter& filter, bool hit) const;

  struct Slot {
    ColliderProxy* proxy = nullptr;
    uint32_t generation = 0;
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  // Every collider, in creation order; a removed one leaves an empty place
  // (ColliderProxy::listIndex) until the list is closed up.
  std::vector<std::unique_ptr<ColliderProxy>> colliders_;
  size_t emptyColliderSlots_ = 0;
  friend struct ColliderProxy;
  void Queue(ColliderProxy& p);
  void Unqueue(ColliderProxy& p);
  void Listen(ColliderProxy& p);
  void Unlisten(ColliderProxy& p);
  /// Colliders that are Bullet objects of their own.
  std::vector<ColliderProxy*> standalone_;
  /// Standalone colliders whose transform or layer changed since the last sync.
  std::vector<ColliderProxy*> moved_;
  std::vector<ColliderProxy*> changed_;  // scratch of SyncPlacement
  /// The body whose pose WriteBack is writing into its transform, or null.
  const BodyProxy* writing_ = nullptr;
  /// Shapes replaced by BuildShape, kept until whatever used them is rebuilt.
  std::vector<std::unique_ptr<btCollisionShape>> retiredShapes_;
  std::vector<std::unique_ptr<BodyProxy>> bodies_;  // every body, creation order
  uint32_t nextOrder_ = 1;

  // Events (world_events.cpp)
  std::vector<PairState> pairs_;      // touching after the last step, sorted
  std::vector<Touch> touches_;        // scratch of CollectPairs
  std::vector<PairState> nextPairs_;  // scratch of CollectPairs
  std::vector<PendingEvent> events_;  // found by the last step, not yet delivered
  std::vector<ContactPoint> points_;  // contact points of events_ (this-side = pair's first)
  std::vector<PendingExit> exits_;    // from colliders that left while touching
  Collision scratch_;
};

// Defined here so that World's vectors of them are complete types.
struct World::PairState {
  uint64_t key = 0;  ///< orders: first << 32 | second, first < second
  bool trigger = false;
  ColliderProxy* a = nullptr;  ///< lower order
  ColliderProxy* b = nullptr;
};

struct World::Touch {
  uint64_t key = 0;
  uint32_t seq = 0;  ///< found order, to keep the sort stable
  bool trigger = false;
  bool aIsBody0 = false;  ///< the first collider is the manifold's body 0
  ColliderProxy* a = nullptr;
  ColliderProxy* b = nullptr;
  const btManifoldPoint* point = nullptr;
};

struct World::PendingEvent {
  enum class Kind : uint8_t { TriggerEnter, TriggerStay, TriggerExit, ContactBegin, ContactStay };
  Kind kind = Kind::TriggerStay;
  ProxyHandle a, b;
  uint32_t firstPoint = 0;
  uint32_t pointCount = 0;
  Vec3 velocityA, velocityB;
};

struct World::PendingExit {
  Ref<Collider> a, b;
  Ref<GameObject> bodyObjectA, bodyObjectB;  ///< the bodies' objects, if other than the colliders'
};

}  // namespace morvelle::physics_internal
