// A soak of the cloud on a three-node cluster on loopback, bounded in count and time; not part
// of the test suite (it runs for minutes). It sets up its own server folder and cluster in DIR,
// starts a claim service, and then, for the given minutes:
//   - watcher processes (this program again, `watch`) hold the watching devices: each device is
//     one connection of the single-threaded protocol client, following the switches as the
//     game does (the changes subject, direct gets after every (re)connection and every half
//     minute), with its connections spread over the three nodes and moving to the next node
//     whenever its connection is lost;
//   - every second one position is made active and three devices race to claim it;
//   - every minute one node is killed (SIGKILL) and started again ten seconds later.
// At the end it prints: claims answered, rounds with more than one winner, won rounds whose
// record is missing (lost writes), the time from the claims to the last device seeing the
// prize hidden (p50/p99), how many devices saw each hide, and each node's memory at the start
// and the end.
//
//   cloud_soak run --dir DIR [--devices 10000] [--processes 5] [--minutes 10] [--positions 10]
//                  [--port 14222] [--route-port 16222]
//
// The devices share 100 provisioned identities (a hundred connections each), so the server's
// configuration stays small; the server holds each connection to the same rights.
#include <fmt/format.h>
#include <nats/nats.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/identity.h"
#include "platform/clouddb/nats_claims.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/prize_protocol.h"
#include "platform/clouddb/server/claim_service.h"
#include "platform/clouddb/server/provisioning.h"
#include "platform/clouddb/wire_client.h"
#include "platform/clouddb/wire_transport.h"
#include "platform/core/log.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Also the stride of the sharing: device n signs in with identity n % 100, so device 250 uses
// identity 50.
constexpr int kIdentities = 100;
constexpr int kClaimers = 3;

// Steady-clock nanoseconds. On Linux this clock counts alike in every process of the machine,
// which is why Run can subtract its own claim time from times that the watcher processes wrote
// down.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Reads the arguments from index `from` as name/value pairs. A last word without a partner is
// dropped, and a repeated flag keeps its last value.
std::map<std::string, std::string> Flags(int argc, char** argv, int from) {
  std::map<std::string, std::string> f;
  for (int i = from; i + 1 < argc; i += 2) f[argv[i]] = argv[i + 1];
  return f;
}
// The fallback applies only when the flag is absent; a value that is not a number becomes 0
// through atoi.
int IntFlag(const std::map<std::string, std::string>& f, const char* name, int fallback) {
  const auto it = f.find(name);
  return it == f.end() ? fallback : std::atoi(it->second.c_str());
}
std::string Flag(const std::map<std::string, std::string>& f, const char* name) {
  const auto it = f.find(name);
  return it == f.end() ? std::string() : it->second;
}

// Empty text gives an empty vector, and a separator at the very end adds no empty part.
std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);) out.push_back(part);
  return out;
}

// --- Watchers -----------------------------------------------------------------------------

// A transport to one node after another: each new connection goes to the next address.
class RotatingTransport final : public WireTransport {
 public:
  explicit RotatingTransport(std::string url) : url_(std::move(url)) {
    inner_ = MakeWireTransport(url_);
  }
  // The address passed in is ignored on purpose: the client passes its one fixed endpoint, while
  // this object is bound to the node that the factory in Watcher picked for it.
  void Open(const std::string&) override { inner_->Open(url_); }
  void Send(std::string_view bytes) override { inner_->Send(bytes); }
  State Poll(std::string* in) override { return inner_->Poll(in); }
  std::string CloseReason() const override { return inner_->CloseReason(); }

 private:
  std::string url_;
  std::unique_ptr<WireTransport> inner_;
};

// What is known of one hide, that is one "False" revision at one position. The times are NowNs
// values and mean something only when devices is above zero.
struct Hide {
  int devices = 0;
  int64_t firstNs = 0;
  int64_t lastNs = 0;
};

