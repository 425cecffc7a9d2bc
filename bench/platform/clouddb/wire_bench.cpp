// The browser build's cloud client (over the server's WebSocket listener; natively here, with
// the same protocol code the page runs) beside the desktop client on the same nats-server,
// started here on loopback. Each figure is taken from both, interleaved:
//
//   BM_Wire_SwitchToListener   an administrator sets a prize switch; how long until a page's
//                              listener and a desktop device's listener see it (p50/p99)
//   BM_Wire_RecordToListener   a page (and a desktop device) writes its record; how long until
//                              an administrator's listener on it sees it (p50/p99)
//   BM_Wire_ClaimRoundTrip     a claim from a page and from a desktop device, asked until the
//                              claim service answers (p50/p99)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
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
#include "platform/clouddb/wire_backend.h"
#include "platform/clouddb/wire_claims.h"
#include "platform/clouddb/wire_client.h"
#include "tests/platform/clouddb_nats/nats_server_process.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;
// In the two listener benchmarks, the samples taken from each client within one benchmark
// iteration. The claim benchmark takes a quarter of this, 50 from each client.
constexpr int kSamples = 200;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes its vector by value, so sorting leaves the caller's samples in the order taken. The rank
// is truncated: of 200 samples p 0.5 reads index 100 and p 0.99 index 198, the second largest; of
// 50, p 0.99 gives 49.5 and so index 49, the largest. The min keeps p = 1 inside the vector, and
// no samples give 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The tree and the claim channel are both built on the one client, the tree's options holding a
// plain pointer to it. So client is declared first: members are destroyed in reverse, and it must
// outlast the other two.
struct Page {
  std::unique_ptr<WireClient> client;
  std::unique_ptr<CloudDatabase> db;
  std::unique_ptr<ClaimChannel> claims;
};

// The tree and the claim channel share one connection. For the administrator claims stays null, as
// only the device makes claims.
struct Desktop {
  std::shared_ptr<NatsConnection> connection;
  std::unique_ptr<CloudDatabase> db;
  std::unique_ptr<ClaimChannel> claims;
};

// What the benchmarks share: the server, the three clients and the claim service. A failed early
// step leaves ok false and later members null, so a benchmark must check ok before it touches a
// client or calls Pump, which dereferences both trees and claim channels.
struct World {
  testing::NatsServerProcess server{/*websocket=*/true};
  Desktop admin, device;
  Page page;
  std::unique_ptr<ClaimService> service;
  bool ok = false;

  // The backend is started inside the callback because it needs the post function that only the
  // tree under construction can give it.
  static std::unique_ptr<CloudDatabase> Tree(const std::shared_ptr<NatsConnection>& c) {
    return CloudDatabase::WithBackend([&](CloudBackend::Post post) {
      NatsCloudOptions o;
      o.connection = c;
      return std::unique_ptr<CloudBackend>(
          std::move(NatsBackend::Start(std::move(o), std::move(post)).value()));
    });
  }

