// The cloud on a three-node JetStream cluster on loopback, as `morvelle-admin setup-server
// --cluster 3` makes it: a node is killed, brought back, and then the leader of the players'
// bucket is killed, while two games write and listen and two operators race for one switch.
// Writes land exactly once and listeners go on. The longest time without an acknowledged write
// while the leader is replaced, how long a change then takes to reach the listeners, and how
// many of two racing compare-and-sets commit are printed (figures: on nats-server 2.9.10 with
// three replicas two compare-and-sets from the same revision often both commit, which is why
// claims are decided by write-once records instead).
// Then devices race for prizes through three copies of the claim service while a node, a copy
// of the service, and the leader of the claims bucket go: every prize has exactly one winner.
#include <nats/nats.h>

#include <array>
#include <map>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/nats_claims.h"
#include "platform/clouddb/server/claim_service.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"

namespace morvelle {
namespace {

using namespace morvelle::testing;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 3;

class NatsCluster {
 public:
  NatsCluster() {
    settings_.nodes = kNodes;
    // Held for the whole test: nodes restart on the same ports.
    settings_.port = clientPorts_.port();
    settings_.routePort = routePorts_.port();
    made_ = SetUpServerFolder(serverDir(), settings_);
  }
  ~NatsCluster() {
    for (int i = 0; i < kNodes; ++i) Kill(i, SIGTERM);
  }

  std::filesystem::path serverDir() const { return dir_.path() / "server"; }
  std::string url(int node) const {
    return "nats://127.0.0.1:" + std::to_string(settings_.port + node);
  }
  std::filesystem::path log(int node) const {
    return dir_.path() / ("node" + std::to_string(node + 1) + ".log");
  }

  Status Start(int node) {
    if (!made_) return made_;
    const std::string config = NodeConfigsIn(serverDir(), settings_)[node].string();
    const size_t before = outputs_[node]->Count("Server is ready");
    pids_[node] = SpawnNatsServer(config, *outputs_[node]);
    if (pids_[node] < 0) return Error{"cannot start nats-server"};
    if (!outputs_[node]->WaitForMore("Server is ready", before, kPatience)) {
      return Error{"node not ready; its log:\n" + outputs_[node]->Text()};
    }
    return {};
  }

  void Kill(int node, int signal = SIGKILL) {
    StopNatsServer(pids_[node], signal, *outputs_[node]);
    pids_[node] = -1;
  }

  /// After provisioning: every node reads the rights again.
  Status Reload() {
    std::array<size_t, kNodes> before{};
    for (int i = 0; i < kNodes; ++i)
      before[i] = outputs_[i]->Count("Reloaded server configuration");
    if (Status s = ReloadServer(serverDir()); !s) return s;
    for (int i = 0; i < kNodes; ++i) {
      if (!outputs_[i]->WaitForMore("Reloaded server configuration", before[i], kPatience)) {
        return Error{"no reload on node " + std::to_string(i + 1)};
      }
    }
    return {};
  }

  /// Waits until some node has said who leads the cluster's metadata.
  bool WaitForMetadataLeader() {
    return WaitForOutput(
        *signal_,
        [&] {
          for (const auto& o : outputs_) {
            if (o->CountLocked("metadata leader") > 0) return true;
          }
          return false;
        },
        3 * kPatience);
  }
  /// How many times the nodes said they became the leader of `stream`.
  size_t StreamLeaderElections(const std::string& stream) const {
    std::lock_guard lock(signal_->mutex);
    return ElectionsLocked(stream);
  }
  /// Waits until a node says it became the leader of `stream` after `before` elections.
  bool WaitForStreamLeader(const std::string& stream, size_t before) {
    return WaitForOutput(
        *signal_, [&] { return ElectionsLocked(stream) > before; }, 3 * kPatience);
  }
  /// Waits until any node writes more than `before` bytes in all (something happened in the
  /// cluster: a route made, a leader chosen), or the patience runs out.
  void WaitForNews(std::chrono::milliseconds patience) {
    size_t before = 0;
    {
      std::lock_guard lock(signal_->mutex);
      for (const auto& o : outputs_) before += o->SizeLocked();
    }
    WaitForOutput(
        *signal_,
        [&] {
          size_t now = 0;
          for (const auto& o : outputs_) now += o->SizeLocked();
          return now > before;
        },
        patience);
  }

  /// The node ("morvelle-N") that leads a stream now, or -1.
  static int NodeOfServer(const char* name) {
    const std::string n = name != nullptr ? name : "";
    return n.rfind("morvelle-", 0) == 0 ? std::stoi(n.substr(9)) - 1 : -1;
  }

