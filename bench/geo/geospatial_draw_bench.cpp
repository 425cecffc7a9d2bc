// Drawing the geospatial scene at 960×540 on the offscreen window (Mesa's
// software renderer, no display): 20 anchors and 500 streetscape geometries
// shown over the street; glFinish so the renderer's work is counted.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>

#include "bench/geo/geo_bench_scene.h"
#include "frontend/frontend.h"

namespace morvelle {
namespace {

void BM_Geospatial_Draw20Anchors500Geometries(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  frontend::FrontendOptions options;
  options.width = 960;
  options.height = 540;
  options.vsync = false;
  options.showFrameRate = false;
  auto window = frontend::Frontend::Open(options);
  if (!window) return state.SkipWithError(window.error().c_str());
  std::string error;
  Prefs::Install(nullptr);
  auto engine = bench::GeoScene(500, 20, error);
  if (!engine) return state.SkipWithError(error.c_str());
  window.value()->Attach(*engine);
  for (auto _ : state) {
    window.value()->DrawFrame(false);
    glFinish();
    window.value()->Present();
  }
  state.counters["triangles"] = window.value()->times().triangles;
  state.counters["drawCalls"] = window.value()->times().drawCalls;
  window.value()->Detach();
}
BENCHMARK(BM_Geospatial_Draw20Anchors500Geometries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvelle
BENCHMARK_MAIN();
