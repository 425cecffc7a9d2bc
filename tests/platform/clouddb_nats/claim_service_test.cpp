// The claim service on a real nats-server: racing devices across two copies, what devices may
// not do, and a copy that stops between deciding and answering.
#include "platform/clouddb/server/claim_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/nats_claims.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"
#include "tests/support/error_log.h"

namespace morvelle {
namespace {

using testing::NatsClient;
using testing::NatsTestServer;
using testing::PumpUntil;

// Drives claims end to end against a live nats-server: the fixture starts the server with its
// buckets and opens an admin client, then a test switches a position on, starts copies of the
// service and sends claims through device channels. Outcomes are checked from several sides: the
// answer a device received, the record under "claims", and the position's isActive value, which
// goes from the boolean true to the string "False" once it is won. Answers arrive through
// callbacks, so a wait pumps the admin or watcher client with a condition that also drains the
// device channels. Service copies share nothing in the test but the server, which is why
// destroying one and starting another stands for a restart.
class ClaimServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The buckets have to exist before the admin client and any service copy use them.
    server.StartWithBuckets();
    admin = testing::OpenAdmin(server);
  }

  // Gives each copy its own admin connection and returns once it reports that it is serving, so a
  // test may claim straight away. With `unanswered` at 1 the copy decides one claim but neither
  // answers it nor turns the switch off. The checks are EXPECTs because gtest's ASSERT macros need
  // a function that returns void.
  std::unique_ptr<ClaimService> StartCopy(int unanswered = 0) {
    ClaimServiceOptions o;
    o.connection = server.ConnectAdmin();
    o.serverDir = server.serverDir();
    o.unansweredForDrills = unanswered;
    Result<std::unique_ptr<ClaimService>> s = ClaimService::Start(std::move(o));
    EXPECT_TRUE(s) << s.error();
    EXPECT_TRUE(s.value()->WaitServing(testing::kPatience));
    return std::move(s.value());
  }

  // Writes the boolean true and waits for the write to be confirmed, so a claim sent afterwards
  // finds the position on. Calling it again for a position already won opens a new round there.
  void Activate(const char* position) {
    std::optional<Status> done;
    admin.Root()
        .Child("tickets")
        .Child(position)
        .Child("isActive")
        .SetValue(true, [&](const Status& s) { done = s; });
    // An empty `done` means the callback has not run yet; a failed write also fills it, and the
    // next check tells the two apart.
    ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return done.has_value(); }));
    ASSERT_TRUE(*done) << done->error();
  }

  // Reads as the administrator, so what a device may see has no bearing on the result. A path with
  // nothing stored comes back as null.
  CloudValue Read(const CloudPath& path) {
    DataRequest r = admin.db->Reference(path).GetValue();
    EXPECT_TRUE(PumpUntil({admin.db.get()}, [&] { return r.IsCompleted(); }));
    EXPECT_FALSE(r.IsFaulted()) << r.ErrorMessage();
    return r.Snapshot().Value();
  }

  /// A device's claim channel; devices are provisioned up front, with one reload.
  struct Device {
    std::string id;
    std::shared_ptr<NatsConnection> connection;
    std::unique_ptr<ClaimChannel> channel;
    // Empty until the callback has run. It must be reset before the device claims again, or a wait
    // for the new answer would end at once on the old one.
    std::optional<ClaimAnswer> answer;
  };
  // Makes device-0 to device-(n-1). Each is held by pointer so that its address stays put while
  // the vector grows or is returned, since the callback set in Claim keeps a reference to it.
  // Connections are opened before the reload, so a returned device need not be online yet; tests
  // that depend on that call WaitOnline.
  std::vector<std::unique_ptr<Device>> Devices(int n, int requestTimeoutMs = 1000) {
    std::vector<std::unique_ptr<Device>> out;
    for (int i = 0; i < n; ++i) {
      auto d = std::make_unique<Device>();
      d->id = "device-" + std::to_string(i);
      const std::filesystem::path file = server.dir() / ("id-" + d->id + ".json");
      Result<CloudIdentity> id = ProvisionDevice(server.serverDir(), d->id, file);
      EXPECT_TRUE(id) << id.error();
      d->connection = server.Connect(std::move(id.value()), requestTimeoutMs);
      d->channel = StartNatsClaimChannel(d->connection, "morvelle", d->id);
      out.push_back(std::move(d));
    }
    // One reload after the loop covers the whole batch, so fifty devices cost the same single
    // reload as one.
    server.Reload();
    return out;
  }
  // Returns without waiting; the answer is stored later by the callback. The callback refers to
  // `d`, so the device has to outlive the claim.
  static void Claim(Device& d, const char* position, const std::string& claimId) {
    d.channel->Send(position, claimId, [&d](ClaimAnswer a) { d.answer = std::move(a); });
  }
  // Meant to be polled: it stops at the first device without an answer and leaves the channels
  // after it undrained until a later call. If device 3 of 50 is still waiting, devices 4 to 49 are
  // not drained in that pass.
  static bool AllAnswered(const std::vector<std::unique_ptr<Device>>& devices) {
    for (const auto& d : devices) {
      d->channel->Drain();
      if (!d->answer) return false;
    }
    return true;
  }

  // Members are destroyed in reverse order, so the admin client goes before the server, and the
  // log capture outlasts both.
  LogCapture log;
  NatsTestServer server;
  NatsClient admin;
};

