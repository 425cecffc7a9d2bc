// The cost of resuming waiting routines once per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/core/engine.h"

namespace morvelle {
namespace {

constexpr int kRoutines = 1000;

// The loop has no exit, so a routine lives until it is destroyed from outside. It counts before it
// suspends, so one resume adds exactly one to `resumes`, which must outlive the coroutine.
Routine EveryFrame(int* resumes) {
  for (;;) {
    ++*resumes;
    co_await NextFrame{};
  }
}

class Owner : public Component {};

void BM_Routine_ResumeOneFrame(benchmark::State& state) {
  Engine engine;
  if (Status s = engine.LoadSceneFile(SceneFile{"Bench", "bench", {}, {}}); !s) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  Owner& owner = engine.scene().CreateObject("Owner").AddComponent<Owner>();
  int resumes = 0;
  for (int i = 0; i < kRoutines; ++i) owner.StartRoutine(EveryFrame(&resumes));
  // An untimed first frame, so that `before` leaves out any resumes made while starting up.
  engine.Frame(1.0 / 60.0);
  const int before = resumes;
  for (auto _ : state) engine.Frame(1.0 / 60.0);
  if (resumes - before != kRoutines * static_cast<int>(state.iterations())) {
    state.SkipWithError("not every routine resumed once per frame");
  }
  // The inverted rate gives time per resume: a frame of 10 us over 1,000 routines reports 10 ns.
  state.counters["per_resume"] = benchmark::Counter(
      kRoutines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Routine_ResumeOneFrame);

// Reference: the same coroutines resumed straight from their handles.
void BM_Routine_BareResume(benchmark::State& state) {
  int resumes = 0;
  std::vector<Routine::Handle> handles;
  // Release gives up the Routine's handle, so this function must destroy the coroutine itself.
  for (int i = 0; i < kRoutines; ++i) handles.push_back(EveryFrame(&resumes).Release());
  for (auto _ : state) {
    // Each resume runs to the next co_await and suspends again, so the handle stays valid for the
    // next round.
    for (Routine::Handle h : handles) h.resume();
    benchmark::ClobberMemory();
  }
  for (Routine::Handle h : handles) h.destroy();
  // A routine starts suspended: it counts once a resume.
  if (resumes != kRoutines * static_cast<int>(state.iterations())) {
    state.SkipWithError("not every routine resumed once a round");
  }
  state.counters["per_resume"] = benchmark::Counter(
      kRoutines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Routine_BareResume);

}  // namespace
}  // namespace morvelle
