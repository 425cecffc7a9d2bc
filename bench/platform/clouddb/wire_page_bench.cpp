// The page's cloud client in a real browser page (headless chromium: the browser's WebSocket
// and WebCrypto, the page's event loop) beside the desktop client on the same nats-server,
// started here on loopback with the claim service. The page is driven through
// bench/web/cloud-page.mjs; it needs the browser build (scripts/web) and the browser tests'
// packages, and is skipped without them. Interleaved, a sample of each at a time:
//
//   BM_Page_SwitchToListener   an administrator sets a prize switch; how long until the page's
//                              listener and a desktop device's listener see it (p50/p99). The
//                              page's time is read on the wall clock of both sides.
//   BM_Page_ClaimRoundTrip     a claim from the page and from a desktop device, until the claim
//                              service's answer (p50/p99), each timed on its own side.
//
// Both ends drain their clients as fast as they can; the game drains once a frame, which adds
// up to a frame to each figure on either side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/database.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_claims.h"
#include "platform/clouddb/server/claim_service.h"
#include "platform/clouddb/server/provisioning.h"
#include "tests/platform/clouddb_nats/nats_server_process.h"

extern char** environ;

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 200;
const std::filesystem::path kSource = MORVELLE_SOURCE_DIR;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
double EpochMicros() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Why the page cannot run here, or empty.
std::string Missing() {
  if (!std::filesystem::exists(kSource / "build/web/morvelle-cloud-bench.wasm"))
    return "no browser build (run scripts/web)";
  if (!std::filesystem::exists(kSource / "tests/web/node_modules/puppeteer-core"))
    return "no browser test packages (npm ci in tests/web)";
  return "";
}

// The driver process and its page: commands to its standard input, lines from its output.
class BrowserPage {
 public:
  bool Start(const std::string& url, const std::filesystem::path& identity) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    const std::string script = (kSource / "bench/web/cloud-page.mjs").string();
    const std::string id = identity.string();
    std::vector<char*> argv{const_cast<char*>("node"), const_cast<char*>(script.c_str()),
                            const_cast<char*>(url.c_str()), const_cast<char*>(id.c_str()), nullptr};
    const int rc = posix_spawnp(&pid_, "node", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    return rc == 0;
  }
  ~BrowserPage() {
    if (in_ >= 0) close(in_);  // the driver closes its browser and ends
    if (pid_ > 0) {
      for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  void Send(const std::string& command) {
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) < 0) failed_ = true;
  }
  /// Reads what has come; whole lines are kept for Take.
  void Poll() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      partial_.append(buffer, static_cast<size_t>(n));
    }
    for (size_t at; (at = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, at));
      partial_.erase(0, at + 1);
    }
  }
  /// The first line read that starts with `prefix` (taken away), else nullopt.
  std::optional<std::string> Take(const std::string& prefix) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->rfind(prefix, 0) == 0) {
        std::string line = *it;
        lines_.erase(it);
        return line;
      }
    }
    return std::nullopt;
  }
  bool failed() const { return failed_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  bool failed_ = false;
};

struct Desktop {
  std::shared_ptr<NatsConnection> connection;
  std::unique_ptr<CloudDatabase> db;
  std::unique_ptr<ClaimChannel> claims;
};

struct World {
  testing::NatsServerProcess server{/*websocket=*/true};
  Desktop admin, device;
  BrowserPage page;
  std::unique_ptr<ClaimService> service;
  std::string missing;
  bool ok = false;

  static std::unique_ptr<CloudDatabase> Tree(const std::shared_ptr<NatsConnection>& c) {
    return CloudDatabase::WithBackend([&](CloudBackend::Post post) {
      NatsCloudOptions o;
      o.connection = c;
      return std::unique_ptr<CloudBackend>(
          std::move(NatsBackend::Start(std::move(o), std::move(post)).value()));
    });
  }

  World() {
    missing = Missing();
    if (!missing.empty() || !server.Start()) return;
    admin.connection = server.Connect(server.AdminIdentity().value()).value();
    if (!admin.connection->WaitOnline(std::chrono::seconds(5))) return;
    if (!CreateBuckets(*admin.connection, "morvelle", std::chrono::seconds(5))) return;
    admin.db = Tree(admin.connection);
    const CloudIdentity deviceId = CloudIdentity::Load(server.Provision("desk").value()).value();
    device.connection = server.Connect(deviceId).value();
    device.db = Tree(device.connection);
    device.claims = StartNatsClaimChannel(device.connection, "morvelle", "desk");
    const std::filesystem::path pageId = server.Provision("page").value();
    ClaimServiceOptions so;
    so.connection = server.Connect(server.AdminIdentity().value()).value();
    so.serverDir = server.serverDir();
    service = std::move(ClaimService::Start(std::move(so)).value());
    if (!page.Start("ws://127.0.0.1:" + std::to_string(server.websocketPort()), pageId)) return;
    // Chromium's start and the page's sign-in take a few seconds.
    ok = Pump(
        [&] {
          return page.Take("online").has_value() &&
                 device.connection->State() == CloudConnection::Online && service->Serving();
        },
        std::chrono::seconds(60));
  }

