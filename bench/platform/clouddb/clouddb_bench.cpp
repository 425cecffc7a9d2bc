// The cloud tree over NATS against a raw cnats client on the same nats-server (started here on
// loopback), and the cost of draining an idle cloud queue each frame.
//
//   BM_CloudDb_SetToListener      one client sets, another client's listener sees it: p50/p99
//                                 of ours and of raw kvStore_Put → kvWatcher_Next, interleaved,
//                                 and the ratio of the p50s (goal: at most 1.2)
//   BM_CloudDb_FanOut1000         one change reaching 1,000 listeners on another client (ours),
//                                 against 1,000 raw watchers on one connection
//   BM_CloudDb_DrainIdle          Drain() with nothing queued (embedded; networked with listeners)
#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <vector>

#include "platform/clouddb/database.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/provisioning.h"
#include "tests/platform/clouddb_nats/nats_server_process.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;
using testing::NatsServerProcess;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

/// One server for the whole program, with its buckets and a device provisioned.
struct Bench {
  NatsServerProcess server;
  std::shared_ptr<NatsConnection> writer;  // the administrator
  std::shared_ptr<NatsConnection> reader;  // a device
  std::unique_ptr<CloudDatabase> writerDb;
  std::unique_ptr<CloudDatabase> readerDb;
  kvStore* rawWriter = nullptr;
  kvStore* rawReader = nullptr;
  bool ok = false;

  static Bench& Get() {
    static Bench bench;
    return bench;
  }

  static std::unique_ptr<CloudDatabase> Tree(const std::shared_ptr<NatsConnection>& c) {
    return CloudDatabase::WithBackend([&](CloudBackend::Post post) {
      NatsCloudOptions o;
      o.connection = c;
      return std::unique_ptr<CloudBackend>(
          std::move(NatsBackend::Start(std::move(o), std::move(post)).value()));
    });
  }

  Bench() {
    if (Status s = server.Start(); !s) {
      std::cerr << s.error() << "\n";
      return;
    }
    writer = server.Connect(server.AdminIdentity().value()).value();
    if (!writer->WaitOnline(std::chrono::seconds(10)) ||
        !CreateBuckets(*writer, "morvelle", std::chrono::seconds(10))) {
      std::cerr << "cannot set up the buckets\n";
      return;
    }
    Result<std::filesystem::path> device = server.Provision("bench-device");
    reader = server.Connect(CloudIdentity::Load(device.value()).value()).value();
    if (!reader->WaitOnline(std::chrono::seconds(10))) return;
    writerDb = Tree(writer);
    readerDb = Tree(reader);
    // The raw client: the same connections, the library's key-value calls.
    js_KeyValue(&rawWriter, writer->jetStream(), "morvelle_tickets");
    js_KeyValue(&rawReader, reader->jetStream(), "morvelle_tickets");
    ok = rawWriter != nullptr && rawReader != nullptr;
  }
  ~Bench() {
    writerDb.reset();
    readerDb.reset();
    if (rawWriter) kvStore_Destroy(rawWriter);
    if (rawReader) kvStore_Destroy(rawReader);
  }

  DatabaseReference Switch(CloudDatabase& db, const std::string& position) {
    return db.RootReference().Child("tickets").Child(position).Child("isActive");
  }

  // Drains both trees until `done`, for at most a few seconds.
  template <class F>
  bool Spin(F done) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!done()) {
      writerDb->Drain();
      readerDb->Drain();
      if (Clock::now() > end) return false;
    }
    return true;
  }
};