 private:
  size_t ElectionsLocked(const std::string& stream) const {
    size_t n = 0;
    for (const auto& o : outputs_)
      n += o->CountLocked("new stream leader for '$G > " + stream + "'");
    return n;
  }

  TempDir dir_;
  HeldLoopbackPort clientPorts_{kNodes};
  HeldLoopbackPort routePorts_{kNodes};
  ServerFolderSettings settings_;
  Status made_;
  std::shared_ptr<OutputSignal> signal_ = std::make_shared<OutputSignal>();
  std::array<std::unique_ptr<ServerOutput>, kNodes> outputs_{
      std::make_unique<ServerOutput>(signal_), std::make_unique<ServerOutput>(signal_),
      std::make_unique<ServerOutput>(signal_)};
  std::array<pid_t, kNodes> pids_{-1, -1, -1};
};

NatsClient OpenAt(const std::string& url, CloudIdentity identity) {
  NatsClient c;
  Result<std::shared_ptr<NatsConnection>> link =
      NatsConnection::Start(NatsEndpoint{url, std::move(identity), 2000});
  EXPECT_TRUE(link) << link.error();
  c.connection = link.value();
  NatsCloudOptions options;
  options.connection = c.connection;
  options.readTimeoutMs = 5000;
  c.db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
    Result<std::unique_ptr<NatsBackend>> b =
        NatsBackend::Start(std::move(options), std::move(post));
    EXPECT_TRUE(b) << b.error();
    return std::unique_ptr<CloudBackend>(std::move(b.value()));
  });
  return c;
}

// Stream facts as the administrator sees them: its last sequence and its leader's node.
struct StreamFacts {
  uint64_t lastSeq = 0;
  int leader = -1;
};

// A stream without a leader (one is being elected) is asked again once a node says it leads;
// a request that failed, once the link is up and the cluster has said more.
std::optional<StreamFacts> FactsOf(NatsCluster& cluster, NatsConnection& admin,
                                   const std::string& stream) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const size_t elections = cluster.StreamLeaderElections(stream);
    jsStreamInfo* info = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = 1000;
    if (admin.jetStream() != nullptr &&
        js_GetStreamInfo(&info, admin.jetStream(), stream.c_str(), &jo, &jerr) == NATS_OK) {
      StreamFacts f;
      f.lastSeq = info->State.LastSeq;
      if (info->Cluster != nullptr) f.leader = NatsCluster::NodeOfServer(info->Cluster->Leader);
      jsStreamInfo_Destroy(info);
      if (f.leader >= 0) return f;
      if (!cluster.WaitForStreamLeader(stream, elections)) return std::nullopt;
    } else {
      if (!admin.WaitOnline(kPatience)) return std::nullopt;
      cluster.WaitForNews(std::chrono::milliseconds(1000));
    }
  }
  return std::nullopt;
}

// The buckets, kept on all three nodes, made once the cluster has elected its leader (until
// every node has joined it they may still be refused: tried again when the cluster says more).
Status CreateClusterBuckets(NatsCluster& cluster, NatsConnection& admin) {
  if (!cluster.WaitForMetadataLeader()) return Error{"the cluster elected no leader"};
  Status buckets = Error{"not tried"};
  for (auto end = Clock::now() + 3 * kPatience; !buckets && Clock::now() < end;) {
    buckets = CreateBuckets(admin, "morvelle", std::chrono::milliseconds(2000), 3);
    if (!buckets) cluster.WaitForNews(std::chrono::milliseconds(1000));
  }
  return buckets;
}

