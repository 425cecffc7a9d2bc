// How the engine's costs grow with the size of the scene: 100, 1,000, 10,000
// and 100,000 objects. Each benchmark reports its time per object (or per
// operation); a flat column means the cost stays proportional (or constant)
// as scenes grow.
//
//   BM_Scale_FrameLoop        one frame, every object with one ticking
//                             component (physics tick, tick, late tick)
//   BM_Scale_FrameLoopBare    the same components' three hooks called through
//                             a plain vector: no engine, the same memory
//   BM_Scale_FindByName       Scene::Find of a name the last two objects in
//                             hierarchy order share: Find then walks the
//                             hierarchy for the first (a full walk), per object
//   BM_Scale_FindByNameBare   the same objects' names compared through a plain
//                             vector in hierarchy order: no engine, the same memory
//   BM_Scale_FindByUniqueName Scene::Find of a name only one object has: a look-up
//                             in the scene's index of names, no walk (its time
//                             stays flat; per_object means nothing for it)
// The two bare columns tell the engine's cost from the memory's: where both
// rise together at a size, the objects no longer fit the caches.
//   BM_Scale_InstantiateDestroy  a small template instantiated under a parent
//                             and destroyed, one frame each, among N objects
//   BM_Scale_InstantiateDestroyCollider  the same with a box collider on the
//                             template's root, among N static box colliders,
//                             started and removed with no physics step between
//   BM_Scale_PhysicsStep      one physics step with its events (no frame loop):
//                             N static boxes and N/10 static triggers on a
//                             grid, one body walking over them
//   BM_Scale_PhysicsStepRawBullet  the same world in raw Bullet with our pairing
//                             rules, stepped the same way: how much of the
//                             growth is Bullet's own
// What the figures mean: `per_object` is the time divided by N. For the frame
// loop and the walks every object is visited, so a flat column is a cost that
// stays proportional. The physics steps are different: ours visits only what
// can move (the body and its volumes), raw Bullet visits every object in its
// bounds and island passes, so a step divided by N is no cost of either per
// object and is not reported. Both report `growth`: the step at N over the same
// world's step at 100 objects, timed in the same run; and `touching`, the pairs
// touching after a step (a run where the body left the boxes fails).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/raw_pair_filter.h"
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace morvelle {
namespace {

class Ticker : public Component {
 public:
  void PhysicsTick() override { ++count; }
  void Tick() override { ++count; }
  void LateTick() override { ++count; }
  int count = 0;
};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {100, 1000, 10000, 100000}) b->Arg(n);
}

