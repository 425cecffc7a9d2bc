// Push messages over NATS subjects: who receives what, and who may send.
#include "platform/messaging/nats_messaging.h"

#include <nats/nats.h>

#include "tests/platform/clouddb_nats/nats_test_server.h"
#include "tests/platform/clouddb_nats/push_device.h"

namespace morvelle {
namespace {

using namespace morvelle::testing;

// Drains every device before checking done, so the condition sees what that round delivered. Gives
// up after kPatience, and the 1 ms sleep keeps the loop from spinning.
bool PumpPush(const std::vector<PushDevice*>& devices, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    for (PushDevice* d : devices) d->push->Drain();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(NatsPush, AnAdministratorsMessageReachesItsDeviceAndABroadcastReachesAll) {
  NatsTestServer server;
  server.Start();
  auto a = OpenPushDevice(server, "device-a");
  auto b = OpenPushDevice(server, "device-b");
  ASSERT_TRUE(PumpPush({a.get(), b.get()}, [&] { return !a->token.empty() && !b->token.empty(); }));
  EXPECT_EQ(a->token, "morvelle.push.device-a");
  std::shared_ptr<NatsConnection> admin = server.ConnectAdmin();
  PushMessage m;
  m.from = "Morvelle";
  m.title = "A prize is waiting";
  ASSERT_TRUE(SendPushMessage(*admin, "morvelle", "device-a", m, kPatience));
  m.from = "Everyone";
  // An empty target makes this a broadcast. Only the sender changes between messages, because the
  // lists below tell them apart by it.
  ASSERT_TRUE(SendPushMessage(*admin, "morvelle", "", m, kPatience));
  // A last broadcast marks the end: anything sent twice, or to the wrong device, would come
  // before it.
  m.from = "End";
  ASSERT_TRUE(SendPushMessage(*admin, "morvelle", "", m, kPatience));
  const auto ended = [](const PushDevice& d) {
    return !d.senders.empty() && d.senders.back() == "End";
  };
  ASSERT_TRUE(PumpPush({a.get(), b.get()}, [&] { return ended(*a) && ended(*b); }));
  // Whole lists are compared, so a duplicate, a lost message or a wrong order fails; device-b must
  // lack the Morvelle entry.
  EXPECT_EQ(a->senders, (std::vector<std::string>{"Morvelle", "Everyone", "End"}));
  EXPECT_EQ(b->senders, (std::vector<std::string>{"Everyone", "End"}));
}

TEST(NatsPush, ADeviceCanNeitherSendNorReadAnotherDevicesMessages) {
  NatsTestServer server;
  server.Start();
  auto a = OpenPushDevice(server, "device-a");
  auto b = OpenPushDevice(server, "device-b");
  ASSERT_TRUE(PumpPush({a.get(), b.get()}, [&] { return !a->token.empty() && !b->token.empty(); }));
  PushMessage forged;
  forged.from = "Morvelle";
  // The device tries both forms of sending over its own connection: to one other device and, with
  // the empty target, to all.
  for (const char* target : {"device-b", ""}) {
    Status s = SendPushMessage(*a->connection, "morvelle", target, forged, kPatience);
    ASSERT_FALSE(s);
    // The wording is checked so that another failure, such as a time-out, does not pass for a
    // refusal.
    EXPECT_NE(s.error().find("not allowed"), std::string::npos) << s.error();
  }
  // A device that subscribes to another's subject by hand is refused by the server.
  const uint64_t mark = a->connection->DenialMark();
  natsSubscription* sub = nullptr;
  // The client library subscribes without waiting for the server's verdict, which arrives later as
  // an asynchronous error. The denial is therefore looked up below, counting from the mark taken
  // before this call.
  natsConnection_SubscribeSync(&sub, a->connection->raw(), "morvelle.push.device-b");
  natsConnection_FlushTimeout(a->connection->raw(), 1000);
  EXPECT_TRUE(PumpPush({a.get()},
                       [&] { return a->connection->DeniedSince(mark, "morvelle.push.device-b"); }));
  natsSubscription_Destroy(sub);
  EXPECT_TRUE(b->senders.empty());
}

}  // namespace
}  // namespace morvelle