void BM_CloudDb_SetToListener(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("no nats-server");
    return;
  }
  // Ours: a listener on the device, sets by the administrator.
  int64_t seen = -1;
  const DatabaseReference ref = b.Switch(*b.readerDb, "latency");
  const ListenerId id = ref.AddValueChanged([&](const ValueChangedEvent& e) {
    if (!e.error && e.snapshot.Value().is_number()) seen = e.snapshot.Value().get<int64_t>();
  });
  b.Spin([] { return false; });  // a moment for the watch to start
  // Raw: a watcher on the device's connection, puts on the administrator's.
  kvWatcher* watcher = nullptr;
  kvStore_Watch(&watcher, b.rawReader, "tickets.rawlatency.isActive", nullptr);
  kvEntry* e = nullptr;
  while (kvWatcher_Next(&e, watcher, 1000) == NATS_OK && e != nullptr) kvEntry_Destroy(e);

  std::vector<double> ours, raw;
  int64_t n = 0;
  for (auto _ : state) {
    ++n;
    const auto t0 = Clock::now();
    b.Switch(*b.writerDb, "latency").SetValue(n);
    if (!b.Spin([&] { return seen == n; })) {
      state.SkipWithError("our listener timed out");
      break;
    }
    ours.push_back(Micros(Clock::now() - t0));

    const std::string value = std::to_string(n);
    const auto t1 = Clock::now();
    kvStore_PutString(nullptr, b.rawWriter, "tickets.rawlatency.isActive", value.c_str());
    kvEntry* got = nullptr;
    if (kvWatcher_Next(&got, watcher, 5000) != NATS_OK || got == nullptr) {
      state.SkipWithError("raw watcher timed out");
      break;
    }
    raw.push_back(Micros(Clock::now() - t1));
    kvEntry_Destroy(got);
  }
  kvWatcher_Destroy(watcher);
  ref.RemoveValueChanged(id);
  const double p50 = Percentile(ours, 0.5), rawP50 = Percentile(raw, 0.5);
  state.counters["ours_p50_us"] = p50;
  state.counters["ours_p99_us"] = Percentile(ours, 0.99);
  state.counters["raw_p50_us"] = rawP50;
  state.counters["raw_p99_us"] = Percentile(raw, 0.99);
  state.counters["p50_ratio"] = rawP50 > 0 ? p50 / rawP50 : 0;
}
BENCHMARK(BM_CloudDb_SetToListener)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_CloudDb_FanOut1000(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("no nats-server");
    return;
  }
  constexpr int kListeners = 1000;
  int64_t target = -1;
  int reached = 0;
  const DatabaseReference ref = b.Switch(*b.readerDb, "fanout");
  std::vector<ListenerId> ids;
  for (int i = 0; i < kListeners; ++i) {
    ids.push_back(ref.AddValueChanged([&](const ValueChangedEvent& e) {
      if (!e.error && e.snapshot.Value().is_number() && e.snapshot.Value().get<int64_t>() == target)
        ++reached;
    }));
  }
  b.Spin([] { return false; });
  std::vector<kvWatcher*> watchers(kListeners, nullptr);
  for (kvWatcher*& w : watchers) {
    kvStore_Watch(&w, b.rawReader, "tickets.rawfanout.isActive", nullptr);
    kvEntry* e = nullptr;
    while (kvWatcher_Next(&e, w, 1000) == NATS_OK && e != nullptr) kvEntry_Destroy(e);
  }

  std::vector<double> ours, raw;
  int64_t n = 0;
  for (auto _ : state) {
    target = ++n;
    reached = 0;
    const auto t0 = Clock::now();
    b.Switch(*b.writerDb, "fanout").SetValue(n);
    if (!b.Spin([&] { return reached == kListeners; })) {
      state.SkipWithError("our listeners timed out");
      break;
    }
    ours.push_back(Micros(Clock::now() - t0));

    const std::string value = std::to_string(n);
    const auto t1 = Clock::now();
    kvStore_PutString(nullptr, b.rawWriter, "tickets.rawfanout.isActive", value.c_str());
    bool all = true;
    for (kvWatcher* w : watchers) {
      kvEntry* got = nullptr;
      if (kvWatcher_Next(&got, w, 5000) != NATS_OK || got == nullptr) {
        all = false;
        break;
      }
      kvEntry_Destroy(got);
    }
    if (!all) {
      state.SkipWithError("raw watchers timed out");
      break;
    }
    raw.push_back(Micros(Clock::now() - t1));
  }
  for (kvWatcher* w : watchers) kvWatcher_Destroy(w);
  for (ListenerId id : ids) ref.RemoveValueChanged(id);
  state.counters["ours_p50_us"] = Percentile(ours, 0.5);
  state.counters["ours_p99_us"] = Percentile(ours, 0.99);
  state.counters["raw_p50_us"] = Percentile(raw, 0.5);
  state.counters["raw_p99_us"] = Percentile(raw, 0.99);
}
BENCHMARK(BM_CloudDb_FanOut1000)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_CloudDb_DrainIdle_Embedded(benchmark::State& state) {
  auto db = CloudDatabase::InMemory();
  for (int i = 0; i < 10; ++i) {
    db->RootReference()
        .Child("tickets")
        .Child("position" + std::to_string(i))
        .Child("isActive")
        .AddValueChanged([](const ValueChangedEvent&) {});
  }
  db->Drain();
  for (auto _ : state) db->Drain();
}
BENCHMARK(BM_CloudDb_DrainIdle_Embedded);

void BM_CloudDb_DrainIdle_Networked(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("no nats-server");
    return;
  }
  std::vector<ListenerId> ids;
  for (int i = 0; i < 10; ++i) {
    ids.push_back(b.Switch(*b.readerDb, "idle" + std::to_string(i))
                      .AddValueChanged([](const ValueChangedEvent&) {}));
  }
  b.Spin([] { return false; });
  for (auto _ : state) b.readerDb->Drain();
  for (ListenerId id : ids) b.readerDb->RemoveValueChanged(id);
}
BENCHMARK(BM_CloudDb_DrainIdle_Networked);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
