// The cost of the frame loop's dispatch of component ticks, against the same
// components called through a plain vector in the same program.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

#include "platform/core/engine.h"

namespace morvelle {
namespace {

constexpr int kComponents = 1000;
constexpr int kHooksPerFrame = 3;  // one physics tick, one tick, one late tick

class Ticker : public Component {
 public:
  void PhysicsTick() override { ++physics; }
  void Tick() override { ++ticks; }
  void LateTick() override { ++late; }
  int physics = 0, ticks = 0, late = 0;
};

/// An engine whose scene holds kComponents objects with one Ticker each, all started.
struct TickerScene {
  Engine engine;
  std::vector<Component*> components;

  TickerScene() {
    if (Status s = engine.LoadSceneFile(SceneFile{"Bench", "bench", {}, {}}); !s) {
      throw std::runtime_error(s.error());
    }
    for (int i = 0; i < kComponents; ++i) {
      components.push_back(&engine.scene().CreateObject("Ticker").AddComponent<Ticker>());
    }
    engine.Frame(engine.time().fixedDeltaTime);
  }
  int PhysicsTicks() const { return static_cast<Ticker*>(components.front())->physics; }
};

void ReportPerTick(benchmark::State& state) {
  state.counters["per_tick"] = benchmark::Counter(
      kComponents * kHooksPerFrame,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Frame_Dispatch(benchmark::State& state) {
  TickerScene s;
  // The frame time equals the step, so every frame has exactly one physics tick.
  const double frame = s.engine.time().fixedDeltaTime;
  const int before = s.PhysicsTicks();
  for (auto _ : state) s.engine.Frame(frame);
  if (s.PhysicsTicks() - before != static_cast<int>(state.iterations())) {
    state.SkipWithError("not one physics tick per frame");
  }
  ReportPerTick(state);
}
BENCHMARK(BM_Frame_Dispatch);

void BM_Frame_BareVirtualLoop(benchmark::State& state) {
  TickerScene s;
  std::vector<Component*>& cs = s.components;
  benchmark::DoNotOptimize(cs.data());
  for (auto _ : state) {
    for (Component* c : cs) c->PhysicsTick();
    for (Component* c : cs) c->Tick();
    for (Component* c : cs) c->LateTick();
    benchmark::ClobberMemory();
  }
  ReportPerTick(state);
}
BENCHMARK(BM_Frame_BareVirtualLoop);

}  // namespace
}  // namespace morvelle
