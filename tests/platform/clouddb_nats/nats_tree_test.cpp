// The tree over a real nats-server: devices registering and claiming, listeners, hostile names,
// and what a device may not do.
#include <nats/nats.h>

#include "platform/core/log.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"

namespace morvelle {
namespace {

using namespace morvelle::testing;

constexpr char kMia[] =
    R"({"username":"mia","email":"mia@example.org","gold":35,"hasClaimed":false})";

/// Writes and waits for the outcome.
Status WriteAndWait(NatsClient& c, const DatabaseReference& ref, const CloudValue& value) {
  std::optional<Status> outcome;
  ref.SetValue(value, [&](const Status& s) { outcome = s; });
  if (!PumpUntil({c.db.get()}, [&] { return outcome.has_value(); })) return Error{"no outcome"};
  return *outcome;
}

/// Reads once and waits: the value, or the read's error.
Result<CloudValue> ReadAndWait(NatsClient& c, const DatabaseReference& ref) {
  DataRequest r = ref.GetValue();
  if (!PumpUntil({c.db.get()}, [&] { return r.IsCompleted(); })) return Error{"not completed"};
  if (r.IsFaulted()) return Error{r.ErrorMessage()};
  return r.Snapshot().Value();
}

class NatsTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { server.StartWithBuckets(); }
  DatabaseReference Ticket(NatsClient& c, const std::string& position) {
    return c.Root().Child("tickets").Child(position).Child("isActive");
  }

  LogCapture log;
  NatsTestServer server;
};

TEST_F(NatsTreeTest, TwoDevicesRegisterAndASecondRegistrationReplacesTheRecordWhole) {
  NatsClient a = OpenDevice(server, "device-a");
  NatsClient b = OpenDevice(server, "device-b");
  NatsClient admin = OpenAdmin(server);
  auto users = [](NatsClient& c) { return c.Root().Child("users"); };

  // Records go in as JSON text, as registration writes them.
  std::optional<Status> first;
  users(a).Child("device-a").SetRawJsonValue(kMia, [&](const Status& s) { first = s; });
  ASSERT_TRUE(PumpUntil({a.db.get()}, [&] { return first.has_value(); }));
  ASSERT_TRUE(*first) << first->error();
  ASSERT_TRUE(WriteAndWait(
      b, users(b).Child("device-b"),
      CloudValue::parse(R"({"username":"bo","email":"","gold":0,"hasClaimed":true})")));
  Result<CloudValue> all = ReadAndWait(admin, users(admin));
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(ToJsonText(all.value()),
            std::string(R"({"device-a":)") + kMia +
                R"(,"device-b":{"username":"bo","email":"","gold":0,"hasClaimed":true}})");

  ASSERT_TRUE(WriteAndWait(
      a, users(a).Child("device-a"),
      CloudValue::parse(R"({"username":"mia2","email":"m2@x","gold":1,"hasClaimed":false})")));
  // The claim changes one member and keeps the rest; on a device that never registered it
  // makes a record of that member alone.
  ASSERT_TRUE(WriteAndWait(a, users(a).Child("device-a").Child("hasClaimed"), true));
  NatsClient c = OpenDevice(server, "device-c");
  ASSERT_TRUE(WriteAndWait(c, users(c).Child("device-c").Child("hasClaimed"), true));
  all = ReadAndWait(admin, users(admin));
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(ToJsonText(all.value()["device-a"]),
            R"({"username":"mia2","email":"m2@x","gold":1,"hasClaimed":true})");
  EXPECT_EQ(ToJsonText(all.value()["device-c"]), R"({"hasClaimed":true})");
  // A device reads its own record.
  Result<CloudValue> own = ReadAndWait(c, users(c).Child("device-c").Child("hasClaimed"));
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own.value(), true);
}

TEST_F(NatsTreeTest, AListenerSeesJsonTrueAndTheTextTrueEachWithItsType) {
  NatsClient device = OpenDevice(server, "device-a");
  NatsClient admin = OpenAdmin(server);
  std::vector<CloudValue> seen;
  Ticket(device, "position1").AddValueChanged([&](const ValueChangedEvent& e) {
    ASSERT_FALSE(e.error) << e.error->message;
    seen.push_back(e.snapshot.Value());
  });
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return seen.size() == 1; }));
  ASSERT_TRUE(WriteAndWait(admin, Ticket(admin, "position1"), true));
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return seen.size() == 2; }));
  ASSERT_TRUE(WriteAndWait(admin, Ticket(admin, "position1"), "True"));
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return seen.size() == 3; }));
  // A claim writes the text form (the claim service does, as an administrator).
  ASSERT_TRUE(WriteAndWait(admin, Ticket(admin, "position1"), "False"));
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return seen.size() == 4; }));
  EXPECT_TRUE(seen[0].is_null());
  EXPECT_TRUE(seen[1].is_boolean() && seen[1] == true);
  EXPECT_TRUE(seen[2].is_string() && seen[2] == "True");
  EXPECT_EQ(TextForm(seen[1]), TextForm(seen[2]));
  EXPECT_EQ(seen[3], "False");
}

