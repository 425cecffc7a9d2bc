// Instructions per frame of the game against its floor, counted by callgrind
// (bench/app/frame_cost.sh runs this program under it and does the sums).
//
//   frame_cost tunnel game     the tunnel as the game runs it headless (the
//                              recorded swipes, no trace), frames 300 to 540,
//                              every physics step 20 ms
//   frame_cost tunnel bullet   Bullet's own step for the same bodies: a raw
//                              world with the scene's colliders at frame 300,
//                              stepped once per physics tick of those frames
//                              with the runner's recorded poses and velocities
//   frame_cost tunnel queries  raw Bullet asked the game's physics queries of
//                              those frames (its own rayTest, convexSweepTest
//                              and contactTest), each between the same steps
//   frame_cost tunnel loop     the bare component loop: each frame's physics
//                              ticks, ticks and late ticks as virtual calls
//                              over plain vectors as long as the scene's lists
//   frame_cost hub game|bullet|queries|loop   the same for the hub while the cat walks
//                              (the recorded hub walk, frames 40 to 280)
//   frame_cost dispatch passes|bare   the scene's three tick passes over 1,000
//                              components, and the same hooks through a vector
//
// Only the measured part is counted: the program starts and stops callgrind's
// instrumentation around it. Each mode checks that it did the work it names
// (the frames ran at 20 ms steps with the runner alive, the cat walked, the
// raw world touched what ours did) and exits 1 with the reason when it did not,
// so that no empty figure can be recorded. It prints what it measured:
// `frames=N` (the divisor) and counters.
#include <valgrind/callgrind.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/game_session.h"
#include "app/options.h"
#include "bench/support/raw_scene.h"
#include "platform/core/engine.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/world.h"
#include "runner/runner_movement.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

struct Window {
  const char* scene;
  const char* input;
  int64_t start;   ///< frames run before the measured ones
  int64_t frames;  ///< measured frames
};

constexpr Window kTunnel{kTunnelScene, "tests/runner/tunnel_swipes.jsonl", 300, 240};
constexpr Window kHub{kMainRoomScene, "tests/hub/hub_walk.jsonl", 40, 240};

int Fail(const std::string& why) {
  std::cerr << "frame_cost: " << why << '\n';
  return 1;
}

std::unique_ptr<GameSession> StartRun(const Window& w, std::string& error) {
  HeadlessArgs args;
  args.scene = w.scene;
  args.inputFile = std::string(MORVELLE_SOURCE_DIR) + "/" + w.input;
  args.frames = w.start + w.frames + 1;
  Result<HeadlessOptions> options = ResolveHeadlessArgs(args);
  if (!options) {
    error = options.error();
    return nullptr;
  }
  options.value().dataDir.reset();  // an in-memory store
  options.value().scenesDir = std::string(MORVELLE_SOURCE_DIR) + "/scenes";
  auto runner = std::make_unique<GameSession>(std::move(options.value()), nullptr);
  if (Status s = runner->Setup(); !s) {
    error = s.error();
    return nullptr;
  }
  for (int64_t f = 0; f < w.start; ++f) runner->Step();
  return runner;
}

/// Records each body's pose and velocity as the last physics tick left them,
/// just before the step (it joins last, so it ticks after the game's own).
class BodyRecorder : public Component {
 public:
  Rigidbody* body = nullptr;
  size_t index = 0;
  std::vector<std::vector<bench::BodyState>>* ticks = nullptr;
  bool* first = nullptr;  ///< the first recorder of a tick opens its row
  void PhysicsTick() override {
    if (*first) ticks->emplace_back(bodies);
    *first = (index + 1 == bodies);
    auto& row = ticks->back();
    row[index] = {transform().Position(), transform().Rotation(), body->velocity()};
  }
  size_t bodies = 1;
};

/// What the game's frames do, for the checks and the floors.
struct Measured {
  std::vector<int> ticksPerFrame;
  int64_t ticks = 0;
  float minStep = 1.0f, maxStep = 0.0f;
  bool runnerDied = false;
  float walked = 0.0f;  ///< how far the first body went
};

