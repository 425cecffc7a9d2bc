// One prize claim seen by many watching devices, on a running cloud server
// (scripts/nats-local, one server or the three-node cluster): the time from the
// moment the claim is sent to the moment the last device hides the prize.
//
//   claims_scale --server-dir DIR --devices N [--watchers-per-device W]
//                [--processes P] [--rounds R]
//
// The devices run in P worker processes (this program again), spread over the
// cluster's nodes; each device is the game's own cloud client (a connection,
// the NATS backend and the cloud tree) watching the position's switch as a
// prize does, and is drained by its own thread whenever its backend posts to
// it, as a phone's frame loop would at its next frame. Each round makes a new
// active position, waits until every device shows the prize, sends the claim
// from another device, and waits until every device has hidden it; clocks
// are the machine's monotonic clock, the same in every process. It prints
// p50, p99 and max over the rounds, and stops with an error (exit 1) when a
// claim is not won or a device never hides the prize.
//
// Devices of one worker share one identity: the rights checked are a
// device's, and one identity per worker keeps the server's rights file small.
// With W > 1 each device shows W prize objects on the one position (as a scene
// with several would), so more watchers than the machine has threads for
// connections can be measured: the game's client runs seven threads a
// connection, and this machine's process limit (32,768) allows about 4,000.
#include <nats/nats.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/database.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_claims.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/prize_protocol.h"
#include "platform/clouddb/server/provisioning.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

int Fail(const std::string& why) {
  std::cerr << "claims_scale: " << why << '\n';
  return 1;
}

// --- A worker: N devices ------------------------------------------------------

/// What the worker's devices are asked to watch, and what they saw.
struct Shared {
  std::mutex mutex;
  std::string position;  ///< empty: watch nothing
  std::atomic<uint64_t> round{0};
  std::atomic<int> showing{0};  ///< devices showing this round's prize
  std::atomic<int> hidden{0};   ///< devices that hid it
  std::atomic<int64_t> lastHideNs{0};
  std::atomic<bool> stop{false};
  int watchersPerDevice = 1;
};

class Device {
 public:
  Device(Shared& shared, std::shared_ptr<NatsConnection> connection)
      : shared_(shared), connection_(std::move(connection)) {
    db_ = CloudDatabase::WithBackend([this](CloudBackend::Post post) {
      NatsCloudOptions o;
      o.connection = connection_;
      // Wakes this device's thread whenever the backend hands it work.
      CloudBackend::Post wake = [this, post](std::function<void()> task) {
        post(std::move(task));
        {
          std::lock_guard lock(mutex_);
          posted_ = true;
        }
        cv_.notify_one();
      };
      return std::unique_ptr<CloudBackend>(
          std::move(NatsBackend::Start(std::move(o), std::move(wake)).value()));
    });
  }

  void Wake() {
    {
      std::lock_guard lock(mutex_);
      posted_ = true;
    }
    cv_.notify_one();
  }

  /// The device's own thread: follows the rounds and drains when posted to.
  void Run() {
    uint64_t round = 0;
    while (!shared_.stop.load()) {
      {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return posted_; });
        posted_ = false;
      }
      if (const uint64_t now = shared_.round.load(); now != round) {
        round = now;
        Watch();
      }
      db_->Drain();
    }
    for (ListenerId id : listeners_) db_->RemoveValueChanged(id);
  }

 private:
  void Watch() {
    for (ListenerId id : listeners_) db_->RemoveValueChanged(id);
    listeners_.clear();
    std::string position;
    {
      std::lock_guard lock(shared_.mutex);
      position = shared_.position;
    }
    if (position.empty()) return;
    shown_.assign(static_cast<size_t>(shared_.watchersPerDevice), 0);
    for (size_t w = 0; w < shown_.size(); ++w) {
      listeners_.push_back(db_->RootReference()
                               .Child("tickets")
                               .Child(position)
                               .Child("isActive")
                               .AddValueChanged([this, w](const ValueChangedEvent& e) {
                                 if (e.error) return;
                                 const bool on = IsActiveSwitch(e.snapshot.Value());
                                 if (on && !shown_[w]) shared_.showing.fetch_add(1);
                                 if (!on && shown_[w]) {
                                   // Hidden now: the prize leaves this screen.
                                   const int64_t t = NowNs();
                                   int64_t last = shared_.lastHideNs.load();
                                   while (t > last &&
                                          !shared_.lastHideNs.compare_exchange_weak(last, t)) {
                                   }
                                   shared_.hidden.fetch_add(1);
                                 }
                                 shown_[w] = on;
                               }));
    }
  }

  Shared& shared_;
  std::shared_ptr<NatsConnection> connection_;
  std::unique_ptr<CloudDatabase> db_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool posted_ = false;
  std::vector<char> shown_;  ///< per watcher: showing the prize
  std::vector<ListenerId> listeners_;
};