  // The order matters: the administrator must be online to create the buckets, and every tree and
  // channel that Pump drains must exist before the Pump at the end.
  World() {
    if (!server.Start()) return;
    admin.connection = server.Connect(server.AdminIdentity().value()).value();
    if (!admin.connection->WaitOnline(std::chrono::seconds(5))) return;
    if (!CreateBuckets(*admin.connection, "morvelle", std::chrono::seconds(5))) return;
    admin.db = Tree(admin.connection);
    const CloudIdentity deviceId = CloudIdentity::Load(server.Provision("desk").value()).value();
    device.connection = server.Connect(deviceId).value();
    device.db = Tree(device.connection);
    device.claims = StartNatsClaimChannel(device.connection, "morvelle", "desk");
    const CloudIdentity pageId = CloudIdentity::Load(server.Provision("page").value()).value();
    WireEndpoint e;
    e.url = "ws://127.0.0.1:" + std::to_string(server.websocketPort());
    e.publicKey = pageId.publicKey();
    e.inboxPrefix = pageId.InboxPrefix();
    // The identity is captured by value because the client keeps this function after the
    // constructor's local is gone. The signature is ready at once, so done is called before sign
    // returns.
    e.sign = [pageId](std::string nonce,
                      std::function<void(Result<std::vector<unsigned char>>)> done) {
      done(pageId.Sign(nonce));
    };
    page.client = std::move(WireClient::Start(std::move(e)).value());
    page.db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
      WireCloudOptions o;
      o.client = page.client.get();
      return std::unique_ptr<CloudBackend>(
          std::move(WireBackend::Start(std::move(o), std::move(post)).value()));
    });
    page.claims = StartWireClaimChannel(*page.client, "morvelle", "page");
    ClaimServiceOptions so;
    // The service gets an administrator connection of its own, apart from the one the benchmarks
    // write through.
    so.connection = server.Connect(server.AdminIdentity().value()).value();
    so.serverDir = server.serverDir();
    service = std::move(ClaimService::Start(std::move(so)).value());
    // The page, the device and the service come up in the background, so ok turns true only once
    // all three report ready at the same moment.
    ok = Pump([&] {
      return page.client->State() == CloudConnection::Online &&
             device.connection->State() == CloudConnection::Online && service->Serving();
    });
  }

  // Drains every client as a frame would, spinning, until done() or a few seconds.
  bool Pump(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so one that already holds returns true without
    // draining anything.
    while (!done()) {
      if (Clock::now() > end) return false;
      admin.db->Drain();
      device.db->Drain();
      device.claims->Drain();
      page.db->Drain();
      page.claims->Drain();
      std::this_thread::yield();
    }
    return true;
  }

  // Writes and waits for the write's own completion, not for a listener. The result is true only
  // if the completion came in time and its status is good; the && keeps done from being read while
  // empty.
  bool Set(CloudDatabase& db, const CloudPath& path, const CloudValue& value) {
    std::optional<Status> done;
    db.Reference(path).SetValue(value, [&](const Status& s) { done = s; });
    return Pump([&] { return done.has_value(); }) && *done;
  }
};

// Built on the first call and shared by all three benchmarks, so the server starts once. A set-up
// that failed is not tried again: each benchmark then skips on ok.
World& TheWorld() {
  static World* world = new World();
  return *world;
}

// The labels become counter prefixes, as in page_p50_us, and samples is the smaller of the two
// counts.
void Report(benchmark::State& state, const char* a, const std::vector<double>& va, const char* b,
            const std::vector<double>& vb) {
  state.counters[std::string(a) + "_p50_us"] = Percentile(va, 0.5);
  state.counters[std::string(a) + "_p99_us"] = Percentile(va, 0.99);
  state.counters[std::string(b) + "_p50_us"] = Percentile(vb, 0.5);
  state.counters[std::string(b) + "_p99_us"] = Percentile(vb, 0.99);
  state.counters["samples"] = static_cast<double>(std::min(va.size(), vb.size()));
}