TEST_F(ClaimServiceTest, FiftyDevicesRacingAcrossTwoCopiesGiveExactlyOneWinner) {
  Activate("position1");
  std::unique_ptr<ClaimService> a = StartCopy();
  std::unique_ptr<ClaimService> b = StartCopy();
  std::vector<std::unique_ptr<Device>> devices = Devices(50);
  // Waiting for the whole group first lets the claims go out together; otherwise devices that
  // connect late would miss the race.
  for (auto& d : devices) ASSERT_TRUE(d->connection->WaitOnline(testing::kPatience));
  for (auto& d : devices) Claim(*d, "position1", MakeClaimId());
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return AllAnswered(devices); }));

  std::string winner;
  int won = 0, gone = 0;
  for (const auto& d : devices) {
    if (d->answer->result == ClaimResult::Won) {
      ++won;
      winner = d->id;
    }
    if (d->answer->result == ClaimResult::Gone) ++gone;
  }
  EXPECT_EQ(won, 1);
  // One winner and 49 gone account for all 50 devices, so none was refused or left unanswered.
  EXPECT_EQ(gone, 49);
  // Without a share for each copy the single winner would prove nothing about two copies deciding
  // at the same time.
  EXPECT_GT(a->Answered(), 0u) << "both copies took requests";
  EXPECT_GT(b->Answered(), 0u);
  EXPECT_EQ(Read({"tickets", "position1", "isActive"}), "False");
  const CloudValue claims = Read({"claims"});
  ASSERT_EQ(claims.size(), 1u);
  // The stored record must name the same device that was told it won.
  EXPECT_EQ(claims.begin()->at("device"), winner);
  EXPECT_EQ(claims.begin()->at("position"), "position1");
}