void PerItem(benchmark::State& state, double itemsPerIteration, const char* name) {
  state.counters[name] =
      benchmark::Counter(itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

/// Fails the benchmark unless every ticker's three hooks ran once an iteration.
void CheckEveryHookRan(benchmark::State& state, const std::vector<Ticker*>& tickers, int before) {
  const int64_t expected = before + 3 * static_cast<int64_t>(state.iterations());
  for (const Ticker* t : tickers) {
    if (t->count != expected) return state.SkipWithError("not every component's hooks ran");
  }
}

SceneFile EmptyScene() { return SceneFile{"Scale", "scale", {}, {}}; }

void BM_Scale_FrameLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine engine;
  (void)engine.LoadSceneFile(EmptyScene());
  std::vector<Ticker*> tickers;
  for (int i = 0; i < n; ++i) {
    tickers.push_back(&engine.scene().CreateObject("Ticker").AddComponent<Ticker>());
  }
  const double frame = engine.time().fixedDeltaTime;  // one physics tick a frame
  engine.Frame(frame);
  const int before = tickers.front()->count;
  for (auto _ : state) engine.Frame(frame);
  CheckEveryHookRan(state, tickers, before);
  PerItem(state, n, "per_object");
}
BENCHMARK(BM_Scale_FrameLoop)->Apply(Sizes);

void BM_Scale_FrameLoopBare(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine engine;
  (void)engine.LoadSceneFile(EmptyScene());
  std::vector<Component*> components;
  std::vector<Ticker*> tickers;
  for (int i = 0; i < n; ++i) {
    tickers.push_back(&engine.scene().CreateObject("Ticker").AddComponent<Ticker>());
    components.push_back(tickers.back());
  }
  engine.Frame(engine.time().fixedDeltaTime);
  const int before = tickers.front()->count;
  benchmark::DoNotOptimize(components.data());
  for (auto _ : state) {
    for (Component* c : components) c->PhysicsTick();
    for (Component* c : components) c->Tick();
    for (Component* c : components) c->LateTick();
    benchmark::ClobberMemory();
  }
  CheckEveryHookRan(state, tickers, before);
  PerItem(state, n, "per_object");
}
BENCHMARK(BM_Scale_FrameLoopBare)->Apply(Sizes);

/// Half roots, half children, so a walk goes down as well as along; last, a root
/// "Last" with a child "Last" (a name shared, so Find walks) and a root "Only".
/// Returns the root "Last", the first of its name in hierarchy order.
GameObject* BuildNamedObjects(Engine& engine, int n) {
  (void)engine.LoadSceneFile(EmptyScene());
  for (int i = 0; i < n / 2; ++i) {
    GameObject& root = engine.scene().CreateObject("Item" + std::to_string(i));
    engine.scene().CreateObject("Part" + std::to_string(i), &root.transform());
  }
  GameObject& last = engine.scene().CreateObject("Last");
  engine.scene().CreateObject("Last", &last.transform());
  engine.scene().CreateObject("Only");
  return &last;
}

void BM_Scale_FindByName(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine engine;
  GameObject* const last = BuildNamedObjects(engine, n);
  GameObject* found = nullptr;
  for (auto _ : state) {
    found = engine.scene().Find("Last");
    benchmark::DoNotOptimize(found);
  }
  if (found != last) state.SkipWithError("the first \"Last\" was not found");
  PerItem(state, n, "per_object");
}
BENCHMARK(BM_Scale_FindByName)->Apply(Sizes);

void BM_Scale_FindByUniqueName(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine engine;
  BuildNamedObjects(engine, n);
  GameObject* found = nullptr;
  for (auto _ : state) {
    found = engine.scene().Find("Only");
    benchmark::DoNotOptimize(found);
  }
  if (found == nullptr || found->name() != "Only") state.SkipWithError("\"Only\" was not found");
}
BENCHMARK(BM_Scale_FindByUniqueName)->Apply(Sizes);

void BM_Scale_FindByNameBare(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine engine;
  GameObject* const last = BuildNamedObjects(engine, n);
  const std::vector<GameObject*> objects = engine.scene().AllObjects();
  GameObject* found = nullptr;
  for (auto _ : state) {
    found = nullptr;
    for (GameObject* o : objects) {
      if (o->activeInHierarchy() && o->name() == "Last") {
        found = o;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  if (found != last) state.SkipWithError("the first \"Last\" was not found");
  PerItem(state, n, "per_object");
}
BENCHMARK(BM_Scale_FindByNameBare)->Apply(Sizes);

void BM_Scale_InstantiateDestroy(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine engine;
  SceneFile file = EmptyScene();
  // A tile-like template: a root with three children.
  auto tile = std::make_shared<Template>();
  tile->name = "Tile";
  tile->root.name = "Tile";
  for (int i = 0; i < 3; ++i) {
    ObjectDesc child;
    child.name = "Slot" + std::to_string(i);
    child.position = {static_cast<float>(i), 0, 0};
    tile->root.children.push_back(child);
  }
  file.templates["Tile"] = tile;
  (void)engine.LoadSceneFile(file);
  Scene& scene = engine.scene();
  for (int i = 0; i < n; ++i) scene.CreateObject("Background");
  Transform& pool = scene.CreateObject("Pool").transform();
  const TemplateRef ref = scene.FindTemplate("Tile");
  const size_t objects = scene.ObjectCount();
  for (auto _ : state) {
    GameObject* made = scene.Instantiate(ref, {0, 0, 10}, Quat::Identity(), &pool);
    if (made == nullptr || made->transform().ChildCount() != 3) {
      return state.SkipWithError("the template was not made with its three children");
    }
    scene.Destroy(*made);
    engine.Frame(1.0 / 60.0);
  }
  state.counters["objects"] = static_cast<double>(scene.ObjectCount());
  if (scene.ObjectCount() != objects)
    state.SkipWithError("the made objects were not all destroyed");
}
BENCHMARK(BM_Scale_InstantiateDestroy)->Apply(Sizes);

void BM_Scale_InstantiateDestroyCollider(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine engine;
  RegisterPhysicsComponents(engine.registry());
  InstallPhysics(engine);
  SceneFile file = EmptyScene();
  auto tile = std::make_shared<Template>();
  tile->name = "Tile";
  tile->root.name = "Tile";
  tile->root.components.push_back(ComponentDesc{"BoxCollider"});
  file.templates["Tile"] = tile;
  (void)engine.LoadSceneFile(file);
  Scene& scene = engine.scene();
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  for (int i = 0; i < n; ++i) {
    GameObject& o = scene.CreateObject("Box");
    o.transform().SetPosition(
        {static_cast<float>(i % side) * 2.0f, -0.5f, static_cast<float>(i / side) * 2.0f});
    o.AddComponent<BoxCollider>();
  }
  engine.Frame(engine.time().fixedDeltaTime);
  Transform& pool = scene.CreateObject("Pool").transform();
  const TemplateRef ref = scene.FindTemplate("Tile");
  const size_t objects = scene.ObjectCount();
  for (auto _ : state) {
    GameObject* made = scene.Instantiate(ref, {0, 10, 0}, Quat::Identity(), &pool);
    if (made == nullptr || made->GetComponent<BoxCollider>() == nullptr) {
      return state.SkipWithError("the template was not made with its collider");
    }
    scene.Destroy(*made);
    // The phases of a frame that start and remove it, without the physics
    // step (BM_Scale_PhysicsStep's cost, which grows with N by itself).
    scene.RunStarts();
    scene.EndFrame();
  }
  state.counters["colliders"] = static_cast<double>(n);
  if (scene.ObjectCount() != objects)
    state.SkipWithError("the made objects were not all destroyed");
}
BENCHMARK(BM_Scale_InstantiateDestroyCollider)->Apply(Sizes);

class Walker : public Component {
 public:
  Rigidbody* body = nullptr;
  int64_t steps = 0;
  float extent = 1.0f;
  void PhysicsTick() override {
    // Back and forth along the grid's first row, between x = 0 and 15 (the
    // smallest grid is 19 wide).
    const float t = static_cast<float>(steps++) * 0.02f;
    body->SetVelocity({std::sin(t * 0.2f) * 1.5f, body->velocity().y, 0.0f});
  }
};

/// Counts the body's contacts with the boxes (begin and stay), as a check.
class Toucher : public Component {
 public:
  void OnContactBegin(const Collision&) override { ++touches; }
  void OnContactStay(const Collision&) override { ++touches; }
  int64_t touches = 0;
};

/// The grid world of the physics step benchmarks in our layer, warmed up.
struct OurGrid {
  Engine engine;
  Walker* walker = nullptr;
  int colliders = 0;
  explicit OurGrid(int n) {
    RegisterPhysicsComponents(engine.registry());
    InstallPhysics(engine);
    (void)engine.LoadSceneFile(EmptyScene());
    Scene& scene = engine.scene();
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    // Boxes 2 apart, tops at y = 0, on a square grid; every tenth one carries a
    // trigger above it.
    for (int i = 0; i < n; ++i) {
      GameObject& o = scene.CreateObject("Box");
      const float x = static_cast<float>(i % side) * 2.0f;
      const float z = static_cast<float>(i / side) * 2.0f;
      o.transform().SetPosition({x, -0.5f, z});
      o.AddComponent<BoxCollider>().SetSize({1.9f, 1.0f, 1.9f});
      ++colliders;
      if (i % 10 == 0) {
        GameObject& t = scene.CreateObject("Zone");
        t.transform().SetPosition({x, 1.0f, z});
        t.AddComponent<SphereCollider>().SetIsTrigger(true);
        ++colliders;
      }
    }
    GameObject& avatar = scene.CreateObject("Avatar");
    avatar.transform().SetPosition({0.0f, 0.05f, 0.0f});
    Rigidbody& body = avatar.AddComponent<Rigidbody>();
    body.constraints = RigidbodyConstraints::FreezeRotation;
    auto& capsule = avatar.AddComponent<CapsuleCollider>();
    capsule.SetHeight(1.2f);
    capsule.SetRadius(0.3f);
    capsule.SetCenter({0, 0.6f, 0});
    avatar.AddComponent<Toucher>();
    walker = &avatar.AddComponent<Walker>();
    walker->body = &body;
    ++colliders;
    const double frame = engine.time().fixedDeltaTime;
    for (int i = 0; i < 50; ++i) engine.Frame(frame);
  }
  /// The step and event delivery alone, driven like the raw world: the frame
  /// loop's own cost over N objects is BM_Scale_FrameLoop's.
  void Step() {
    walker->PhysicsTick();
    engine.scene().physics()->Step(0.02f);
    engine.scene().physics()->DispatchEvents();
  }
  int64_t Touches() const { return walker->GetComponent<Toucher>()->touches; }
};

/// The mean time of `steps` calls of `step`, in nanoseconds.
template <class F>
double TimeSteps(F&& step, int steps) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) step();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
         steps;
}

/// Reports the growth over the 100-object world and checks that the body touched something.
void ReportStep(benchmark::State& state, double stepNs, double step100Ns, double touching,
                int colliders) {
  state.counters["colliders"] = colliders;
  state.counters["growth"] = step100Ns > 0 ? stepNs / step100Ns : 0.0;
  state.counters["touching"] = touching;
  // Resting on the boxes it touches one, two where it crosses from one to the next.
  if (touching < 0.9) state.SkipWithError("the body did not stay on the boxes");
}

void BM_Scale_PhysicsStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  OurGrid grid(n);
  const int64_t before = grid.Touches();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) grid.Step();
  const double stepNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
      static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  const double touching = static_cast<double>(grid.Touches() - before) /
                          static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  OurGrid small(100);
  const double step100 = TimeSteps([&] { small.Step(); }, 20000);
  ReportStep(state, stepNs, step100, touching, grid.colliders);
}
BENCHMARK(BM_Scale_PhysicsStep)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

