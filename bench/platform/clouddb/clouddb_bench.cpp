// The cloud tree over NATS against a raw cnats client on the same nats-server (started here on
// loopback), and the cost of draining an idle cloud queue each frame.
//
// Both sides are measured the same way: the set is handed to a thread that
// writes it (our backend's worker; a raw writer thread doing kvStore_PutString),
// a watch is read on a thread of its own (our watch thread; a raw thread on
// kvWatcher_Next), and the main thread spins (yielding) until the listener
// sees the value (our Drain; the raw side reads what its thread saw). So both
// depend on free cores alike; `cores` says how many the process may use.
//
//   BM_CloudDb_SetToListener      one client sets, another client's listener sees it: p50/p99
//                                 of ours and of raw, interleaved, and the ratio of the p50s
//   BM_CloudDb_FanOut1000_OneWatch
//                                 one change reaching 1,000 listeners of one watch on another
//                                 client: ours (1,000 callbacks of one tree) and raw (one
//                                 watcher thread, 1,000 callbacks on the main thread)
//   BM_CloudDb_FanOut1000_ServerWatchers
//                                 the same change reaching 1,000 server-side watchers: raw
//                                 (1,000 kvWatchers on one connection, each on its thread) and
//                                 ours (1,000 trees on one connection, one listener each)
//   BM_CloudDb_DrainIdle          Drain() with nothing queued (embedded; networked with listeners)
#include <benchmark/benchmark.h>
#include <nats/nats.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clouddb/database.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/server/provisioning.h"
#include "tests/platform/clouddb_nats/nats_server_process.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;
using testing::NatsServerProcess;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

/// Spins, yielding, until done() or a few seconds have gone.
template <class F>
bool SpinUntil(F done) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

/// A raw watcher read on a thread of its own, as our backend reads a watch:
/// the main thread sees the latest value it delivered.
class RawWatchThread {
 public:
  RawWatchThread(kvStore* kv, const std::string& key) {
    if (kvStore_Watch(&watcher_, kv, key.c_str(), nullptr) != NATS_OK) watcher_ = nullptr;
    if (watcher_ == nullptr) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        kvEntry* e = nullptr;
        if (kvWatcher_Next(&e, watcher_, 100) != NATS_OK || e == nullptr) continue;
        if (const char* v = kvEntry_ValueString(e)) latest_ = std::atoll(v);
        kvEntry_Destroy(e);
      }
      // Destroying a watcher asks the server to delete its consumer, which a device may not
      // do: the request waits out its time-out. Each thread waits for its own, so that many
      // watchers go in the time of one.
      kvWatcher_Destroy(watcher_);
    });
  }
  /// The thread sees it within one wait of the watcher.
  void RequestStop() { stop_ = true; }
  ~RawWatchThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return watcher_ != nullptr; }
  int64_t latest() const { return latest_; }

 private:
  kvWatcher* watcher_ = nullptr;
  std::atomic<int64_t> latest_{-1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// A raw writer on a thread of its own, as our backend's worker writes.
class RawWriteThread {
 public:
  RawWriteThread(kvStore* kv, std::string key) : kv_(kv), key_(std::move(key)) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (true) {
        wake_.wait(lock, [this] { return quit_ || pending_.has_value(); });
        if (quit_) return;
        const std::string value = std::move(*pending_);
        pending_.reset();
        lock.unlock();
        kvStore_PutString(nullptr, kv_, key_.c_str(), value.c_str());
        lock.lock();
      }
    });
  }
  ~RawWriteThread() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void Put(std::string value) {
    {
      std::lock_guard lock(mutex_);
      pending_ = std::move(value);
    }
    wake_.notify_one();
  }

 private:
  kvStore* kv_;
  std::string key_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::string> pending_;
  bool quit_ = false;
  std::thread thread_;
};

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
  // A second device, for the raw side of the server-watchers fan-out: the server caps the
  // subscriptions of one connection (1,024), and each side holds 1,000.
  std::shared_ptr<NatsConnection> fanOutReader;
  kvStore* rawFanOutReader = nullptr;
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
    Result<std::filesystem::path> second = server.Provision("bench-device-2");
    fanOutReader = server.Connect(CloudIdentity::Load(second.value()).value()).value();
    if (!fanOutReader->WaitOnline(std::chrono::seconds(10))) return;
    // The raw client: the same connections, the library's key-value calls.
    js_KeyValue(&rawWriter, writer->jetStream(), "morvelle_tickets");
    js_KeyValue(&rawReader, reader->jetStream(), "morvelle_tickets");
    js_KeyValue(&rawFanOutReader, fanOutReader->jetStream(), "morvelle_tickets");
    ok = rawWriter != nullptr && rawReader != nullptr && rawFanOutReader != nullptr;
  }
  ~Bench() {
    writerDb.reset();
    readerDb.reset();
    if (rawWriter) kvStore_Destroy(rawWriter);
    if (rawReader) kvStore_Destroy(rawReader);
    if (rawFanOutReader) kvStore_Destroy(rawFanOutReader);
  }

  DatabaseReference Switch(CloudDatabase& db, const std::string& position) {
    return db.RootReference().Child("tickets").Child(position).Child("isActive");
  }

  // Drains both trees until `done`, for at most a few seconds, yielding as
  // the raw side's spin does.
  template <class F>
  bool Spin(F done) {
    return SpinUntil([&] {
      writerDb->Drain();
      readerDb->Drain();
      return done();
    });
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
  const std::string rawKey = "tickets.rawlatency.isActive";
  RawWatchThread watch(b.rawReader, rawKey);
  RawWriteThread writer(b.rawWriter, rawKey);
  SpinUntil([] { return false; });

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

    const auto t1 = Clock::now();
    writer.Put(std::to_string(n));
    if (!SpinUntil([&] { return watch.latest() == n; })) {
      state.SkipWithError("raw watcher timed out");
      break;
    }
    raw.push_back(Micros(Clock::now() - t1));
  }
  ref.RemoveValueChanged(id);
  const double p50 = Percentile(ours, 0.5), rawP50 = Percentile(raw, 0.5);
  state.counters["ours_p50_us"] = p50;
  state.counters["ours_p99_us"] = Percentile(ours, 0.99);
  state.counters["raw_p50_us"] = rawP50;
  state.counters["raw_p99_us"] = Percentile(raw, 0.99);
  state.counters["p50_ratio"] = rawP50 > 0 ? p50 / rawP50 : 0;
  state.counters["cores"] = Cores();
}
BENCHMARK(BM_CloudDb_SetToListener)->Iterations(2000)->Unit(benchmark::kMicrosecond);

