// The tunnel as the game runs it headless.
//
// BM_Tunnel_TenMinuteRun: 36,000 frames at 60 fps of the real scene with a
// player swiping around obstacles (restarting a second after each death, as
// a player would): CPU time per frame (median, p99), resident memory and
// object count at the start and the end.
// BM_Tunnel_Physics*: the tunnel's physics part (the colliders of the scene
// as laid after two seconds, at their world poses and scales, and the
// runner's body, capsule and volumes as the scene makes them, running
// forward) in our layer and in a raw Bullet world with the same shapes. Each
// first steps a lap and a half with counters and stops with an error unless
// the capsule stood on the floor in every step and the runner touched more
// than the floor; `touching_per_step` is what it touched.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>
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
    // A run with no swipes, or one spent dead, is not the game this measures.
    if (pilot.gestures() == 0 || usStep20.empty()) {
      state.SkipWithError("the autopilot made no gesture, or no frame ran at 20 ms steps");
    }
  }
}
BENCHMARK(BM_Tunnel_TenMinuteRun)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- The physics part -------------------------------------------------------

/// A collider of the tunnel as the scene had it: its object's world pose and
/// scale, and the collider's own values, so that both worlds build the shapes
/// the scene's colliders make.
struct Spot {
  ColliderKind kind = ColliderKind::Box;
  Vec3 position;
  Quat rotation;
  Vec3 scale = Vec3::One();
  Vec3 center;
  Vec3 size = Vec3::One();
  float radius = 0.5f;
  bool trigger = false;
  bool floor = false;  ///< the object is a tile's or the platform's floor
};

/// The runner as the scene makes it: its body, capsule and the two volumes
/// that move with it (object-space offsets and radii).
struct RunnerSetup {
  RigidbodyConstraints constraints = RigidbodyConstraints::FreezeRotation;
  CollisionDetectionMode detection = CollisionDetectionMode::Continuous;
  float mass = 1.0f;
  Vec3 capsuleCenter;
  float capsuleRadius = 0.3f;
  float capsuleHeight = 1.2f;
  struct Volume {
    Vec3 center;
    float radius = 0.0f;
  };
  std::vector<Volume> volumes;
};

struct Layout {
  std::vector<Spot> spots;
  RunnerSetup runner;
};

Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

constexpr Vec3 kStart{0.0f, 0.0f, -30.0f};
constexpr float kRunSpeed = 11.0f;
constexpr int kStepsPerLap = 150;
constexpr float kStep = 0.02f;

/// The tunnel after two seconds of running. Fails the benchmark when the
/// scene does not have the colliders this one is about.
Layout TunnelLayout(benchmark::State& state) {
  Engine engine;
  Layout layout;
  if (!LoadTunnel(engine, state)) return layout;
  for (int i = 0; i < 120; ++i) engine.Frame(1.0 / 60.0);
  bool haveRunner = false;
  for (GameObject* o : engine.scene().AllObjects()) {
    if (!o->activeInHierarchy()) continue;
    Transform& t = o->transform();
    if (t.Root().gameObject().CompareTag("Player")) {
      const Transform& root = t.Root();
      if (const auto* c = o->GetComponent<CapsuleCollider>(); c != nullptr && &t == &root) {
        const Rigidbody* rb = o->GetComponent<Rigidbody>();
        if (rb == nullptr) continue;
        layout.runner.constraints = rb->constraints;
        layout.runner.detection = rb->collisionDetectionMode;
        layout.runner.mass = rb->mass;
        layout.runner.capsuleCenter = c->center();
        layout.runner.capsuleRadius = c->radius();
        layout.runner.capsuleHeight = c->height();
        haveRunner = true;
      }
      if (const auto* s = o->GetComponent<SphereCollider>(); s != nullptr && s->isTrigger()) {
        layout.runner.volumes.push_back(
            {root.InverseTransformPoint(t.TransformPoint(s->center())), s->radius()});
      }
      continue;
    }
    Spot base;
    base.position = t.Position();
    base.rotation = t.Rotation();
    base.scale = t.LossyScale();
    base.floor = o->name() == "Floor";
    if (const BoxCollider* b = o->GetComponent<BoxCollider>(); b != nullptr && b->enabled()) {
      Spot s = base;
      s.kind = ColliderKind::Box;
      s.center = b->center();
      s.size = b->size();
      s.trigger = b->isTrigger();
      layout.spots.push_back(s);
    }
    if (const SphereCollider* c = o->GetComponent<SphereCollider>(); c != nullptr && c->enabled()) {
      Spot s = base;
      s.kind = ColliderKind::Sphere;
      s.center = c->center();
      s.radius = c->radius();
      s.trigger = c->isTrigger();
      layout.spots.push_back(s);
    }
  }
  const auto floors = std::count_if(layout.spots.begin(), layout.spots.end(),
                                    [](const Spot& s) { return s.floor; });
  if (!haveRunner || layout.runner.volumes.size() != 2 || floors < 2) {
    state.SkipWithError("the tunnel scene has no runner with two volumes, or no floors");
    layout.spots.clear();
  }
  return layout;
}