TEST_F(ClaimServiceTest, DevicesCannotWriteSwitchesNorClaimWhatIsNotThere) {
  Activate("position1");
  // Provisioned before the copy starts: a copy reads the device list at most every 100 ms, so
  // a device provisioned just after a read could be refused as unknown.
  std::vector<std::unique_ptr<Device>> devices = Devices(1);
  std::unique_ptr<ClaimService> service = StartCopy();
  // A separate identity from device-0, used below both for the forbidden write and for asking on
  // device-0's subject.
  NatsClient device = testing::OpenDevice(server, "device-a");
  std::optional<Status> write;
  device.Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .SetValue("False", [&](const Status& s) { write = s; });
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return write.has_value(); }));
  ASSERT_FALSE(*write);
  EXPECT_NE(write->error().find("not allowed"), std::string::npos) << write->error();
  // Still the boolean true, so the attempted "False" left no trace.
  EXPECT_EQ(Read({"tickets", "position1", "isActive"}), true);

  Claim(*devices[0], "position9", MakeClaimId());
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return AllAnswered(devices); }));
  EXPECT_EQ(devices[0]->answer->result, ClaimResult::Refused);
  EXPECT_EQ(devices[0]->answer->message, "there is no such position");
  // The refused claim must not have created the position as a side effect.
  EXPECT_TRUE(Read({"tickets", "position9", "isActive"}).is_null());

  // Nor can a device ask in another's name: its claim subject is its own.
  natsMsg* reply = nullptr;
  // The body names a position that is on, so the sender's identity is what stands in the way. Any
  // status but NATS_OK passes, whether the request fails at once or runs out its 300 ms.
  EXPECT_NE(
      natsConnection_RequestString(&reply, device.connection->raw(), "morvelle.claim.device-0",
                                   R"({"position":"position1","claim":"x1"})", 300),
      NATS_OK);
  // `reply` stays null when the request fails, and natsMsg_Destroy accepts null.
  natsMsg_Destroy(reply);
  EXPECT_EQ(Read({"tickets", "position1", "isActive"}), true);
}

TEST_F(ClaimServiceTest, ACopyStoppedBetweenDecidingAndAnsweringAwardsOnceAndTheDeviceLearns) {
  Activate("position1");
  std::unique_ptr<ClaimService> first = StartCopy(/*unanswered=*/1);
  std::vector<std::unique_ptr<Device>> devices = Devices(2);
  Claim(*devices[0], "position1", "claim-one");
  // The only copy decides for device 0 (its record is written) and stops before answering it
  // or turning the switch off.
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return first->Answered() == 1; }));
  // Destroying the copy here ensures that whatever finishes the round later is the second copy's
  // work.
  first.reset();
  EXPECT_EQ(Read({"claims"}).size(), 1u);
  EXPECT_EQ(Read({"tickets", "position1", "isActive"}), true) << "left unfinished";
  devices[0]->channel->Drain();
  EXPECT_FALSE(devices[0]->answer) << "no answer yet";

  // The service comes back: it finishes the round, device 0 (asking again) learns it won, and
  // a later claimant finds the prize gone.
  std::unique_ptr<ClaimService> second = StartCopy();
  // Read straight after StartCopy with no further wait, so a copy has to finish rounds left open
  // before it reports that it is serving.
  EXPECT_EQ(Read({"tickets", "position1", "isActive"}), "False");
  Claim(*devices[1], "position1", "claim-two");
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return AllAnswered(devices); }));
  // The test sent "claim-one" just once; the device's channel repeats the request by itself until
  // an answer comes.
  EXPECT_EQ(devices[0]->answer->result, ClaimResult::Won) << devices[0]->answer->message;
  EXPECT_EQ(devices[1]->answer->result, ClaimResult::Gone);
  const CloudValue claims = Read({"claims"});
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims.begin()->at("device"), "device-0");
}