Measured Observe(GameSession& runner, const Window& w) {
  Measured m;
  Engine& engine = runner.engine();
  Rigidbody* first = nullptr;
  for (GameObject* o : engine.scene().AllObjects()) {
    if (first == nullptr && o->activeInHierarchy()) first = o->GetComponent<Rigidbody>();
  }
  const Vec3 from = first != nullptr ? first->transform().Position() : Vec3{};
  for (int64_t f = 0; f < w.frames; ++f) {
    const double fixedBefore = engine.time().fixedTime;
    runner.Step();
    const int ticks = static_cast<int>(
        std::lround((engine.time().fixedTime - fixedBefore) / engine.time().fixedDeltaTime));
    m.ticksPerFrame.push_back(ticks);
    m.ticks += ticks;
    m.minStep = std::min(m.minStep, engine.time().fixedDeltaTime);
    m.maxStep = std::max(m.maxStep, engine.time().fixedDeltaTime);
    const RunnerMovement* r = RunnerMovement::Hal.get();
    m.runnerDied = m.runnerDied || (r != nullptr && r->isDead);
  }
  if (first != nullptr) {
    const Vec3 d = first->transform().Position() - from;
    m.walked = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  }
  return m;
}

std::string CheckWindow(const Window& w, const Measured& m) {
  if (m.ticks == 0) return "no physics ticks in the measured frames";
  if (&w == &kTunnel) {
    if (m.minStep != 0.02f || m.maxStep != 0.02f) return "a physics step other than 20 ms";
    if (m.runnerDied) return "the runner died in the measured frames";
  } else if (m.walked < 2.0f) {
    return "the cat walked only " + std::to_string(m.walked) + " m";
  }
  return {};
}

int Game(const Window& w) {
  std::string error;
  auto runner = StartRun(w, error);
  if (!runner) return Fail(error);
  Engine& engine = runner->engine();
  CALLGRIND_START_INSTRUMENTATION;
  const Measured m = Observe(*runner, w);
  CALLGRIND_STOP_INSTRUMENTATION;
  if (std::string e = CheckWindow(w, m); !e.empty()) return Fail(e);
  std::printf("frames=%lld physics_ticks=%lld objects=%zu\n", static_cast<long long>(w.frames),
              static_cast<long long>(m.ticks), engine.scene().ObjectCount());
  (void)runner->Finish();
  return 0;
}

/// The game's physics queries in the measured frames, each with the number
/// of physics ticks recorded before it was asked.
struct QueryLog final : physics_internal::World::QueryObserver {
  struct Asked {
    size_t tick;
    physics_internal::World::QueryRecord query;
  };
  const std::vector<std::vector<bench::BodyState>>* ticks = nullptr;
  std::vector<Asked> asked;
  void OnQuery(const physics_internal::World::QueryRecord& q) override {
    asked.push_back({ticks->size(), q});
  }
};