/// What one stepping of a tunnel world touched, for the checks.
struct Touches {
  int64_t steps = 0;
  int64_t floorSteps = 0;  ///< steps in which the capsule touched a floor
  int64_t touched = 0;     ///< colliders the runner touched, summed over the steps
  float lowestY = 1e9f;    ///< the runner's lowest height
  void Step(bool onFloor, size_t colliders, float y) {
    ++steps;
    floorSteps += onFloor ? 1 : 0;
    touched += static_cast<int64_t>(colliders);
    lowestY = std::min(lowestY, y);
  }
  double PerStep() const { return steps > 0 ? static_cast<double>(touched) / steps : 0.0; }
};

/// Stops the benchmark with an error unless the runner stood on the floor (the
/// capsule on a floor in nine steps of ten: it hops a few centimetres where
/// one floor meets the next; never below it) and touched more than the floor.
bool CheckTouches(benchmark::State& state, const Touches& t, const char* side) {
  std::string problem;
  if (t.steps == 0) {
    problem = "no steps";
  } else if (t.floorSteps * 10 < t.steps * 9) {
    problem = "the capsule touched a floor in " + std::to_string(t.floorSteps) + " of " +
              std::to_string(t.steps) + " steps";
  } else if (t.lowestY < -0.05f) {
    problem = "the runner sank to y = " + std::to_string(t.lowestY);
  } else if (t.PerStep() < 2.0) {
    problem = "it touched only " + std::to_string(t.PerStep()) + " colliders a step";
  }
  if (problem.empty()) return true;
  state.SkipWithError((std::string(side) + ": " + problem).c_str());
  return false;
}

void Report(benchmark::State& state, const Layout& layout, const Touches& t) {
  state.counters["colliders"] = static_cast<double>(layout.spots.size() + 3);
  state.counters["touched_per_step"] = t.PerStep();
}

class Runner : public Component {
 public:
  Rigidbody* body = nullptr;
  int64_t steps = 0;
  void PhysicsTick() override {
    if (++steps % kStepsPerLap == 0) body->SetPosition(kStart);
    body->SetVelocity({0.0f, body->velocity().y, kRunSpeed});
  }
  // The game's runner listens for what it bumps into.
  void OnContactBegin(const Collision&) override { ++bumps; }
  int64_t bumps = 0;
};

/// The game's coins and pickups listen for the runner's volumes.
class Pickup : public Component {
 public:
  void OnTriggerEnter(Collider&) override { ++entered; }
  int64_t entered = 0;
};

/// Notes what the runner's colliders touch in each step, into one set shared
/// by the runner's objects (for the checks only: the timed worlds listen as
/// the game does).
class TouchCounter : public Component {
 public:
  void OnTriggerEnter(Collider& other) override { touched->insert(&other); }
  void OnTriggerStay(Collider& other) override { touched->insert(&other); }
  void OnContactBegin(const Collision& c) override { Contact(*c.collider); }
  void OnContactStay(const Collision& c) override { Contact(*c.collider); }
  void Contact(const Collider& other) {
    touched->insert(&other);
    floor = floor || other.gameObject().name() == "Floor";
  }
  std::set<const Collider*>* touched = nullptr;
  bool floor = false;
};