TEST_F(NatsTreeTest, HostileNamesAndIdentifiersLandAsPlainData) {
  const std::string ids[] = {"dev.x", "dev*", "dev>", "a/b", "\"q'", "dev x", "users.dev.x"};
  std::vector<NatsClient> devices;
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    devices.push_back(OpenDevice(server, id));
    ASSERT_TRUE(WriteAndWait(devices.back(), devices.back().Root().Child("users").Child(id),
                             CloudValue{{"username", id}}));
  }
  NatsClient admin = OpenAdmin(server);
  Result<CloudValue> all = ReadAndWait(admin, admin.Root().Child("users"));
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all.value().size(), std::size(ids));
  for (const std::string& id : ids) EXPECT_EQ(all.value()[id]["username"], id) << id;

  // A position key holding a dot or a wildcard is its own switch, and watching it sees only it.
  NatsClient device = OpenDevice(server, "watcher");
  std::vector<CloudValue> seen;
  Ticket(device, "position1.isActive").AddValueChanged([&](const ValueChangedEvent& e) {
    seen.push_back(e.error ? CloudValue("error") : e.snapshot.Value());
  });
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return seen.size() == 1; }));
  ASSERT_TRUE(WriteAndWait(admin, Ticket(admin, "position1"), true));
  ASSERT_TRUE(WriteAndWait(admin, Ticket(admin, "*"), true));
  ASSERT_TRUE(WriteAndWait(admin, Ticket(admin, "position1.isActive"), "True"));
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return seen.size() == 2; }));
  device.db->Drain();
  EXPECT_EQ(seen, (std::vector<CloudValue>{nullptr, "True"}));
  Result<CloudValue> tickets = ReadAndWait(admin, admin.Root().Child("tickets"));
  ASSERT_TRUE(tickets);
  EXPECT_EQ(tickets.value().size(), 3u);
}

TEST_F(NatsTreeTest, ADeviceIsDeniedAnotherDevicesRecordAndCannotWipeABucket) {
  // Every refusal below waits out a request: keep the wait short.
  NatsClient a = OpenDevice(server, "device-a", std::nullopt, kRefusalTimeoutMs);
  NatsClient b = OpenDevice(server, "device-b");
  NatsClient admin = OpenAdmin(server);
  ASSERT_TRUE(WriteAndWait(b, b.Root().Child("users").Child("device-b"), CloudValue::parse(kMia)));
  ASSERT_TRUE(WriteAndWait(admin, Ticket(admin, "position1"), "True"));

  const DatabaseReference other = a.Root().Child("users").Child("device-b");
  Result<CloudValue> read = ReadAndWait(a, other);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("not allowed"), std::string::npos) << read.error();
  Status write = WriteAndWait(a, other.Child("gold"), 999999);
  EXPECT_FALSE(write);
  write = WriteAndWait(a, other, "overwritten");
  ASSERT_FALSE(write);
  EXPECT_NE(write.error().find("not allowed"), std::string::npos) << write.error();
  // Neither another's record nor its own can be watched: records live where devices cannot watch.
  std::vector<std::string> errors;
  for (const char* id : {"device-b", "device-a"}) {
    a.Root().Child("users").Child(id).AddValueChanged([&](const ValueChangedEvent& e) {
      errors.push_back(e.error ? e.error->message : "a value");
    });
  }
  ASSERT_TRUE(PumpUntil({a.db.get()}, [&] { return errors.size() == 2; }));
  EXPECT_NE(errors[0].find("not allowed"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("not allowed"), std::string::npos) << errors[1];
  ASSERT_FALSE(ReadAndWait(a, a.Root().Child("users")));

  // Raw attempts to wipe a bucket: a roll-up header on an allowed key, a purge, a delete.
  natsMsg* msg = nullptr;
  ASSERT_EQ(
      natsMsg_Create(&msg, "$KV.morvelle_tickets.tickets.position1.isActive", nullptr, "x", 1),
      NATS_OK);
  natsMsgHeader_Set(msg, "Nats-Rollup", "all");
  jsPubAck* ack = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  EXPECT_NE(js_PublishMsg(&ack, a.connection->jetStream(), msg, nullptr, &jerr), NATS_OK);
  jsPubAck_Destroy(ack);
  natsMsg_Destroy(msg);
  jsOptions jo;
  jsOptions_Init(&jo);
  jo.Wait = kRefusalTimeoutMs;
  EXPECT_NE(js_PurgeStream(a.connection->jetStream(), "KV_morvelle_tickets", &jo, &jerr), NATS_OK);
  EXPECT_NE(js_DeleteStream(a.connection->jetStream(), "KV_morvelle_users", &jo, &jerr), NATS_OK);

  Result<CloudValue> record = ReadAndWait(admin, admin.Root().Child("users").Child("device-b"));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(ToJsonText(record.value()), kMia);
  Result<CloudValue> ticket = ReadAndWait(admin, Ticket(admin, "position1"));
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket.value(), "True");
}

// Devices may not write switches (the claim service does, by compare-and-set, and may run in
// several copies): two such writers racing, each on a connection of its own.
TEST_F(NatsTreeTest, OfTwoWritersComparingAndSettingOneTicketExactlyOneWins) {
  NatsClient a = OpenAdmin(server);
  NatsClient b = OpenAdmin(server);
  NatsClient admin = OpenAdmin(server);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(WriteAndWait(admin, Ticket(admin, "position2"), "True"));
    std::vector<bool> won;
    for (NatsClient* c : {&a, &b}) {
      Ticket(*c, "position2").CompareAndSet("True", "False", [&](const CompareAndSetResult& r) {
        EXPECT_FALSE(r.error) << r.error->message;
        won.push_back(r.committed);
        EXPECT_EQ(r.current.Value(), "False");
      });
    }
    ASSERT_TRUE(PumpUntil({a.db.get(), b.db.get()}, [&] { return won.size() == 2; }));
    EXPECT_EQ(std::count(won.begin(), won.end(), true), 1);
  }
}

}  // namespace
}  // namespace morvelle