/// Bullet's own step for the bodies the game simulates; with `queries`, the
/// steps run uncounted and what is counted is raw Bullet answering the
/// questions the game's rules asked our layer in those frames (rays, sweeps,
/// overlaps), each at the point between steps where the game asked it.
int Bullet(const Window& w, bool queries) {
  std::string error;
  auto runner = StartRun(w, error);
  if (!runner) return Fail(error);
  Engine& engine = runner->engine();
  bench::RawScene raw;
  if (auto e = raw.Build(engine.scene())) return Fail(*e);
  physics_internal::World* world = physics_internal::World::From(engine.scene());
  if (world == nullptr) return Fail("the scene has no physics world");
  // The bodies in the order the raw world took them (hierarchy order).
  std::vector<std::vector<bench::BodyState>> ticks;
  bool first = true;
  size_t index = 0;
  std::vector<Rigidbody*> bodies;
  for (GameObject* o : engine.scene().AllObjects()) {
    if (!o->activeInHierarchy()) continue;
    if (Rigidbody* rb = o->GetComponent<Rigidbody>(); rb != nullptr && rb->enabled())
      bodies.push_back(rb);
  }
  if (bodies.size() != raw.bodyCount()) return Fail("the raw world has other bodies than ours");
  for (Rigidbody* rb : bodies) {
    auto& rec = rb->gameObject().AddComponent<BodyRecorder>();
    rec.body = rb;
    rec.index = index++;
    rec.bodies = bodies.size();
    rec.ticks = &ticks;
    rec.first = &first;
  }
  QueryLog log;
  log.ticks = &ticks;
  world->SetQueryObserver(&log);
  const Measured m = Observe(*runner, w);
  world->SetQueryObserver(nullptr);
  if (std::string e = CheckWindow(w, m); !e.empty()) return Fail(e);
  if (static_cast<int64_t>(ticks.size()) != m.ticks) return Fail("a physics tick not recorded");
  const float step = engine.time().fixedDeltaTime;
  int64_t touching = 0;
  size_t next = 0, agreed = 0, hits = 0;
  auto ask = [&](size_t upTo) {
    for (; next < log.asked.size() && log.asked[next].tick <= upTo; ++next) {
      const auto& q = log.asked[next].query;
      if (queries) CALLGRIND_START_INSTRUMENTATION;
      const bool hit = raw.Ask(q);
      if (queries) CALLGRIND_STOP_INSTRUMENTATION;
      agreed += hit == q.hit ? 1 : 0;
      hits += hit ? 1 : 0;
    }
  };
  for (size_t i = 0; i < ticks.size(); ++i) {
    ask(i);
    if (!queries) CALLGRIND_START_INSTRUMENTATION;
    touching += raw.Step(ticks[i], step);
    if (!queries) CALLGRIND_STOP_INSTRUMENTATION;
  }
  ask(ticks.size());
  if (touching < m.ticks) return Fail("the raw world touched nothing in most steps");
  const size_t asked = log.asked.size();
  if (queries) {
    // The raw world must have answered the game's questions, and mostly as
    // our layer did (its shapes carry Bullet's margins, ours are exact).
    if (asked < static_cast<size_t>(w.frames)) return Fail("fewer queries than frames");
    if (agreed * 10 < asked * 9) {
      return Fail("raw Bullet answered " + std::to_string(asked - agreed) + " of " +
                  std::to_string(asked) + " queries otherwise than our layer");
    }
    std::printf("frames=%lld queries=%zu raw_hits=%zu agreeing=%.3f\n",
                static_cast<long long>(w.frames), asked, hits,
                static_cast<double>(agreed) / static_cast<double>(asked));
  } else {
    std::printf("frames=%lld physics_ticks=%lld objects=%zu touching_per_step=%.2f\n",
                static_cast<long long>(w.frames), static_cast<long long>(m.ticks),
                raw.objectCount(), static_cast<double>(touching) / static_cast<double>(m.ticks));
  }
  (void)runner->Finish();
  return 0;
}

class Ticker : public Component {
 public:
  void PhysicsTick() override { ++count; }
  void Tick() override { ++count; }
  void LateTick() override { ++count; }
  int count = 0;
};

/// The three hooks of plain components through plain vectors: the floor of a
/// frame loop's dispatch.
struct BareLoop {
  std::vector<std::unique_ptr<Ticker>> owned;
  std::vector<Component*> phases[3];
  BareLoop(size_t physics, size_t tick, size_t late) {
    const size_t n = std::max(physics, std::max(tick, late));
    for (size_t i = 0; i < n; ++i) owned.push_back(std::make_unique<Ticker>());
    for (size_t i = 0; i < physics; ++i) phases[0].push_back(owned[i].get());
    for (size_t i = 0; i < tick; ++i) phases[1].push_back(owned[i].get());
    for (size_t i = 0; i < late; ++i) phases[2].push_back(owned[i].get());
  }
  [[gnu::noinline]] void Frame(int physicsTicks) {
    for (int t = 0; t < physicsTicks; ++t) {
      for (Component* c : phases[0]) c->PhysicsTick();
    }
    for (Component* c : phases[1]) c->Tick();
    for (Component* c : phases[2]) c->LateTick();
  }
  int64_t Calls() const {
    int64_t n = 0;
    for (const auto& t : owned) n += t->count;
    return n;
  }
};