/// The tunnel in our layer: an engine whose scene holds the layout's colliders
/// and the runner. With `count`, the runner and its volumes count their
/// touches (TouchCounter) instead of listening as the game does.
struct OurTunnel {
  Engine engine;
  Rigidbody* body = nullptr;
  std::vector<TouchCounter*> counters;  ///< the runner's last
  std::set<const Collider*> touched;

  OurTunnel(const Layout& layout, bool count) {
    RegisterPhysicsComponents(engine.registry());
    InstallPhysics(engine);
    Scene& scene = engine.scene();
    for (const Spot& s : layout.spots) {
      GameObject& o = scene.CreateObject(s.floor ? "Floor" : "Static");
      o.transform().SetPositionAndRotation(s.position, s.rotation);
      o.transform().SetLocalScale(s.scale);
      Collider* c = nullptr;
      if (s.kind == ColliderKind::Sphere) {
        auto& sphere = o.AddComponent<SphereCollider>();
        sphere.SetCenter(s.center);
        sphere.SetRadius(s.radius);
        c = &sphere;
      } else {
        auto& box = o.AddComponent<BoxCollider>();
        box.SetCenter(s.center);
        box.SetSize(s.size);
        c = &box;
      }
      c->SetIsTrigger(s.trigger);
      if (s.trigger && !count) o.AddComponent<Pickup>();
    }
    const RunnerSetup& r = layout.runner;
    GameObject& cat = scene.CreateObject("Cat");
    cat.transform().SetPosition(kStart);
    body = &cat.AddComponent<Rigidbody>();
    body->mass = r.mass;
    body->constraints = r.constraints;
    body->collisionDetectionMode = r.detection;
    auto& capsule = cat.AddComponent<CapsuleCollider>();
    capsule.SetCenter(r.capsuleCenter);
    capsule.SetRadius(r.capsuleRadius);
    capsule.SetHeight(r.capsuleHeight);
    for (const RunnerSetup::Volume& v : r.volumes) {
      GameObject& t = scene.CreateObject("Volume", &cat.transform());
      auto& c = t.AddComponent<SphereCollider>();
      c.SetCenter(v.center);
      c.SetRadius(v.radius);
      c.SetIsTrigger(true);
      if (count) counters.push_back(&t.AddComponent<TouchCounter>());
    }
    if (count) counters.push_back(&cat.AddComponent<TouchCounter>());
    for (TouchCounter* c : counters) c->touched = &touched;
    cat.AddComponent<Runner>().body = body;
    engine.Frame(0.0);
  }

  void Step() {
    Scene& scene = engine.scene();
    engine.time().inPhysicsTick = true;
    scene.RunPhysicsTicks();
    scene.physics()->Step(kStep);
    scene.physics()->DispatchEvents();
    engine.time().inPhysicsTick = false;
  }

  /// One lap and a half with the counters on.
  Touches Measure() {
    Touches t;
    for (int i = 0; i < kStepsPerLap * 3 / 2; ++i) {
      touched.clear();
      counters.back()->floor = false;
      Step();
      // A lap's first step starts again from the start line, in the air.
      if (body->GetComponent<Runner>()->steps % kStepsPerLap != 0) {
        t.Step(counters.back()->floor, touched.size(), body->position().y);
      }
    }
    return t;
  }
};

void BM_Tunnel_PhysicsOurs(benchmark::State& state) {
  const Layout layout = TunnelLayout(state);
  if (layout.spots.empty()) return;
  const Touches touches = OurTunnel(layout, true).Measure();
  if (!CheckTouches(state, touches, "ours")) return;
  OurTunnel tunnel(layout, false);
  for (auto _ : state) tunnel.Step();
  Report(state, layout, touches);
}
BENCHMARK(BM_Tunnel_PhysicsOurs)->Unit(benchmark::kMicrosecond);