/// Starts `f` on a thread with a small stack: a worker runs thousands.
pthread_t SmallThread(std::function<void()>* f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t{};
  pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
      },
      f);
  pthread_attr_destroy(&attr);
  return t;
}

/// Reads commands on standard input ("watch POS", "quit"), answers on
/// standard output ("online", "showing", "hidden NS").
int Worker(const std::string& url, const std::string& identityFile, int count, int watchers) {
  Result<CloudIdentity> identity = CloudIdentity::Load(identityFile);
  if (!identity) return Fail(identity.error());
  Shared shared;
  shared.watchersPerDevice = watchers;
  const int total = count * watchers;
  std::vector<std::unique_ptr<Device>> devices;
  for (int i = 0; i < count; ++i) {
    auto c = NatsConnection::Start(NatsEndpoint{url, identity.value(), 5000});
    if (!c) return Fail(c.error());
    devices.push_back(std::make_unique<Device>(shared, c.value()));
  }
  std::vector<std::function<void()>> bodies;
  bodies.reserve(devices.size());
  std::vector<pthread_t> threads;
  for (auto& d : devices) {
    bodies.emplace_back([&d] { d->Run(); });
    threads.push_back(SmallThread(&bodies.back()));
  }
  std::cout << "online" << std::endl;
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    if (line.rfind("watch ", 0) == 0) {
      {
        std::lock_guard lock(shared.mutex);
        shared.position = line.substr(6);
      }
      shared.showing = 0;
      shared.hidden = 0;
      shared.lastHideNs = 0;
      shared.round.fetch_add(1);
      for (auto& d : devices) d->Wake();
      const auto end = Clock::now() + kPatience;
      while (shared.showing.load() < total && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (shared.showing.load() < total) {
        std::cout << "failed " << shared.showing.load() << " of " << total << " showing"
                  << std::endl;
        status = 1;
        break;
      }
      std::cout << "showing" << std::endl;
      while (shared.hidden.load() < total && Clock::now() < end + kPatience)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (shared.hidden.load() < total) {
        std::cout << "failed " << shared.hidden.load() << " of " << total << " hidden" << std::endl;
        status = 1;
        break;
      }
      std::cout << "hidden " << shared.lastHideNs.load() << std::endl;
    } else if (line == "quit") {
      break;
    }
  }
  shared.stop = true;
  for (auto& d : devices) d->Wake();
  for (pthread_t t : threads) pthread_join(t, nullptr);
  devices.clear();
  return status;
}

// --- The parent: server, workers, claims -------------------------------------

struct Child {
  pid_t pid = -1;
  FILE* in = nullptr;   ///< its standard input
  FILE* out = nullptr;  ///< its standard output
  std::string Read() {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, out) == nullptr) return "eof";
    std::string s(buffer);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  void Send(const std::string& line) {
    std::fputs((line + "\n").c_str(), in);
    std::fflush(in);
  }
};