int Loop(const Window& w) {
  std::string error;
  auto runner = StartRun(w, error);
  if (!runner) return Fail(error);
  Engine& engine = runner->engine();
  size_t counts[3] = {0, 0, 0};
  const uint8_t hooks[3] = {frame_hooks::kPhysicsTick, frame_hooks::kTick, frame_hooks::kLateTick};
  for (GameObject* o : engine.scene().AllObjects()) {
    if (!o->activeInHierarchy()) continue;
    for (const auto& c : o->Components()) {
      if (!c->enabled()) continue;
      for (int p = 0; p < 3; ++p) counts[p] += (c->frameHooks() & hooks[p]) != 0 ? 1 : 0;
    }
  }
  const Measured m = Observe(*runner, w);
  if (std::string e = CheckWindow(w, m); !e.empty()) return Fail(e);
  BareLoop loop(counts[0], counts[1], counts[2]);
  CALLGRIND_START_INSTRUMENTATION;
  for (int ticks : m.ticksPerFrame) loop.Frame(ticks);
  CALLGRIND_STOP_INSTRUMENTATION;
  const int64_t expected = m.ticks * static_cast<int64_t>(counts[0]) +
                           w.frames * static_cast<int64_t>(counts[1] + counts[2]);
  if (loop.Calls() != expected || expected == 0) return Fail("the bare loop missed calls");
  std::printf("frames=%lld physics_ticks=%lld physics_tickers=%zu tickers=%zu late_tickers=%zu\n",
              static_cast<long long>(w.frames), static_cast<long long>(m.ticks), counts[0],
              counts[1], counts[2]);
  (void)runner->Finish();
  return 0;
}

/// The scene's passes, or the bare loop, over 1,000 components for 100 frames.
int Dispatch(bool passes) {
  constexpr int kComponents = 1000;
  constexpr int kFrames = 100;
  Engine engine;
  if (Status s = engine.LoadSceneFile(SceneFile{"Bench", "bench", {}, {}}); !s) {
    return Fail(s.error());
  }
  std::vector<Ticker*> tickers;
  for (int i = 0; i < kComponents; ++i) {
    tickers.push_back(&engine.scene().CreateObject("Ticker").AddComponent<Ticker>());
  }
  engine.Frame(engine.time().fixedDeltaTime);
  BareLoop loop(0, 0, 0);
  for (Ticker* t : tickers) {
    for (auto& phase : loop.phases) phase.push_back(t);
  }
  std::vector<int> before;
  for (Ticker* t : tickers) before.push_back(t->count);
  Scene& scene = engine.scene();
  CALLGRIND_START_INSTRUMENTATION;
  for (int f = 0; f < kFrames; ++f) {
    if (passes) {
      scene.RunPhysicsTicks();
      scene.RunTicks();
      scene.RunLateTicks();
    } else {
      loop.Frame(1);
    }
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  for (size_t i = 0; i < tickers.size(); ++i) {
    if (tickers[i]->count - before[i] != 3 * kFrames) return Fail("a component missed a hook");
  }
  std::printf("frames=%d components=%d hooks_per_frame=%d\n", kFrames, kComponents,
              3 * kComponents);
  return 0;
}

}  // namespace
}  // namespace morvelle

int main(int argc, char** argv) {
  using namespace morvelle;
  const std::string what = argc > 1 ? argv[1] : "";
  const std::string part = argc > 2 ? argv[2] : "";
  if (what == "dispatch" && (part == "passes" || part == "bare")) return Dispatch(part == "passes");
  const Window* w = what == "tunnel" ? &kTunnel : what == "hub" ? &kHub : nullptr;
  if (w != nullptr && part == "game") return Game(*w);
  if (w != nullptr && (part == "bullet" || part == "queries")) return Bullet(*w, part == "queries");
  if (w != nullptr && part == "loop") return Loop(*w);
  std::cerr << "usage: frame_cost tunnel|hub game|bullet|queries|loop\n"
               "       frame_cost dispatch passes|bare\n";
  return 2;
}