TEST(NatsCluster, LosingANodeAndThenTheLeaderLosesNoWriteDoublesNoneAndStopsNoListener) {
  NatsCluster cluster;
  for (int i = 0; i < kNodes; ++i) ASSERT_TRUE(cluster.Start(i));
  const std::filesystem::path serverDir = cluster.serverDir();
  Result<CloudIdentity> adminId = CloudIdentity::Load(AdminIdentityFileIn(serverDir));
  ASSERT_TRUE(adminId);

  // The buckets, kept on all three nodes.
  Result<std::shared_ptr<NatsConnection>> adminLink =
      NatsConnection::Start(NatsEndpoint{cluster.url(0), adminId.value(), 2000});
  ASSERT_TRUE(adminLink);
  std::shared_ptr<NatsConnection> admin = adminLink.value();
  Status buckets = CreateClusterBuckets(cluster, *admin);
  ASSERT_TRUE(buckets) << buckets.error();

  // Two games on different nodes, each writing its own record and listening to the switches.
  std::vector<NatsClient> games;
  for (int g = 0; g < 2; ++g) {
    const std::string id = "game-" + std::to_string(g);
    Result<CloudIdentity> made = ProvisionDevice(serverDir, id, serverDir / (id + ".json"));
    ASSERT_TRUE(made) << made.error();
  }
  ASSERT_TRUE(cluster.Reload());
  for (int g = 0; g < 2; ++g) {
    games.push_back(
        OpenAt(cluster.url(g),
               CloudIdentity::Load(serverDir / ("game-" + std::to_string(g) + ".json")).value()));
  }
  std::vector<NatsClient> operators;
  for (int o = 0; o < 2; ++o) operators.push_back(OpenAt(cluster.url(o), adminId.value()));
  std::vector<CloudDatabase*> dbs;
  for (auto& c : games) dbs.push_back(c.db.get());
  for (auto& c : operators) dbs.push_back(c.db.get());

  bool created = false;
  operators[0]
      .Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .CompareAndSet(nullptr, true, [&](const CompareAndSetResult& r) { created = r.committed; });
  ASSERT_TRUE(PumpUntil(
      dbs, [&] { return created; }, 3 * kPatience));

  std::array<std::string, 2> seen;
  for (int g = 0; g < 2; ++g) {
    games[g]
        .Root()
        .Child("tickets")
        .Child("position1")
        .Child("isActive")
        .AddValueChanged([&seen, g](const ValueChangedEvent& e) {
          if (!e.error) seen[g] = e.snapshot.Value().dump();
        });
  }
  ASSERT_TRUE(PumpUntil(dbs, [&] { return seen[0] == "true" && seen[1] == "true"; }));

  const std::string usersStream = "KV_" + CloudBucketName("morvelle", "users");
  std::optional<StreamFacts> start = FactsOf(cluster, *admin, usersStream);
  ASSERT_TRUE(start);

  // Writes at a steady pace while nodes go; every acknowledgement is timed.
  int issued = 0;
  int acked = 0;
  int failed = 0;
  Clock::time_point lastAck = Clock::now();
  Clock::duration longestGap{};
  const auto writeSome = [&](int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (int g = 0; g < 2; ++g) {
        ++issued;
        games[g]
            .Root()
            .Child("users")
            .Child("game-" + std::to_string(g))
            .SetValue(CloudValue{{"n", issued}}, [&](const Status& s) {
              const auto now = Clock::now();
              longestGap = std::max(longestGap, now - lastAck);
              lastAck = now;
              s.ok() ? ++acked : ++failed;
            });
      }
      PumpUntil(
          dbs, [] { return false; }, std::chrono::milliseconds(20));
    }
  };
  writeSome(10);

  // A node that leads nothing of the players' bucket goes, and comes back.
  const int leader = start->leader;
  const int other = (leader + 1) % kNodes;
  cluster.Kill(other);
  writeSome(20);
  ASSERT_TRUE(cluster.Start(other));
  writeSome(20);
  ASSERT_TRUE(PumpUntil(
      dbs, [&] { return acked + failed == issued; }, 3 * kPatience));
  longestGap = {};
  lastAck = Clock::now();

  // Then the leader goes: the others elect a new one and the writes go on. Both games'
  // listeners go on past the leader's loss: a change made as it goes reaches them (a watch
  // whose consumer was on the lost node is made anew by the client library once its
  // heartbeats stop, which takes a few seconds). The writes and the change wait for the
  // elections and the remade watch at once, not one after the other.
  std::optional<StreamFacts> before = FactsOf(cluster, *admin, usersStream);
  ASSERT_TRUE(before);
  cluster.Kill(before->leader);
  const auto changedAt = Clock::now();
  bool changed = false;
  operators[0]
      .Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .SetValue("True", [&](const Status& s) { changed = s.ok(); });
  writeSome(40);
  ASSERT_TRUE(PumpUntil(
      dbs, [&] { return acked + failed == issued; }, 3 * kPatience));
  const auto leaderGap = longestGap;
  // The remade watch can take far longer on a loaded machine: be patient, it returns at once
  // when the change arrives.
  EXPECT_TRUE(PumpUntil(
      dbs, [&] { return changed && seen[0] == "\"True\"" && seen[1] == "\"True\""; },
      9 * kPatience))
      << seen[0] << " " << seen[1];
  const auto listenerGap = Clock::now() - changedAt;

  // Two operators race to take the switch from "True" by compare-and-set, at once, through
  // different nodes.
  int committed = 0;
  int answered = 0;
  for (auto& o : operators) {
    o.Root()
        .Child("tickets")
        .Child("position1")
        .Child("isActive")
        .CompareAndSet("True", "False", [&](const CompareAndSetResult& r) {
          ++answered;
          if (!r.error && r.committed) ++committed;
        });
  }
  ASSERT_TRUE(PumpUntil(
      dbs, [&] { return answered == 2; }, 3 * kPatience));
  EXPECT_GE(committed, 1);
  EXPECT_TRUE(PumpUntil(dbs, [&] { return seen[0] == "\"False\"" && seen[1] == "\"False\""; }));

  EXPECT_EQ(failed, 0);
  EXPECT_EQ(acked, issued);
  std::optional<StreamFacts> end = FactsOf(cluster, *admin, usersStream);
  ASSERT_TRUE(end);
  // Every write is one message of the stream: none lost, none doubled by a retry.
  EXPECT_EQ(end->lastSeq - start->lastSeq, static_cast<uint64_t>(issued));
  EXPECT_NE(end->leader, before->leader);
  const auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf(
      "cluster: %d writes, %d lost; longest time without an acknowledged write after the "
      "leader was killed: %lld ms; a change made as it went reached both listeners after %lld "
      "ms; "
      "compare-and-set race from one value: %d of 2 committed\n",
      issued, issued - acked, ms(leaderGap), ms(listenerGap), committed);
}