// One write serves both clients. Each listener stamps its own arrival, so the slower client does
// not lengthen the faster one's figure, though the next write waits for both.
void BM_Wire_SwitchToListener(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no server");
  const CloudPath path{"tickets", "position1", "isActive"};
  std::optional<CloudValue> pageSaw, deskSaw;
  Clock::time_point pageAt, deskAt;
  w.page.db->Reference(path).AddValueChanged([&](const ValueChangedEvent& e) {
    pageSaw = e.snapshot.Value();
    pageAt = Clock::now();
  });
  w.device.db->Reference(path).AddValueChanged([&](const ValueChangedEvent& e) {
    deskSaw = e.snapshot.Value();
    deskAt = Clock::now();
  });
  std::vector<double> page, desk;
  for (auto _ : state) {
    for (int i = 0; i < kSamples; ++i) {
      // Neighbouring samples differ in value, so a match below means this write has arrived and
      // not the one before.
      const CloudValue v = "v" + std::to_string(i);
      const Clock::time_point start = Clock::now();
      // The set is issued here and reaches both listeners through the server.
      w.admin.db->Reference(path).SetValue(v);
      if (!w.Pump([&] { return pageSaw == v && deskSaw == v; })) {
        return state.SkipWithError("a listener did not see the change");
      }
      page.push_back(Micros(pageAt - start));
      desk.push_back(Micros(deskAt - start));
    }
  }
  Report(state, "page", page, "desktop", desk);
}
// One iteration already holds the whole batch of samples, so the count is fixed at one. The time
// column covers the batch; the latencies are in the counters.
BENCHMARK(BM_Wire_SwitchToListener)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Wire_RecordToListener(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no server");
  std::optional<CloudValue> sawPage, sawDesk;
  Clock::time_point pageAt, deskAt;
  // The listeners sit on the gold field while the writers set the whole record above it, so a
  // sample includes carrying the change down to the child.
  w.admin.db->Reference({"users", "page", "gold"}).AddValueChanged([&](const ValueChangedEvent& e) {
    sawPage = e.snapshot.Value();
    pageAt = Clock::now();
  });
  w.admin.db->Reference({"users", "desk", "gold"}).AddValueChanged([&](const ValueChangedEvent& e) {
    sawDesk = e.snapshot.Value();
    deskAt = Clock::now();
  });
  std::vector<double> page, desk;
  for (auto _ : state) {
    for (int i = 0; i < kSamples; ++i) {
      Clock::time_point start = Clock::now();
      w.page.db->Reference({"users", "page"}).SetValue(CloudValue{{"gold", i}});
      if (!w.Pump([&] { return sawPage == CloudValue(i); })) {
        return state.SkipWithError("the page's write was not seen");
      }
      page.push_back(Micros(pageAt - start));
      // The desktop's clock starts only after the page's write was seen, so the two writes are
      // never in flight together.
      start = Clock::now();
      w.device.db->Reference({"users", "desk"}).SetValue(CloudValue{{"gold", i}});
      if (!w.Pump([&] { return sawDesk == CloudValue(i); })) {
        return state.SkipWithError("the desktop's write was not seen");
      }
      desk.push_back(Micros(deskAt - start));
    }
  }
  Report(state, "page", page, "desktop", desk);
}
BENCHMARK(BM_Wire_RecordToListener)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every claim gets a position of its own, so that it can be won. Counting up from 100, the page
// claims position101, position103 and so on, the desktop position102 to position200, clear of the
// position1 used for the switch.
void BM_Wire_ClaimRoundTrip(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no server");
  std::vector<double> page, desk;
  int position = 100;
  for (auto _ : state) {
    for (int i = 0; i < kSamples / 4; ++i) {
      for (const bool fromPage : {true, false}) {
        const std::string key = "position" + std::to_string(++position);
        // Activation is confirmed before the clock starts, so its cost stays out of the sample.
        if (!w.Set(*w.admin.db, {"tickets", key, "isActive"}, true)) {
          return state.SkipWithError("cannot activate a position");
        }
        std::optional<ClaimAnswer> answer;
        ClaimChannel& channel = fromPage ? *w.page.claims : *w.device.claims;
        const Clock::time_point start = Clock::now();
        channel.Send(key, MakeClaimId(), [&](ClaimAnswer a) { answer = a; });
        // Any answer but Won ends the benchmark, so the figures hold only claims that went the
        // full way. The answer is read only if Pump saw it arrive.
        if (!w.Pump([&] { return answer.has_value(); }) || answer->result != ClaimResult::Won) {
          return state.SkipWithError("a claim was not won");
        }
        (fromPage ? page : desk).push_back(Micros(Clock::now() - start));
      }
    }
  }
  Report(state, "page", page, "desktop", desk);
}
BENCHMARK(BM_Wire_ClaimRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