/// The tunnel in a raw Bullet world with the same shapes and pairing rules.
struct RawTunnel {
  bench::RawWorld raw;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<const btCollisionObject*> floors;
  std::unique_ptr<btRigidBody> body;
  std::vector<std::unique_ptr<btCollisionObject>> volumes;
  std::vector<btVector3> volumeOffsets;  ///< from the body's frame
  btVector3 centre;                      ///< of the capsule, in the runner's frame
  int64_t steps = 0;

  btTransform StartPose() const {
    return btTransform(btQuaternion::getIdentity(),
                       btVector3(kStart.x, kStart.y, kStart.z) + centre);
  }

  /// `gyroscopic` false: the body, which cannot turn, without Bullet's
  /// gyroscopic term (zero for it), as our layer has it.
  RawTunnel(const Layout& layout, bool gyroscopic) {
    btDiscreteDynamicsWorld& world = raw.world;
    for (const Spot& s : layout.spots) {
      // The shapes our layer builds: sizes and radii times the scale, the
      // centre scaled and turned with the object.
      const Vec3 a = Abs(s.scale);
      btCollisionShape* shape = nullptr;
      if (s.kind == ColliderKind::Sphere) {
        shape = new btSphereShape(std::fabs(s.radius) * std::max(a.x, std::max(a.y, a.z)));
      } else {
        const Vec3 half = Abs(Scale(s.size, a)) * 0.5f;
        auto* box = new btBoxShape(btVector3(half.x, half.y, half.z));
        box->setMargin(std::min(0.04f, 0.2f * std::min(half.x, std::min(half.y, half.z))));
        shape = box;
      }
      shapes.emplace_back(shape);
      const Vec3 offset = Scale(s.center, s.scale);
      const btTransform pose(btQuaternion(s.rotation.x, s.rotation.y, s.rotation.z, s.rotation.w),
                             btVector3(s.position.x, s.position.y, s.position.z));
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(shape);
      o->setWorldTransform(
          pose * btTransform(btQuaternion::getIdentity(), btVector3(offset.x, offset.y, offset.z)));
      int flags = btCollisionObject::CF_STATIC_OBJECT;
      if (s.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
      o->setCollisionFlags(flags);
      o->forceActivationState(ISLAND_SLEEPING);
      world.addCollisionObject(o.get());
      if (s.floor) floors.push_back(o.get());
      objects.push_back(std::move(o));
    }
    // The body is the capsule itself, its frame at the capsule's centre, as
    // our layer makes a body of one solid; the volumes move with it.
    const RunnerSetup& r = layout.runner;
    const float cylinder = std::max(0.0f, r.capsuleHeight - 2.0f * r.capsuleRadius);
    auto* capsule = new btCapsuleShape(r.capsuleRadius, cylinder);
    shapes.emplace_back(capsule);
    centre = btVector3(r.capsuleCenter.x, r.capsuleCenter.y, r.capsuleCenter.z);
    btVector3 inertia;
    capsule->calculateLocalInertia(r.mass, inertia);
    body = std::make_unique<btRigidBody>(r.mass, nullptr, capsule, inertia);
    body->setWorldTransform(StartPose());
    body->setAngularFactor(btVector3(0, 0, 0));
    if (!gyroscopic) body->setFlags(body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
    if (r.detection == CollisionDetectionMode::Continuous) {
      // As our layer sets continuous detection: from the shape's smallest extent.
      btVector3 lo, hi;
      capsule->getAabb(btTransform::getIdentity(), lo, hi);
      const btVector3 e = hi - lo;
      const float smallest = std::min(e.x(), std::min(e.y(), e.z()));
      body->setCcdMotionThreshold(0.5f * smallest);
      body->setCcdSweptSphereRadius(0.4f * smallest);
    }
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setUserIndex(1);  // the body and its volumes: one owner
    world.addRigidBody(body.get());
    for (const RunnerSetup::Volume& v : r.volumes) {
      auto* sphere = new btSphereShape(v.radius);
      shapes.emplace_back(sphere);
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(sphere);
      o->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                           btCollisionObject::CF_NO_CONTACT_RESPONSE);
      o->setActivationState(DISABLE_DEACTIVATION);
      o->setUserIndex(1);
      world.addCollisionObject(o.get());
      volumes.push_back(std::move(o));
      volumeOffsets.push_back(btVector3(v.center.x, v.center.y, v.center.z) - centre);
    }
  }
  ~RawTunnel() {
    for (auto& v : volumes) raw.world.removeCollisionObject(v.get());
    raw.world.removeRigidBody(body.get());
    for (auto& o : objects) raw.world.removeCollisionObject(o.get());
  }

  /// One step; returns the number of touching pairs after it (our event pass's work).
  int Step() {
    if (++steps % kStepsPerLap == 0) body->setWorldTransform(StartPose());
    const btVector3 v = body->getLinearVelocity();
    body->setLinearVelocity(btVector3(0, v.y(), kRunSpeed));
    const btVector3 at = body->getWorldTransform().getOrigin();
    for (size_t i = 0; i < volumes.size(); ++i) {
      volumes[i]->setWorldTransform(
          btTransform(btQuaternion::getIdentity(), at + volumeOffsets[i]));
    }
    raw.world.stepSimulation(kStep, 0);
    return bench::CountTouchingPairs(raw.dispatcher);
  }

  /// What the runner touches after a step: the objects and whether the capsule is on a floor.
  bool Touched(std::set<const btCollisionObject*>& touched) const {
    bool onFloor = false;
    auto runner = [this](const btCollisionObject* o) {
      return o == body.get() || std::any_of(volumes.begin(), volumes.end(),
                                            [o](const auto& v) { return v.get() == o; });
    };
    for (int i = 0; i < raw.dispatcher.getNumManifolds(); ++i) {
      const btPersistentManifold* m = raw.dispatcher.getManifoldByIndexInternal(i);
      const btCollisionObject* mine = runner(m->getBody0()) ? m->getBody0() : m->getBody1();
      const btCollisionObject* other = mine == m->getBody0() ? m->getBody1() : m->getBody0();
      if (!runner(mine)) continue;
      bool touching = false;
      for (int p = 0; p < m->getNumContacts(); ++p) {
        touching = touching || m->getContactPoint(p).getDistance() <= 0.001f;
      }
      if (!touching) continue;
      touched.insert(other);
      onFloor = onFloor || (mine == body.get() &&
                            std::find(floors.begin(), floors.end(), other) != floors.end());
    }
    return onFloor;
  }
};

void RunRawTunnel(benchmark::State& state, bool gyroscopic) {
  const Layout layout = TunnelLayout(state);
  if (layout.spots.empty()) return;
  Touches touches;
  {
    RawTunnel check(layout, gyroscopic);
    for (int i = 0; i < kStepsPerLap * 3 / 2; ++i) {
      check.Step();
      std::set<const btCollisionObject*> touched;
      const bool onFloor = check.Touched(touched);
      if (check.steps % kStepsPerLap != 0) {
        touches.Step(onFloor, touched.size(),
                     (check.body->getWorldTransform().getOrigin() - check.centre).y());
      }
    }
  }
  if (!CheckTouches(state, touches, "raw Bullet")) return;
  RawTunnel tunnel(layout, gyroscopic);
  int64_t touching = 0;
  for (auto _ : state) touching += tunnel.Step();
  benchmark::DoNotOptimize(touching);
  Report(state, layout, touches);
}
void BM_Tunnel_PhysicsRawBullet(benchmark::State& state) { RunRawTunnel(state, true); }
BENCHMARK(BM_Tunnel_PhysicsRawBullet)->Unit(benchmark::kMicrosecond);

// For reference: the same without the gyroscopic term, as ours leaves it out.
void BM_Tunnel_PhysicsRawBulletNoGyroscopic(benchmark::State& state) { RunRawTunnel(state, false); }
BENCHMARK(BM_Tunnel_PhysicsRawBulletNoGyroscopic)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvelle
BENCHMARK_MAIN();
