// One prize claim seen by many watching devices, on a running cloud server
// (scripts/nats-local, one server or the three-node cluster): the time from the
// moment the claim is sent to the moment the last device hides the prize.
//
//   claims_scale --server-dir DIR --devices N [--client wire|nats]
//                [--processes P] [--threads T] [--watchers-per-device W] [--rounds R]
//                [--settle-ms MS] [--verbose 1]
//
// The devices run in P worker processes (this program again), spread over the
// cluster's nodes; each device is the game's own cloud client (a connection,
// the backend and the cloud tree) watching the position's switch as a prize
// does. Each round makes a new active position, waits until every device
// shows the prize, sends the claim from another device, and waits until every
// device has hidden it; clocks are the machine's monotonic clock, the same in
// every process. It prints p50, p99 and max over the rounds of the last hide,
// the p50 of the first hide and of the claim's answer (what the server took
// before the fan-out), and stops with an error (exit 1) when a claim is not
// won or a device never hides the prize.
//
// --client wire (the default): each device is one connection of the game's
// single-threaded client (the browser's, over plain TCP natively) with its
// tree; the T threads of a worker each hold a share of its devices and drain
// a device as soon as its socket has something to read (epoll), as a phone's
// frame loop would at its next frame. So 10,000 devices are 10,000
// connections.
//
// --client nats: each device is a connection of the C client (seven threads a
// connection) drained by its own thread whenever its backend posts to it. This
// machine's process limit (32,768 threads) allows about 4,000 such devices;
// with W > 1 each shows W prize objects on the one position (as a scene with
// several would), so more watchers than connections can be measured.
//
// Devices of one worker share one identity: the rights checked are a device's,
// and one identity per worker keeps the server's rights file small.
#include <nats/nats.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "platform/clouddb/wire_backend.h"
#include "platform/clouddb/wire_client.h"
#include "platform/clouddb/wire_transport.h"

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
  std::atomic<int64_t> firstHideNs{0};
  std::atomic<int64_t> lastHideNs{0};
  std::atomic<bool> stop{false};
  int watchersPerDevice = 1;
  int total = 0;  ///< watchers in this worker
  std::mutex waitMutex;
  std::condition_variable allThere;  ///< all showing, or all hidden

  std::string Position() {
    std::lock_guard lock(mutex);
    return position;
  }
  void StartRound(const std::string& next) {
    {
      std::lock_guard lock(mutex);
      position = next;
    }
    showing = 0;
    hidden = 0;
    firstHideNs = 0;
    lastHideNs = 0;
    round.fetch_add(1);
  }
  void Hid() {
    const int64_t t = NowNs();
    int64_t last = lastHideNs.load();
    while (t > last && !lastHideNs.compare_exchange_weak(last, t)) {
    }
    int64_t first = firstHideNs.load();
    while ((first == 0 || t < first) && !firstHideNs.compare_exchange_weak(first, t)) {
    }
    if (hidden.fetch_add(1) + 1 == total) Notify();
  }
  void Showed() {
    if (showing.fetch_add(1) + 1 == total) Notify();
  }
  void Notify() {
    { std::lock_guard lock(waitMutex); }
    allThere.notify_all();
  }
  /// Waits (asleep, so the waiting takes no core from the devices) until `count` reaches
  /// the worker's watchers or `end` passes.
  bool WaitFor(const std::atomic<int>& count, Clock::time_point end) {
    std::unique_lock lock(waitMutex);
    return allThere.wait_until(lock, end, [&] { return count.load() >= total; });
  }
};

/// Listens to the position's switch with `watchers` prize objects of one device, as the
/// prize does: it shows while the switch is on and hides when it goes off.
std::vector<ListenerId> WatchSwitch(CloudDatabase& db, Shared& shared, const std::string& position,
                                    std::vector<char>* shown) {
  std::vector<ListenerId> listeners;
  shown->assign(static_cast<size_t>(shared.watchersPerDevice), 0);
  for (size_t w = 0; w < shown->size(); ++w) {
    listeners.push_back(db.RootReference()
                            .Child("tickets")
                            .Child(position)
                            .Child("isActive")
                            .AddValueChanged([&shared, shown, w](const ValueChangedEvent& e) {
                              if (e.error) return;
                              const bool on = IsActiveSwitch(e.snapshot.Value());
                              if (on && !(*shown)[w]) shared.Showed();
                              // Hidden now: the prize leaves this screen.
                              if (!on && (*shown)[w]) shared.Hid();
                              (*shown)[w] = on;
                            }));
  }
  return listeners;
}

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
    const std::string position = shared_.Position();
    if (!position.empty()) listeners_ = WatchSwitch(*db_, shared_, position, &shown_);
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

