// The tunnel as the game runs it headless.
//
// BM_Tunnel_TenMinuteRun: 36,000 frames at 60 fps of the real scene with a
// player swiping around obstacles (restarting a second after each death, as
// a player would): CPU time per frame (median, p99), resident memory and
// object count at the start and the end.
// BM_Tunnel_Physics*: the tunnel's physics part (the colliders of the scene
// as laid after two seconds, the runner's capsule running forward) in our
// layer and in a raw Bullet world with the same bodies.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/game.h"
#include "bench/support/raw_pair_filter.h"
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"
#include "runner/runner_movement.h"
#include "session/scene_names.h"
#include "tests/runner/tunnel_autopilot.h"

namespace morvelle {
namespace {

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

bool LoadTunnel(Engine& engine, benchmark::State& state) {
  SetUpGame(engine);
  if (Status s = engine.catalog().AddDirectory(std::string(MORVELLE_SOURCE_DIR) + "/scenes"); !s) {
    state.SkipWithError(s.error().c_str());
    return false;
  }
  if (Status s = engine.LoadSceneNow(kTunnelScene); !s) {
    state.SkipWithError(s.error().c_str());
    return false;
  }
  return true;
}

void BM_Tunnel_TenMinuteRun(benchmark::State& state) {
  constexpr int kFrames = 36000;
  for (auto _ : state) {
    Engine engine;
    if (!LoadTunnel(engine, state)) return;
    testing::TunnelAutopilot pilot(engine);
    engine.sampleInput = [&pilot] { pilot.Feed(); };
    std::vector<double> us;
    us.reserve(kFrames);
    // Frames by the physics step they ran at: the first slow motion sets the
    // step to 4 ms for the rest of the process (several ticks a frame).
    std::vector<double> usStep20, usStep4;
    double memStart = 0.0, objectsStart = 0.0;
    int deaths = 0;
    int64_t deadSince = -1;
    for (int f = 0; f < kFrames; ++f) {
      if (f == 3600) {  // after the first minute: the track is laid, the caches warm
        memStart = ResidentMiB();
        objectsStart = static_cast<double>(engine.scene().ObjectCount());
      }
      const auto t0 = std::chrono::steady_clock::now();
      engine.Frame(1.0 / 60.0);
      const double frameUs =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      us.push_back(frameUs);
      (engine.time().fixedDeltaTime < 0.019f ? usStep4 : usStep20).push_back(frameUs);
      const RunnerMovement* runner = RunnerMovement::Hal.get();
      if (runner != nullptr && runner->isDead) {
        if (deadSince < 0) deadSince = f;
        if (f - deadSince >= 60) {
          ++deaths;
          deadSince = -1;
          if (GameObject* b = engine.scene().Find("Canvas/DeathMenu/RestartButton"))
            b->GetComponent<Button>()->Click();
        }
      }
    }
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    auto firstMinute = std::vector<double>(us.begin(), us.begin() + 3600);
    auto lastMinute = std::vector<double>(us.end() - 3600, us.end());
    std::sort(firstMinute.begin(), firstMinute.end());
    std::sort(lastMinute.begin(), lastMinute.end());
    auto median = [](std::vector<double> v) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    state.counters["median_us"] = sorted[sorted.size() / 2];
    state.counters["median_us_step20ms"] = median(usStep20);
    state.counters["median_us_step4ms"] = median(usStep4);
    state.counters["frames_step20ms"] = static_cast<double>(usStep20.size());
    state.counters["p99_us"] = sorted[sorted.size() * 99 / 100];
    state.counters["max_us"] = sorted.back();
    state.counters["first_min_median_us"] = firstMinute[firstMinute.size() / 2];
    state.counters["last_min_median_us"] = lastMinute[lastMinute.size() / 2];
    state.counters["rss_1min_MiB"] = memStart;
    state.counters["rss_end_MiB"] = ResidentMiB();
    state.counters["objects_1min"] = objectsStart;
    state.counters["objects_end"] = static_cast<double>(engine.scene().ObjectCount());
    state.counters["deaths"] = deaths;
    state.counters["gestures"] = pilot.gestures();
    state.counters["physics_step_ms"] = engine.time().fixedDeltaTime * 1000.0;
  }
}
BENCHMARK(BM_Tunnel_TenMinuteRun)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- The physics part -------------------------------------------------------

struct Spot {
  Vec3 position;
  Vec3 half;
  float radius = 0.0f;  // > 0: a sphere
  bool trigger = false;
};
constexpr Vec3 kStart{0.0f, 0.0f, -30.0f};
constexpr float kRunSpeed = 11.0f;
constexpr int kStepsPerLap = 150;

/// The static colliders of the tunnel after two seconds of running.
std::vector<Spot> TunnelLayout(benchmark::State& state) {
  Engine engine;
  std::vector<Spot> spots;
  if (!LoadTunnel(engine, state)) return spots;
  for (int i = 0; i < 120; ++i) engine.Frame(1.0 / 60.0);
  for (GameObject* o : engine.scene().AllObjects()) {
    // The runner's own colliders are added by each benchmark.
    if (!o->activeInHierarchy() || o->transform().Root().gameObject().CompareTag("Player"))
      continue;
    const Vec3 p = o->transform().Position();
    if (const BoxCollider* b = o->GetComponent<BoxCollider>(); b != nullptr && b->enabled()) {
      spots.push_back({p + b->center(), b->size() * 0.5f, 0.0f, b->isTrigger()});
    }
    if (const SphereCollider* s = o->GetComponent<SphereCollider>(); s != nullptr && s->enabled()) {
      spots.push_back({p + s->center(), {}, s->radius(), s->isTrigger()});
    }
  }
  return spots;
}

class Runner : public Component {
 public:
  Rigidbody* body = nullptr;
  int64_t steps = 0;
  void PhysicsTick() override {
    if (++steps % kStepsPerLap == 0) body->SetPosition(kStart);
    body->SetVelocity({0.0f, body->velocity().y, kRunSpeed});
  }
};

void BM_Tunnel_PhysicsOurs(benchmark::State& state) {
  const std::vector<Spot> layout = TunnelLayout(state);
  if (layout.empty()) return;
  Engine engine;
  RegisterPhysicsComponents(engine.registry());
  InstallPhysics(engine);
  Scene& scene = engine.scene();
  for (const Spot& s : layout) {
    GameObject& o = scene.CreateObject("Static");
    o.transform().SetPosition(s.position);
    if (s.radius > 0.0f) {
      auto& c = o.AddComponent<SphereCollider>();
      c.SetRadius(s.radius);
      c.SetIsTrigger(s.trigger);
    } else {
      auto& c = o.AddComponent<BoxCollider>();
      c.SetSize(s.half * 2.0f);
      c.SetIsTrigger(s.trigger);
    }
  }
  GameObject& cat = scene.CreateObject("Cat");
  cat.transform().SetPosition(kStart);
  auto& body = cat.AddComponent<Rigidbody>();
  body.constraints = RigidbodyConstraints::FreezeRotation;
  auto& capsule = cat.AddComponent<CapsuleCollider>();
  capsule.SetCenter({0, 0.6f, 0});
  capsule.SetRadius(0.3f);
  capsule.SetHeight(1.2f);
  for (float r : {0.6f, 5.0f}) {
    GameObject& t = scene.CreateObject("Volume", &cat.transform());
    auto& c = t.AddComponent<SphereCollider>();
    c.SetCenter({0, 0.6f, 0});
    c.SetRadius(r);
    c.SetIsTrigger(true);
  }
  cat.AddComponent<Runner>().body = &body;
  engine.Frame(0.0);
  for (auto _ : state) {
    engine.time().inPhysicsTick = true;
    scene.RunPhysicsTicks();
    scene.physics()->Step(0.02f);
    scene.physics()->DispatchEvents();
    engine.time().inPhysicsTick = false;
  }
  state.counters["colliders"] = static_cast<double>(layout.size() + 3);
}
BENCHMARK(BM_Tunnel_PhysicsOurs)->Unit(benchmark::kMicrosecond);

/// `gyroscopic` false: the body, which cannot turn, without Bullet's gyroscopic term
/// (zero for it), as our layer has it.
void RunRawTunnel(benchmark::State& state, bool gyroscopic) {
  const std::vector<Spot> layout = TunnelLayout(state);
  if (layout.empty()) return;
  // Our pairing rules: the pickup volumes meet coins and walls, as ours do.
  bench::RawWorld raw;
  btDiscreteDynamicsWorld& world = raw.world;
  btCollisionDispatcher& dispatcher = raw.dispatcher;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (const Spot& s : layout) {
    btCollisionShape* shape = s.radius > 0.0f
                                  ? static_cast<btCollisionShape*>(new btSphereShape(s.radius))
                                  : new btBoxShape(btVector3(s.half.x, s.half.y, s.half.z));
    shapes.emplace_back(shape);
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(shape);
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(),
                                     btVector3(s.position.x, s.position.y, s.position.z)));
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    if (s.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o->setCollisionFlags(flags);
    o->forceActivationState(ISLAND_SLEEPING);
    world.addCollisionObject(o.get());
    objects.push_back(std::move(o));
  }
  // The capsule (offset up by its half height) and the two pickup volumes move with the body.
  auto* compound = new btCompoundShape();
  shapes.emplace_back(compound);
  auto* capsule = new btCapsuleShape(0.3f, 0.6f);
  shapes.emplace_back(capsule);
  compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.6f, 0)), capsule);
  btVector3 inertia;
  compound->calculateLocalInertia(1.0f, inertia);
  auto body = std::make_unique<btRigidBody>(1.0f, nullptr, compound, inertia);
  body->setWorldTransform(
      btTransform(btQuaternion::getIdentity(), btVector3(kStart.x, kStart.y, kStart.z)));
  body->setAngularFactor(btVector3(0, 0, 0));
  if (!gyroscopic) body->setFlags(body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
  body->setActivationState(DISABLE_DEACTIVATION);
  body->setUserIndex(1);  // the body and its volumes: one owner
  world.addRigidBody(body.get());
  std::vector<std::unique_ptr<btCollisionObject>> volumes;
  for (float r : {0.6f, 5.0f}) {
    auto* sphere = new btSphereShape(r);
    shapes.emplace_back(sphere);
    auto v = std::make_unique<btCollisionObject>();
    v->setCollisionShape(sphere);
    v->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                         btCollisionObject::CF_NO_CONTACT_RESPONSE);
    v->setActivationState(DISABLE_DEACTIVATION);
    v->setUserIndex(1);
    world.addCollisionObject(v.get());
    volumes.push_back(std::move(v));
  }
  int64_t steps = 0;
  int64_t touching = 0;
  for (auto _ : state) {
    if (++steps % kStepsPerLap == 0) {
      body->setWorldTransform(
          btTransform(btQuaternion::getIdentity(), btVector3(kStart.x, kStart.y, kStart.z)));
    }
    const btVector3 v = body->getLinearVelocity();
    body->setLinearVelocity(btVector3(0, v.y(), kRunSpeed));
    const btVector3 at = body->getWorldTransform().getOrigin() + btVector3(0, 0.6f, 0);
    for (auto& vol : volumes) vol->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
    world.stepSimulation(0.02f, 0);
    touching += bench::CountTouchingPairs(dispatcher);
  }
  state.counters["manifolds"] = static_cast<double>(dispatcher.getNumManifolds());
  state.counters["touching_per_step"] =
      static_cast<double>(touching) / static_cast<double>(std::max<int64_t>(steps, 1));
  for (auto& vol : volumes) world.removeCollisionObject(vol.get());
  world.removeRigidBody(body.get());
  for (auto& o : objects) world.removeCollisionObject(o.get());
  state.counters["colliders"] = static_cast<double>(layout.size() + 3);
}
void BM_Tunnel_PhysicsRawBullet(benchmark::State& state) { RunRawTunnel(state, true); }
BENCHMARK(BM_Tunnel_PhysicsRawBullet)->Unit(benchmark::kMicrosecond);

// For reference: the same without the gyroscopic term, as ours leaves it out.
void BM_Tunnel_PhysicsRawBulletNoGyroscopic(benchmark::State& state) { RunRawTunnel(state, false); }
BENCHMARK(BM_Tunnel_PhysicsRawBulletNoGyroscopic)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvelle
BENCHMARK_MAIN();
