// Prize claims over NATS, on a nats-server started here on loopback.
//
//   BM_Claims_RoundTrip           a device's claim through the claim service until its answer,
//                                 against a raw compare-and-set (kvStore_UpdateString on the
//                                 key's revision) on the same server, interleaved: p50/p99 of
//                                 each and the ratio of the p50s (goal: at most 2)
//   BM_Claims_SeenBy1000Devices   one claim seen by 1,000 watching prize objects (50 on each of
//                                 20 device connections, in this process, drained by one
//                                 thread): from the claim being sent to the last one hiding its
//                                 prize, p50/p99. claims_scale measures devices in processes
//                                 of their own.
#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/database.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_claims.h"
#include "platform/clouddb/server/claim_service.h"
#include "platform/clouddb/server/provisioning.h"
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

struct Device {
  std::shared_ptr<NatsConnection> connection;
  std::unique_ptr<CloudDatabase> db;
  std::unique_ptr<ClaimChannel> claims;
};

/// One server for the program: buckets, a claim service, and devices provisioned up front.
struct Bench {
  static constexpr int kDevices = 20;

  NatsServerProcess server;
  std::shared_ptr<NatsConnection> admin;
  std::unique_ptr<ClaimService> service;
  std::vector<Device> devices;
  kvStore* rawTickets = nullptr;
  int nextPosition = 1;
  bool ok = false;

  static Bench& Get() {
    static Bench bench;
    return bench;
  }

  Bench() {
    for (int i = 0; i < kDevices; ++i) {
      const std::string id = "bench-" + std::to_string(i);
      if (!ProvisionDevice(server.serverDir(), id, server.dir() / (id + ".json"))) return;
    }
    if (Status s = server.Start(); !s) {
      std::cerr << s.error() << "\n";
      return;
    }
    admin = server.Connect(server.AdminIdentity().value()).value();
    if (!admin->WaitOnline(std::chrono::seconds(10)) ||
        !CreateBuckets(*admin, "morvelle", std::chrono::seconds(10))) {
      std::cerr << "cannot set up the buckets\n";
      return;
    }
    ClaimServiceOptions o;
    o.connection = server.Connect(server.AdminIdentity().value()).value();
    o.serverDir = server.serverDir();
    service = std::move(ClaimService::Start(std::move(o)).value());
    for (int i = 0; i < kDevices; ++i) {
      const std::string id = "bench-" + std::to_string(i);
      Device d;
      d.connection =
          server.Connect(CloudIdentity::Load(server.dir() / (id + ".json")).value(), 5000).value();
      if (!d.connection->WaitOnline(std::chrono::seconds(10))) return;
      d.db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
        NatsCloudOptions no;
        no.connection = d.connection;
        return std::unique_ptr<CloudBackend>(
            std::move(NatsBackend::Start(std::move(no), std::move(post)).value()));
      });
      d.claims = StartNatsClaimChannel(d.connection, "morvelle", id);
      devices.push_back(std::move(d));
    }
    js_KeyValue(&rawTickets, admin->jetStream(), "morvelle_tickets");
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!service->Serving() && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ok = rawTickets != nullptr && service->Serving();
  }
  ~Bench() {
    devices.clear();
    service.reset();
    if (rawTickets) kvStore_Destroy(rawTickets);
  }

  /// A new position, active; its stored key.
  std::string NewPosition(std::string* key) {
    const std::string position = "position" + std::to_string(nextPosition++);
    *key = StoredKeyOf({"tickets", position, "isActive"});
    kvStore_PutString(nullptr, rawTickets, key->c_str(), "true");
    return position;
  }
};