/// Reads commands on standard input ("watch POS", "quit") and answers on standard output
/// ("showing", then "hidden FIRST_NS LAST_NS"); `wake` tells the devices a round began.
int FollowRounds(Shared& shared, int total, const std::function<void()>& wake) {
  shared.total = total;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("watch ", 0) == 0) {
      shared.StartRound(line.substr(6));
      wake();
      const auto end = Clock::now() + kPatience;
      if (!shared.WaitFor(shared.showing, end)) {
        std::cout << "failed " << shared.showing.load() << " of " << total << " showing"
                  << std::endl;
        return 1;
      }
      std::cout << "showing" << std::endl;
      if (!shared.WaitFor(shared.hidden, end + kPatience)) {
        std::cout << "failed " << shared.hidden.load() << " of " << total << " hidden" << std::endl;
        return 1;
      }
      std::cout << "hidden " << shared.firstHideNs.load() << ' ' << shared.lastHideNs.load()
                << std::endl;
    } else if (line == "quit") {
      break;
    }
  }
  return 0;
}

/// A worker of C-client devices, each on its own thread.
int Worker(const std::string& url, const std::string& identityFile, int count, int watchers) {
  Result<CloudIdentity> identity = CloudIdentity::Load(identityFile);
  if (!identity) return Fail(identity.error());
  Shared shared;
  shared.watchersPerDevice = watchers;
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
  const int status = FollowRounds(shared, count * watchers, [&] {
    for (auto& d : devices) d->Wake();
  });
  shared.stop = true;
  for (auto& d : devices) d->Wake();
  for (pthread_t t : threads) pthread_join(t, nullptr);
  devices.clear();
  return status;
}

// --- A worker of single-threaded clients: many connections, polled -----------

/// What a device's current transport tells its poller: the socket to wait on, and whether
/// bytes were queued since the last poll (they go out at the next one).
struct SocketSeen {
  int fd = -1;
  uint64_t opens = 0;  ///< counts sockets opened: a new one is registered again
  const void* owner = nullptr;
  bool queued = false;
};

/// The platform's transport, reporting its socket to the device's poller.
class SeenTransport final : public WireTransport {
 public:
  SeenTransport(const std::string& url, std::shared_ptr<SocketSeen> seen)
      : inner_(MakeWireTransport(url)), seen_(std::move(seen)) {}
  ~SeenTransport() override {
    if (seen_->owner == this) seen_->fd = -1;
  }
  void Open(const std::string& url) override {
    inner_->Open(url);
    seen_->owner = this;
    seen_->fd = inner_->Descriptor();
    ++seen_->opens;
  }
  void Send(std::string_view bytes) override {
    inner_->Send(bytes);
    seen_->queued = true;
  }
  State Poll(std::string* in) override {
    seen_->queued = false;
    const State s = inner_->Poll(in);
    seen_->fd = inner_->Descriptor();
    return s;
  }
  std::string CloseReason() const override { return inner_->CloseReason(); }
  int Descriptor() const override { return inner_->Descriptor(); }

 private:
  std::unique_ptr<WireTransport> inner_;
  std::shared_ptr<SocketSeen> seen_;
};

/// One device of the browser's client: its connection and its tree, drained on its
/// poller's thread.
class WireDevice {
 public:
  WireDevice(Shared& shared, const std::string& url, const CloudIdentity& identity)
      : shared_(shared), seen_(std::make_shared<SocketSeen>()) {
    WireEndpoint e;
    e.url = url;
    e.publicKey = identity.publicKey();
    e.inboxPrefix = identity.InboxPrefix();
    e.requestTimeoutMs = 5000;
    // Thousands connect at once and the server accepts them in turn: no "offline" on the way.
    e.firstContactMs = 60000;
    e.sign = [identity](std::string nonce,
                        std::function<void(Result<std::vector<unsigned char>>)> done) {
      done(identity.Sign(nonce));
    };
    e.transport = [url, seen = seen_]() -> std::unique_ptr<WireTransport> {
      return std::make_unique<SeenTransport>(url, seen);
    };
    client_ = std::move(WireClient::Start(std::move(e)).value());
    db_ = CloudDatabase::WithBackend([this](CloudBackend::Post post) {
      WireCloudOptions o;
      o.client = client_.get();
      return std::unique_ptr<CloudBackend>(
          std::move(WireBackend::Start(std::move(o), std::move(post)).value()));
    });
  }
  ~WireDevice() {
    for (ListenerId id : listeners_) db_->RemoveValueChanged(id);
    db_.reset();
    client_->Close();
  }

