// Attacks by a provisioned device on a real server, each denied.
#include <fmt/format.h>
#include <nats/nats.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clouddb/cloud_path.h"
#include "platform/core/log.h"
#include "platform/messaging/nats_messaging.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"
#include "tests/platform/clouddb_nats/push_device.h"

namespace morvelle {
namespace {

using namespace morvelle::testing;

// Each pass drains the push channel and flushes the connection's log before asking `done`, so a
// condition on senders or log lines sees what that pass brought in. Running out of `kPatience`
// only returns false; the caller has to assert on it for the test to fail.
template <class Done>
bool Pump(PushDevice& d, Done done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    d.push->Drain();
    d.connection->FlushLog();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A stream consumer whose deliveries go to `subject`, made by `nc` through the JetStream API.
natsStatus MakeConsumerDeliveringTo(natsConnection* nc, const std::string& stream,
                                    const std::string& subject) {
  const std::string body = "{\"stream_name\":\"" + stream +
                           "\",\"config\":{\"deliver_subject\":\"" + subject +
                           "\",\"deliver_policy\":\"all\",\"ack_policy\":\"none\"}}";
  natsMsg* reply = nullptr;
  // This is the transport's status only. JetStream reports its own refusals inside a reply, which
  // still gives NATS_OK here, so any other status means that no reply came back within 2000 ms.
  const natsStatus s =
      natsConnection_Request(&reply, nc, ("$JS.API.CONSUMER.CREATE." + stream).c_str(), body.data(),
                             static_cast<int>(body.size()), 2000);
  // `reply` starts null and stays so when the request fails; natsMsg_Destroy does nothing on null,
  // so both outcomes share this line.
  natsMsg_Destroy(reply);
  return s;
}

int ConsumersOf(NatsConnection& admin, const std::string& stream) {
  jsStreamInfo* info = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  const natsStatus s = js_GetStreamInfo(&info, admin.jetStream(), stream.c_str(), nullptr, &jerr);
  // -1 keeps a failed lookup apart from a stream with no consumers, so a test expecting 0 cannot
  // pass because the query failed. `info` is read only after NATS_OK.
  const int n = s == NATS_OK ? static_cast<int>(info->State.Consumers) : -1;
  jsStreamInfo_Destroy(info);
  return n;
}

TEST(NatsAttack, ADeviceCannotAimAConsumerAtAnotherDevicesPushSubject) {
  NatsTestServer server;
  server.StartWithBuckets();
  LogCapture log;
  auto victim = OpenPushDevice(server, "victim");
  // The token is the subject that the consumers below are aimed at, so it must be known first.
  ASSERT_TRUE(Pump(*victim, [&] { return !victim->token.empty(); }));

  // A push-shaped value in a switch, written by an administrator, for a consumer to deliver.
  const std::string forged =
      R"({"from":"admin","messageId":"m1","notification":{"title":"t","body":"b"},"data":{}})";
  NatsClient admin = OpenAdmin(server);
  bool written = false;
  admin.Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .SetRawJsonValue(forged, [&](const Status&) { written = true; });
  // The value has to be stored before the consumers are tried: with `deliver_policy` "all", one
  // that did get made would replay it straight to its delivery subject.
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return written; }));
  NatsClient attacker = OpenDevice(server, "attacker");
  ASSERT_TRUE(PumpUntil({attacker.db.get()},
                        [&] { return attacker.connection->State() == CloudConnection::Online; }));

  // The server would deliver to whatever subject a consumer names; a device makes none.
  const std::string stream = "KV_" + CloudBucketName("morvelle", "tickets");
  EXPECT_NE(MakeConsumerDeliveringTo(attacker.connection->raw(), stream, victim->token), NATS_OK);
  EXPECT_NE(MakeConsumerDeliveringTo(attacker.connection->raw(), stream, "morvelle.push.all"),
            NATS_OK);
  std::shared_ptr<NatsConnection> adminLink = server.ConnectAdmin();
  ASSERT_TRUE(adminLink->WaitOnline(kPatience));
  // The requests' status cannot show a consumer that was made while its reply got lost, so the
  // stream itself is asked. The count takes in everyone's consumers: a listener on the tickets
  // bucket added to this test would make it nonzero.
  EXPECT_EQ(ConsumersOf(*adminLink, stream), 0);

  // Only an administrator's signed message arrives.
  PushMessage real;
  real.from = "Morvelle";
  ASSERT_TRUE(SendPushMessage(*adminLink, "morvelle", "victim", real, kPatience));
  // Receiving this message also proves that the device was listening, without which the lack of a
  // forged one would mean nothing.
  ASSERT_TRUE(Pump(*victim, [&] { return !victim->senders.empty(); }));
  EXPECT_EQ(victim->senders, std::vector<std::string>{"Morvelle"});
  // A forged message that reached the device and was dropped there would leave `senders`
  // unchanged. The log tells that case from one where nothing was delivered.
  EXPECT_FALSE(log.Contains(LogLevel::Warning, "dropped a message not from an administrator"));
}

