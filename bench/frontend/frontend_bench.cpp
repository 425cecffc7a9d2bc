// Frame time of the tunnel at 960×540 on the offscreen window (Mesa's
// software renderer without a display): the game update alone, the drawing
// alone (3D, UI; glFinish so the renderer's work is counted), and both. The
// runner is driven by the recorded swipes (tests/runner/tunnel_swipes.jsonl),
// so the benchmarks measure a live run, not a runner lying dead.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "app/game_session.h"
#include "app/input_script.h"
#include "frontend/frontend.h"
#include "platform/core/engine.h"

namespace morvelle {
namespace {

frontend::Frontend* Window() {
  static std::unique_ptr<frontend::Frontend> window = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    frontend::FrontendOptions options;
    options.width = 960;
    options.height = 540;
    options.vsync = false;
    options.showFrameRate = false;
    auto opened = frontend::Frontend::Open(options);
    return opened ? std::move(opened.value()) : nullptr;
  }();
  return window.get();
}

// The recorded run: swipes around the obstacles until the runner dies at
// about frame 1835; benchmarks start a fresh run before that.
constexpr int64_t kLiveFrames = 1800;

std::unique_ptr<GameSession> Tunnel() {
  HeadlessOptions options;
  options.scene = "Morvelle_Tunnel";
  options.scenesDir = std::filesystem::path(MORVELLE_SOURCE_DIR) / "scenes";
  options.frames = std::numeric_limits<int64_t>::max();
  Result<InputScript> swipes =
      ReadInputScript(std::string(MORVELLE_SOURCE_DIR) + "/tests/runner/tunnel_swipes.jsonl");
  if (!swipes) return nullptr;
  options.input = std::move(swipes.value());
  auto runner = std::make_unique<GameSession>(options, nullptr);
  if (!runner->Setup()) return nullptr;
  return runner;
}

/// Steps the run; a run near its end is replaced by a fresh one, off the clock.
bool StepLive(benchmark::State& state, std::unique_ptr<GameSession>& runner,
              frontend::Frontend* window = nullptr) {
  if (runner->framesRun() >= kLiveFrames) {
    state.PauseTiming();
    if (window != nullptr) window->Detach();
    runner = Tunnel();
    if (runner && window != nullptr) window->Attach(runner->engine());
    state.ResumeTiming();
    if (!runner) return false;
  }
  runner->Step();
  return true;
}

void BM_Frontend_TunnelUpdate(benchmark::State& state) {
  auto runner = Tunnel();
  if (!runner) return state.SkipWithError("the tunnel does not load");
  for (auto _ : state) {
    if (!StepLive(state, runner)) return state.SkipWithError("the tunnel does not load");
  }
  if (runner->framesRun() == 0 || runner->engine().scene().ObjectCount() == 0) {
    state.SkipWithError("no tunnel frame ran");
  }
}
BENCHMARK(BM_Frontend_TunnelUpdate)->Unit(benchmark::kMillisecond);

void BM_Frontend_TunnelDraw(benchmark::State& state) {
  frontend::Frontend* window = Window();
  auto runner = Tunnel();
  if (window == nullptr || !runner) return state.SkipWithError("no offscreen window or tunnel");
  window->Attach(runner->engine());
  for (int i = 0; i < 60; ++i) runner->Step();  // the track is laid out
  for (auto _ : state) {
    window->DrawFrame(false);
    glFinish();
    window->Present();
  }
  state.counters["triangles"] = window->times().triangles;
  state.counters["drawCalls"] = window->times().drawCalls;
  if (window->times().drawCalls == 0 || window->times().triangles == 0) {
    state.SkipWithError("nothing was drawn");
  }
  window->Detach();
}
BENCHMARK(BM_Frontend_TunnelDraw)->Unit(benchmark::kMillisecond);

void BM_Frontend_TunnelFrame(benchmark::State& state) {
  frontend::Frontend* window = Window();
  auto runner = Tunnel();
  if (window == nullptr || !runner) return state.SkipWithError("no offscreen window or tunnel");
  window->Attach(runner->engine());
  for (auto _ : state) {
    // The drawing phase draws.
    if (!StepLive(state, runner, window)) return state.SkipWithError("the tunnel does not load");
    glFinish();
    window->Present();
  }
  state.counters["drawCalls"] = window->times().drawCalls;
  if (window->times().drawCalls == 0) state.SkipWithError("the frames drew nothing");
  window->Detach();
}
BENCHMARK(BM_Frontend_TunnelFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
