// Every scene played and drawn at 960×540 on the offscreen window, with
// Mesa's software rasteriser kept to this one thread (LP_NUM_THREADS=0), so
// that the CPU time of an iteration is the whole frame: the game's update,
// the drawing and the rasterising (glFinish before the clock stops). Each
// benchmark reports draw calls and triangles per frame and fails when a 3D
// scene drew nothing (the login may draw no 3D at all). The hub is measured idle and with the cat
// walking about; the geospatial scene with its 500 streetscape geometries and 20 anchors shown.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "app/game_session.h"
#include "app/input_script.h"
#include "bench/geo/geo_bench_scene.h"
#include "frontend/frontend.h"
#include "platform/core/engine.h"

namespace morvelle {
namespace {

frontend::Frontend* Window() {
  static std::unique_ptr<frontend::Frontend> window = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LP_NUM_THREADS", "0", 0);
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

/// With MORVELLE_BENCH_SHOTS=DIR, the last frame of each benchmark is saved
/// there as NAME.png, to look at what was measured.
void SaveShot(frontend::Frontend& window, const std::string& name) {
  const char* dir = std::getenv("MORVELLE_BENCH_SHOTS");
  if (dir == nullptr || *dir == '\0') return;
  (void)window.SaveScreenshot(std::filesystem::path(dir) / (name + ".png"));
}

/// The joystick pushed one way, then another, every second and a half, so the
/// cat keeps walking and turning.
std::string WalkingScript() {
  struct Push {
    float x, y;
  };
  static constexpr Push kPushes[] = {{0, 1},     {1, 0.3f},    {0, -1},
                                     {-1, 0.2f}, {0.7f, 0.7f}, {-0.7f, -0.7f}};
  std::string script;
  for (int i = 0; i < 400; ++i) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "{\"frame\":%d,\"joystick\":{\"object\":\"Joystick\",\"x\":%g,\"y\":%g}}\n",
                  1 + i * 90, kPushes[i % 6].x, kPushes[i % 6].y);
    script += line;
  }
  return script;
}

struct SceneRun {
  const char* name;  // of the benchmark and its shot
  const char* scene;
  const char* input;    // a file under the source tree, "walk", or null
  int warmFrames;       // frames run before the clock starts
  bool only2d = false;  // a scene mostly of UI: it may draw no 3D at all
};

std::unique_ptr<GameSession> Start(const SceneRun& run, std::string& error) {
  HeadlessOptions options;
  options.scene = run.scene;
  options.scenesDir = std::filesystem::path(MORVELLE_SOURCE_DIR) / "scenes";
  options.frames = std::numeric_limits<int64_t>::max();
  if (run.input != nullptr) {
    Result<InputScript> script =
        std::string(run.input) == "walk"
            ? ParseInputScript(WalkingScript(), "walk")
            : ReadInputScript(std::string(MORVELLE_SOURCE_DIR) + "/" + run.input);
    if (!script) return error = script.error(), nullptr;
    options.input = std::move(script.value());
  }
  auto runner = std::make_unique<GameSession>(options, nullptr);
  if (Status s = runner->Setup(); !s) return error = s.error(), nullptr;
  return runner;
}

/// Frames of the scene, each drawn and finished. A run that ends (the
/// recorded tunnel run dies at about frame 1835) is started again off the clock.
void BM_Draw_Scene(benchmark::State& state, SceneRun run) {
  frontend::Frontend* window = Window();
  if (window == nullptr) return state.SkipWithError("no offscreen window");
  std::string error;
  auto runner = Start(run, error);
  if (!runner) return state.SkipWithError(error.c_str());
  window->Attach(runner->engine());
  for (int i = 0; i < run.warmFrames; ++i) runner->Step();
  int64_t frames = 0, drawCalls = 0, triangles = 0, hidden = 0;
  const int64_t liveFrames =
      run.input != nullptr && std::string(run.input) != "walk" ? 1800 : 20000;
  for (auto _ : state) {
    if (runner->framesRun() >= liveFrames || !runner->Running()) {
      state.PauseTiming();
      window->Detach();
      runner = Start(run, error);
      if (!runner) return state.SkipWithError(error.c_str());
      window->Attach(runner->engine());
      for (int i = 0; i < run.warmFrames; ++i) runner->Step();
      state.ResumeTiming();
    }
    runner->Step();  // the drawing phase draws
    glFinish();
    if (frames == 0) SaveShot(*window, run.name);
    window->Present();
    ++frames;
    drawCalls += window->times().drawCalls;
    triangles += window->times().triangles;
    hidden += window->times().hidden;
  }
  window->Detach();
  if (frames == 0 || (drawCalls == 0 && !run.only2d)) {
    return state.SkipWithError("nothing was drawn");
  }
  state.counters["drawCalls"] = static_cast<double>(drawCalls) / static_cast<double>(frames);
  state.counters["triangles"] = static_cast<double>(triangles) / static_cast<double>(frames);
  state.counters["hidden"] = static_cast<double>(hidden) / static_cast<double>(frames);
}

BENCHMARK_CAPTURE(BM_Draw_Scene, Login, SceneRun{"Login", "Morvelle_Login", nullptr, 30, true});
BENCHMARK_CAPTURE(BM_Draw_Scene, HubIdle, SceneRun{"HubIdle", "Morvelle_MainRoom", nullptr, 60});
BENCHMARK_CAPTURE(BM_Draw_Scene, HubWalking,
                  SceneRun{"HubWalking", "Morvelle_MainRoom", "walk", 60});
BENCHMARK_CAPTURE(BM_Draw_Scene, Tunnel,
                  SceneRun{"Tunnel", "Morvelle_Tunnel", "tests/runner/tunnel_swipes.jsonl", 60});
BENCHMARK_CAPTURE(BM_Draw_Scene, Shop, SceneRun{"Shop", "Morvelle_Shop", nullptr, 30});
BENCHMARK_CAPTURE(BM_Draw_Scene, Navigation,
                  SceneRun{"Navigation", "Morvelle_Navigation", nullptr, 120});
BENCHMARK_CAPTURE(BM_Draw_Scene, ARGallery,
                  SceneRun{"ARGallery", "Morvelle_ARGallery", nullptr, 120});
BENCHMARK_CAPTURE(BM_Draw_Scene, Gallery, SceneRun{"Gallery", "Morvelle_Gallerie", nullptr, 60});
BENCHMARK_CAPTURE(BM_Draw_Scene, Parkour, SceneRun{"Parkour", "Morvelle_Parkour", nullptr, 60});

/// The geospatial scene localised, with 500 streetscape geometries and 20 anchors shown.
void BM_Draw_Geospatial500Geometries(benchmark::State& state) {
  frontend::Frontend* window = Window();
  if (window == nullptr) return state.SkipWithError("no offscreen window");
  std::string error;
  Prefs::Install(nullptr);
  auto engine = bench::GeoScene(500, 20, error);
  if (!engine) return state.SkipWithError(error.c_str());
  window->Attach(*engine);
  int64_t frames = 0, drawCalls = 0, triangles = 0, hidden = 0;
  for (auto _ : state) {
    engine->Frame(1.0 / 60.0);
    glFinish();
    if (frames == 0) SaveShot(*window, "Geospatial500Geometries");
    window->Present();
    ++frames;
    drawCalls += window->times().drawCalls;
    triangles += window->times().triangles;
    hidden += window->times().hidden;
  }
  window->Detach();
  if (frames == 0 || drawCalls == 0) return state.SkipWithError("nothing was drawn");
  state.counters["drawCalls"] = static_cast<double>(drawCalls) / static_cast<double>(frames);
  state.counters["triangles"] = static_cast<double>(triangles) / static_cast<double>(frames);
  state.counters["hidden"] = static_cast<double>(hidden) / static_cast<double>(frames);
}
BENCHMARK(BM_Draw_Geospatial500Geometries);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
