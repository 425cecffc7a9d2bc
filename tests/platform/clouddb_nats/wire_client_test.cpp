// The protocol client of the browser build against a real nats-server, over TCP and over the
// server's WebSocket listener: the same text and the same rights on both.
#include "platform/clouddb/wire_client.h"

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"
#include "tests/support/error_log.h"

namespace morvelle {
namespace {

using namespace morvelle::testing;

// Every kind except "ws" gives the plain client address. The WebSocket address needs a server
// constructed with its listener switched on.
std::string UrlOf(const NatsTestServer& server, const std::string& kind) {
  return kind == "ws" ? "ws://127.0.0.1:" + std::to_string(server.websocketPort()) : server.url();
}

// Starts a client that signs in as the given identity. A failed start is recorded as a test
// failure and gives null.
std::unique_ptr<WireClient> StartWire(const std::string& url, const CloudIdentity& identity,
                                      int requestTimeoutMs = 1000) {
  WireEndpoint e;
  e.url = url;
  e.publicKey = identity.publicKey();
  e.inboxPrefix = identity.InboxPrefix();
  e.requestTimeoutMs = requestTimeoutMs;
  // The lambda holds its own copy of the identity, since the client keeps it after this function's
  // reference is gone. The signature is handed to a callback, which here is called before the
  // lambda returns.
  e.sign = [identity](std::string nonce,
                      std::function<void(Result<std::vector<unsigned char>>)> done) {
    done(identity.Sign(nonce));
  };
  Result<std::unique_ptr<WireClient>> c = WireClient::Start(std::move(e));
  EXPECT_TRUE(c) << c.error();
  return c ? std::move(c.value()) : nullptr;
}

// Polls every client, then checks the condition, then the deadline, so the condition is tried at
// least once even with no patience left. The steady clock keeps the wait right if the system time
// is changed.
bool PollUntil(const std::vector<WireClient*>& clients, const std::function<bool()>& done,
               std::chrono::milliseconds patience = kPatience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (true) {
    for (WireClient* c : clients) c->Poll();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Turns the callback into a return value by polling this one client. If no reply comes in time,
// the failure is recorded and a default reply is returned, so callers should compare the outcome
// they expect.
WireReply RequestAndWait(WireClient& c, const std::string& subject, WireHeaders headers = {},
                         std::string payload = "") {
  std::optional<WireReply> reply;
  c.Request(subject, std::move(headers), std::move(payload), [&](WireReply r) { reply = r; });
  EXPECT_TRUE(PollUntil({&c}, [&] { return reply.has_value(); }));
  return reply.value_or(WireReply{});
}

CloudIdentity Load(const std::filesystem::path& file) {
  Result<CloudIdentity> id = CloudIdentity::Load(file);
  EXPECT_TRUE(id) << id.error();
  return id.value();
}

// The parameter names the transport, and each test below runs once for each: "nats" for TCP and
// "ws" for WebSocket. The server has its WebSocket listener on in both cases, so only the client's
// address differs.
class WireClientTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    server.StartWithBuckets();
    device = std::make_unique<CloudIdentity>(Load(server.Provision("dev1")));
  }
  std::string Url() const { return UrlOf(server, GetParam()); }

  NatsTestServer server{/*websocket=*/true};
  std::unique_ptr<CloudIdentity> device;
};

TEST_P(WireClientTest, SignsInAndWritesAndReadsItsRecordWithHeaders) {
  std::unique_ptr<WireClient> c = StartWire(Url(), *device);
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->State() == CloudConnection::Online; }));
  // A direct get names the stream and then the subject whose last message is wanted. The bucket
  // morvelle_users is the stream KV_morvelle_users, and its key users.dev1 is the subject
  // $KV.morvelle_users.users.dev1.
  const std::string get = "$JS.API.DIRECT.GET.KV_morvelle_users.$KV.morvelle_users.users.dev1";
  WireReply r = RequestAndWait(*c, get);
  ASSERT_EQ(r.outcome, WireReply::Outcome::Ok);
  // An absent record is still an answer: the outcome is Ok and the 404 stands in the reply's
  // headers. Code that looks at the outcome alone would take it for a record.
  EXPECT_EQ(r.message.headers.status, 404);

  WireHeaders h;
  h.Add("Nats-Msg-Id", "write-1");
  // Sequence 0 means that the key must have no message yet, so this write can only create the
  // record.
  h.Add("Nats-Expected-Last-Subject-Sequence", "0");
  r = RequestAndWait(*c, "$KV.morvelle_users.users.dev1", h, R"({"gold":5})");
  ASSERT_EQ(r.outcome, WireReply::Outcome::Ok);
  const nlohmann::json ack = nlohmann::json::parse(r.message.payload);
  ASSERT_TRUE(ack.contains("seq")) << r.message.payload;
  // The same write again is recognised by its id.
  r = RequestAndWait(*c, "$KV.morvelle_users.users.dev1", h, R"({"gold":5})");
  // The repeat still expects sequence 0, which no longer holds, yet it is acknowledged as a
  // duplicate and not refused. The default of false makes an acknowledgement without the field
  // fail the check.
  EXPECT_TRUE(nlohmann::json::parse(r.message.payload).value("duplicate", false))
      << r.message.payload;

  r = RequestAndWait(*c, get);
  ASSERT_EQ(r.outcome, WireReply::Outcome::Ok);
  EXPECT_EQ(r.message.payload, R"({"gold":5})");
  ASSERT_NE(r.message.headers.Find("Nats-Sequence"), nullptr);
  // The stored sequence is the one from the first acknowledgement, so the repeated write added no
  // second message.
  EXPECT_EQ(*r.message.headers.Find("Nats-Sequence"), std::to_string(ack["seq"].get<int>()));
}

