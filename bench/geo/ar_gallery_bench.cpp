// The AR gallery with many spawned copies (the spawner has no limit): CPU per
// frame and heap per copy, for 10 to 1,000 copies. Copies are spawned by taps,
// as a player makes them, before timing starts.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "app/game.h"
#include "geo/art_pieces.h"
#include "platform/core/engine.h"
#include "platform/device/sim_device.h"

namespace morvelle {
namespace {

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_ArGallery_Frame(benchmark::State& state) {
  const int copies = static_cast<int>(state.range(0));
  SimDevice::Get().Reset();
  Engine engine;
  SetUpGame(engine);
  if (Status s = engine.catalog().AddDirectory(std::string(MORVELLE_SOURCE_DIR) + "/scenes"); !s) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  if (Status s = engine.LoadSceneNow("Morvelle_ARGallery"); !s) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  // Planes found, the easel placed.
  for (int i = 0; i < 90; ++i) engine.Frame(1.0 / 60.0);
  const size_t before = HeapInUse();
  Input& input = engine.input();
  for (int i = 0; i < copies; ++i) {
    engine.sampleInput = [&input] { input.SetTouch(0, TouchPhase::Began, {960, 200}); };
    engine.Frame(1.0 / 60.0);
    engine.sampleInput = [&input] { input.SetTouch(0, TouchPhase::Ended, {960, 200}); };
    engine.Frame(1.0 / 60.0);
  }
  engine.sampleInput = nullptr;
  engine.Frame(1.0 / 60.0);
  const size_t after = HeapInUse();
  const SpawnManager* spawner = engine.scene().FindObjectOfType<SpawnManager>();
  if (spawner == nullptr || spawner->spawned() != copies) {
    state.SkipWithError("the taps did not spawn every copy");
    return;
  }
  for (auto _ : state) engine.Frame(1.0 / 60.0);
  state.counters["copies"] = copies;
  state.counters["objects"] = static_cast<double>(engine.scene().ObjectCount());
  state.counters["heap_kib"] = static_cast<double>(after) / 1024.0;
  state.counters["bytes_per_copy"] =
      after > before ? static_cast<double>(after - before) / copies : 0.0;
}
BENCHMARK(BM_ArGallery_Frame)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvelle
BENCHMARK_MAIN();