// A claim id belongs to the device, position and round it won: used again for another position
// or a new round, it wins nothing without a record of its own, and the prize stays for others.
TEST_F(ClaimServiceTest, AClaimIdUsedAgainWinsNothingWithoutItsRecord) {
  Activate("position1");
  Activate("position2");
  std::unique_ptr<ClaimService> service = StartCopy();
  std::vector<std::unique_ptr<Device>> devices = Devices(2);
  // Clears the previous answer, sends the claim and waits for the new one. The Refused at the end
  // is a fallback for a wait that ran out, which the EXPECT has already reported as a failure.
  const auto ask = [&](Device& d, const char* position, const std::string& claim) {
    d.answer.reset();
    Claim(d, position, claim);
    EXPECT_TRUE(PumpUntil({admin.db.get()}, [&] {
      d.channel->Drain();
      return d.answer.has_value();
    }));
    return d.answer ? d.answer->result : ClaimResult::Refused;
  };
  ASSERT_EQ(ask(*devices[0], "position1", "reused"), ClaimResult::Won);
  // The switch is off by now, yet the same device, position and claim id still give Won, because
  // the record of the first win decides.
  EXPECT_EQ(ask(*devices[0], "position1", "reused"), ClaimResult::Won) << "a repeat";
  // position2 is still on, so this refusal comes from the reused id; the next line shows the prize
  // was left for the other device.
  EXPECT_EQ(ask(*devices[0], "position2", "reused"), ClaimResult::Refused) << "another position";
  EXPECT_EQ(ask(*devices[1], "position2", MakeClaimId()), ClaimResult::Won);

  Activate("position1");  // a new round
  // The position is on again, but the id's record belongs to the round before, so it neither
  // repeats the old win nor takes the new one.
  EXPECT_EQ(ask(*devices[0], "position1", "reused"), ClaimResult::Refused) << "an earlier round";
  EXPECT_EQ(devices[0]->answer->message, "this claim was made for an earlier round");
  EXPECT_EQ(ask(*devices[1], "position1", MakeClaimId()), ClaimResult::Won);

  // Every win has its record, one per round.
  const CloudValue claims = Read({"claims"});
  // Three records: position1 in its first round, position2, and position1 in its second round.
  ASSERT_EQ(claims.size(), 3u);
  int first = 0;
  // Each comparison adds 0 or 1, so `first` counts device-0's records: one of the three.
  for (const auto& [key, record] : claims.items()) first += record.at("device") == "device-0";
  EXPECT_EQ(first, 1);
  EXPECT_EQ(Read({"tickets", "position1", "isActive"}), "False");
  EXPECT_EQ(Read({"tickets", "position2", "isActive"}), "False");
}

TEST_F(ClaimServiceTest, AClaimMadeOfflineWaitsAndIsAnsweredOnceTheServerIsBack) {
  Activate("position1");
  std::unique_ptr<ClaimService> service = StartCopy();
  std::vector<std::unique_ptr<Device>> devices = Devices(1, /*requestTimeoutMs=*/300);
  ASSERT_TRUE(devices[0]->connection->WaitOnline(testing::kPatience));
  server.Stop(SIGTERM);
  // Sending before the link notices the stop would test a request lost in flight rather than a
  // claim made offline.
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] {
    return devices[0]->connection->State() == CloudConnection::Offline;
  }));
  // Counted apart from the stored answer, because a second answer would merely overwrite the first
  // and go unseen.
  int answers = 0;
  devices[0]->channel->Send("position1", "offline-claim", [&](ClaimAnswer a) {
    ++answers;
    devices[0]->answer = std::move(a);
  });
  EXPECT_EQ(devices[0]->channel->Pending(), 1u) << "kept while offline";
  // Neither the service nor the device is recreated, so both have to find their way back to the
  // restarted server, and the switch must have survived the stop.
  server.Start();
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return AllAnswered(devices); }));
  EXPECT_EQ(devices[0]->answer->result, ClaimResult::Won) << devices[0]->answer->message;
  // Nothing more arrives for it, however long the device keeps draining.
  PumpUntil(
      {admin.db.get()},
      [&] {
        // Returning false keeps the pump going for its full 500 ms, so a late duplicate has time
        // to show up in `answers`.
        devices[0]->channel->Drain();
        return false;
      },
      std::chrono::milliseconds(500));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(devices[0]->channel->Pending(), 0u);
  EXPECT_EQ(Read({"claims"}).size(), 1u);
}

// Returns -1 when the lookup fails, so a failed lookup cannot pass for a stream with no consumers.
// The count is copied out before `info` is destroyed.
int ConsumersOf(NatsConnection& admin, const char* stream) {
  jsStreamInfo* info = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  const natsStatus s = js_GetStreamInfo(&info, admin.jetStream(), stream, nullptr, &jerr);
  const int n = s == NATS_OK ? static_cast<int>(info->State.Consumers) : -1;
  jsStreamInfo_Destroy(info);
  return n;
}

// An ephemeral consumer that lives for ten years and delivers where nobody listens.
std::string LongLivedConsumer(const char* stream, int i) {
  // The doubled braces are fmt's escapes for single ones. The threshold is in nanoseconds:
  // 315360000000000000 ns is 315,360,000 s, or 3,650 days. `i` gives each consumer a delivery
  // subject of its own.
  return fmt::format(
      R"({{"stream_name":"{}","config":{{"deliver_subject":"nowhere.{}","ack_policy":"none",)"
      R"("inactive_threshold":315360000000000000}}}})",
      stream, i);
}