constexpr int kFanOut = 1000;

void ReportFanOut(benchmark::State& state, const std::vector<double>& ours,
                  const std::vector<double>& raw) {
  state.counters["ours_p50_us"] = Percentile(ours, 0.5);
  state.counters["ours_p99_us"] = Percentile(ours, 0.99);
  state.counters["raw_p50_us"] = Percentile(raw, 0.5);
  state.counters["raw_p99_us"] = Percentile(raw, 0.99);
  state.counters["cores"] = Cores();
}

// One watch, 1,000 callbacks in the process, on both sides.
void BM_CloudDb_FanOut1000_OneWatch(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("no nats-server");
    return;
  }
  int64_t target = -1;
  int reached = 0;
  const DatabaseReference ref = b.Switch(*b.readerDb, "fanout");
  std::vector<ListenerId> ids;
  for (int i = 0; i < kFanOut; ++i) {
    ids.push_back(ref.AddValueChanged([&](const ValueChangedEvent& e) {
      if (!e.error && e.snapshot.Value().is_number() && e.snapshot.Value().get<int64_t>() == target)
        ++reached;
    }));
  }
  b.Spin([] { return false; });
  const std::string rawKey = "tickets.rawfanout.isActive";
  RawWatchThread watch(b.rawReader, rawKey);
  RawWriteThread writer(b.rawWriter, rawKey);
  int rawReached = 0;
  std::vector<std::function<void(int64_t)>> rawCallbacks;
  for (int i = 0; i < kFanOut; ++i) {
    rawCallbacks.emplace_back([&rawReached, &target](int64_t v) {
      if (v == target) ++rawReached;
    });
  }
  SpinUntil([] { return false; });

  std::vector<double> ours, raw;
  int64_t n = 0;
  for (auto _ : state) {
    target = ++n;
    reached = 0;
    const auto t0 = Clock::now();
    b.Switch(*b.writerDb, "fanout").SetValue(n);
    if (!b.Spin([&] { return reached == kFanOut; })) {
      state.SkipWithError("our listeners timed out");
      break;
    }
    ours.push_back(Micros(Clock::now() - t0));

    rawReached = 0;
    const auto t1 = Clock::now();
    writer.Put(std::to_string(n));
    if (!SpinUntil([&] { return watch.latest() == n; })) {
      state.SkipWithError("raw watcher timed out");
      break;
    }
    for (auto& callback : rawCallbacks) callback(watch.latest());
    raw.push_back(Micros(Clock::now() - t1));
    if (rawReached != kFanOut) state.SkipWithError("raw callbacks missed the value");
  }
  for (ListenerId id : ids) ref.RemoveValueChanged(id);
  ReportFanOut(state, ours, raw);
}
BENCHMARK(BM_CloudDb_FanOut1000_OneWatch)->Iterations(200)->Unit(benchmark::kMicrosecond);

