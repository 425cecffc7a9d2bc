// The tree, claims and push messages of the browser build's client, over the server's
// WebSocket listener, beside desktop clients on the same server: the same records, the same
// race for a prize, the same rights, and reconnection after a server restart.
#include <fmt/format.h>
#include <nats/nats.h>

#include <atomic>

#include "platform/clouddb/nats_claims.h"
#include "platform/clouddb/server/claim_service.h"
#include "platform/clouddb/wire_backend.h"
#include "platform/clouddb/wire_claims.h"
#include "platform/clouddb/wire_transport.h"
#include "platform/messaging/nats_messaging.h"
#include "platform/messaging/wire_messaging.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"

namespace morvelle {
namespace {

using namespace morvelle::testing;

// One installation on the wire client: its tree, claims and push messages, as the browser
// build starts them.
struct WireDevice {
  // Declared first so that it is destroyed last: the tree, the claims and the push messages are
  // all started on this client and refer to it.
  std::unique_ptr<WireClient> client;
  std::unique_ptr<CloudDatabase> db;
  std::unique_ptr<ClaimChannel> claims;
  std::unique_ptr<Messaging> push;
  std::vector<std::string> senders;

  // One turn for each of the three parts. It needs all of them started, and the waits below call
  // it over and over until their condition holds.
  void Pump() {
    db->Drain();
    claims->Drain();
    push->Drain();
  }
  DatabaseReference Root() const { return db->RootReference(); }
};

// Provisions a device and starts its three parts on one client. With a data folder, writes are
// also kept in an outbox file there; the transport maker lets a test put its own transport under
// the client.
std::unique_ptr<WireDevice> OpenWireDevice(
    NatsTestServer& server, const std::string& id,
    const std::optional<std::filesystem::path>& dataDir = std::nullopt,
    WireTransportMaker transport = {}) {
  Result<CloudIdentity> identity = CloudIdentity::Load(server.Provision(id));
  EXPECT_TRUE(identity) << identity.error();
  auto d = std::make_unique<WireDevice>();
  WireEndpoint e;
  e.url = "ws://127.0.0.1:" + std::to_string(server.websocketPort());
  e.publicKey = identity.value().publicKey();
  e.inboxPrefix = identity.value().InboxPrefix();
  e.requestTimeoutMs = 1000;
  // The identity is copied into the lambda, because the local one ends with this function while
  // the client may have to sign again after a reconnection.
  e.sign = [identity = identity.value()](
               std::string nonce, std::function<void(Result<std::vector<unsigned char>>)> done) {
    done(identity.Sign(nonce));
  };
  e.transport = std::move(transport);
  d->client = std::move(WireClient::Start(std::move(e)).value());
  WireCloudOptions options;
  options.client = d->client.get();
  // A read may take 5 seconds while a single request gets 1, which leaves room for more than one
  // request within a read.
  options.readTimeoutMs = 5000;
  if (dataDir) options.outbox = std::move(CloudFile::Open(CloudFileIn(*dataDir)).value());
  // The lambda takes the options by reference and moves them out, so it may run only once and only
  // before this function returns.
  d->db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
    return std::unique_ptr<CloudBackend>(
        std::move(WireBackend::Start(std::move(options), std::move(post)).value()));
  });
  d->claims = StartWireClaimChannel(*d->client, "morvelle", id);
  // The keys whose messages are accepted come from the device's own identity. The check itself is
  // passed in as a function that reports through a callback; here it answers at once.
  d->push = StartWireMessaging(
      *d->client, "morvelle", id, identity.value().trustedSenders(),
      [](std::string key, std::string data, std::vector<unsigned char> sig,
         std::function<void(bool)> done) { done(VerifySignature(key, data, sig)); });
  // Captures the plain pointer, which stays valid when the unique_ptr is moved to the caller,
  // since the device itself does not move. This is why the device lives on the heap.
  d->push->AddMessageReceived(
      [raw = d.get()](const MessageReceivedEvent& m) { raw->senders.push_back(m.message.from); });
  return d;
}

