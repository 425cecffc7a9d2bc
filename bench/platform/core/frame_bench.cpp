// The cost of the frame loop's dispatch of component ticks, against the same
// components called through a plain vector in the same program.
//
//   BM_Frame_Dispatch          whole frames (input, the three tick passes,
//                              routines, scheduled calls, animation, end of
//                              frame) over N components, per component tick.
//   BM_Frame_TickPasses        the scene's three tick passes alone: the same
//                              work as the bare loop, through the engine.
//   BM_Frame_BareVirtualLoop   the three hooks called through a vector of the
//                              same components, in the same order.
//   BM_Frame_PassesOverBare    both of the last two, taken in turns within each
//                              iteration, so that a change of load or clock hits
//                              both alike; `ratio` is the median of the rounds'
//                              ratios. This is the figure to steer by.
// N is the Arg: 1,000 (fits the caches) and 10,000 components.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/core/engine.h"

namespace morvelle {
namespace {

constexpr int kHooksPerFrame = 3;  // one physics tick, one tick, one late tick

class Ticker : public Component {
 public:
  void PhysicsTick() override { ++physics; }
  void Tick() override { ++ticks; }
  void LateTick() override { ++late; }
  int physics = 0, ticks = 0, late = 0;
};

/// An engine whose scene holds `n` objects with one Ticker each, all started.
struct TickerScene {
  Engine engine;
  std::vector<Component*> components;

  explicit TickerScene(int n) {
    if (Status s = engine.LoadSceneFile(SceneFile{"Bench", "bench", {}, {}}); !s) {
      throw std::runtime_error(s.error());
    }
    for (int i = 0; i < n; ++i) {
      components.push_back(&engine.scene().CreateObject("Ticker").AddComponent<Ticker>());
    }
    engine.Frame(engine.time().fixedDeltaTime);
  }
  int PhysicsTicks() const { return static_cast<Ticker*>(components.front())->physics; }

  /// Remembers every component's counts, for CalledEvery.
  void Mark() {
    marks.clear();
    for (Component* c : components) {
      const auto* t = static_cast<const Ticker*>(c);
      marks.push_back({t->physics, t->ticks, t->late});
    }
  }
  /// True when each component's three hooks each ran `times` times since Mark.
  bool CalledEvery(int64_t times) const {
    for (size_t i = 0; i < components.size(); ++i) {
      const auto* t = static_cast<const Ticker*>(components[i]);
      const std::array<int, 3>& m = marks[i];
      if (t->physics - m[0] != times || t->ticks - m[1] != times || t->late - m[2] != times) {
        return false;
      }
    }
    return true;
  }
  std::vector<std::array<int, 3>> marks;

  // Not inlined, so that an instruction count (callgrind --toggle-collect)
  // can take each on its own.
  [[gnu::noinline]] void Passes() {
    Scene& scene = engine.scene();
    scene.RunPhysicsTicks();
    scene.RunTicks();
    scene.RunLateTicks();
  }
  [[gnu::noinline]] void Bare() {
    for (Component* c : components) c->PhysicsTick();
    for (Component* c : components) c->Tick();
    for (Component* c : components) c->LateTick();
    benchmark::ClobberMemory();
  }
};

void ReportPerTick(benchmark::State& state) {
  state.counters["per_tick"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * kHooksPerFrame,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Frame_Dispatch(benchmark::State& state) {
  TickerScene s(static_cast<int>(state.range(0)));
  // The frame time equals the step, so every frame has exactly one physics tick.
  const double frame = s.engine.time().fixedDeltaTime;
  s.Mark();
  for (auto _ : state) s.engine.Frame(frame);
  if (!s.CalledEvery(static_cast<int64_t>(state.iterations()))) {
    state.SkipWithError("not every component's hooks ran once a frame (one physics tick each)");
  }
  ReportPerTick(state);
}
BENCHMARK(BM_Frame_Dispatch)->Arg(1000)->Arg(10000);

void BM_Frame_TickPasses(benchmark::State& state) {
  TickerScene s(static_cast<int>(state.range(0)));
  s.Mark();
  for (auto _ : state) s.Passes();
  if (!s.CalledEvery(static_cast<int64_t>(state.iterations()))) {
    state.SkipWithError("not every component's hooks ran once a pass");
  }
  ReportPerTick(state);
}
BENCHMARK(BM_Frame_TickPasses)->Arg(1000)->Arg(10000);

void BM_Frame_BareVirtualLoop(benchmark::State& state) {
  TickerScene s(static_cast<int>(state.range(0)));
  benchmark::DoNotOptimize(s.components.data());
  s.Mark();
  for (auto _ : state) s.Bare();
  if (!s.CalledEvery(static_cast<int64_t>(state.iterations()))) {
    state.SkipWithError("not every component's hooks ran once a loop");
  }
  ReportPerTick(state);
}
BENCHMARK(BM_Frame_BareVirtualLoop)->Arg(1000)->Arg(10000);

void BM_Frame_PassesOverBare(benchmark::State& state) {
  TickerScene s(static_cast<int>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  constexpr int kRepeats = 8;  // frames of each kind per round
  std::vector<double> ratios;
  double passesNs = 0.0, bareNs = 0.0;
  s.Mark();
  for (auto _ : state) {
    // Alternate which goes first, so neither always meets the warmer caches.
    const bool passesFirst = (ratios.size() % 2) == 0;
    double took[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
      const bool passes = (k == 0) == passesFirst;
      const Clock::time_point start = Clock::now();
      for (int r = 0; r < kRepeats; ++r) passes ? s.Passes() : s.Bare();
      took[passes ? 0 : 1] = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    passesNs += took[0];
    bareNs += took[1];
    ratios.push_back(took[0] / took[1]);
  }
  if (ratios.empty()) return;
  if (!s.CalledEvery(static_cast<int64_t>(state.iterations()) * kRepeats * 2)) {
    return state.SkipWithError("not every component's hooks ran in each frame of both kinds");
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  const double ticks = static_cast<double>(state.iterations()) * kRepeats *
                       static_cast<double>(state.range(0)) * kHooksPerFrame;
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["passes_ns"] = passesNs / ticks;
  state.counters["bare_ns"] = bareNs / ticks;
}
BENCHMARK(BM_Frame_PassesOverBare)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace morvelle
