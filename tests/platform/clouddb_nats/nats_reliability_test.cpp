// Outages: a server restart mid-session, writes made offline, writes left when the game quit
// offline, and reads while the server is away.
#include <fmt/format.h>
#include <nats/nats.h>
#include <signal.h>

#include "platform/core/log.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"

namespace morvelle {
namespace {

using namespace morvelle::testing;

/// Messages the users bucket has taken: a write applied twice would count twice.
uint64_t UsersWritesApplied(NatsClient& admin) {
  // A key-value bucket is a JetStream stream named KV_ plus the bucket, and each write stored
  // there takes the next sequence number. The last number therefore serves as a counter: callers
  // compare two readings, not one absolute value.
  jsStreamInfo* info = nullptr;
  jsOptions jo;
  jsOptions_Init(&jo);
  jo.Wait = 2000;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  if (js_GetStreamInfo(&info, admin.connection->jetStream(), "KV_morvelle_users", &jo, &jerr) !=
      NATS_OK) {
    ADD_FAILURE() << "no stream info";
    return 0;
  }
  const uint64_t last = info->State.LastSeq;
  jsStreamInfo_Destroy(info);
  return last;
}

// Turns an asynchronous read into a waiting one by draining the client's own database until the
// request completes. A time-out and a faulted read both come back as errors, so callers test the
// result before using the value.
Result<CloudValue> ReadAndWait(NatsClient& c, const DatabaseReference& ref) {
  DataRequest r = ref.GetValue();
  if (!PumpUntil({c.db.get()}, [&] { return r.IsCompleted(); })) return Error{"not completed"};
  if (r.IsFaulted()) return Error{r.ErrorMessage()};
  return r.Snapshot().Value();
}

bool WaitOnline(NatsClient& c) {
  return PumpUntil({c.db.get()}, [&] { return c.db->Connection() == CloudConnection::Online; });
}

// The log capture is declared before the server, so it exists before the server starts and
// outlives it at teardown.
class NatsReliabilityTest : public ::testing::Test {
 protected:
  void SetUp() override { server.StartWithBuckets(); }
  LogCapture log;
  NatsTestServer server;
};

TEST_F(NatsReliabilityTest, AServerRestartMidSessionLosesNothing) {
  NatsClient device = OpenDevice(server, "device-a");
  NatsClient admin = OpenAdmin(server);
  const DatabaseReference position =
      device.Root().Child("tickets").Child("position1").Child("isActive");
  std::vector<CloudValue> seen;
  position.AddValueChanged([&](const ValueChangedEvent& e) {
    ASSERT_FALSE(e.error) << e.error->message;
    seen.push_back(e.snapshot.Value());
  });
  // The first event reports the state before any write; waiting for it makes the second one the
  // administrator's change.
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return seen.size() == 1; }));

  int acknowledged = 0;
  const auto claim = [&](int gold) {
    device.Root()
        .Child("users")
        .Child("device-a")
        .Child("gold")
        .SetValue(gold, [&](const Status& s) {
          // The count goes up even when the write failed, so the waits end and the failure shows
          // as this expectation.
          EXPECT_TRUE(s) << s.error();
          ++acknowledged;
        });
  };
  claim(1);
  admin.Root().Child("tickets").Child("position1").Child("isActive").SetValue("True");
  ASSERT_TRUE(PumpUntil({device.db.get(), admin.db.get()},
                        [&] { return acknowledged == 1 && seen.size() == 2; }));

  server.Stop(SIGKILL);
  claim(2);  // issued while the server is down
  // Restarting before the client has noticed the loss could leave the offline path untested.
  ASSERT_TRUE(PumpUntil({device.db.get()},
                        [&] { return device.db->Connection() == CloudConnection::Offline; }));
  server.Start();
  // The listener comes back on its own: the change made after the restart reaches it.
  admin.Root().Child("tickets").Child("position1").Child("isActive").SetValue(false);
  claim(3);
  // The last value is compared rather than the number of events, so a value repeated after
  // reconnecting does no harm.
  ASSERT_TRUE(PumpUntil({device.db.get(), admin.db.get()},
                        [&] { return acknowledged == 3 && seen.back() == false; }));
  EXPECT_EQ(device.db->PendingWrites(), 0u);

  Result<CloudValue> record = ReadAndWait(admin, admin.Root().Child("users").Child("device-a"));
  ASSERT_TRUE(record) << record.error();
  // The three claims set 1, 2 and 3 on the same key, so a 2 sent late, after the 3, would show
  // here.
  EXPECT_EQ(ToJsonText(record.value()), R"({"gold":3})");
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "connection to the server lost"))
      << "logged on drain";
}