TEST_F(ClaimServiceTest, AConsumerFloodLeavesNothingBehindAndARestartedServiceServes) {
  Activate("position1");
  std::vector<std::unique_ptr<Device>> devices = Devices(2);
  Device& attacker = *devices[0];
  ASSERT_TRUE(attacker.connection->WaitOnline(testing::kPatience));
  // As fast as the link takes them, on every bucket: the device's rights let no request through.
  natsConnection* nc = attacker.connection->raw();
  // Replies are directed under the device's own inbox prefix, and nothing here waits for them.
  const std::string inbox = attacker.connection->identity().InboxPrefix() + ".flood";
  for (const char* stream : {"KV_morvelle_tickets", "KV_morvelle_users", "KV_morvelle_claims"}) {
    const std::string subject = fmt::format("$JS.API.CONSUMER.CREATE.{}", stream);
    for (int i = 0; i < 1000; ++i) {
      const std::string body = LongLivedConsumer(stream, i);
      natsConnection_PublishRequest(nc, subject.c_str(), inbox.c_str(), body.data(),
                                    static_cast<int>(body.size()));
    }
  }
  // The flush is a round trip on the same connection, so the server has taken in all 3,000
  // requests before the consumers are counted.
  ASSERT_EQ(natsConnection_FlushTimeout(nc, 5000), NATS_OK);
  std::shared_ptr<NatsConnection> link = server.ConnectAdmin();
  ASSERT_TRUE(link->WaitOnline(testing::kPatience));
  for (const char* stream : {"KV_morvelle_tickets", "KV_morvelle_users", "KV_morvelle_claims"}) {
    EXPECT_EQ(ConsumersOf(*link, stream), 0) << stream;
  }

  // Whatever an administrator's tools left on the tickets bucket, up to its limit, survives a
  // restart; the claim service needs none of it.
  int made = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string body = LongLivedConsumer("KV_morvelle_tickets", i);
    natsMsg* reply = nullptr;
    // NATS_OK says just that a reply came; JetStream reports a refusal inside the reply's body, so
    // that is searched too. The status is tested first because there is no reply to read
    // otherwise.
    if (natsConnection_Request(&reply, link->raw(), "$JS.API.CONSUMER.CREATE.KV_morvelle_tickets",
                               body.data(), static_cast<int>(body.size()), 2000) == NATS_OK &&
        std::string_view(natsMsg_GetData(reply)).find("\"error\"") == std::string_view::npos) {
      ++made;
    }
    natsMsg_Destroy(reply);
  }
  // Of the 200 requests the first 100 fill the limit and the rest are turned down.
  EXPECT_EQ(made, 100) << "the bucket's limit";
  link.reset();
  server.Stop(SIGTERM);
  server.Start();

  // The tickets bucket is at its consumer limit here, so the watcher and the service have to
  // manage without adding a consumer to it.
  NatsClient watcher = testing::OpenDevice(server, "watcher");
  std::optional<CloudValue> seen;
  watcher.Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .AddValueChanged([&](const ValueChangedEvent& e) {
        if (!e.error) seen = e.snapshot.Value();
      });
  std::unique_ptr<ClaimService> service = StartCopy();
  Claim(*devices[1], "position1", MakeClaimId());
  // Waits for the claimant's answer and for the watcher to see the switch go off, since the two
  // arrive separately. Both clients are pumped for that reason.
  ASSERT_TRUE(PumpUntil({admin.db.get(), watcher.db.get()}, [&] {
    devices[1]->channel->Drain();
    return devices[1]->answer.has_value() && seen == CloudValue("False");
  }));
  EXPECT_EQ(devices[1]->answer->result, ClaimResult::Won) << devices[1]->answer->message;
}