Child Spawn(const std::vector<std::string>& args) {
  int toChild[2], fromChild[2];
  Child c;
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return c;
  c.pid = ::fork();
  if (c.pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  c.in = ::fdopen(toChild[1], "w");
  c.out = ::fdopen(fromChild[0], "r");
  return c;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

int Parent(const std::string& serverDir, int devices, int watchers, int processes, int rounds) {
  Result<ServerFolderSettings> settings = ReadServerFolder(serverDir);
  if (!settings) return Fail(settings.error());
  const int nodes = std::max(1, settings.value().nodes);
  auto nodeUrl = [&](int node) {
    return "nats://127.0.0.1:" + std::to_string(settings.value().port + node % nodes);
  };
  // Identities: one per worker and one for the claiming device.
  const std::filesystem::path idDir = std::filesystem::path(serverDir) / "claims-scale";
  std::filesystem::create_directories(idDir);
  std::vector<std::string> files;
  for (int p = 0; p <= processes; ++p) {
    const std::string id = "claims-scale-" + std::to_string(p);
    const std::string file = (idDir / (id + ".json")).string();
    if (Result<CloudIdentity> made = ProvisionDevice(serverDir, id, file); !made) {
      return Fail(made.error());
    }
    files.push_back(file);
  }
  if (Status s = ReloadServer(serverDir); !s) return Fail(s.error());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the nodes read the rights

  Result<CloudIdentity> adminId = CloudIdentity::Load(AdminIdentityFileIn(serverDir));
  if (!adminId) return Fail(adminId.error());
  auto admin = NatsConnection::Start(NatsEndpoint{nodeUrl(0), adminId.value(), 5000});
  if (!admin || !admin.value()->WaitOnline(std::chrono::seconds(10))) {
    return Fail("the administrator cannot connect");
  }
  kvStore* tickets = nullptr;
  if (js_KeyValue(&tickets, admin.value()->jetStream(), "morvelle_tickets") != NATS_OK) {
    return Fail("no tickets bucket (run scripts/nats-local first)");
  }
  auto claimer = NatsConnection::Start(
      NatsEndpoint{nodeUrl(0), CloudIdentity::Load(files.back()).value(), 5000});
  if (!claimer || !claimer.value()->WaitOnline(std::chrono::seconds(10))) {
    return Fail("the claiming device cannot connect");
  }
  auto channel = StartNatsClaimChannel(claimer.value(), "morvelle",
                                       "claims-scale-" + std::to_string(processes));

  std::vector<Child> children;
  const auto started = Clock::now();
  for (int p = 0; p < processes; ++p) {
    const int count = devices / processes + (p < devices % processes ? 1 : 0);
    children.push_back(Spawn({"claims_scale", "worker", nodeUrl(p), files[p], std::to_string(count),
                              std::to_string(watchers)}));
    if (children.back().pid < 0) return Fail("cannot start a worker");
  }
  for (Child& c : children) {
    if (const std::string s = c.Read(); s != "online") return Fail("a worker: " + s);
  }
  const double setupSeconds = std::chrono::duration<double>(Clock::now() - started).count();

  std::vector<double> ms;
  int status = 0;
  for (int r = 0; r < rounds && status == 0; ++r) {
    // A position number no earlier run took: milliseconds of the clock, plus the round.
    const std::string position =
        PositionKey::FromNumberText(std::to_string(NowNs() / 1000000 % 800000000 + 1 + r))->key();
    const std::string key = StoredKeyOf({"tickets", position, "isActive"});
    if (kvStore_PutString(nullptr, tickets, key.c_str(), "true") != NATS_OK) {
      status = Fail("cannot make the position");
      break;
    }
    for (Child& c : children) c.Send("watch " + position);
    for (Child& c : children) {
      if (const std::string s = c.Read(); s != "showing") status = Fail("a worker: " + s);
    }
    if (status != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the service has it too
    std::optional<ClaimAnswer> answer;
    const int64_t sent = NowNs();
    channel->Send(position, MakeClaimId(), [&](ClaimAnswer a) { answer = std::move(a); });
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!answer && Clock::now() < end) {
      channel->Drain();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!answer || answer->result != ClaimResult::Won) {
      status = Fail("the claim was not won");
      break;
    }
    int64_t last = 0;
    for (Child& c : children) {
      const std::string s = c.Read();
      if (s.rfind("hidden ", 0) != 0) {
        status = Fail("a worker: " + s);
        break;
      }
      last = std::max<int64_t>(last, std::stoll(s.substr(7)));
    }
    if (status == 0) ms.push_back(static_cast<double>(last - sent) / 1e6);
  }
  for (Child& c : children) c.Send("quit");
  for (Child& c : children) {
    int exitStatus = 0;
    ::waitpid(c.pid, &exitStatus, 0);
    if (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0) status = 1;
    std::fclose(c.in);
    std::fclose(c.out);
  }
  kvStore_Destroy(tickets);
  if (status != 0) return status;
  std::printf(
      "nodes=%d devices=%d watchers=%d processes=%d rounds=%zu setup_s=%.1f "
      "claim_to_last_hide_ms p50=%.1f p99=%.1f max=%.1f\n",
      nodes, devices, devices * watchers, processes, ms.size(), setupSeconds, Percentile(ms, 0.5),
      Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()));
  return 0;
}

}  // namespace
}  // namespace morvelle

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "worker") {
    return morvelle::Worker(args[1], args[2], std::stoi(args[3]), std::stoi(args[4]));
  }
  std::string serverDir;
  int devices = 0, watchers = 1, processes = 10, rounds = 20;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--server-dir")
      serverDir = args[i + 1];
    else if (args[i] == "--devices")
      devices = std::stoi(args[i + 1]);
    else if (args[i] == "--processes")
      processes = std::stoi(args[i + 1]);
    else if (args[i] == "--rounds")
      rounds = std::stoi(args[i + 1]);
    else if (args[i] == "--watchers-per-device")
      watchers = std::stoi(args[i + 1]);
    else
      devices = -1;
  }
  if (serverDir.empty() || devices <= 0 || watchers <= 0 || processes <= 0 || rounds <= 0 ||
      args.size() % 2 != 0) {
    std::cerr << "usage: claims_scale --server-dir DIR --devices N [--watchers-per-device W]\n"
                 "                    [--processes P] [--rounds R]\n";
    return 2;
  }
  return morvelle::Parent(serverDir, devices, watchers, std::min(processes, devices), rounds);
}