std::shared_ptr<NatsConnection> LinkAt(const std::string& url, CloudIdentity identity,
                                       int requestTimeoutMs = 2000) {
  Result<std::shared_ptr<NatsConnection>> link =
      NatsConnection::Start(NatsEndpoint{url, std::move(identity), requestTimeoutMs});
  EXPECT_TRUE(link) << link.error();
  return link.value();
}

std::unique_ptr<ClaimService> ServiceAt(const std::string& url, const CloudIdentity& admin,
                                        const std::filesystem::path& serverDir) {
  ClaimServiceOptions o;
  o.connection = LinkAt(url, admin);
  o.serverDir = serverDir;
  Result<std::unique_ptr<ClaimService>> s = ClaimService::Start(std::move(o));
  EXPECT_TRUE(s) << s.error();
  return std::move(s.value());
}

TEST(NatsCluster, ClaimsThroughTheServiceHaveOneWinnerWhileANodeACopyAndTheLeaderGo) {
  NatsCluster cluster;
  for (int i = 0; i < kNodes; ++i) ASSERT_TRUE(cluster.Start(i));
  const std::filesystem::path serverDir = cluster.serverDir();
  const CloudIdentity adminId = CloudIdentity::Load(AdminIdentityFileIn(serverDir)).value();
  NatsClient admin = OpenAt(cluster.url(0), adminId);
  Status buckets = CreateClusterBuckets(cluster, *admin.connection);
  ASSERT_TRUE(buckets) << buckets.error();

  // Six devices, two on each node, and three copies of the service, one on each.
  constexpr int kDevices = 6;
  struct Claimant {
    std::string id;
    std::shared_ptr<NatsConnection> connection;
    std::unique_ptr<ClaimChannel> channel;
    std::optional<ClaimAnswer> answer;
  };
  std::vector<Claimant> devices(kDevices);
  for (int d = 0; d < kDevices; ++d) {
    devices[d].id = "claimant-" + std::to_string(d);
    ASSERT_TRUE(ProvisionDevice(serverDir, devices[d].id, serverDir / (devices[d].id + ".json")));
  }
  ASSERT_TRUE(cluster.Reload());
  for (int d = 0; d < kDevices; ++d) {
    devices[d].connection =
        LinkAt(cluster.url(d % kNodes),
               CloudIdentity::Load(serverDir / (devices[d].id + ".json")).value(), 1000);
    devices[d].channel = StartNatsClaimChannel(devices[d].connection, "morvelle", devices[d].id);
  }
  std::array<std::unique_ptr<ClaimService>, kNodes> copies;
  for (int i = 0; i < kNodes; ++i) copies[i] = ServiceAt(cluster.url(i), adminId, serverDir);
  const auto serving = [&] {
    for (auto& c : copies) {
      if (!c->Serving()) return false;
    }
    return true;
  };
  ASSERT_TRUE(PumpUntil({admin.db.get()}, serving, 3 * kPatience));

  const std::string claimsStream = "KV_" + CloudBucketName("morvelle", "claims");
  std::optional<StreamFacts> start = FactsOf(cluster, *admin.connection, claimsStream);
  ASSERT_TRUE(start);
  const int bystander = (start->leader + 1) % kNodes;  // leads nothing of the claims

  // Each round a new prize, claimed by every device at once; at some rounds something goes
  // right after the claims are sent.
  constexpr int kRounds = 40;
  int leaderLost = -1;
  std::map<std::string, std::string> winners;  // position -> device
  int doubled = 0, unanswered = 0, refused = 0;
  Clock::duration longestRound{}, leaderRound{};
  for (int round = 1; round <= kRounds; ++round) {
    const std::string position = "position" + std::to_string(round);
    std::optional<Status> activated;
    admin.Root()
        .Child("tickets")
        .Child(position)
        .Child("isActive")
        .SetValue(true, [&](const Status& s) { activated = s; });
    ASSERT_TRUE(PumpUntil(
        {admin.db.get()}, [&] { return activated.has_value(); }, 3 * kPatience));
    ASSERT_TRUE(*activated) << activated->error();
    const auto sentAt = Clock::now();
    for (Claimant& d : devices) {
      d.answer.reset();
      d.channel->Send(position, MakeClaimId(), [&d](ClaimAnswer a) { d.answer = std::move(a); });
    }
    if (round == 8) cluster.Kill(bystander);
    if (round == 16) {
      ASSERT_TRUE(cluster.Start(bystander));
    }
    if (round == 20) {
      // A copy of the service restarts with claims in flight.
      copies[0].reset();
      copies[0] = ServiceAt(cluster.url(0), adminId, serverDir);
    }
    if (round == 26) {
      std::optional<StreamFacts> now = FactsOf(cluster, *admin.connection, claimsStream);
      ASSERT_TRUE(now);
      leaderLost = now->leader;
      cluster.Kill(leaderLost);
    }
    const bool answered = PumpUntil(
        {admin.db.get()},
        [&] {
          for (Claimant& d : devices) {
            d.channel->Drain();
            if (!d.answer) return false;
          }
          return true;
        },
        6 * kPatience);
    longestRound = std::max(longestRound, Clock::now() - sentAt);
    if (round == 26) leaderRound = Clock::now() - sentAt;
    int won = 0;
    for (Claimant& d : devices) {
      if (!d.answer) {
        ++unanswered;
        continue;
      }
      if (d.answer->result == ClaimResult::Won) {
        ++won;
        winners[position] = d.id;
      }
      if (d.answer->result == ClaimResult::Refused) {
        ++refused;
        ADD_FAILURE() << "round " << round << " refused: " << d.answer->message;
      }
    }
    EXPECT_TRUE(answered) << "round " << round;
    EXPECT_EQ(won, 1) << "round " << round;
    if (won > 1) ++doubled;
  }

  // One record per prize, naming its winner; every switch ends off.
  std::optional<StreamFacts> end = FactsOf(cluster, *admin.connection, claimsStream);
  ASSERT_TRUE(end);
  EXPECT_NE(end->leader, leaderLost);
  CloudValue claims, tickets;
  for (auto* into : {&claims, &tickets}) {
    // The administrator's link may still be moving to a node that is left.
    std::string error;
    for (int attempt = 0; attempt < 5; ++attempt) {
      DataRequest r =
          admin.db->RootReference().Child(into == &claims ? "claims" : "tickets").GetValue();
      ASSERT_TRUE(PumpUntil(
          {admin.db.get()}, [&] { return r.IsCompleted(); }, 3 * kPatience));
      error = r.IsFaulted() ? r.ErrorMessage() : "";
      if (error.empty()) {
        *into = r.Snapshot().Value();
        break;
      }
    }
    ASSERT_EQ(error, "");
  }
  std::map<std::string, std::string> recorded;
  int records = 0;
  for (const auto& [key, record] : claims.items()) {
    ++records;
    recorded[record.value("position", "")] = record.value("device", "");
  }
  EXPECT_EQ(records, kRounds);
  EXPECT_EQ(recorded, winners);
  for (int round = 1; round <= kRounds; ++round) {
    const std::string position = "position" + std::to_string(round);
    EXPECT_EQ(tickets[position]["isActive"], "False") << position;
  }
  const auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf(
      "cluster claims: %d rounds of %d devices through 3 copies, %d won twice, %d "
      "unanswered, %d refused; the round the claims leader was killed in took %lld ms, "
      "the longest %lld ms\n",
      kRounds, kDevices, doubled, unanswered, refused, ms(leaderRound), ms(longestRound));
}

}  // namespace
}  // namespace morvelle