TEST_F(ClaimServiceTest, InitRemakesATicketsBucketThatDoesNotRepublishKeepingItsSwitches) {
  // The tickets bucket as an older setup made it: no republished changes, room for a consumer
  // per watching device.
  std::shared_ptr<NatsConnection> link = server.ConnectAdmin();
  ASSERT_TRUE(link->WaitOnline(testing::kPatience));
  jsStreamInfo* info = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  // The live configuration is fetched and reused, so the remade bucket differs from the current
  // one just in the two fields changed below.
  ASSERT_EQ(js_GetStreamInfo(&info, link->jetStream(), "KV_morvelle_tickets", nullptr, &jerr),
            NATS_OK);
  ASSERT_EQ(js_DeleteStream(link->jetStream(), "KV_morvelle_tickets", nullptr, &jerr), NATS_OK);
  info->Config->RePublish = nullptr;
  info->Config->MaxConsumers = 10'000;  // as many watches as devices once made
  jsStreamInfo* made = nullptr;
  ASSERT_EQ(js_AddStream(&made, link->jetStream(), info->Config, nullptr, &jerr), NATS_OK);
  jsStreamInfo_Destroy(made);
  jsStreamInfo_Destroy(info);
  Activate("position1");
  Activate("position2");
  std::optional<Status> off;
  admin.Root()
      .Child("tickets")
      .Child("position2")
      .Child("isActive")
      .SetValue("False", [&](const Status& s) { off = s; });
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return off.has_value(); }));
  ASSERT_EQ(js_GetStreamInfo(&info, link->jetStream(), "KV_morvelle_tickets", nullptr, &jerr),
            NATS_OK);
  const uint64_t lastBefore = info->State.LastSeq;
  jsStreamInfo_Destroy(info);
  // Three writes went in: both positions on, then position2 off.
  ASSERT_GE(lastBefore, 3u);

  ASSERT_TRUE(CreateBuckets(*link, "morvelle", testing::kPatience));
  ASSERT_EQ(js_GetStreamInfo(&info, link->jetStream(), "KV_morvelle_tickets", nullptr, &jerr),
            NATS_OK);
  ASSERT_NE(info->Config->RePublish, nullptr);
  EXPECT_STREQ(info->Config->RePublish->Destination, "morvelle.changes.>");
  EXPECT_TRUE(info->Config->DenyPurge);
  EXPECT_EQ(info->Config->MaxConsumers, 100) << "this version's limit";
  // If the old bucket ended at revision 3, the remade one must start at 4 or later, so a round
  // named by an old revision cannot be confused with a new one.
  EXPECT_GT(info->State.FirstSeq, lastBefore) << "no revision is used twice";
  jsStreamInfo_Destroy(info);
  // The values keep their types as well: a boolean for the open position and a string for the
  // closed one.
  EXPECT_EQ(Read({"tickets", "position1", "isActive"}), true);
  EXPECT_EQ(Read({"tickets", "position2", "isActive"}), "False");

  // Devices follow it, and a claim decides a round named by a revision the old bucket never had.
  NatsClient watcher = testing::OpenDevice(server, "watcher");
  std::optional<CloudValue> seen;
  watcher.Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .AddValueChanged([&](const ValueChangedEvent& e) {
        if (!e.error) seen = e.snapshot.Value();
      });
  std::vector<std::unique_ptr<Device>> devices = Devices(1);
  std::unique_ptr<ClaimService> service = StartCopy();
  // Seeing true first proves that the "False" awaited below reaches the watcher as a change, not
  // as the value it started with.
  ASSERT_TRUE(PumpUntil({watcher.db.get()}, [&] { return seen == CloudValue(true); }));
  Claim(*devices[0], "position1", MakeClaimId());
  ASSERT_TRUE(PumpUntil({watcher.db.get()},
                        [&] { return AllAnswered(devices) && seen == CloudValue("False"); }));
  EXPECT_EQ(devices[0]->answer->result, ClaimResult::Won) << devices[0]->answer->message;
  const CloudValue claims = Read({"claims"});
  ASSERT_EQ(claims.size(), 1u);
  std::string position;
  uint64_t round = 0;
  // The record's key holds both the position and the round, and the round is the revision compared
  // here with the old bucket's last one.
  ASSERT_TRUE(ParseClaimRoundKey(claims.begin().key(), &position, &round));
  EXPECT_GT(round, lastBefore);
}