  /// Drains the tree (polling the client), again while it left bytes to send, and
  /// registers a new socket with the poller.
  void Serve(int epoll, uint64_t tag) {
    for (int i = 0; i < 8; ++i) {
      db_->Drain();
      if (!seen_->queued) break;
    }
    if (seen_->fd >= 0 && seen_->opens != registered_) {
      registered_ = seen_->opens;
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = tag;
      if (::epoll_ctl(epoll, EPOLL_CTL_ADD, seen_->fd, &ev) != 0 && errno == EEXIST) {
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, seen_->fd, &ev);
      }
    }
  }

  void Watch(const std::string& position) {
    for (ListenerId id : listeners_) db_->RemoveValueChanged(id);
    listeners_.clear();
    if (!position.empty()) listeners_ = WatchSwitch(*db_, shared_, position, &shown_);
  }

  bool Online() const { return client_->State() == CloudConnection::Online; }

 private:
  Shared& shared_;
  std::shared_ptr<SocketSeen> seen_;
  uint64_t registered_ = 0;
  std::unique_ptr<WireClient> client_;
  std::unique_ptr<CloudDatabase> db_;
  std::vector<char> shown_;
  std::vector<ListenerId> listeners_;
};

/// One poller thread's devices: each drained when its socket is readable, all of them
/// every quarter of a second (the clients' clocks: pings, time-outs, resyncs).
class Poller {
 public:
  explicit Poller(Shared& shared) : shared_(shared) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
  }
  ~Poller() {
    devices_.clear();
    ::close(wake_);
    ::close(epoll_);
  }
  bool ok() const { return epoll_ >= 0 && wake_ >= 0; }

  std::vector<std::unique_ptr<WireDevice>> devices_;
  std::atomic<int> online{0};

  void Wake() {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  void Run() {
    uint64_t round = 0;
    auto sweepAt = Clock::now();
    std::vector<epoll_event> events(512);
    while (!shared_.stop.load()) {
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 20);
      for (int i = 0; i < n; ++i) {
        const uint64_t tag = events[static_cast<size_t>(i)].data.u64;
        if (tag == kWakeTag) {
          uint64_t count = 0;
          (void)!::read(wake_, &count, sizeof count);
        } else if (tag < devices_.size()) {
          devices_[tag]->Serve(epoll_, tag);
        }
      }
      if (const uint64_t now = shared_.round.load(); now != round) {
        round = now;
        const std::string position = shared_.Position();
        for (size_t d = 0; d < devices_.size(); ++d) {
          devices_[d]->Watch(position);
          devices_[d]->Serve(epoll_, d);
        }
      }
      if (Clock::now() >= sweepAt) {
        sweepAt = Clock::now() + std::chrono::milliseconds(250);
        int up = 0;
        for (size_t d = 0; d < devices_.size(); ++d) {
          devices_[d]->Serve(epoll_, d);
          up += devices_[d]->Online() ? 1 : 0;
        }
        online = up;
      }
    }
    for (auto& d : devices_) d->Watch("");
  }

 private:
  static constexpr uint64_t kWakeTag = ~uint64_t{0};
  Shared& shared_;
  int epoll_ = -1;
  int wake_ = -1;
};

/// Splits "a,b,c".
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    if (comma > from) parts.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return parts;
}