TEST(NatsAttack, MessagesSignedByAnUntrustedKeyOrForAnotherSubjectAreDropped) {
  NatsTestServer server;
  server.Start();
  LogCapture log;
  auto victim = OpenPushDevice(server, "victim");
  ASSERT_TRUE(Pump(*victim, [&] { return !victim->token.empty(); }));
  std::shared_ptr<NatsConnection> admin = server.ConnectAdmin();
  ASSERT_TRUE(admin->WaitOnline(kPatience));
  // A second administrator made after the device was provisioned is not one it trusts; a
  // signature made for one subject does not hold on another.
  struct Case {
    const char* what;
    std::string signer;
    std::string signedSubject;
  };
  // This key has the administrator role but exists only in this test's memory, so the role alone
  // must not be enough for the device.
  Result<CloudIdentity> stranger = CloudIdentity::Generate(IdentityRole::Admin, "stranger");
  ASSERT_TRUE(stranger);
  const Result<CloudIdentity> real = CloudIdentity::Load(AdminIdentityFileIn(server.serverDir()));
  ASSERT_TRUE(real);
  const std::string payload = R"({"from":"admin","messageId":"x","data":{}})";
  // The signature covers the subject, a newline and the payload, while the message always goes to
  // the victim's token. Passing another `signedFor` therefore gives a genuine signature that
  // belongs to a different subject.
  const auto send = [&](const CloudIdentity& key, const std::string& signedFor) {
    Result<std::vector<unsigned char>> sig = key.Sign(signedFor + "\n" + payload);
    // Inside a lambda ASSERT_TRUE leaves only the lambda, which must return void for it to
    // compile. The test would go on, and the wait for two warnings below would then run out.
    ASSERT_TRUE(sig);
    std::string hex;
    // Two digits for each byte, zero-padded: 10 becomes "0a", not "a", so the text can be split
    // back into bytes.
    for (unsigned char b : sig.value()) hex += fmt::format("{:02x}", b);
    natsMsg* msg = nullptr;
    natsMsg_Create(&msg, victim->token.c_str(), nullptr, payload.data(),
                   static_cast<int>(payload.size()));
    natsMsgHeader_Set(msg, "Morvelle-Signer", key.publicKey().c_str());
    natsMsgHeader_Set(msg, "Morvelle-Signature", hex.c_str());
    // Sent over the administrator's own link, so that the publisher's rights do not stop the
    // message and the device's check of the signature is what gets tested.
    natsConnection_PublishMsg(admin->raw(), msg);
    natsMsg_Destroy(msg);
    // The flush waits for the server's answer to a ping, so the server has taken this message
    // before the next one is sent.
    natsConnection_FlushTimeout(admin->raw(), 2000);
  };
  // Each call has one thing wrong: first an unknown key with the right subject, then the real key
  // with a signature for another subject.
  send(stranger.value(), victim->token);
  send(real.value(), "morvelle.push.someone-else");
  ASSERT_TRUE(Pump(*victim, [&] {
    return log.Count(LogLevel::Warning, "dropped a message not from an administrator") == 2;
  }));
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "a key this installation does not trust"));
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "its signature does not match"));
  EXPECT_TRUE(victim->senders.empty());
}

// A JetStream API request as `nc`; true when the server answered without an error.
bool ApiRequest(natsConnection* nc, const std::string& subject, const std::string& body,
                int timeoutMs = 1000) {
  natsMsg* reply = nullptr;
  const natsStatus s = natsConnection_Request(&reply, nc, subject.c_str(), body.data(),
                                              static_cast<int>(body.size()), timeoutMs);
  // JetStream puts a refusal in the reply's JSON while the status stays NATS_OK, so the body is
  // searched as well. The status is tested first because `reply` is null when the request failed.
  const bool ok =
      s == NATS_OK &&
      std::string_view(natsMsg_GetData(reply), static_cast<size_t>(natsMsg_GetDataLength(reply)))
              .find("\"error\"") == std::string_view::npos;
  natsMsg_Destroy(reply);
  return ok;
}

// False also covers a lookup that failed for another reason, so a false result needs a lookup
// known to succeed beside it.
bool ConsumerExists(NatsConnection& admin, const std::string& stream, const std::string& name) {
  jsConsumerInfo* info = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  const natsStatus s =
      js_GetConsumerInfo(&info, admin.jetStream(), stream.c_str(), name.c_str(), nullptr, &jerr);
  jsConsumerInfo_Destroy(info);
  return s == NATS_OK;
}