// A device asks for a bounded time; a claim decided while its answer was lost is won when the
// same claim is asked for again.
TEST_F(ClaimServiceTest, ADeviceAsksForABoundedTimeAndTheSameClaimLaterLearnsItWon) {
  Activate("position1");
  std::unique_ptr<ClaimService> first = StartCopy(/*unanswered=*/1);
  std::vector<std::unique_ptr<Device>> devices = Devices(1);
  Device& d = *devices[0];
  // Replaces the channel made by Devices with one that gives up on a claim after 500 ms; the
  // connection stays the same.
  d.channel = StartNatsClaimChannel(d.connection, "morvelle", d.id, std::chrono::milliseconds(500));
  Claim(d, "position1", "lost-answer");
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return AllAnswered(devices); }));
  // The copy sent nothing, so this result was produced on the device's side when its time ran out.
  // It says nothing about who won, as the record read below shows.
  EXPECT_EQ(d.answer->result, ClaimResult::Unanswered);
  EXPECT_EQ(d.answer->message, "the cloud is not answering");
  EXPECT_EQ(Read({"claims"}).size(), 1u) << "decided all the same";

  first.reset();
  std::unique_ptr<ClaimService> second = StartCopy();
  // Without the reset the next wait would end at once on the old Unanswered result.
  d.answer.reset();
  Claim(d, "position1", "lost-answer");
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return AllAnswered(devices); }));
  EXPECT_EQ(d.answer->result, ClaimResult::Won) << d.answer->message;
}

TEST_F(ClaimServiceTest, ACopyDoesNotServeUntilTheClaimsBucketKeepsItsKeysWriteOnce) {
  // A claims bucket as an older setup made it, which would let a later record replace the first.
  std::shared_ptr<NatsConnection> link = server.ConnectAdmin();
  ASSERT_TRUE(link->WaitOnline(testing::kPatience));
  jsStreamInfo* info = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  ASSERT_EQ(js_GetStreamInfo(&info, link->jetStream(), "KV_morvelle_claims", nullptr, &jerr),
            NATS_OK);
  // With this setting on, the stream rejects a second message for a subject that already holds its
  // limit; with it off, the newer message pushes out the older one.
  info->Config->DiscardNewPerSubject = false;
  jsStreamInfo* updated = nullptr;
  ASSERT_EQ(js_UpdateStream(&updated, link->jetStream(), info->Config, nullptr, &jerr), NATS_OK);
  jsStreamInfo_Destroy(updated);
  jsStreamInfo_Destroy(info);

  testing::ExpectErrorLog("run `morvelle-admin init`");
  ClaimServiceOptions o;
  o.connection = server.ConnectAdmin();
  o.serverDir = server.serverDir();
  // `o` is moved into Start, so this second owner keeps the link within reach for flushing its
  // log.
  std::shared_ptr<NatsConnection> serviceLink = o.connection;
  // StartCopy cannot be used here, because it expects the copy to be serving before it returns.
  std::unique_ptr<ClaimService> service = std::move(ClaimService::Start(std::move(o)).value());
  const auto complained = [&] {
    serviceLink->FlushLog();
    return log.Contains(LogLevel::Error, "run `morvelle-admin init`");
  };
  ASSERT_TRUE(PumpUntil({admin.db.get()}, complained));
  // Checked after the complaint was logged, so the copy has already looked at the bucket and is
  // not merely slow to start.
  EXPECT_FALSE(service->Serving());

  // `morvelle-admin init` mends the bucket, and the copy starts serving.
  ASSERT_TRUE(CreateBuckets(*link, "morvelle", testing::kPatience));
  // The same copy has to notice the mended bucket by itself; nothing restarts it.
  EXPECT_TRUE(PumpUntil({admin.db.get()}, [&] { return service->Serving(); }));
}

}  // namespace
}  // namespace morvelle