/// A worker of `count` devices of the single-threaded client on `threads` pollers, the
/// devices' connections spread over `urls` from the `first`th on.
int WireWorker(const std::string& urlList, int first, const std::string& identityFile, int count,
               int threads) {
  Result<CloudIdentity> identity = CloudIdentity::Load(identityFile);
  if (!identity) return Fail(identity.error());
  const std::vector<std::string> urls = SplitList(urlList);
  if (urls.empty()) return Fail("no server address");
  Shared shared;
  std::vector<std::unique_ptr<Poller>> pollers;
  for (int t = 0; t < threads; ++t) {
    pollers.push_back(std::make_unique<Poller>(shared));
    if (!pollers.back()->ok()) return Fail("cannot make a poller");
  }
  for (int i = 0; i < count; ++i) {
    const std::string& url = urls[static_cast<size_t>(first + i) % urls.size()];
    pollers[static_cast<size_t>(i % threads)]->devices_.push_back(
        std::make_unique<WireDevice>(shared, url, identity.value()));
  }
  std::vector<std::thread> running;
  for (auto& p : pollers) running.emplace_back([&p] { p->Run(); });
  const auto end = Clock::now() + kPatience;
  int up = 0;
  while (Clock::now() < end) {
    up = 0;
    for (auto& p : pollers) up += p->online.load();
    if (up == count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int status = 0;
  if (up < count) {
    std::cout << "failed " << up << " of " << count << " online" << std::endl;
    status = 1;
  } else {
    std::cout << "online" << std::endl;
    status = FollowRounds(shared, count, [&] {
      for (auto& p : pollers) p->Wake();
    });
  }
  shared.stop = true;
  for (auto& p : pollers) p->Wake();
  for (std::thread& t : running) t.join();
  pollers.clear();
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

/// CPU time a process's threads have run, from the scheduler's own count (nanoseconds).
int64_t CpuNs(pid_t pid) {
  int64_t total = 0;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    int64_t ran = 0;
    if (in >> ran) total += ran;
  }
  return total;
}
int64_t CpuNs(const std::vector<pid_t>& pids) {
  int64_t total = 0;
  for (pid_t p : pids) total += CpuNs(p);
  return total;
}

/// The pids written in the server folder's files named `prefix`*.pid.
std::vector<pid_t> PidsIn(const std::string& dir, const std::string& prefix) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = f.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".pid")) continue;
    std::ifstream in(f.path());
    pid_t pid = 0;
    if (in >> pid && pid > 0) pids.push_back(pid);
  }
  return pids;
}

double LoadAverage() {
  double one = 0.0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0.0;
    std::fclose(f);
  }
  return one;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  // Nearest rank: the smallest value with at least p of the values at or below it.
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