// One watching device: the switches of `positions` positions, by the changes subject and
// direct gets.
class Watcher {
 public:
  // `first` is the device's number in the whole soak and decides its starting node. `urls` must
  // not be empty, since indexes are taken modulo its size. `hides` is shared by the watchers of a
  // process without a lock, so they must all be polled from one thread, and it must outlive them.
  Watcher(const CloudIdentity& id, std::vector<std::string> urls, int first, int positions,
          std::map<std::pair<int, uint64_t>, Hide>* hides)
      : positions_(positions), hides_(hides) {
    WireEndpoint e;
    e.url = urls[static_cast<size_t>(first) % urls.size()];
    e.publicKey = id.publicKey();
    e.inboxPrefix = id.InboxPrefix();
    // The identity is captured by value, so the signer does not depend on the caller's copy. It
    // calls `done` before returning.
    e.sign = [id](std::string nonce, std::function<void(Result<std::vector<unsigned char>>)> done) {
      done(id.Sign(nonce));
    };
    // The counter sits behind a shared_ptr so that copies of the factory advance the same number.
    // With three addresses, device 7 gets node indexes 1, 2, 0, 1 and so on from successive calls,
    // the first matching e.url.
    auto next = std::make_shared<size_t>(static_cast<size_t>(first));
    e.transport = [urls, next]() -> std::unique_ptr<WireTransport> {
      return std::make_unique<RotatingTransport>(urls[(*next)++ % urls.size()]);
    };
    client_ = std::move(WireClient::Start(std::move(e)).value());
    client_->Subscribe("morvelle.changes.tickets.>", [this](const WireOp& m) { OnChange(m); });
    // One slot more than there are positions, because positions count from 1; slot 0 stays unused.
    known_.assign(static_cast<size_t>(positions) + 1, 0);
  }

  // Must be called steadily, as the client is driven from here. A changed generation means a new
  // connection, on which changes may have been missed, so the switches are read again at once. The
  // first online poll also syncs, because nextSync_ starts at the clock's epoch.
  void Poll(Clock::time_point now) {
    client_->Poll();
    if (client_->State() != CloudConnection::Online) return;
    if (client_->Generation() != generation_ || now >= nextSync_) {
      generation_ = client_->Generation();
      // The object's address gives each device a period of 27 to 33 seconds, so thousands of
      // devices do not all send their gets at the same moment. The shift drops low address bits
      // that alignment makes equal.
      nextSync_ = now + std::chrono::seconds(27 + (reinterpret_cast<uintptr_t>(this) >> 4) % 7);
      Sync();
    }
  }
  bool Online() const { return client_->State() == CloudConnection::Online; }

 private:
  // Asks for the last stored value of each switch. The replies arrive later through the client and
  // go through Apply like the pushed changes, so it does not matter which of the two comes first.
  void Sync() {
    for (int p = 1; p <= positions_; ++p) {
      const std::string key = fmt::format("$KV.morvelle_tickets.tickets.position{}.isActive", p);
      client_->Request("$JS.API.DIRECT.GET.KV_morvelle_tickets." + key, {}, "",
                       [this, p](WireReply r) {
                         // A direct get answers a missing key with a status header instead of a
                         // value, so a nonzero status carries nothing to apply.
                         if (!r.ok() || r.message.headers.status != 0) return;
                         const std::string* seq = r.message.headers.Find("Nats-Sequence");
                         if (seq == nullptr) return;
                         Apply(p, std::strtoull(seq->c_str(), nullptr, 10), r.message.payload);
                       });
    }
  }
  void OnChange(const WireOp& m) {
    const std::string* seq = m.headers.Find("Nats-Sequence");
    const size_t at = m.subject.find(".position");
    if (seq == nullptr || at == std::string::npos) return;
    // Skips the nine characters of ".position"; atoi then stops at the first non-digit, so
    // ".position7.isActive" gives 7. Without digits it gives 0, which the range check rejects
    // before known_ is indexed.
    const int p = std::atoi(m.subject.c_str() + at + 9);
    if (p < 1 || p > positions_) return;
    Apply(p, std::strtoull(seq->c_str(), nullptr, 10), m.payload);
  }
  // Both the subscription and the gets end here. Revisions must rise per position: with 12 known,
  // a late reply carrying 11 or a second 12 is dropped. That keeps an old value from counting as
  // news and counts a device at most once per hide.
  void Apply(int p, uint64_t revision, const std::string& payload) {
    if (revision <= known_[static_cast<size_t>(p)]) return;
    known_[static_cast<size_t>(p)] = revision;
    // The quotes are part of the stored text. An activation writes a bare true, which moves known_
    // forward but records no hide.
    if (payload != "\"False\"") return;
    Hide& h = (*hides_)[{p, revision}];
    const int64_t t = NowNs();
    if (h.devices++ == 0) h.firstNs = t;
    h.lastNs = std::max(h.lastNs, t);
  }

