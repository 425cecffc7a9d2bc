// Costs of the preference store: a write as the game makes it, a 100-key write-back beside a
// raw SQLite transaction writing the same rows with the same settings, and the disk writes
// that 600 frames of coin-balance writes cause.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/prefs/prefs_schema.h"
#include "platform/prefs/prefs_store.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

constexpr int kKeys = 100;
constexpr int kFrames = 600;
constexpr double kFrameSeconds = 1.0 / 60.0;

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back("Key" + std::to_string(1000 + i));
  return keys;
}

std::unique_ptr<PrefsStore> OpenOrSkip(const std::filesystem::path& file, benchmark::State& state) {
  auto opened = PrefsStore::Open(file);
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return nullptr;
  }
  return std::move(opened.value());
}

/// How many of the keys the file holds with `value`, read back from disk.
int RowsOnDisk(const std::filesystem::path& file, const std::vector<std::string>& keys,
               int32_t value) {
  auto entries = PrefsStore::ReadOnly(file);
  if (!entries) return -1;
  int found = 0;
  for (const PrefEntry& e : entries.value()) {
    if (std::find(keys.begin(), keys.end(), e.key) != keys.end() && e.value == PrefValue{value}) {
      ++found;
    }
  }
  return found;
}

void BM_Prefs_WriteInMemory(benchmark::State& state) {
  testing::TempDir dir;
  auto store = OpenOrSkip(dir / "prefs.sqlite", state);
  if (!store) return;
  int32_t value = 0;
  for (auto _ : state) store->SetInt("MoneyAmount", ++value);
  if (store->GetInt("MoneyAmount") != value) state.SkipWithError("the last write was lost");
}
BENCHMARK(BM_Prefs_WriteInMemory);

void BM_Prefs_Flush100Keys(benchmark::State& state) {
  testing::TempDir dir;
  auto store = OpenOrSkip(dir / "prefs.sqlite", state);
  if (!store) return;
  const auto keys = Keys();
  int32_t round = 0;
  for (auto _ : state) {
    ++round;
    for (const auto& key : keys) store->SetInt(key, round);
    if (!store->Flush()) state.SkipWithError("flush failed");
  }
  // Every flush wrote the 100 rows: the last round's values are on disk
  // (read once the store has let the file go).
  store.reset();
  if (RowsOnDisk(dir / "prefs.sqlite", keys, round) != kKeys) {
    state.SkipWithError("the flushed rows are not on disk");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_Prefs_Flush100Keys)->Unit(benchmark::kMicrosecond);

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The same rows, table and pragmas written straight through SQLite: the floor for a flush.
void BM_Prefs_RawSqlite100Rows(benchmark::State& state) {
  testing::TempDir dir;
  const auto file = dir / "raw.sqlite";
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK || !Exec(db, prefs_schema::kLockingPragma) ||
      !Exec(db, prefs_schema::kJournalPragmas) || !Exec(db, prefs_schema::kCreateTable) ||
      sqlite3_prepare_v2(db, prefs_schema::kUpsert, -1, &upsert, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  const auto keys = Keys();
  int32_t round = 0;
  for (auto _ : state) {
    ++round;
    Exec(db, "BEGIN IMMEDIATE");
    for (const auto& key : keys) {
      sqlite3_bind_text64(upsert, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_text64(upsert, 2, "int", 3, SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_int(upsert, 3, round);
      if (sqlite3_step(upsert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(upsert);
    }
    if (!Exec(db, "COMMIT")) state.SkipWithError(sqlite3_errmsg(db));
  }
  sqlite3_finalize(upsert);
  sqlite3_close(db);
  if (RowsOnDisk(file, keys, round) != kKeys) state.SkipWithError("the rows are not on disk");
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_Prefs_RawSqlite100Rows)->Unit(benchmark::kMicrosecond);

// Ten seconds of frames, each writing the coin balance and offering a write-back.
// Arg 0: the balance stays the same during the run; 1: it changes every frame.
void BM_Prefs_600FramesOneKey(benchmark::State& state) {
  testing::TempDir dir;
  auto store = OpenOrSkip(dir / "prefs.sqlite", state);
  if (!store) return;
  const bool changing = state.range(0) != 0;
  double now = 0.0;
  int32_t run = 0;
  const int64_t writesBefore = store->WriteBackCount();
  for (auto _ : state) {
    ++run;
    for (int frame = 0; frame < kFrames; ++frame) {
      store->SetInt("MoneyAmount", changing ? run * kFrames + frame : run);
      store->MaybeWriteBack(now);
      now += kFrameSeconds;
    }
  }
  // Ten seconds of frames write back at least once in every run (the value
  // changes at each run's start), and never more than once a second.
  const int64_t writes = store->WriteBackCount() - writesBefore;
  const auto runs = static_cast<int64_t>(state.iterations());
  if (writes < runs || writes > runs * 11) {
    state.SkipWithError("the write-backs do not match the changes made");
  }
  state.counters["disk_writes_per_600_frames"] =
      benchmark::Counter(static_cast<double>(store->WriteBackCount() - writesBefore),
                         benchmark::Counter::kAvgIterations);
  state.SetLabel(changing ? "changing value" : "constant value");
}
BENCHMARK(BM_Prefs_600FramesOneKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