  // Drains the desktop clients as a frame would, spinning, and reads the page's lines, until
  // done() or the patience is spent.
  bool Pump(const std::function<bool()>& done,
            std::chrono::seconds patience = std::chrono::seconds(10)) {
    const auto end = Clock::now() + patience;
    while (!done()) {
      if (Clock::now() > end || page.failed()) return false;
      admin.db->Drain();
      device.db->Drain();
      device.claims->Drain();
      page.Poll();
      std::this_thread::yield();
    }
    return true;
  }

  bool Set(const CloudPath& path, const CloudValue& value) {
    std::optional<Status> done;
    admin.db->Reference(path).SetValue(value, [&](const Status& s) { done = s; });
    return Pump([&] { return done.has_value(); }) && *done;
  }
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

void Report(benchmark::State& state, const std::vector<double>& page,
            const std::vector<double>& desk) {
  state.counters["page_p50_us"] = Percentile(page, 0.5);
  state.counters["page_p99_us"] = Percentile(page, 0.99);
  state.counters["page_min_us"] = Percentile(page, 0);
  state.counters["desktop_p50_us"] = Percentile(desk, 0.5);
  state.counters["desktop_p99_us"] = Percentile(desk, 0.99);
  state.counters["samples"] = static_cast<double>(std::min(page.size(), desk.size()));
}

bool Usable(benchmark::State& state, World& w) {
  if (!w.missing.empty()) {
    state.SkipWithError(w.missing.c_str());
    return false;
  }
  if (!w.ok) {
    state.SkipWithError("no server, or the page did not sign in");
    return false;
  }
  return true;
}

void BM_Page_SwitchToListener(benchmark::State& state) {
  World& w = TheWorld();
  if (!Usable(state, w)) return;
  const CloudPath path{"tickets", "position1", "isActive"};
  std::optional<CloudValue> deskSaw;
  Clock::time_point deskAt;
  w.device.db->Reference(path).AddValueChanged([&](const ValueChangedEvent& e) {
    deskSaw = e.snapshot.Value();
    deskAt = Clock::now();
  });
  std::vector<double> page, desk;
  for (auto _ : state) {
    for (int i = 0; i < kSamples; ++i) {
      const std::string v = "v" + std::to_string(i);
      const std::string seen = "switch \"" + v + "\" ";
      std::optional<std::string> pageLine;
      const double epoch = EpochMicros();
      const Clock::time_point start = Clock::now();
      w.admin.db->Reference(path).SetValue(CloudValue(v));
      if (!w.Pump([&] {
            if (!pageLine) pageLine = w.page.Take(seen);
            return pageLine && deskSaw == CloudValue(v);
          })) {
        return state.SkipWithError("a listener did not see the change");
      }
      page.push_back(std::strtod(pageLine->c_str() + seen.size(), nullptr) - epoch);
      desk.push_back(Micros(deskAt - start));
    }
  }
  Report(state, page, desk);
}
BENCHMARK(BM_Page_SwitchToListener)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Page_ClaimRoundTrip(benchmark::State& state) {
  World& w = TheWorld();
  if (!Usable(state, w)) return;
  std::vector<double> page, desk;
  int position = 100;
  for (auto _ : state) {
    for (int i = 0; i < kSamples / 4; ++i) {
      std::string key = "position" + std::to_string(++position);
      if (!w.Set({"tickets", key, "isActive"}, true))
        return state.SkipWithError("cannot activate a position");
      const std::string answer = "claim " + key + " ";
      std::optional<std::string> line;
      w.page.Send("claim " + key);
      if (!w.Pump([&] { return (line = w.page.Take(answer)).has_value(); }) ||
          line->rfind(answer + "won ", 0) != 0) {
        return state.SkipWithError("the page's claim was not won");
      }
      page.push_back(std::strtod(line->c_str() + answer.size() + 4, nullptr));

      key = "position" + std::to_string(++position);
      if (!w.Set({"tickets", key, "isActive"}, true))
        return state.SkipWithError("cannot activate a position");
      std::optional<ClaimAnswer> got;
      const Clock::time_point start = Clock::now();
      w.device.claims->Send(key, MakeClaimId(), [&](ClaimAnswer a) { got = a; });
      if (!w.Pump([&] { return got.has_value(); }) || got->result != ClaimResult::Won) {
        return state.SkipWithError("the desktop's claim was not won");
      }
      desk.push_back(Micros(Clock::now() - start));
    }
  }
  Report(state, page, desk);
}
BENCHMARK(BM_Page_ClaimRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvelle

BENCHMARK_MAIN();
