// Enrolment links on a real nats-server: a link enrols one page once, no other identity may ask
// in its name, and the device then signs in with the page's own key.
#include "platform/clouddb/server/enrolment.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <optional>
#include <sstream>
#include <string>

#include "app/admin_command.h"
#include "platform/clouddb/cloud_value.h"
#include "platform/clouddb/server/provisioning.h"
#include "platform/core/json_file.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"

namespace morvelle {
namespace {

using testing::NatsTestServer;

class EnrolmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.StartWithBuckets();
    EnrolmentServiceOptions o;
    o.connection = server.ConnectAdmin();
    o.serverDir = server.serverDir();
    Result<std::unique_ptr<EnrolmentService>> s = EnrolmentService::Start(std::move(o));
    ASSERT_TRUE(s) << s.error();
    service = std::move(s.value());
    const auto end = std::chrono::steady_clock::now() + testing::kPatience;
    while (!service->Serving() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(service->Serving());
  }

  /// A pending enrolment of `device` (the server reloaded), as the page reads it from its link.
  CloudIdentity Enrolment(const std::string& device) {
    const std::filesystem::path file = server.dir() / ("enrol-" + device + ".json");
    Result<CloudIdentity> made = ProvisionEnrolment(server.serverDir(), device, file);
    EXPECT_TRUE(made) << made.error();
    server.Reload();
    Result<CloudIdentity> read = CloudIdentity::Load(file);
    EXPECT_TRUE(read) << read.error();
    return std::move(read.value());
  }

  /// Signs in as `who`, asks on `subject` and returns the answer; nullopt when the sign-in
  /// or the request got none. An answer may take a while on a loaded machine; asks that expect
  /// none wait a second.
  std::optional<CloudValue> Ask(CloudIdentity who, const std::string& subject,
                                const std::string& body, int timeoutMs = 5000) {
    std::shared_ptr<NatsConnection> c = server.Connect(std::move(who));
    if (!c || !c->WaitOnline(std::chrono::seconds(3))) return std::nullopt;
    natsMsg* reply = nullptr;
    const natsStatus s = natsConnection_Request(&reply, c->raw(), subject.c_str(), body.data(),
                                                static_cast<int>(body.size()), timeoutMs);
    if (s != NATS_OK) return std::nullopt;
    CloudValue answer = CloudValue::parse(
        std::string(natsMsg_GetData(reply), static_cast<size_t>(natsMsg_GetDataLength(reply))));
    natsMsg_Destroy(reply);
    return answer;
  }
  static std::string KeyRequest(const std::string& publicKey) {
    return R"({"publicKey":")" + publicKey + R"("})";
  }

  NatsTestServer server;
  std::unique_ptr<EnrolmentService> service;
};

TEST_F(EnrolmentTest, ALinkEnrolsOnePageOnceAndTheDeviceThenSignsInWithThePagesKey) {
  CloudIdentity link = Enrolment("page-ena");
  EXPECT_EQ(link.role(), IdentityRole::Enrolment);
  EXPECT_EQ(link.enrolSubject(), "morvelle.enrol.page-ena");
  EXPECT_FALSE(link.trustedSenders().empty()) << "the page learns whose push messages to take";
  // What the page makes for itself; only its public key travels.
  Result<CloudIdentity> page = CloudIdentity::Generate(IdentityRole::Device, "page-ena");
  ASSERT_TRUE(page);

  std::optional<CloudValue> answer =
      Ask(link, link.enrolSubject(), KeyRequest(page.value().publicKey()));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"], "enrolled") << answer->dump();
  EXPECT_EQ(ProvisionedDevices(server.serverDir()).value(), std::vector<std::string>{"page-ena"});
  EXPECT_TRUE(PendingEnrolments(server.serverDir()).value().empty());

  // The service reloaded the server: the page's key signs in, the link's key no longer does.
  std::shared_ptr<NatsConnection> device = server.Connect(page.value());
  EXPECT_TRUE(device->WaitOnline(testing::kPatience));
  EXPECT_FALSE(Ask(link, link.enrolSubject(), KeyRequest(page.value().publicKey()), 1000));

  // A second request that got through before the reload (two pages racing) is refused, and
  // the first page's key stays.
  Result<CloudIdentity> other = CloudIdentity::Generate(IdentityRole::Device, "page-ena");
  const std::string second =
      AnswerEnrolment(server.serverDir(), "page-ena", KeyRequest(other.value().publicKey())).text;
  EXPECT_NE(second.find("\"refused\""), std::string::npos) << second;
  EXPECT_NE(second.find("used already"), std::string::npos) << second;
  Result<nlohmann::json> record =
      ReadJsonObjectFile(server.serverDir() / "devices" / "page-ena.json", 4096);
  ASSERT_TRUE(record);
  EXPECT_EQ(record.value()["publicKey"], page.value().publicKey());
}

TEST_F(EnrolmentTest, NoOtherIdentityMayAskInALinksNameAndBadKeysAreRefused) {
  CloudIdentity ena = Enrolment("page-ena");
  CloudIdentity zoe = Enrolment("page-zoe");
  Result<CloudIdentity> leo = CloudIdentity::Load(server.Provision("phone-leo"));
  ASSERT_TRUE(leo);
  Result<CloudIdentity> page = CloudIdentity::Generate(IdentityRole::Device, "page-ena");
  const std::string request = KeyRequest(page.value().publicKey());

  // The server keeps everyone but ena's own link off ena's subject: no answer, nothing changed.
  EXPECT_FALSE(Ask(leo.value(), ena.enrolSubject(), request, 1000)) << "a provisioned device";
  EXPECT_FALSE(Ask(zoe, ena.enrolSubject(), request, 1000)) << "another device's link";
  EXPECT_EQ(service->Answered(), 0u);

  // Ena's own link with a key that is none, or the link's own (known to whoever saw the link).
  for (const std::string& bad : {std::string("{}"), KeyRequest("UNOTAKEY"),
                                 KeyRequest(ena.publicKey()), std::string("not json")}) {
    std::optional<CloudValue> answer = Ask(ena, ena.enrolSubject(), bad);
    ASSERT_TRUE(answer) << bad;
    EXPECT_EQ((*answer)["result"], "refused") << bad;
  }
  EXPECT_EQ(PendingEnrolments(server.serverDir()).value(),
            (std::vector<std::string>{"page-ena", "page-zoe"}));
  std::ostringstream out, err;
  EXPECT_EQ(RunAdminCommand({"devices", "--server-dir", server.serverDir().string()}, out, err), 0);
  EXPECT_EQ(out.str(),
            "phone-leo\npage-ena (enrolment link not yet used)\n"
            "page-zoe (enrolment link not yet used)\n");

  // Revoking a device takes its unused link too.
  ASSERT_TRUE(RevokeDevice(server.serverDir(), "page-zoe"));
  server.Reload();
  EXPECT_EQ(PendingEnrolments(server.serverDir()).value(), std::vector<std::string>{"page-ena"});
  EXPECT_FALSE(Ask(zoe, zoe.enrolSubject(), KeyRequest(page.value().publicKey()), 1000));
}

}  // namespace
}  // namespace morvelle