// 1,000 watchers on the server, on both sides: raw kvWatchers each read on a
// thread, and 1,000 trees of ours on the device's connection with one listener each.
void BM_CloudDb_FanOut1000_ServerWatchers(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("no nats-server");
    return;
  }
  int64_t target = -1;
  int reached = 0;
  std::vector<std::unique_ptr<CloudDatabase>> trees;
  std::vector<ListenerId> listeners;
  for (int i = 0; i < kFanOut; ++i) {
    trees.push_back(Bench::Tree(b.reader));
    listeners.push_back(
        b.Switch(*trees.back(), "fanout2").AddValueChanged([&](const ValueChangedEvent& e) {
          if (!e.error && e.snapshot.Value().is_number() &&
              e.snapshot.Value().get<int64_t>() == target)
            ++reached;
        }));
  }
  auto drainAll = [&] {
    b.writerDb->Drain();
    for (auto& t : trees) t->Drain();
  };
  SpinUntil([&] {
    drainAll();
    return false;
  });
  std::vector<std::unique_ptr<RawWatchThread>> watchers;
  for (int i = 0; i < kFanOut; ++i) {
    watchers.push_back(
        std::make_unique<RawWatchThread>(b.rawFanOutReader, "tickets.rawfanout2.isActive"));
    if (!watchers.back()->ok()) {
      state.SkipWithError("the server refused a raw watcher (its cap on subscriptions?)");
      for (auto& w : watchers) w->RequestStop();
      for (size_t k = 0; k < trees.size(); ++k) {
        b.Switch(*trees[k], "fanout2").RemoveValueChanged(listeners[k]);
      }
      return;
    }
  }
  RawWriteThread writer(b.rawWriter, "tickets.rawfanout2.isActive");
  SpinUntil([] { return false; });

  std::vector<double> ours, raw;
  int64_t n = 0;
  for (auto _ : state) {
    target = ++n;
    reached = 0;
    const auto t0 = Clock::now();
    b.Switch(*b.writerDb, "fanout2").SetValue(n);
    if (!SpinUntil([&] {
          drainAll();
          return reached == kFanOut;
        })) {
      state.SkipWithError("our listeners timed out");
      break;
    }
    ours.push_back(Micros(Clock::now() - t0));

    const auto t1 = Clock::now();
    writer.Put(std::to_string(n));
    if (!SpinUntil([&] {
          return std::all_of(watchers.begin(), watchers.end(),
                             [n](const auto& w) { return w->latest() == n; });
        })) {
      state.SkipWithError("raw watchers timed out");
      break;
    }
    raw.push_back(Micros(Clock::now() - t1));
  }
  for (auto& w : watchers) w->RequestStop();
  // A watch that ends waits for the server to let its consumer go, as the raw watcher does:
  // every tree's listener goes first, so that the watches end side by side, not one tree
  // after the other.
  for (size_t i = 0; i < trees.size(); ++i) {
    b.Switch(*trees[i], "fanout2").RemoveValueChanged(listeners[i]);
  }
  watchers.clear();
  trees.clear();
  ReportFanOut(state, ours, raw);
}
BENCHMARK(BM_CloudDb_FanOut1000_ServerWatchers)->Iterations(50)->Unit(benchmark::kMicrosecond);

void BM_CloudDb_DrainIdle_Embedded(benchmark::State& state) {
  auto db = CloudDatabase::InMemory();
  int heard = 0;
  for (int i = 0; i < 10; ++i) {
    db->RootReference()
        .Child("tickets")
        .Child("position" + std::to_string(i))
        .Child("isActive")
        .AddValueChanged([&heard](const ValueChangedEvent&) { ++heard; });
  }
  db->Drain();
  for (auto _ : state) db->Drain();
  // The drains were idle, not deaf: the listeners still hear a change.
  const int before = heard;
  db->RootReference().Child("tickets").Child("position0").Child("isActive").SetValue("True");
  db->Drain();
  if (heard == before) state.SkipWithError("the listeners drained are not listening");
}
BENCHMARK(BM_CloudDb_DrainIdle_Embedded);

void BM_CloudDb_DrainIdle_Networked(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("no nats-server");
    return;
  }
  constexpr int kListeners = 10;
  std::vector<ListenerId> ids;
  std::vector<int64_t> seen(kListeners, -1);
  for (int i = 0; i < kListeners; ++i) {
    ids.push_back(b.Switch(*b.readerDb, "idle" + std::to_string(i))
                      .AddValueChanged([&seen, i](const ValueChangedEvent& e) {
                        if (!e.error && e.snapshot.Value().is_number()) {
                          seen[static_cast<size_t>(i)] = e.snapshot.Value().get<int64_t>();
                        }
                      }));
  }
  b.Spin([] { return false; });
  for (auto _ : state) b.readerDb->Drain();
  // The drains were idle, not deaf: every watch still hears a change written after them.
  const int64_t stamp = Clock::now().time_since_epoch().count();
  for (int i = 0; i < kListeners; ++i) {
    b.Switch(*b.writerDb, "idle" + std::to_string(i)).SetValue(stamp);
  }
  const bool heard = b.Spin([&] {
    return std::all_of(seen.begin(), seen.end(), [stamp](int64_t v) { return v == stamp; });
  });
  for (ListenerId id : ids) b.readerDb->RemoveValueChanged(id);
  if (!heard) state.SkipWithError("the watches drained are not listening");
}
BENCHMARK(BM_CloudDb_DrainIdle_Networked);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