TEST(NatsAttack, ADeviceMakesNoNamedOrDurableConsumerAndDeletesNoneAndWritesNoLargeSwitch) {
  NatsTestServer server;
  server.StartWithBuckets();
  std::shared_ptr<NatsConnection> admin = server.ConnectAdmin();
  ASSERT_TRUE(admin->WaitOnline(kPatience));
  NatsClient attacker = OpenDevice(server, "attacker");
  ASSERT_TRUE(PumpUntil({attacker.db.get()},
                        [&] { return attacker.connection->State() == CloudConnection::Online; }));
  natsConnection* nc = attacker.connection->raw();
  const std::string stream = "KV_" + CloudBucketName("morvelle", "tickets");
  // The delivery subject lies under the inbox prefix that this device may subscribe to, so a
  // refusal concerns making the consumer, not where it delivers.
  const std::string durable = "{\"stream_name\":\"" + stream +
                              "\",\"config\":{\"durable_name\":\"evil\",\"deliver_subject\":"
                              "\"_INBOX_d_attacker.x\",\"ack_policy\":\"none\"}}";
  // An administrator's consumer that the device knows the name of.
  ASSERT_TRUE(ApiRequest(admin->raw(), "$JS.API.CONSUMER.DURABLE.CREATE." + stream + ".ops",
                         "{\"stream_name\":\"" + stream +
                             "\",\"config\":{\"durable_name\":\"ops\",\"ack_policy\":\"none\"}}"));
  struct Attempt {
    const char* what;
    std::string subject;
    std::string body;
  };
  const Attempt attempts[] = {
      {"a named consumer", "$JS.API.CONSUMER.CREATE." + stream + ".evil", durable},
      {"a named consumer with a filter", "$JS.API.CONSUMER.CREATE." + stream + ".evil.>", durable},
      {"a durable consumer", "$JS.API.CONSUMER.DURABLE.CREATE." + stream + ".evil", durable},
      {"a durable consumer on the unnamed subject", "$JS.API.CONSUMER.CREATE." + stream, durable},
      {"deleting another's consumer", "$JS.API.CONSUMER.DELETE." + stream + ".ops", ""},
  };
  // A refused request goes unanswered: each costs its time-out. Whatever the server did
  // take is found below.
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.what);
    // False may be a time-out or an error reply, and a time-out does not say whether the server
    // acted; hence the two lookups after the loop.
    EXPECT_FALSE(ApiRequest(nc, a.subject, a.body, kRefusalTimeoutMs));
  }
  EXPECT_FALSE(ConsumerExists(*admin, stream, "evil"));
  // Shows that the delete had no effect, and that the lookup works, which gives the missing "evil"
  // its meaning.
  EXPECT_TRUE(ConsumerExists(*admin, stream, "ops"));

  // A switch is a few bytes; a large value is refused by the bucket, whoever writes it.
  std::optional<Status> outcome;
  // Written as an administrator, so that missing rights cannot be the reason for the failure.
  NatsClient ops = OpenAdmin(server);
  ops.Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .SetValue(std::string(2048, 'x'), [&](const Status& s) { outcome = s; });
  ASSERT_TRUE(PumpUntil({ops.db.get()}, [&] { return outcome.has_value(); }));
  EXPECT_FALSE(outcome->ok());
}

// A watch is a subscription on the watching connection, so the server's cap on subscriptions
// per connection bounds the watches one device can keep open.
TEST(NatsAttack, ADeviceConnectionHoldsAtMostTheServersShareOfSubscriptions) {
  NatsTestServer server;
  server.StartWithBuckets();
  NatsClient attacker = OpenDevice(server, "attacker");
  ASSERT_TRUE(PumpUntil({attacker.db.get()},
                        [&] { return attacker.connection->State() == CloudConnection::Online; }));
  natsConnection* nc = attacker.connection->raw();
  std::vector<natsSubscription*> subs;
  const auto subscribe = [&](int n) {
    for (int i = 0; i < n; ++i) {
      natsSubscription* sub = nullptr;
      // Numbered by the subscriptions held so far, so the second call goes on where the first
      // ended: w0 to w999, then from w1000.
      const std::string subject = "_INBOX_d_attacker.w" + std::to_string(subs.size());
      if (natsConnection_SubscribeSync(&sub, nc, subject.c_str()) == NATS_OK) subs.push_back(sub);
    }
    // Subscribing succeeds locally before the server has judged it. The flush makes the server
    // work through the requests, and a connection it has closed shows up here.
    return natsConnection_FlushTimeout(nc, 2000) == NATS_OK && !natsConnection_IsClosed(nc);
  };
  EXPECT_TRUE(subscribe(1000)) << "a thousand watches are within the share";
  // Together the calls ask for 1100, so the test needs the server's cap to lie between the two
  // totals; changing the cap means changing these numbers.
  EXPECT_FALSE(subscribe(100)) << "the server refuses the connection more";
  for (natsSubscription* sub : subs) natsSubscription_Destroy(sub);

  // The server goes on serving everyone else.
  NatsClient other = OpenDevice(server, "other");
  NatsClient ops = OpenAdmin(server);
  std::optional<Status> written;
  ops.Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .SetValue(true, [&](const Status& s) { written = s; });
  // The write is answered before the read starts, so the other device must see true rather than an
  // empty switch.
  ASSERT_TRUE(PumpUntil({ops.db.get()}, [&] { return written.has_value(); }));
  DataRequest read = other.Root().Child("tickets").Child("position1").Child("isActive").GetValue();
  ASSERT_TRUE(PumpUntil({other.db.get()}, [&] { return read.IsCompleted(); }));
  EXPECT_FALSE(read.IsFaulted()) << read.ErrorMessage();
  EXPECT_EQ(read.Snapshot().Value(), true);
}

}  // namespace
}  // namespace morvelle
