// Frame time of the tunnel at 960×540 on the offscreen window (Mesa's
// software renderer without a display): the game update alone, the drawing
// alone (3D, UI; glFinish so the renderer's work is counted), and both. The
// runner is driven by the recorded swipes (tests/runner/tunnel_swipes.jsonl),
// so the benchmarks measure a live run, not a runner lying dead.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "app/game_session.h"
#include "app/input_script.h"
#include "frontend/frontend.h"
#include "platform/core/engine.h"
#include "runner/runner_movement.h"
#include "runner/score.h"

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
  // What the frames did (a few reads a frame, on the clock: they cost nanoseconds against
  // the frame's microseconds): physics ticks, frames with the runner alive, the score made.
  int64_t frames = 0, ticks = 0, deadFrames = 0;
  double scored = 0.0;
  for (auto _ : state) {
    const double fixedBefore = runner->engine().time().fixedTime;
    const int64_t before = runner->framesRun();
    const Score* score = Score::Instance.get();
    const float scoreBefore = score != nullptr ? score->score : 0.0f;
    if (!StepLive(state, runner)) return state.SkipWithError("the tunnel does not load");
    if (runner->framesRun() != before + 1) continue;  // a fresh run began
    ++frames;
    const Time& time = runner->engine().time();
    ticks += std::lround((time.fixedTime - fixedBefore) / time.fixedDeltaTime);
    const RunnerMovement* r = RunnerMovement::Hal.get();
    if (r == nullptr || r->isDead) ++deadFrames;
    if (score != nullptr && score == Score::Instance.get()) scored += score->score - scoreBefore;
  }
  // A live run at 60 frames a second steps the physics 5 times in 6 frames at 20 ms, and
  // more often after a slow motion (which leaves a shorter step behind).
  const double perFrame = frames > 0 ? static_cast<double>(ticks) / static_cast<double>(frames) : 0;
  state.counters["ticks_per_frame"] = perFrame;
  state.counters["score_per_s"] = frames > 0 ? scored * 60.0 / static_cast<double>(frames) : 0.0;
  if (frames == 0) return state.SkipWithError("no tunnel frame ran");
  if (frames < 60) return;  // the library's first short tries: too few frames to judge
  if (deadFrames > 0) return state.SkipWithError("the runner was dead in timed frames");
  if (perFrame < 0.75) return state.SkipWithError("the frames did not step the physics");
  if (scored <= 0.0) state.SkipWithError("the runner scored nothing");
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