/// The same grid in raw Bullet with our pairing rules.
struct RawGrid {
  bench::RawWorld raw;
  btBoxShape boxShape{btVector3(0.95f, 0.5f, 0.95f)};
  btSphereShape zoneShape{0.5f};
  btCapsuleShape capsule{0.3f, 0.6f};
  btCompoundShape compound;
  std::unique_ptr<btRigidBody> body;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  int64_t steps = 0;
  int64_t touching = 0;
  explicit RawGrid(int n) {
    btDiscreteDynamicsWorld& world = raw.world;
    auto add = [&](btCollisionShape* shape, btVector3 at, bool trigger) {
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(shape);
      o->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
      int flags = btCollisionObject::CF_STATIC_OBJECT;
      if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
      o->setCollisionFlags(flags);
      o->forceActivationState(ISLAND_SLEEPING);
      world.addCollisionObject(o.get());
      objects.push_back(std::move(o));
    };
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int i = 0; i < n; ++i) {
      const float x = static_cast<float>(i % side) * 2.0f;
      const float z = static_cast<float>(i / side) * 2.0f;
      add(&boxShape, btVector3(x, -0.5f, z), false);
      if (i % 10 == 0) add(&zoneShape, btVector3(x, 1.0f, z), true);
    }
    compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.6f, 0)),
                           &capsule);
    btVector3 inertia;
    compound.calculateLocalInertia(1.0f, inertia);
    body = std::make_unique<btRigidBody>(1.0f, nullptr, &compound, inertia);
    body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.05f, 0)));
    body->setAngularFactor(btVector3(0, 0, 0));
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setUserIndex(1);
    world.addRigidBody(body.get());
    for (int i = 0; i < 50; ++i) Step();
    touching = 0;
  }
  ~RawGrid() {
    raw.world.removeRigidBody(body.get());
    for (auto& o : objects) raw.world.removeCollisionObject(o.get());
  }
  void Step() {
    const float t = static_cast<float>(steps++) * 0.02f;
    body->setLinearVelocity(btVector3(std::sin(t * 0.2f) * 1.5f, body->getLinearVelocity().y(), 0));
    raw.world.stepSimulation(0.02f, 0);
    touching += bench::CountTouchingPairs(raw.dispatcher);
  }
};

void BM_Scale_PhysicsStepRawBullet(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  RawGrid grid(n);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) grid.Step();
  const double iterations = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  const double stepNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
      iterations;
  const double touching = static_cast<double>(grid.touching) / iterations;
  RawGrid small(100);
  const double step100 = TimeSteps([&] { small.Step(); }, 20000);
  ReportStep(state, stepNs, step100, touching, static_cast<int>(grid.objects.size() + 1));
}
BENCHMARK(BM_Scale_PhysicsStepRawBullet)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