TEST_F(NatsReliabilityTest, WritesMadeOfflineAreDeliveredInOrderAndOnceAfterReconnect) {
  NatsClient device = OpenDevice(server, "device-a");
  NatsClient admin = OpenAdmin(server);
  ASSERT_TRUE(WaitOnline(device));
  ASSERT_TRUE(WaitOnline(admin));
  const DatabaseReference record = device.Root().Child("users").Child("device-a");
  const uint64_t before = UsersWritesApplied(admin);

  server.Stop(SIGTERM);
  ASSERT_TRUE(PumpUntil({device.db.get()},
                        [&] { return device.db->Connection() == CloudConnection::Offline; }));
  std::vector<std::string> order;
  record.SetRawJsonValue(R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":false})",
                         [&](const Status& s) { order.push_back(s ? "record" : s.error()); });
  // This write overlaps the record above, which holds hasClaimed as false: sent in the wrong
  // order, the pair would end with false.
  record.Child("hasClaimed").SetValue(true, [&](const Status& s) {
    order.push_back(s ? "claim" : s.error());
  });
  for (int i = 0; i < 20; ++i) device.db->Drain();
  EXPECT_EQ(device.db->PendingWrites(), 2u);
  EXPECT_TRUE(order.empty());

  server.Start();
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"record", "claim"}));
  ASSERT_TRUE(WaitOnline(admin));
  // Two writes must add exactly two messages: from a baseline of 5 the count must be 7, and a
  // resend stored twice would make it 8.
  EXPECT_EQ(UsersWritesApplied(admin), before + 2);
  Result<CloudValue> stored = ReadAndWait(admin, admin.Root().Child("users").Child("device-a"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(ToJsonText(stored.value()),
            R"({"username":"mia","email":"m@x","gold":35,"hasClaimed":true})");
}

TEST_F(NatsReliabilityTest, WritesLeftWhenTheGameQuitOfflineAreSentByTheNextRun) {
  TempDir data;
  // Both runs load this one identity file and share the data folder, which is where the outbox
  // lives; without the folder OpenClient sets no outbox.
  const std::filesystem::path identityFile = server.Provision("device-a");
  {
    NatsClient device = OpenClient(server, CloudIdentity::Load(identityFile).value(), data.path());
    ASSERT_TRUE(WaitOnline(device));
    server.Stop(SIGTERM);
    device.Root().Child("users").Child("device-a").Child("hasClaimed").SetValue(true);
    device.Root().Child("users").Child("device-a").Child("gold").SetValue(35);
    device.db->Drain();
  }  // the game quits with both writes undelivered
  server.Start();
  NatsClient next = OpenClient(server, CloudIdentity::Load(identityFile).value(), data.path());
  EXPECT_EQ(next.db->PendingWrites(), 2u);
  ASSERT_TRUE(PumpUntil({next.db.get()}, [&] { return next.db->PendingWrites() == 0; }));
  NatsClient admin = OpenAdmin(server);
  Result<CloudValue> record = ReadAndWait(admin, admin.Root().Child("users").Child("device-a"));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(ToJsonText(record.value()), R"({"hasClaimed":true,"gold":35})");
}

TEST_F(NatsReliabilityTest, ReadsWhileTheServerIsAwayFailAfterTheirTimeOutWithoutStallingDrains) {
  Result<CloudIdentity> id = CloudIdentity::Load(server.Provision("device-a"));
  ASSERT_TRUE(id);
  server.Stop(SIGTERM);
  // The short read time-out replaces OpenClient's default of 5000 ms, and the client opens after
  // the server stopped, so it never had a connection.
  NatsClient device =
      OpenClient(server, std::move(id.value()), std::nullopt, /*readTimeoutMs=*/300);
  DataRequest r = device.Root().Child("tickets").Child("position1").Child("isActive").GetValue();
  // Drains return at once while the read waits: the frame loop goes on.
  int drains = 0;
  // If a drain blocked for the whole 300 ms, the request would be complete after the first round,
  // leaving drains at 1 and failing the check below.
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] {
    ++drains;
    return r.IsCompleted();
  }));
  EXPECT_GT(drains, 1);
  EXPECT_TRUE(r.IsFaulted());
  EXPECT_NE(r.ErrorMessage().find("cannot be reached"), std::string::npos) << r.ErrorMessage();
}

}  // namespace
}  // namespace morvelle

namespace morvelle {
namespace {

using namespace morvelle::testing;

// A subscription that keeps falling behind is reported in words, and not once per dropped
// message.
TEST(NatsConnectionReports, ASlowSubscriptionIsSaidInWordsAndNotOverAndOver) {
  NatsTestServer server;
  server.StartWithBuckets();
  LogCapture log;
  std::shared_ptr<NatsConnection> link = server.ConnectAdmin();
  ASSERT_TRUE(link->WaitOnline(kPatience));
  natsSubscription* sub = nullptr;
  ASSERT_EQ(natsConnection_SubscribeSync(&sub, link->raw(), "morvelle.changes.>"), NATS_OK);
  // The limit is one waiting message, and nothing reads the subscription, so the first message
  // fills it and later ones are dropped.
  natsSubscription_SetPendingLimits(sub, 1, 1 << 20);
  // The flush waits for the server's answer, so the subscription is in place there before the
  // first publish.
  ASSERT_EQ(natsConnection_FlushTimeout(link->raw(), 2000), NATS_OK);
  for (int i = 0; i < 300; ++i) {
    const std::string key = fmt::format("$KV.morvelle_tickets.tickets.position{}.isActive", i + 1);
    jsPubAck* ack = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    ASSERT_EQ(js_Publish(&ack, link->jetStream(), key.c_str(), "true", 4, nullptr, &jerr), NATS_OK);
    jsPubAck_Destroy(ack);
  }
  link->FlushLog();
  int reports = 0;
  for (const LogEntry& e : log.Entries()) {
    if (e.text.find("the connection reported") == std::string::npos) continue;
    ++reports;
    EXPECT_NE(e.text.find("fell behind"), std::string::npos) << e.text;
  }
  // At least one report proves the condition arose; the upper bound of two, against up to 299
  // drops, shows they are not repeated.
  EXPECT_GE(reports, 1);
  EXPECT_LE(reports, 2);
  natsSubscription_Destroy(sub);
}

}  // namespace
}  // namespace morvelle