void BM_Claims_RoundTrip(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("no nats-server");
    return;
  }
  Device& device = b.devices[0];
  // The prizes are in place well before anyone claims them, as in the game: made up front,
  // so the service's watch has them.
  const auto iterations = static_cast<size_t>(state.max_iterations);
  std::vector<std::string> positions, rawKeys;
  for (size_t i = 0; i < iterations; ++i) {
    std::string key;
    positions.push_back(b.NewPosition(&key));
    b.NewPosition(&key);
    rawKeys.push_back(key);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<double> ours, raw;
  size_t next = 0;
  for (auto _ : state) {
    const std::string position = positions[next];
    const std::string rawKey = rawKeys[next++];
    std::optional<ClaimAnswer> answer;
    const auto t0 = Clock::now();
    device.claims->Send(position, MakeClaimId(), [&](ClaimAnswer a) { answer = std::move(a); });
    const auto end = t0 + std::chrono::seconds(5);
    while (!answer && Clock::now() < end) device.claims->Drain();
    if (!answer || answer->result != ClaimResult::Won) {
      state.SkipWithError("the claim was not won");
      break;
    }
    ours.push_back(Micros(Clock::now() - t0));

    // Raw: read the revision and compare-and-set on it, as a device once did by itself.
    const auto t1 = Clock::now();
    kvEntry* e = nullptr;
    uint64_t revision = 0;
    if (kvStore_Get(&e, b.rawTickets, rawKey.c_str()) == NATS_OK) {
      revision = kvEntry_Revision(e);
      kvEntry_Destroy(e);
    }
    if (kvStore_UpdateString(nullptr, b.rawTickets, rawKey.c_str(), "\"False\"", revision) !=
        NATS_OK) {
      state.SkipWithError("the raw compare-and-set failed");
      break;
    }
    raw.push_back(Micros(Clock::now() - t1));
  }
  const double p50 = Percentile(ours, 0.5), rawP50 = Percentile(raw, 0.5);
  state.counters["claim_p50_us"] = p50;
  state.counters["claim_p99_us"] = Percentile(ours, 0.99);
  state.counters["raw_cas_p50_us"] = rawP50;
  state.counters["raw_cas_p99_us"] = Percentile(raw, 0.99);
  state.counters["p50_ratio"] = rawP50 > 0 ? p50 / rawP50 : 0;
}
BENCHMARK(BM_Claims_RoundTrip)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_Claims_SeenBy1000Devices(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("no nats-server");
    return;
  }
  constexpr int kPerDevice = 50;
  std::vector<double> lastHide;
  for (auto _ : state) {
    state.PauseTiming();
    std::string key;
    const std::string position = b.NewPosition(&key);
    // 1,000 prize objects watch the position, as ClaimTicket does, and hide on "False".
    // The database calls a copy of a listener's handler each time, so what a listener has
    // shown lives here, not in the handler.
    const int total = Bench::kDevices * kPerDevice;
    std::vector<char> shown(static_cast<size_t>(total), 0);
    int active = 0, hidden = 0;
    Clock::time_point lastHiddenAt{};
    std::vector<std::pair<CloudDatabase*, ListenerId>> ids;
    for (Device& d : b.devices) {
      for (int i = 0; i < kPerDevice; ++i) {
        char* mine = &shown[ids.size()];
        ids.emplace_back(d.db.get(), d.db->RootReference()
                                         .Child("tickets")
                                         .Child(position)
                                         .Child("isActive")
                                         .AddValueChanged([&, mine](const ValueChangedEvent& e) {
                                           if (e.error) return;
                                           const bool on = IsActiveSwitch(e.snapshot.Value());
                                           if (on && !*mine) ++active;
                                           if (!on && *mine) {
                                             ++hidden;
                                             lastHiddenAt = Clock::now();
                                           }
                                           *mine = on;
                                         }));
      }
    }
    const auto drainAll = [&] {
      for (Device& d : b.devices) d.db->Drain();
    };
    auto end = Clock::now() + std::chrono::seconds(10);
    while (active < total && Clock::now() < end) drainAll();
    if (active < total) {
      state.SkipWithError("the watchers did not start");
      break;
    }
    state.ResumeTiming();

    std::optional<ClaimAnswer> answer;
    const Clock::time_point sentAt = Clock::now();
    b.devices[0].claims->Send(position, MakeClaimId(),
                              [&](ClaimAnswer a) { answer = std::move(a); });
    end = Clock::now() + std::chrono::seconds(10);
    while ((!answer || hidden < total) && Clock::now() < end) {
      b.devices[0].claims->Drain();
      drainAll();
    }
    if (!answer || hidden < total) {
      state.SkipWithError("not every device hid the prize");
      break;
    }
    if (answer->result != ClaimResult::Won) {
      state.SkipWithError("the claim was not won");
      break;
    }
    lastHide.push_back(Micros(lastHiddenAt - sentAt));

    state.PauseTiming();
    for (auto& [db, id] : ids) db->RemoveValueChanged(id);
    drainAll();
    state.ResumeTiming();
  }
  state.counters["claim_to_last_hide_p50_us"] = Percentile(lastHide, 0.5);
  state.counters["claim_to_last_hide_p99_us"] = Percentile(lastHide, 0.99);
}
BENCHMARK(BM_Claims_SeenBy1000Devices)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
