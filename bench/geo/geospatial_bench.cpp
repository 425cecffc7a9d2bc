// The geospatial scene headless: one frame with 20 anchors and 500
// streetscape geometries drawn; saving and restoring a full history (20
// entries) in the SQLite prefs store, with the bytes each save writes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/geo/geo_bench_scene.h"
#include "platform/core/scene.h"
#include "platform/prefs/prefs_store.h"

namespace morvelle {
namespace {

// Times whole engine frames over the scene GeoScene builds, and single save or load calls on the
// controller HistoryBench sets up. Building the scene comes before each timing loop and stays off
// the clock. Prefs and SimDevice are shared by the whole process, so the prefs store is chosen
// before a scene is built on it. The save and load runs read WrittenBytes before and after their
// loop and report the difference per iteration.
void BM_Geospatial_Frame20Anchors500Geometries(benchmark::State& state) {
  std::string error;
  GeospatialController* controller = nullptr;
  Prefs::Install(nullptr);
  auto engine = bench::GeoScene(500, 20, error, &controller);
  if (!engine) return state.SkipWithError(error.c_str());
  for (auto _ : state) engine->Frame(1.0 / 60.0);
  const size_t anchors = controller->_anchorObjects.size();
  const size_t geometries = controller->_streetscapegeometryGOs.size();
  state.counters["anchors"] = static_cast<double>(anchors);
  state.counters["geometries"] = static_cast<double>(geometries);
  // The terrain counts as one geometry, so 499 buildings make 500. There is no return on a
  // mismatch, so the teardown below still runs.
  if (anchors != 20 || geometries != 500) {
    state.SkipWithError("the frames did not keep the 20 anchors and 500 geometries");
  }
  state.counters["objects"] = static_cast<double>(engine->scene().ObjectCount());
  engine.reset();
  SimDevice::Get().Reset();
}
BENCHMARK(BM_Geospatial_Frame20Anchors500Geometries)->Unit(benchmark::kMicrosecond);

// Bytes this process has written through write(2) so far.
double WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  // A line looks like "wchar: 4096", so each pass takes one name with its colon and one number.
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  // Reached when the file cannot be opened or has no such line.
  return 0;
}

// A controller idle behind the privacy prompt, over a store in a file.
struct HistoryBench {
  std::filesystem::path dir;
  std::unique_ptr<PrefsStore> store;
  std::unique_ptr<Engine> engine;
  GeospatialController* controller = nullptr;

  // A failed step sets error and returns with controller still null, which is what callers test.
  // The object is complete even then, so the destructor still cleans up what was made.
  explicit HistoryBench(std::string& error) {
    dir =
        std::filesystem::temp_directory_path() / ("morvelle-geo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto opened = PrefsStore::Open(PrefsFileIn(dir));
    if (!opened) {
      error = opened.error();
      return;
    }
    store = std::move(opened.value());
    Prefs::Install(store.get());
    SimDevice::Get().Reset();
    // Stored before the scene loads: no frame runs here, yet BM_GeoHistory_Save20 expects the 20
    // entries right after construction.
    Prefs::SetString(GeospatialController::_persistentGeospatialAnchorsStorageKey,
                     bench::FullHistory(20));
    engine = std::make_unique<Engine>();
    SetUpGame(*engine);
    if (Status s = engine->catalog().AddDirectory(std::string(MORVELLE_SOURCE_DIR) + "/scenes");
        !s) {
      error = s.error();
      return;
    }
    if (Status s = engine->LoadSceneNow("Morvelle_Geospatial"); !s) {
      error = s.error();
      return;
    }
    controller = engine->scene().Find("GeospatialController")->GetComponent<GeospatialController>();
  }
  // The order matters: the engine goes while its store is still installed, then Prefs drops the
  // raw pointer before the store is destroyed, and the directory goes last.
  ~HistoryBench() {
    engine.reset();
    Prefs::Install(nullptr);
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_GeoHistory_Save20(benchmark::State& state) {
  std::string error;
  HistoryBench b(error);
  if (!b.controller) return state.SkipWithError(error.c_str());
  if (b.controller->_historyCollection.Collection.size() != 20)
    return state.SkipWithError("history not loaded");
  // Read after the setup, so creating the store and writing the first history are not counted.
  const double before = WrittenBytes();
  for (auto _ : state) {
    // A new entry each time, as after a tap, so every save writes a change.
    b.controller->_historyCollection.Collection.push_back(
        b.controller->_historyCollection.Collection.back());
    b.controller->_historyCollection.Collection.back().SerializedTime =
        FormatLocalTime({LocalClock::Now().unixSeconds + state.iterations(), 60});
    b.controller->SaveGeospatialAnchorHistory();
  }
  state.counters["bytesWrittenPerSave"] =
      benchmark::Counter((WrittenBytes() - before) / static_cast<double>(state.iterations()));
  state.counters["jsonBytes"] = static_cast<double>(
      Prefs::GetString(GeospatialController::_persistentGeospatialAnchorsStorageKey).size());
}
BENCHMARK(BM_GeoHistory_Save20)->Unit(benchmark::kMicrosecond);

void BM_GeoHistory_Restore20(benchmark::State& state) {
  std::string error;
  HistoryBench b(error);
  if (!b.controller) return state.SkipWithError(error.c_str());
  const double before = WrittenBytes();
  for (auto _ : state) b.controller->LoadGeospatialAnchorHistory();
  // Each load must replace the list: if it appended, a single pass would already leave 40 entries.
  if (b.controller->_historyCollection.Collection.size() != 20)
    return state.SkipWithError("history lost");
  state.counters["bytesWrittenPerLoad"] =
      benchmark::Counter((WrittenBytes() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GeoHistory_Restore20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvelle
BENCHMARK_MAIN();