// Gives wire devices and desktop trees a turn until the condition holds or patience runs out.
// There is no place for a desktop claim channel, so tests that use one drain it inside the
// condition, which runs on every turn.
bool Pump(const std::vector<WireDevice*>& wire, const std::vector<CloudDatabase*>& desktop,
          const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (true) {
    for (WireDevice* d : wire) d->Pump();
    for (CloudDatabase* db : desktop) db->Drain();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Returns the write's own outcome, or the error "no outcome" if none came in time, so a refusal
// can be told from silence by its text.
Status Set(WireDevice& d, const DatabaseReference& ref, const CloudValue& value) {
  std::optional<Status> outcome;
  ref.SetValue(value, [&](const Status& s) { outcome = s; });
  if (!Pump({&d}, {}, [&] { return outcome.has_value(); })) return Error{"no outcome"};
  return *outcome;
}

// The database that the reference belongs to must be among those passed in, or the read is never
// driven to its end: pass the device for its own tree, or an empty list and the desktop database.
Result<CloudValue> Get(const std::vector<WireDevice*>& wire, CloudDatabase* desktop,
                       const DatabaseReference& ref) {
  DataRequest r = ref.GetValue();
  std::vector<CloudDatabase*> dbs;
  if (desktop != nullptr) dbs.push_back(desktop);
  if (!Pump(wire, dbs, [&] { return r.IsCompleted(); })) return Error{"not completed"};
  if (r.IsFaulted()) return Error{r.ErrorMessage()};
  return r.Snapshot().Value();
}

// The server is declared before the administrator, so the administrator's client is destroyed
// while the server object still exists.
class WireTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.StartWithBuckets();
    admin = OpenAdmin(server);
  }
  // Sets a switch as an administrator, since devices may not write one; a value of "False" turns
  // it off in the text form that a claim leaves. A failed ASSERT ends only this helper, and the
  // calling test goes on with the failure recorded.
  void Activate(const std::string& position, const CloudValue& value = true) {
    std::optional<Status> done;
    admin.Root()
        .Child("tickets")
        .Child(position)
        .Child("isActive")
        .SetValue(value, [&](const Status& s) { done = s; });
    ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return done.has_value(); }));
    ASSERT_TRUE(*done) << done->error();
  }
  // Counts the entries that the bucket still holds for a key, so the result can never exceed the
  // history depth the bucket was created with.
  uint64_t Revisions(const std::string& bucket, const std::string& key) {
    kvStore* kv = nullptr;
    EXPECT_EQ(js_KeyValue(&kv, admin.connection->jetStream(), bucket.c_str()), NATS_OK);
    kvEntryList list{};
    EXPECT_EQ(kvStore_History(&list, kv, key.c_str(), nullptr), NATS_OK);
    // Taken before the list is destroyed, which clears it.
    const uint64_t n = static_cast<uint64_t>(list.Count);
    kvEntryList_Destroy(&list);
    kvStore_Destroy(kv);
    return n;
  }

  NatsTestServer server{/*websocket=*/true};
  NatsClient admin;
};

TEST_F(WireTreeTest, KeepsItsRecordAsTheDesktopGameDoesAndNoOneElses) {
  auto d = OpenWireDevice(server, "dev1");
  const DatabaseReference record = d->Root().Child("users").Child("dev1");
  std::optional<Status> registered;
  record.SetRawJsonValue(R"({"username":"mia","gold":35,"hasClaimed":false})",
                         [&](const Status& s) { registered = s; });
  ASSERT_TRUE(Pump({d.get()}, {}, [&] { return registered.has_value(); }));
  ASSERT_TRUE(*registered) << registered->error();
  // A value inside the record: read, change and compare-and-set on the record's revision.
  ASSERT_TRUE(Set(*d, record.Child("gold"), 40));
  // Read by the administrator through the desktop client, to show that both clients agree on the
  // stored form. The text comparison also covers the order of the members, which the change to
  // gold must leave alone.
  Result<CloudValue> seen = Get({}, admin.db.get(), admin.Root().Child("users").Child("dev1"));
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(ToJsonText(seen.value()), R"({"username":"mia","gold":40,"hasClaimed":false})");
  Result<CloudValue> own = Get({d.get()}, nullptr, record.Child("username"));
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own.value(), "mia");

  server.Provision("dev2");
  // The device dev2 has never written a record, so a permitted read would find nothing. The error
  // shows that the refusal does not depend on there being something to see.
  Result<CloudValue> other = Get({d.get()}, nullptr, d->Root().Child("users").Child("dev2"));
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().find("not allowed"), std::string::npos) << other.error();
  Status write = Set(*d, d->Root().Child("tickets").Child("position1").Child("isActive"), true);
  ASSERT_FALSE(write);
  EXPECT_NE(write.error().find("not allowed"), std::string::npos) << write.error();
}