  int positions_;
  std::map<std::pair<int, uint64_t>, Hide>* hides_;
  std::unique_ptr<WireClient> client_;
  std::vector<uint64_t> known_;
  uint64_t generation_ = 0;
  Clock::time_point nextSync_{};
};

// Runs `count` devices in one thread, from number `first` on, until the time is up, and only then
// writes what they saw. Run depends on two things from it: the "online" line on standard output
// and the file named by --out.
int Watch(const std::map<std::string, std::string>& f) {
  const fs::path dir = Flag(f, "--dir");
  const int first = IntFlag(f, "--first", 0);
  const int count = IntFlag(f, "--count", 1000);
  const int positions = IntFlag(f, "--positions", 10);
  const int seconds = IntFlag(f, "--seconds", 600);
  const std::vector<std::string> urls = Split(Flag(f, "--urls"), ',');
  // Thousands of clients say every lost connection: only errors are shown.
  Log::AddSink([](const LogEntry& e) {
    if (e.level == LogLevel::Error) std::cerr << e.text << "\n";
  });
  std::vector<CloudIdentity> ids;
  for (int i = 0; i < kIdentities; ++i) {
    ids.push_back(CloudIdentity::Load(dir / "ids" / fmt::format("soak-{}.json", i)).value());
  }
  // Declared before the watchers so that it is destroyed after them; each of them holds a pointer
  // to it.
  std::map<std::pair<int, uint64_t>, Hide> hides;
  std::vector<std::unique_ptr<Watcher>> watchers;
  for (int i = 0; i < count; ++i) {
    watchers.push_back(std::make_unique<Watcher>(
        ids[static_cast<size_t>((first + i) % kIdentities)], urls, first + i, positions, &hides));
  }
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  bool saidOnline = false;
  while (Clock::now() < end) {
    const auto now = Clock::now();
    int online = 0;
    for (auto& w : watchers) {
      w->Poll(now);
      online += w->Online();
    }
    // Said once, the first time a single pass finds all devices online. Run counts one such line
    // per process, and std::endl matters because output to a pipe would otherwise stay in the
    // buffer.
    if (!saidOnline && online == count) {
      std::cout << "online " << count << std::endl;
      saidOnline = true;
    }
    // Keeps the loop from spinning. The pause and the length of a pass over all devices are part
    // of the measured hide times.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::ofstream out(Flag(f, "--out"));
  // One line per hide: position, revision, devices, first and last time. Run reads the fields back
  // in this order.
  for (const auto& [key, h] : hides) {
    out << key.first << " " << key.second << " " << h.devices << " " << h.firstNs << " " << h.lastNs
        << "\n";
  }
  return 0;
}

// --- The driver ---------------------------------------------------------------------------

long RssKiB(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

pid_t StartNode(const fs::path& conf, const fs::path& log) {
  const pid_t pid = fork();
  // The child only replaces itself with the server found on PATH. If that fails it must leave by
  // _exit: returning would run the driver's destructors in the child, and StopNodes would then
  // stop the running nodes.
  if (pid == 0) {
    const std::string c = conf.string();
    const std::string l = log.string();
    execlp("nats-server", "nats-server", "-c", c.c_str(), "-l", l.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// Takes the sorted value at index p * n, capped at the last one. With 600 values, 0.5 gives index
// 300, and 1.0 gives 600, capped to 599, the maximum. No values give 0, so a printed 0 can also
// mean that nothing was measured.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// One activation and the claims raced for it. The answer callbacks fill in the counts, so they are
// touched only under roundsMutex while claims can still be answered.
struct Round {
  int position = 0;
  uint64_t revision = 0;  // of the activation
  int64_t claimedNs = 0;
  int64_t wonNs = 0;
  int won = 0, gone = 0, refused = 0, unanswered = 0, answered = 0;
  std::string winner;
};

// The driver. It returns 2 for a folder that already exists, 1 when the setup fails or when a
// round had two winners or lost its record, and 0 otherwise.
int Run(const std::string& self, const std::map<std::string, std::string>& f) {
  const fs::path dir = fs::absolute(Flag(f, "--dir"));
  const int devices = IntFlag(f, "--devices", 10000);
  const int processes = IntFlag(f, "--processes", 5);
  const int minutes = IntFlag(f, "--minutes", 10);
  const int positions = IntFlag(f, "--positions", 10);
  ServerFolderSettings settings;
  settings.port = IntFlag(f, "--port", 14222);
  settings.routePort = IntFlag(f, "--route-port", 16222);
  settings.nodes = 3;
  if (fs::exists(dir)) {
    std::cerr << dir << " exists; give a new folder\n";
    return 2;
  }
  if (Status s = SetUpServerFolder(dir, settings); !s) {
    std::cerr << s.error() << "\n";
    return 1;
  }
  fs::create_directories(dir / "ids");
  for (int i = 0; i < kIdentities; ++i) {
    ProvisionDevice(dir, fmt::format("soak-{}", i), dir / "ids" / fmt::format("soak-{}.json", i))
        .value();
  }
  std::vector<CloudIdentity> claimers;
  for (int i = 0; i < kClaimers; ++i) {
    claimers.push_back(ProvisionDevice(dir, fmt::format("claimer-{}", i),
                                       dir / "ids" / fmt::format("c-{}.json", i))
                           .value());
  }
  const std::vector<fs::path> confs = NodeConfigsIn(dir, settings);
  std::vector<pid_t> nodes;
  // The nodes go with this program, however it ends.
  struct StopNodes {
    // A reference, so a node started again during the run is the one that gets stopped. As this
    // object is declared before the connections and the service, it is destroyed after them, and
    // they close while the nodes still run.
    std::vector<pid_t>& nodes;
    ~StopNodes() {
      // All nodes are signalled before any is waited for, so they shut down side by side.
      for (pid_t n : nodes) ::kill(n, SIGTERM);
      for (pid_t n : nodes) waitpid(n, nullptr, 0);
    }
  } stopNodes{nodes};
  for (size_t i = 0; i < confs.size(); ++i) {
    nodes.push_back(StartNode(confs[i], dir / fmt::format("node-{}.log", i + 1)));
  }
  std::vector<std::string> urls;
  // Node i listens on the base port plus i: 14222, 14223 and 14224 by default. The 3 here must
  // agree with settings.nodes.
  for (int i = 0; i < 3; ++i) urls.push_back(fmt::format("nats://127.0.0.1:{}", settings.port + i));
  const CloudIdentity adminId = CloudIdentity::Load(AdminIdentityFileIn(dir)).value();
  const auto connect = [&](const CloudIdentity& id, int node) {
    return NatsConnection::Start(NatsEndpoint{urls[static_cast<size_t>(node) % 3], id}).value();
  };
  std::shared_ptr<NatsConnection> admin = connect(adminId, 0);
  // A new cluster elects its JetStream leader first: the buckets wait for it.
  Status made = Error{"the cluster cannot be reached"};
  const auto setUpBy = Clock::now() + std::chrono::seconds(60);
  // The order of the conditions matters: buckets are tried only on a live connection and before
  // the deadline, and a success ends the loop. If the first wait fails, `made` still holds its
  // initial error, which is then printed.
  while (admin->WaitOnline(std::chrono::seconds(30)) && Clock::now() < setUpBy &&
         !(made = CreateBuckets(*admin, "morvelle", std::chrono::seconds(10), 3))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!made) {
    std::cerr << "cannot set up the buckets: " << made.error() << "\n";
    return 1;
  }
  std::cout << "cluster and buckets ready" << std::endl;
  // Gives each switch a stored value before the watchers come, so their first gets find the prizes
  // hidden. These early "False" revisions do end up in the watchers' files, but no round matches
  // them, since a round looks only past its own activation.
  for (int p = 1; p <= positions; ++p) {
    jsPubAck* ack = nullptr;
    const std::string key = fmt::format("$KV.morvelle_tickets.tickets.position{}.isActive", p);
    js_Publish(&ack, admin->jetStream(), key.c_str(), "\"False\"", 7, nullptr, nullptr);
    jsPubAck_Destroy(ack);
  }
  ClaimServiceOptions so;
  so.connection = connect(adminId, 1);
  // A second handle on the service's connection, because `so` is moved into the service and the
  // round loop still has to flush this connection's log.
  std::shared_ptr<NatsConnection> serviceLink = so.connection;
  so.serverDir = dir;
  std::unique_ptr<ClaimService> service = std::move(ClaimService::Start(std::move(so)).value());
  std::vector<std::unique_ptr<ClaimChannel>> channels;
  std::vector<std::shared_ptr<NatsConnection>> claimerLinks;
  // Claimer i connects to node i, so each node has one claimer and every kill cuts off one of
  // them.
  for (int i = 0; i < kClaimers; ++i) {
    claimerLinks.push_back(connect(claimers[static_cast<size_t>(i)], i));
    channels.push_back(
        StartNatsClaimChannel(claimerLinks.back(), "morvelle", fmt::format("claimer-{}", i)));
  }

  // The watchers, started and counted online before the clock starts.
  const int seconds = minutes * 60;
  std::vector<pid_t> watchers;
  std::vector<fs::path> outs;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  for (int w = 0; w < processes; ++w) {
    // Whole-number split that leaves no gap or overlap: 10 devices over 3 processes start at 0, 3
    // and 6, with 3, 3 and 4 devices.
    const int first = devices * w / processes;
    const int count = devices * (w + 1) / processes - first;
    outs.push_back(dir / fmt::format("watch-{}.txt", w));
    const pid_t pid = fork();
    if (pid == 0) {
      // The watcher's standard output becomes the pipe, so its "online" line reaches the driver.
      dup2(pipeFds[1], 1);
      std::vector<std::string> args = {self,          "watch",
                                       "--dir",       dir.string(),
                                       "--first",     std::to_string(first),
                                       "--count",     std::to_string(count),
                                       "--positions", std::to_string(positions),
                                       "--seconds",   std::to_string(seconds + 90),
                                       "--urls",      urls[0] + "," + urls[1] + "," + urls[2],
                                       "--out",       outs.back().string()};
      // These pointers lead into the strings of `args`, which must stay unchanged until execv. The
      // closing null marks the end of the list.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(self.c_str(), argv.data());
      _exit(127);
    }
    watchers.push_back(pid);
  }
  // The driver must drop its own writing end, or the read below would never see the end of the
  // pipe if the watchers died before reporting.
  close(pipeFds[1]);
  {
    FILE* in = fdopen(pipeFds[0], "r");
    char line[128];
    int ready = 0;
    const auto start = Clock::now();
    while (ready < processes && fgets(line, sizeof line, in) != nullptr) {
      if (std::strncmp(line, "online", 6) == 0) ++ready;
    }
    std::cout << fmt::format("{} devices online in {} processes after {:.1f} s", devices, processes,
                             std::chrono::duration<double>(Clock::now() - start).count())
              << std::endl;
  }
  // Taken with all connections in place, so the growth printed at the end does not include the
  // cost of connecting the devices.
  std::vector<long> rssStart;
  for (pid_t n : nodes) rssStart.push_back(RssKiB(n));

  std::mutex roundsMutex;
  std::vector<Round> rounds;
  const auto begin = Clock::now();
  int kills = 0;
  std::optional<std::pair<size_t, Clock::time_point>> down;  // node index, restart time
  for (int i = 0; i < seconds; ++i) {
    // Ticks are counted from `begin`, not from the previous round, so a slow round does not shift
    // the schedule; late rounds follow without a pause until they catch up.
    const auto tick = begin + std::chrono::seconds(i);
    std::this_thread::sleep_until(tick);
    if (i > 0 && i % 60 == 0) {
      // The nodes take turns: 0, 1, 2, 0 and so on. A ten-minute run kills at seconds 60 to 540,
      // nine times. With ten seconds of downtime per minute, two of the three nodes remain, which
      // is the majority the cluster needs to accept writes.
      const size_t n = static_cast<size_t>(kills++ % 3);
      ::kill(nodes[n], SIGKILL);
      // Collects the killed process, so it is certainly gone before the same configuration is
      // started again.
      waitpid(nodes[n], nullptr, 0);
      down = {n, tick + std::chrono::seconds(10)};
    }
    if (down && Clock::now() >= down->second) {
      nodes[down->first] =
          StartNode(confs[down->first], dir / fmt::format("node-{}.log", down->first + 1));
      down.reset();
    }
    for (auto& c : channels) c->Drain();
    serviceLink->FlushLog();
    // Activate the round's position; its revision names the round.
    const int p = i % positions + 1;
    const std::string key = fmt::format("$KV.morvelle_tickets.tickets.position{}.isActive", p);
    jsPubAck* ack = nullptr;
    jsPubOptions po;
    jsPubOptions_Init(&po);
    // In milliseconds. Bounds how long a publish can hold up the loop while the cluster has no
    // leader.
    po.MaxWait = 2000;
    const natsStatus s = js_Publish(&ack, admin->jetStream(), key.c_str(), "true", 4, &po, nullptr);
    // A key-value bucket is a stream, so the sequence in the acknowledgement is the key's
    // revision. Watchers read the same numbering from the Nats-Sequence header, which lets the two
    // be compared at the end.
    const uint64_t revision = s == NATS_OK && ack != nullptr ? ack->Sequence : 0;
    jsPubAck_Destroy(ack);
    if (revision == 0) continue;  // not activated (the cluster electing): no round
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the devices see it
    size_t index;
    {
      std::lock_guard lock(roundsMutex);
      Round r;
      r.position = p;
      r.revision = revision;
      // Taken before the first claim is sent, so the latencies cover the whole way from claim to
      // hidden prize.
      r.claimedNs = NowNs();
      rounds.push_back(std::move(r));
      // The callbacks keep this index and not a reference, because later rounds can make the
      // vector move its elements while answers are still coming in.
      index = rounds.size() - 1;
    }
    for (int c = 0; c < kClaimers; ++c) {
      // The claimers send for the same position, each with a claim id of its own, so at most one
      // of them may win. `index` and `c` are captured by value since they are gone when a late
      // answer arrives.
      channels[static_cast<size_t>(c)]->Send(fmt::format("position{}", p), MakeClaimId(),
                                             [&, index, c](ClaimAnswer a) {
                                               std::lock_guard lock(roundsMutex);
                                               Round& r = rounds[index];
                                               ++r.answered;
                                               if (a.result == ClaimResult::Won) {
                                                 ++r.won;
                                                 r.winner = fmt::format("claimer-{}", c);
                                                 r.wonNs = NowNs();
                                               }
                                               r.gone += a.result == ClaimResult::Gone;
                                               r.refused += a.result == ClaimResult::Refused;
                                               r.unanswered += a.result == ClaimResult::Unanswered;
                                             });
    }
    for (auto& c : channels) c->Drain();
  }
  // A node still down here gets its process back. Otherwise `nodes` would keep a process id that
  // was already waited for, and both the memory reading and StopNodes would use it.
  if (down) nodes[down->first] = StartNode(confs[down->first], dir / "node-restart.log");
  // Every claim answered (within its patience), and the watchers' last resyncs.
  const auto settle = Clock::now() + std::chrono::seconds(45);
  while (Clock::now() < settle) {
    for (auto& c : channels) c->Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<long> rssEnd;
  // Read before the watchers are waited for. For a node that was killed, this is the memory of its
  // newest process, not of the one measured at the start.
  for (pid_t n : nodes) rssEnd.push_back(RssKiB(n));
  // The watchers write their files just before they exit, so the files are complete only after
  // this wait.
  for (pid_t w : watchers) waitpid(w, nullptr, 0);

  // The watchers' hides, by position and revision of the "False" write.
  std::map<int, std::map<uint64_t, Hide>> hides;
  for (const fs::path& out : outs) {
    std::ifstream in(out);
    int p, n;
    uint64_t rev;
    int64_t firstNs, lastNs;
    while (in >> p >> rev >> n >> firstNs >> lastNs) {
      // Several processes can report the same hide: device counts add up, the earliest first time
      // and the latest last time win. A count of zero marks an entry just created, whose first
      // time must not enter the minimum.
      Hide& h = hides[p][rev];
      h.firstNs = h.devices == 0 ? firstNs : std::min(h.firstNs, firstNs);
      h.devices += n;
      h.lastNs = std::max(h.lastNs, lastNs);
    }
  }
  // The records the claims bucket holds.
  std::set<std::string> records;
  {
    jsOptions jo;
    jsOptions_Init(&jo);
    // The server lists a stream's subjects only when a filter asks for them. If this request
    // fails, `records` stays empty and each won round counts as lost.
    jo.Stream.Info.SubjectsFilter = "$KV.morvelle_claims.>";
    jsStreamInfo* info = nullptr;
    if (js_GetStreamInfo(&info, admin->jetStream(), "KV_morvelle_claims", &jo, nullptr) ==
            NATS_OK &&
        info->State.Subjects != nullptr) {
      for (int i = 0; i < info->State.Subjects->Count; ++i) {
        records.insert(info->State.Subjects->List[i].Subject);
      }
    }
    jsStreamInfo_Destroy(info);
  }
  std::map<int, std::vector<uint64_t>> activations;
  // Rounds are stored in the order of their activations and revisions only grow, so each list
  // comes out sorted, as upper_bound needs below.
  for (const Round& r : rounds) activations[r.position].push_back(r.revision);
  int claims = 0, answered = 0, doubles = 0, noWinner = 0, lost = 0, unanswered = 0;
  std::vector<double> toLastMs, toFirstMs, seenBy;
  int hidesMissing = 0;
  for (const Round& r : rounds) {
    claims += kClaimers;
    // An answer of Unanswered also runs the callback and raises r.answered, so it is taken off
    // again here.
    answered += r.answered - r.unanswered;
    unanswered += r.unanswered;
    if (r.won > 1) ++doubles;
    // A round with an unanswered claim is left out, because that claim may have won without the
    // answer getting back.
    if (r.won == 0 && r.unanswered == 0) ++noWinner;
    // The record's key joins position and activation revision, as in position3-r57, so a prize
    // that is activated again gets a new record.
    if (r.won >= 1 && records.count(fmt::format("$KV.morvelle_claims.claims.position{}-r{}",
                                                r.position, r.revision)) == 0) {
      ++lost;
    }
    if (r.won == 0) continue;
    // The hide of this round: the "False" after its activation and before the next one.
    const auto& acts = activations[r.position];
    const auto next = std::upper_bound(acts.begin(), acts.end(), r.revision);
    // With activations at 20 and 41, a hide at 23 belongs to the first round. If the next hide is
    // 44, it lies past 41, and the first round counts as one whose hide nobody saw.
    const uint64_t until = next == acts.end() ? UINT64_MAX : *next;
    const auto& byRev = hides[r.position];
    const auto h = byRev.upper_bound(r.revision);
    if (h == byRev.end() || h->first >= until) {
      ++hidesMissing;
      continue;
    }
    toLastMs.push_back(static_cast<double>(h->second.lastNs - r.claimedNs) / 1e6);
    toFirstMs.push_back(static_cast<double>(h->second.firstNs - r.claimedNs) / 1e6);
    seenBy.push_back(h->second.devices);
  }
  std::cout << fmt::format(
      "rounds {} (nodes killed {}), claims {}, answered {}, unanswered after their patience {}\n"
      "rounds with more than one winner {}, rounds answered with no winner {}, won rounds "
      "without their record {}\n",
      rounds.size(), kills, claims, answered, unanswered, doubles, noWinner, lost);
  std::cout << fmt::format(
      "claim to the first device hiding the prize: p50 {:.1f} ms, p99 {:.1f} ms\n"
      "claim to the last device hiding the prize:  p50 {:.1f} ms, p99 {:.1f} ms, max {:.1f} ms\n"
      "devices that saw a hide: p50 {:.0f}, min {:.0f} of {}; won rounds whose hide no device "
      "saw {}\n",
      Percentile(toFirstMs, 0.5), Percentile(toFirstMs, 0.99), Percentile(toLastMs, 0.5),
      Percentile(toLastMs, 0.99), Percentile(toLastMs, 1.0), Percentile(seenBy, 0.5),
      Percentile(seenBy, 0.0), devices, hidesMissing);
  for (size_t n = 0; n < nodes.size(); ++n) {
    std::cout << fmt::format("node {} memory (RSS): start {} MiB, end {} MiB\n", n + 1,
                             rssStart[n] / 1024, rssEnd[n] / 1024);
  }
  service.reset();
  // The callbacks refer to `rounds` and roundsMutex, which are declared after the channels and
  // would be destroyed before them. Clearing the channels here ends them while both still exist.
  channels.clear();
  return doubles == 0 && lost == 0 ? 0 : 1;
}

}  // namespace
}  // namespace morvelle

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: cloud_soak run --dir DIR [--devices N] [--processes N] [--minutes N]\n";
    return 2;
  }
  const std::string mode = argv[1];
  const auto flags = morvelle::Flags(argc, argv, 2);
  if (mode == "watch") return morvelle::Watch(flags);
  if (mode == "run") {
    // The resolved path of the running program, so the watchers can be started whatever name or
    // folder it was called from.
    return morvelle::Run(std::filesystem::canonical("/proc/self/exe").string(), flags);
  }
  return 2;
}