TEST_P(WireClientTest, HasTheRightsOfADeviceAndLearnsOfARefusalAtOnce) {
  server.Provision("dev2");
  // The time-out is longer than the 4 seconds allowed below for all five requests together. If
  // even one refusal were noticed only by timing out, that alone would take 5 seconds and fail the
  // test.
  std::unique_ptr<WireClient> c = StartWire(Url(), *device, /*requestTimeoutMs=*/5000);
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->State() == CloudConnection::Online; }));
  const auto start = std::chrono::steady_clock::now();
  for (const char* subject : {"$KV.morvelle_users.users.dev2",
                              "$JS.API.DIRECT.GET.KV_morvelle_users.$KV.morvelle_users.users.dev2",
                              "$KV.morvelle_tickets.tickets.position1.isActive",
                              "$JS.API.STREAM.DELETE.KV_morvelle_tickets", "morvelle.claim.dev2"}) {
    SCOPED_TRACE(subject);
    EXPECT_EQ(RequestAndWait(*c, subject, {}, "\"x\"").outcome, WireReply::Outcome::Denied);
  }
  // Told by the server, not by waiting out the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // A refused request must not cost the client its connection.
  EXPECT_EQ(c->State(), CloudConnection::Online);
}

TEST_P(WireClientTest, AKeyTheServerDoesNotKnowIsRefusedAndSaidOnce) {
  ExpectErrorLog("does not accept this installation's identity");
  LogCapture log;
  // The name dev1 is known to the server, but with another key, so this shows that the name alone
  // does not let a client in.
  Result<CloudIdentity> stranger = CloudIdentity::Generate(IdentityRole::Device, "dev1");
  ASSERT_TRUE(stranger);
  std::unique_ptr<WireClient> c = StartWire(Url(), stranger.value());
  // The condition is never true, so this polls for the full 1.5 seconds and its result is of no
  // interest. The time lets a repeated error show up in the count below.
  PollUntil(
      {c.get()}, [] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_NE(c->State(), CloudConnection::Online);
  EXPECT_EQ(log.Count(LogLevel::Error, "does not accept this installation's identity"), 1);
  EXPECT_FALSE(log.Contains(LogLevel::Warning, "127.0.0.1"));
}

TEST_P(WireClientTest, ComesBackAfterARestartWithItsSubscriptions) {
  std::unique_ptr<WireClient> c = StartWire(Url(), *device);
  std::vector<std::string> got;
  // Subscribed before the client is online, so the client has to remember the subscription and
  // send it once signed in, and again after the restart.
  c->Subscribe("morvelle.push.dev1", [&](const WireOp& m) { got.push_back(m.payload); });
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->State() == CloudConnection::Online; }));
  server.Stop();
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->State() == CloudConnection::Offline; }));
  // A request made with no connection is answered with Offline, which callers can tell from a
  // refusal.
  EXPECT_EQ(RequestAndWait(*c, "$JS.API.STREAM.NAMES").outcome, WireReply::Outcome::Offline);
  server.Start();
  ASSERT_TRUE(PollUntil({c.get()}, [&] { return c->State() == CloudConnection::Online; }));
  // The second time online is generation 2, which tells it apart from the connection before the
  // restart.
  EXPECT_EQ(c->Generation(), 2u);

  // The administrator uses the plain client address in both runs, so in the WebSocket run the
  // message crosses from one transport to the other.
  std::unique_ptr<WireClient> admin =
      StartWire(server.url(), Load(AdminIdentityFileIn(server.serverDir())));
  ASSERT_TRUE(PollUntil({admin.get()}, [&] { return admin->State() == CloudConnection::Online; }));
  ASSERT_TRUE(admin->Publish("morvelle.push.dev1", "", nullptr, "after"));
  EXPECT_TRUE(PollUntil({c.get(), admin.get()}, [&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector<std::string>{"after"});
}

// The last argument turns the parameter into a readable suffix for the test's name.
INSTANTIATE_TEST_SUITE_P(Transports, WireClientTest, ::testing::Values("nats", "ws"),
                         [](const auto& info) { return info.param == "ws" ? "WebSocket" : "Tcp"; });

}  // namespace
}  // namespace morvelle