int Parent(const std::string& serverDir, bool wire, int devices, int watchers, int processes,
           int threads, int rounds, int settleMs, bool verbose) {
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

  std::string urls;
  for (int n = 0; n < nodes; ++n) urls += (n == 0 ? "" : ",") + nodeUrl(n);
  std::vector<Child> children;
  const auto started = Clock::now();
  int first = 0;
  for (int p = 0; p < processes; ++p) {
    const int count = devices / processes + (p < devices % processes ? 1 : 0);
    if (wire) {
      children.push_back(Spawn({"claims_scale", "wire-worker", urls, std::to_string(first),
                                files[p], std::to_string(count), std::to_string(threads)}));
    } else {
      children.push_back(Spawn({"claims_scale", "worker", nodeUrl(p), files[p],
                                std::to_string(count), std::to_string(watchers)}));
    }
    first += count;
    if (children.back().pid < 0) return Fail("cannot start a worker");
  }
  for (Child& c : children) {
    if (const std::string s = c.Read(); s != "online") return Fail("a worker: " + s);
  }
  const double setupSeconds = std::chrono::duration<double>(Clock::now() - started).count();

  std::vector<double> ms, firstMs, answerMs;
  // CPU spent from each claim's sending to its last hide, by whom.
  const std::vector<pid_t> servers = PidsIn(serverDir, "nats-server");
  const std::vector<pid_t> service = PidsIn(serverDir, "claim-service");
  std::vector<pid_t> workers;
  for (const Child& c : children) workers.push_back(c.pid);
  int64_t serverCpu = 0, serviceCpu = 0, workerCpu = 0;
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
    // A device reads the current value by direct get, which any of the cluster's copies may
    // answer; one that has not yet applied the put answers "no such key", and the device sees
    // the switch on at its read a second after it started watching. The rounds leave the
    // copies a moment first (--settle-ms): what is measured is the claim, not a device starting
    // to watch; "showing after" (--verbose) shows what a device starting to watch waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs >= 0 ? settleMs
                                                          : nodes > 1   ? 200
                                                                        : 0));
    const int64_t watchSent = NowNs();
    for (Child& c : children) c.Send("watch " + position);
    for (Child& c : children) {
      if (const std::string s = c.Read(); s != "showing") status = Fail("a worker: " + s);
    }
    const double showMs = static_cast<double>(NowNs() - watchSent) / 1e6;
    if (status != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the service has it too
    std::optional<ClaimAnswer> answer;
    int64_t answered = 0;
    const int64_t cpuBefore[] = {CpuNs(servers), CpuNs(service), CpuNs(workers)};
    const int64_t sent = NowNs();
    channel->Send(position, MakeClaimId(), [&](ClaimAnswer a) {
      answered = NowNs();
      answer = std::move(a);
    });
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!answer && Clock::now() < end) {
      channel->Drain();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!answer || answer->result != ClaimResult::Won) {
      status = Fail("the claim was not won");
      break;
    }
    int64_t firstHide = 0, lastHide = 0;
    std::vector<double> workerLast;
    for (Child& c : children) {
      const std::string s = c.Read();
      int64_t f = 0, l = 0;
      if (std::sscanf(s.c_str(), "hidden %ld %ld", &f, &l) != 2) {
        status = Fail("a worker: " + s);
        break;
      }
      firstHide = firstHide == 0 ? f : std::min(firstHide, f);
      lastHide = std::max(lastHide, l);
      workerLast.push_back(static_cast<double>(l - sent) / 1e6);
    }
    if (verbose && status == 0) {
      std::fprintf(
          stderr, "round %d: showing after %.1f, answer %.1f first %.1f last by worker:", r, showMs,
          static_cast<double>(answered - sent) / 1e6, static_cast<double>(firstHide - sent) / 1e6);
      for (double w : workerLast) std::fprintf(stderr, " %.1f", w);
      std::fprintf(stderr, "\n");
    }
    if (status == 0) {
      serverCpu += CpuNs(servers) - cpuBefore[0];
      serviceCpu += CpuNs(service) - cpuBefore[1];
      workerCpu += CpuNs(workers) - cpuBefore[2];
      ms.push_back(static_cast<double>(lastHide - sent) / 1e6);
      firstMs.push_back(static_cast<double>(firstHide - sent) / 1e6);
      answerMs.push_back(static_cast<double>(answered - sent) / 1e6);
    }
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
  const int connections = devices;
  std::printf(
      "client=%s nodes=%d connections=%d watchers=%d processes=%d threads=%d rounds=%zu "
      "setup_s=%.1f claim_to_last_hide_ms p50=%.1f p99=%.1f max=%.1f first_hide_p50=%.1f "
      "answer_p50=%.1f cpu_ms_per_claim server=%.1f service=%.1f devices=%.1f load=%.1f\n",
      wire ? "wire" : "nats", nodes, connections, devices * watchers, processes,
      wire ? threads : devices, ms.size(), setupSeconds, Percentile(ms, 0.5), Percentile(ms, 0.99),
      *std::max_element(ms.begin(), ms.end()), Percentile(firstMs, 0.5), Percentile(answerMs, 0.5),
      static_cast<double>(serverCpu) / 1e6 / static_cast<double>(ms.size()),
      static_cast<double>(serviceCpu) / 1e6 / static_cast<double>(ms.size()),
      static_cast<double>(workerCpu) / 1e6 / static_cast<double>(ms.size()), LoadAverage());
  return 0;
}

}  // namespace
}  // namespace morvelle

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "worker") {
    return morvelle::Worker(args[1], args[2], std::stoi(args[3]), std::stoi(args[4]));
  }
  if (args.size() == 6 && args[0] == "wire-worker") {
    return morvelle::WireWorker(args[1], std::stoi(args[2]), args[3], std::stoi(args[4]),
                                std::stoi(args[5]));
  }
  std::string serverDir, client = "wire";
  bool verbose = false;
  int devices = 0, watchers = 1, processes = 10, threads = 1, rounds = 20, settleMs = -1;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--server-dir")
      serverDir = args[i + 1];
    else if (args[i] == "--client")
      client = args[i + 1];
    else if (args[i] == "--verbose")
      verbose = args[i + 1] == "1";
    else if (args[i] == "--threads")
      threads = std::stoi(args[i + 1]);
    else if (args[i] == "--devices")
      devices = std::stoi(args[i + 1]);
    else if (args[i] == "--processes")
      processes = std::stoi(args[i + 1]);
    else if (args[i] == "--rounds")
      rounds = std::stoi(args[i + 1]);
    else if (args[i] == "--settle-ms")
      settleMs = std::stoi(args[i + 1]);
    else if (args[i] == "--watchers-per-device")
      watchers = std::stoi(args[i + 1]);
    else
      devices = -1;
  }
  const bool wire = client == "wire";
  if (serverDir.empty() || devices <= 0 || watchers <= 0 || processes <= 0 || threads <= 0 ||
      rounds <= 0 || args.size() % 2 != 0 || (!wire && client != "nats") ||
      (wire && watchers != 1)) {
    std::cerr << "usage: claims_scale --server-dir DIR --devices N [--client wire|nats]\n"
                 "                    [--processes P] [--threads T] [--rounds R]\n"
                 "                    [--watchers-per-device W] (nats only)\n"
                 "                    [--settle-ms MS] (after making a position; default 200\n"
                 "                    on a cluster, 0 on one server) [--verbose 1]\n";
    return 2;
  }
  return morvelle::Parent(serverDir, wire, devices, watchers, std::min(processes, devices), threads,
                          rounds, settleMs, verbose);
}
