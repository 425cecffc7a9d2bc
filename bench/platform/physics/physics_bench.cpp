// The physics layer against raw Bullet, in the same program.
//
// The hub: a capsule body walking a circle on a ground box, among 30 static
// boxes and 20 trigger spheres (on its path, so it enters and leaves them).
// Ours runs the components' physics ticks (a driver sets the walking
// velocity), the step and event delivery; raw Bullet gets the same bodies, the
// same velocity, the same broadphase settings and pairing rules, and after
// each step walks its manifolds for the pairs that touch (the raw event pass).
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/support/raw_pair_filter.h"
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace morvelle {
namespace {

constexpr float kStep = 0.02f;
constexpr float kWalkRadius = 8.0f;
constexpr float kWalkSpeed = 3.0f;

struct BoxSpot {
  Vec3 position;
  Vec3 size;
};

/// The hub's static layout, shared by both worlds.
struct HubLayout {
  std::vector<BoxSpot> boxes;
  std::vector<Vec3> triggers;  // spheres of radius 1
  HubLayout() {
    for (int i = 0; i < 30; ++i) {
      const float a = static_cast<float>(i) * 12.0f * kDeg2Rad;
      const float size = 1.0f + 0.1f * static_cast<float>(i % 5);
      boxes.push_back(
          {{14.0f * std::cos(a), size * 0.5f, 14.0f * std::sin(a)}, {size, size, size}});
    }
    for (int i = 0; i < 20; ++i) {
      const float a = static_cast<float>(i) * 18.0f * kDeg2Rad;
      triggers.push_back({kWalkRadius * std::cos(a), 1.0f, kWalkRadius * std::sin(a)});
    }
  }
};

/// Walking velocity at a step count: around the circle, vertical kept.
Vec3 WalkVelocity(int64_t step, float vy) {
  const float a = static_cast<float>(step) * kStep * kWalkSpeed / kWalkRadius;
  return {-std::sin(a) * kWalkSpeed, vy, std::cos(a) * kWalkSpeed};
}

class Walker : public Component {
 public:
  Rigidbody* body = nullptr;
  int64_t steps = 0;
  void PhysicsTick() override { body->SetVelocity(WalkVelocity(steps++, body->velocity().y)); }
};

class TriggerCounter : public Component {
 public:
  int64_t events = 0;
  void OnTriggerEnter(Collider&) override { ++events; }
  void OnTriggerStay(Collider&) override { ++events; }
  void OnTriggerExit(Collider&) override { ++events; }
};

/// The hub in an engine with our physics.
struct OurHub {
  Engine engine;
  Rigidbody* avatar = nullptr;
  TriggerCounter* counter = nullptr;

  OurHub() {
    RegisterPhysicsComponents(engine.registry());
    InstallPhysics(engine);
    engine.time().fixedDeltaTime = kStep;
    Scene& scene = engine.scene();
    const HubLayout layout;
    auto box = [&](const char* name, Vec3 p, Vec3 size) {
      GameObject& o = scene.CreateObject(name);
      o.transform().SetPosition(p);
      o.transform().SetLocalScale(size);
      o.AddComponent<BoxCollider>();
    };
    box("Ground", {kWalkRadius, -0.5f, 0}, {60, 1, 60});
    for (const BoxSpot& b : layout.boxes) box("Box", b.position, b.size);
    for (const Vec3& t : layout.triggers) {
      GameObject& o = scene.CreateObject("Zone");
      o.transform().SetPosition(t);
      auto& s = o.AddComponent<SphereCollider>();
      s.SetRadius(1.0f);
      s.SetIsTrigger(true);
    }
    GameObject& a = scene.CreateObject("Avatar");
    a.transform().SetPosition({kWalkRadius, 0, 0});
    avatar = &a.AddComponent<Rigidbody>();
    avatar->constraints = RigidbodyConstraints::FreezeRotation;
    auto& capsule = a.AddComponent<CapsuleCollider>();
    capsule.SetHeight(1.2f);
    capsule.SetRadius(0.3f);
    capsule.SetCenter({0, 0.6f, 0});
    a.AddComponent<Walker>().body = avatar;
    counter = &a.AddComponent<TriggerCounter>();
    engine.Frame(kStep);  // Start() runs; the world takes the scene in
  }
  void Tick() {
    Scene& scene = engine.scene();
    scene.RunPhysicsTicks();
    scene.physics()->Step(kStep);
    scene.physics()->DispatchEvents();
  }
};

/// The same hub in a raw Bullet world. `tuned` gives it the broadphase
/// settings our layer uses (bounds refreshed only for moving objects, static
/// objects at rest); without it Bullet refreshes every object's bounds each step.
struct RawHub {
  bench::RawWorld raw;
  btDiscreteDynamicsWorld& world = raw.world;
  btCollisionDispatcher& dispatcher = raw.dispatcher;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::unique_ptr<btRigidBody> avatar;
  int64_t steps = 0;

  /// `gyroscopic` false: the avatar, which cannot turn, without Bullet's gyroscopic
  /// term (zero for it), as our layer has it.
  explicit RawHub(bool tuned = true, bool gyroscopic = true) {
    world.setForceUpdateAllAabbs(!tuned);
    const HubLayout layout;
    auto add = [&](btCollisionShape* shape, Vec3 p, int flags) {
      shapes.emplace_back(shape);
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(shape);
      o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
      o->setCollisionFlags(flags);
      if (tuned) o->forceActivationState(ISLAND_SLEEPING);
      world.addCollisionObject(o.get());
      objects.push_back(std::move(o));
    };
    add(new btBoxShape(btVector3(30, 0.5f, 30)), {kWalkRadius, -0.5f, 0},
        btCollisionObject::CF_STATIC_OBJECT);
    for (const BoxSpot& b : layout.boxes) {
      add(new btBoxShape(btVector3(b.size.x, b.size.y, b.size.z) * 0.5f), b.position,
          btCollisionObject::CF_STATIC_OBJECT);
    }
    for (const Vec3& t : layout.triggers) {
      add(new btSphereShape(1.0f), t,
          btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    auto* capsule = new btCapsuleShape(0.3f, 0.6f);
    shapes.emplace_back(capsule);
    btVector3 inertia;
    capsule->calculateLocalInertia(1.0f, inertia);
    avatar = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(1.0f, nullptr, capsule, inertia));
    avatar->setWorldTransform(
        btTransform(btQuaternion::getIdentity(), btVector3(kWalkRadius, 0.6f, 0)));
    avatar->setAngularFactor(btVector3(0, 0, 0));
    if (!gyroscopic)
      avatar->setFlags(avatar->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
    avatar->forceActivationState(DISABLE_DEACTIVATION);
    avatar->setUserIndex(1);
    world.addRigidBody(avatar.get());
  }
  ~RawHub() {
    world.removeRigidBody(avatar.get());
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
  void Tick() {
    const Vec3 v = WalkVelocity(steps++, avatar->getLinearVelocity().y());
    avatar->setLinearVelocity(btVector3(v.x, v.y, v.z));
    world.stepSimulation(kStep, 0, kStep);
    // The event pass, as the tunnel and scaling baselines do it.
    touching += bench::CountTouchingPairs(dispatcher);
  }
  int64_t touching = 0;
};

/// Stops the benchmark with an error unless the walk did what it is about:
/// the avatar still on the ground, touching it (and the triggers on its path).
void CheckWalk(benchmark::State& state, float avatarY, double touchesPerStep) {
  if (avatarY < -0.1f) {
    state.SkipWithError("the avatar fell through the ground");
  } else if (touchesPerStep < 1.0) {
    state.SkipWithError("the avatar touched nothing");
  }
  state.counters["touches_per_step"] = touchesPerStep;
}

/// Stops a query benchmark with an error when its rays met too little: half
/// of them point down at the ground.
void CheckHits(benchmark::State& state, int hits) {
  const double perRun = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.counters["hitsPerRun"] = perRun;
  if (perRun < 500.0) state.SkipWithError("the queries hit less than the ground alone");
}

/// 1,000 query rays over the hub: half straight down, half sideways.
struct QuerySet {
  std::vector<Vec3> origins, directions;
  QuerySet() {
    for (int i = 0; i < 1000; ++i) {
      const float a = static_cast<float>(i) * 0.37f;
      const float r = 2.0f + static_cast<float>(i % 17);
      origins.push_back({kWalkRadius + r * std::cos(a), i % 2 == 0 ? 5.0f : 1.0f, r * std::sin(a)});
      directions.push_back(i % 2 == 0 ? Vec3{0, -1, 0} : Vec3{std::cos(a * 3), 0, std::sin(a * 3)});
    }
  }
};
constexpr float kQueryLength = 30.0f;

void BM_Physics_HubStep(benchmark::State& state) {
  OurHub hub;
  for (int i = 0; i < 100; ++i) hub.Tick();
  const int64_t before = hub.counter->events;
  for (auto _ : state) hub.Tick();
  state.counters["triggerEvents"] = static_cast<double>(hub.counter->events);
  // The trigger events stand for what it touched: it walks through the spheres.
  if (hub.counter->events == before) state.SkipWithError("the avatar met no trigger");
  if (hub.avatar->position().y < -0.1f) state.SkipWithError("the avatar fell through the ground");
}
BENCHMARK(BM_Physics_HubStep);

void RunRawHub(benchmark::State& state, bool tuned, bool gyroscopic) {
  RawHub hub(tuned, gyroscopic);
  for (int i = 0; i < 100; ++i) hub.Tick();
  hub.touching = 0;
  for (auto _ : state) hub.Tick();
  CheckWalk(state, hub.avatar->getWorldTransform().getOrigin().y() - 0.6f,
            static_cast<double>(hub.touching) /
                static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
}

void BM_Physics_RawBulletStep(benchmark::State& state) { RunRawHub(state, true, true); }
BENCHMARK(BM_Physics_RawBulletStep);

// For reference: raw Bullet with its default bounds handling.
void BM_Physics_RawBulletDefaultStep(benchmark::State& state) { RunRawHub(state, false, true); }
BENCHMARK(BM_Physics_RawBulletDefaultStep);

// For reference: raw Bullet without the gyroscopic term for the avatar, as ours
// leaves it out for a body that cannot turn.
void BM_Physics_RawBulletNoGyroscopicStep(benchmark::State& state) {
  RunRawHub(state, true, false);
}
BENCHMARK(BM_Physics_RawBulletNoGyroscopicStep);

// Our step and event delivery alone, driven like the raw world (no component ticks).
/// Stops one of our hub's benchmarks with an error unless the avatar walked through the
/// triggers on its path (events since `before`) and stayed on the ground.
void CheckOurWalk(benchmark::State& state, const OurHub& hub, int64_t before) {
  state.counters["triggerEvents"] = static_cast<double>(hub.counter->events - before);
  if (hub.counter->events == before) state.SkipWithError("the avatar met no trigger");
  if (hub.avatar->position().y < -0.1f) state.SkipWithError("the avatar fell through the ground");
}

void BM_Physics_HubWorldStep(benchmark::State& state) {
  OurHub hub;
  ScenePhysics& physics = *hub.engine.scene().physics();
  int64_t steps = 0;
  const int64_t before = hub.counter->events;
  for (auto _ : state) {
    hub.avatar->SetVelocity(WalkVelocity(steps++, hub.avatar->velocity().y));
    physics.Step(kStep);
    physics.DispatchEvents();
  }
  CheckOurWalk(state, hub, before);
}
BENCHMARK(BM_Physics_HubWorldStep);

// For reference: the whole frame loop, one physics tick per frame.
void BM_Physics_HubFrame(benchmark::State& state) {
  OurHub hub;
  const int64_t before = hub.counter->events;
  for (auto _ : state) hub.engine.Frame(kStep);
  CheckOurWalk(state, hub, before);
}
BENCHMARK(BM_Physics_HubFrame);

void BM_Physics_1000Raycasts(benchmark::State& state) {
  OurHub hub;
  const QuerySet q;
  const Scene& scene = hub.engine.scene();
  int hits = 0;
  for (auto _ : state) {
    RaycastHit hit;
    for (size_t i = 0; i < q.origins.size(); ++i) {
      hits += Physics::Raycast(scene, q.origins[i], q.directions[i], hit, kQueryLength);
    }
  }
  CheckHits(state, hits);
}
BENCHMARK(BM_Physics_1000Raycasts);

void BM_Physics_RawBullet1000Raycasts(benchmark::State& state) {
  RawHub hub;
  hub.Tick();
  const QuerySet q;
  int hits = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < q.origins.size(); ++i) {
      const Vec3 o = q.origins[i];
      const Vec3 e = o + q.directions[i] * kQueryLength;
      const btVector3 from(o.x, o.y, o.z), to(e.x, e.y, e.z);
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      cb.m_collisionFilterGroup = -1;
      cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest |
                   btTriangleRaycastCallback::kF_FilterBackfaces;
      hub.world.rayTest(from, to, cb);
      hits += cb.hasHit();
    }
  }
  CheckHits(state, hits);
}
BENCHMARK(BM_Physics_RawBullet1000Raycasts);

void BM_Physics_1000SphereCasts(benchmark::State& state) {
  OurHub hub;
  const QuerySet q;
  const Scene& scene = hub.engine.scene();
  int hits = 0;
  for (auto _ : state) {
    RaycastHit hit;
    for (size_t i = 0; i < q.origins.size(); ++i) {
      hits += Physics::SphereCast(scene, q.origins[i], 0.3f, q.directions[i], hit, kQueryLength);
    }
  }
  CheckHits(state, hits);
}
BENCHMARK(BM_Physics_1000SphereCasts);

void BM_Physics_RawBullet1000SphereCasts(benchmark::State& state) {
  RawHub hub;
  hub.Tick();
  const QuerySet q;
  btSphereShape sphere(0.3f);
  int hits = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < q.origins.size(); ++i) {
      const Vec3 o = q.origins[i];
      const Vec3 e = o + q.directions[i] * kQueryLength;
      const btTransform from(btQuaternion::getIdentity(), btVector3(o.x, o.y, o.z));
      const btTransform to(btQuaternion::getIdentity(), btVector3(e.x, e.y, e.z));
      btCollisionWorld::ClosestConvexResultCallback cb(from.getOrigin(), to.getOrigin());
      cb.m_collisionFilterGroup = -1;
      hub.world.convexSweepTest(&sphere, from, to, cb, 0.0f);
      hits += cb.hasHit();
    }
  }
  CheckHits(state, hits);
}
BENCHMARK(BM_Physics_RawBullet1000SphereCasts);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
