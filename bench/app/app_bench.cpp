// Start-up costs of the game: a headless run from nothing to its first frame,
// and a load of the start-up scene.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "app/game.h"
#include "app/game_session.h"
#include "platform/core/engine.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

const std::string kScenesDir = std::string(MORVELLE_SOURCE_DIR) + "/scenes";

// Engine, component registry, scene catalogue, in-memory store, the
// start-up scene and one frame, then the tear-down.
void BM_Headless_StartupToFirstFrame(benchmark::State& state) {
  HeadlessOptions options;
  options.scene = kStartupScene;
  options.scenesDir = kScenesDir;
  options.frames = 1;
  for (auto _ : state) {
    GameSession runner(options, nullptr);
    if (Status s = runner.Setup(); !s) {
      state.SkipWithError(s.error().c_str());
      break;
    }
    runner.Step();
    if (runner.framesRun() != 1) {
      state.SkipWithError("the first frame did not run");
      break;
    }
    (void)runner.Finish();
  }
}
BENCHMARK(BM_Headless_StartupToFirstFrame)->Unit(benchmark::kMicrosecond);

// Reading, parsing and building the start-up scene, replacing the last one.
void BM_Scene_LoadStartup(benchmark::State& state) {
  Engine engine;
  RegisterGameComponents(engine.registry());
  if (Status s = engine.catalog().AddDirectory(kScenesDir); !s) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (Status s = engine.LoadSceneNow(kStartupScene); !s) {
      state.SkipWithError(s.error().c_str());
      break;
    }
    if (engine.scene().ObjectCount() == 0) {
      state.SkipWithError("the start-up scene loaded no objects");
      break;
    }
  }
}
BENCHMARK(BM_Scene_LoadStartup)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