TEST_F(WireTreeTest, AfterARestartTheWatchGoesOnAndAWriteMadeOfflineLandsOnce) {
  Activate("position1");
  Activate("position2");
  // Declared before the device, so the folder is removed only after the outbox file in it is no
  // longer used.
  TempDir data;
  auto d = OpenWireDevice(server, "dev1", data.path());
  std::vector<CloudValue> seen;
  d->Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .AddValueChanged([&](const ValueChangedEvent& e) {
        ASSERT_FALSE(e.error) << e.error->message;
        seen.push_back(e.snapshot.Value());
      });
  std::vector<std::string> all;  // every switch, through one watch above the documents
  d->Root().Child("tickets").AddValueChanged(
      [&](const ValueChangedEvent& e) { all.push_back(ToJsonText(e.snapshot.Value())); });
  // Both watches must have reported once before the server goes down, so that later entries can be
  // counted from a known start.
  ASSERT_TRUE(Pump({d.get()}, {}, [&] { return !seen.empty() && !all.empty(); }));
  EXPECT_EQ(seen, std::vector<CloudValue>{true});
  EXPECT_EQ(all.back(), R"({"position1":{"isActive":true},"position2":{"isActive":true}})");

  server.Stop();
  // Waits until the client knows it is offline. A write made earlier could still go out on the old
  // connection and would not test the outbox.
  ASSERT_TRUE(Pump({d.get()}, {}, [&] { return d->db->Connection() == CloudConnection::Offline; }));
  std::optional<Status> written;
  d->Root().Child("users").Child("dev1").SetRawJsonValue(R"({"gold":1})",
                                                         [&](const Status& s) { written = s; });
  // The condition is never true, so this pumps for the full 300 ms. The write must stay undecided
  // during that time: neither reported as done nor given up as failed.
  Pump(
      {d.get()}, {}, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(written.has_value());
  server.Start();
  ASSERT_TRUE(Pump({d.get()}, {}, [&] { return written.has_value(); }));
  ASSERT_TRUE(*written) << written->error();
  // One entry for the key means that sending the waiting write after the reconnection did not
  // store it twice.
  EXPECT_EQ(Revisions("morvelle_users", "users.dev1"), 1u);

  Activate("position1", "False");
  // Exactly two values: the first true and now "False". Reading the unchanged switch again after
  // the reconnection must not have added another true in between.
  ASSERT_TRUE(Pump({d.get()}, {}, [&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.back(), "False");
  // The upper watch is compared by its latest value only, as it may report more than once on the
  // way. The other switch has to stay in the text although only position1 changed.
  ASSERT_TRUE(Pump({d.get()}, {}, [&] {
    return all.back() == R"({"position1":{"isActive":"False"},"position2":{"isActive":true}})";
  })) << all.back();
  EXPECT_EQ(d->db->PendingWrites(), 0u);
}

// The platform's transport, counting the direct gets sent through it.
class CountingTransport final : public WireTransport {
 public:
  CountingTransport(const std::string& url, std::shared_ptr<std::atomic<int>> gets)
      : inner_(MakeWireTransport(url)), gets_(std::move(gets)) {}
  void Open(const std::string& url) override { inner_->Open(url); }
  void Send(std::string_view bytes) override {
    // One call may carry several protocol lines, so every occurrence is counted and not just
    // whether there is one: a buffer holding two gets adds 2. The bytes are then passed on
    // unchanged.
    for (size_t at = bytes.find(kGet); at != std::string_view::npos;
         at = bytes.find(kGet, at + 1)) {
      ++*gets_;
    }
    inner_->Send(bytes);
  }
  State Poll(std::string* in) override { return inner_->Poll(in); }
  std::string CloseReason() const override { return inner_->CloseReason(); }
  int Descriptor() const override { return inner_->Descriptor(); }

 private:
  static constexpr std::string_view kGet = "$JS.API.DIRECT.GET.";
  std::unique_ptr<WireTransport> inner_;
  // Shared with the test, so the count can be read from outside and carries on if the client makes
  // a new transport.
  std::shared_ptr<std::atomic<int>> gets_;
};

// A direct get may be answered by a copy that lags the stream's leader, so both clients read a
// switch again within seconds of starting to watch it, with nothing changed meanwhile, instead
// of only at the next periodic read half a minute later.
TEST_F(WireTreeTest, BothClientsReadAWatchedSwitchAgainShortlyAfterTheWatchStarts) {
  Activate("position1");
  auto gets = std::make_shared<std::atomic<int>>(0);
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.websocketPort());
  // Captures by value, since the client may keep the maker and call it again. Each call gives a
  // new transport that adds to the same counter.
  auto page = OpenWireDevice(server, "page1", std::nullopt, [url, gets] {
    return std::unique_ptr<WireTransport>(std::make_unique<CountingTransport>(url, gets));
  });
  NatsClient desktop = OpenDevice(server, "desk1");
  // The desktop client has no transport to wrap, so its reads are taken from the connection's own
  // statistics: the third count is messages sent, and the null arguments are counts not asked for.
  const auto sent = [&desktop] {
    natsStatistics* stats = nullptr;
    uint64_t out = 0;
    EXPECT_EQ(natsStatistics_Create(&stats), NATS_OK);
    EXPECT_EQ(natsConnection_GetStats(desktop.connection->raw(), stats), NATS_OK);
    natsStatistics_GetCounts(stats, nullptr, nullptr, &out, nullptr, nullptr);
    natsStatistics_Destroy(stats);
    return out;  // the desktop device sends nothing but the watch's reads here
  };
  std::vector<CloudValue> pageSees, deskSees;
  // The callback keeps a pointer to the vector, so the vectors must stay in place for as long as
  // the databases are pumped.
  const auto watch = [](const DatabaseReference& root, std::vector<CloudValue>* seen) {
    root.Child("tickets")
        .Child("position1")
        .Child("isActive")
        .AddValueChanged(
            [seen](const ValueChangedEvent& e) { seen->push_back(e.snapshot.Value()); });
  };
  watch(page->Root(), &pageSees);
  watch(desktop.Root(), &deskSees);
  ASSERT_TRUE(Pump({page.get()}, {desktop.db.get()},
                   [&] { return !pageSees.empty() && !deskSees.empty(); }));
  // The starting counts are taken only after both watches have reported, so the reads that brought
  // the first values are not mistaken for the repeated ones.
  const int pageFirst = *gets;
  const uint64_t deskFirst = sent();
  EXPECT_GE(pageFirst, 1);
  // Both counts have to rise within 3 seconds. The periodic read comes only after about 30, so it
  // cannot make this pass.
  EXPECT_TRUE(Pump(
      {page.get()}, {desktop.db.get()}, [&] { return *gets > pageFirst && sent() > deskFirst; },
      std::chrono::seconds(3)))
      << "page " << pageFirst << " -> " << *gets << ", desktop " << deskFirst << " -> " << sent();
  // Reading the same revision again reports nothing new.
  EXPECT_EQ(pageSees, std::vector<CloudValue>{true});
  EXPECT_EQ(deskSees, std::vector<CloudValue>{true});
}

TEST_F(WireTreeTest, RacesADesktopGameForOnePrizeAndExactlyOneWins) {
  ClaimServiceOptions o;
  o.connection = server.ConnectAdmin();
  o.serverDir = server.serverDir();
  // The service has an administrator connection of its own, and nothing below pumps it: it answers
  // while the test drives only the two devices.
  std::unique_ptr<ClaimService> service = std::move(ClaimService::Start(std::move(o)).value());
  // Each round uses a new position and two new devices, so no claim, switch or record from an
  // earlier round can decide the result.
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    const std::string position = "position" + std::to_string(round);
    Activate(position);
    auto page = OpenWireDevice(server, "page" + std::to_string(round));
    NatsClient desktop = OpenDevice(server, "desk" + std::to_string(round));
    std::unique_ptr<ClaimChannel> deskClaims =
        StartNatsClaimChannel(desktop.connection, "morvelle", "desk" + std::to_string(round));
    std::optional<CloudValue> pageSees;
    page->Root()
        .Child("tickets")
        .Child(position)
        .Child("isActive")
        .AddValueChanged([&](const ValueChangedEvent& e) { pageSees = e.snapshot.Value(); });
    // Both sides must be online and the page must have seen the switch on before either claims.
    // Otherwise the round would compare how fast they connect.
    ASSERT_TRUE(Pump({page.get()}, {}, [&] {
      return pageSees == CloudValue(true) && page->client->State() == CloudConnection::Online &&
             desktop.connection->State() == CloudConnection::Online;
    }));
    std::optional<ClaimAnswer> a, b;
    page->claims->Send(position, MakeClaimId(), [&](ClaimAnswer x) { a = x; });
    deskClaims->Send(position, MakeClaimId(), [&](ClaimAnswer x) { b = x; });
    // The desktop claim channel is drained in the condition, because Pump knows only its database.
    // Both answers are awaited, the loser's too.
    ASSERT_TRUE(Pump({page.get()}, {desktop.db.get()}, [&] {
      deskClaims->Drain();
      return a && b;
    }));
    EXPECT_EQ((a->result == ClaimResult::Won) + (b->result == ClaimResult::Won), 1)
        << a->message << " / " << b->message;
    // The loser must be told that the prize is gone. With the check above, this rules out a round
    // where one side wins and the other merely gets an error.
    EXPECT_EQ((a->result == ClaimResult::Gone) + (b->result == ClaimResult::Gone), 1);
    // Both hide it: the page hears the switch go off.
    EXPECT_TRUE(Pump({page.get()}, {}, [&] { return pageSees == CloudValue("False"); }));
  }
}

TEST_F(WireTreeTest, TakesOnlyMessagesSignedByAnAdministrator) {
  auto d = OpenWireDevice(server, "dev1");
  Activate("position1");
  // A plain publish is not kept for a subscriber that comes later, so the device must be online
  // before anything is sent to it.
  ASSERT_TRUE(Pump({d.get()}, {}, [&] { return d->client->State() == CloudConnection::Online; }));
  LogCapture log;
  std::shared_ptr<NatsConnection> adminLink = server.ConnectAdmin();
  ASSERT_TRUE(adminLink->WaitOnline(kPatience));
  // Forgeries on the device's subject: unsigned, and signed by a key it was not given.
  Result<CloudIdentity> stranger = CloudIdentity::Generate(IdentityRole::Admin, "stranger");
  ASSERT_TRUE(stranger);
  const std::string payload = R"({"from":"admin","data":{}})";
  // This signature is correct for the subject and payload; only its key is not among those the
  // device was given. So the second forgery tests the choice of keys and not the arithmetic.
  std::vector<unsigned char> sig =
      stranger.value().Sign(PushSignedText("morvelle.push.dev1", payload)).value();
  std::string hex;
  // Two digits for each byte, with a leading zero where needed: the byte 10 becomes "0a". Without
  // the padding the byte boundaries would be lost.
  for (const unsigned char c : sig) hex += fmt::format("{:02x}", c);
  for (const bool signed_ : {false, true}) {
    natsMsg* msg = nullptr;
    natsMsg_Create(&msg, "morvelle.push.dev1", nullptr, payload.data(),
                   static_cast<int>(payload.size()));
    if (signed_) {
      natsMsgHeader_Set(msg, "Morvelle-Signer", stranger.value().publicKey().c_str());
      natsMsgHeader_Set(msg, "Morvelle-Signature", hex.c_str());
    }
    natsConnection_PublishMsg(adminLink->raw(), msg);
    // Publishing does not take over the message, so it is released here in each round.
    natsMsg_Destroy(msg);
  }
  PushMessage m;
  m.from = "Morvelle";
  // Sent last, on the same connection as the forgeries. The server keeps the order of one sender,
  // so the forgeries reach the device first.
  ASSERT_TRUE(SendPushMessage(*adminLink, "morvelle", "dev1", m, kPatience));
  // Waits for the two warnings as well as the accepted message, so the final check cannot pass
  // merely because a forgery has not been handled yet.
  ASSERT_TRUE(Pump({d.get()}, {}, [&] {
    return !d->senders.empty() &&
           log.Count(LogLevel::Warning, "dropped a message not from an administrator") == 2;
  }));
  EXPECT_EQ(d->senders, std::vector<std::string>{"Morvelle"});
}

}  // namespace
}  // namespace morvelle
