// Starting the cloud from the application settings, and draining it in the frame loop.
#include <gtest/gtest.h>

#include "platform/cloud_services.h"
#include "platform/clouddb/cloud_settings.h"
#include "platform/clouddb/identity.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device_id.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

using testing::TempDir;

TEST(CloudSettingsParse, DefaultsAndResolvedFiles) {
  Result<CloudSettings> none = ParseCloudSettings(nlohmann::json::object(), "/etc");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none.value().backend, CloudSettings::Backend::Embedded);
  EXPECT_EQ(none.value().messaging, CloudSettings::Backend::Embedded);

  Result<CloudSettings> nats = ParseCloudSettings(
      nlohmann::json::parse(
          R"({"cloud":{"backend":"nats","url":"nats://127.0.0.1:4222","credentials":"id.json"}})"),
      "/srv/game");
  ASSERT_TRUE(nats) << nats.error();
  EXPECT_EQ(nats.value().messaging, CloudSettings::Backend::Nats);
  EXPECT_EQ(*nats.value().credentials, std::filesystem::path("/srv/game/id.json"));
}

TEST(CloudSettingsParse, BadSettingsNameTheSettingAndNeverQuoteTheAddress) {
  struct Case {
    const char* json;
    const char* names;
  };
  const Case cases[] = {
      {R"({"cloud":"nats"})", "cloud: must be an object"},
      {R"({"cloud":{"backend":"firebase"}})", "cloud.backend"},
      {R"({"cloud":{"backend":"nats"}})", "cloud.url"},
      {R"({"cloud":{"backend":"nats","url":"nats://user:hunter2@host:4222"}})",
       "may not hold a user"},
      {R"({"cloud":{"url":"http://host"}})", "cloud.url"},
      {R"({"cloud":{"bucketPrefix":"a.b"}})", "cloud.bucketPrefix"},
      {R"({"cloud":{"requestTimeoutMs":0}})", "cloud.requestTimeoutMs"},
      {R"({"messaging":{"backend":"nats"}})", "messaging.backend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Result<CloudSettings> s = ParseCloudSettings(nlohmann::json::parse(c.json), "/");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find(c.names), std::string::npos) << s.error();
    EXPECT_EQ(s.error().find("hunter2"), std::string::npos);
  }
  LogCapture log;
  EXPECT_TRUE(ParseCloudSettings(nlohmann::json::parse(R"({"cloud":{"urll":"x"}})"), "/"));
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "cloud.urll"));
}

TEST(CloudServicesStart, EmbeddedInstallsTheFoldersDeviceAndTree) {
  TempDir data;
  {
    Result<std::unique_ptr<CloudServices>> s =
        StartCloudServices(nlohmann::json::object(), "/", data.path());
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(Device::UniqueIdentifier(), LoadOrCreateDeviceId(data.path()).value());
    EXPECT_EQ(&CloudDatabase::DefaultInstance(), &s.value()->database());
    EXPECT_EQ(&Messaging::Default(), &s.value()->messaging());
    CloudDatabase::DefaultInstance()
        .RootReference()
        .Child("tickets")
        .Child("position1")
        .Child("isActive")
        .SetValue(true);
    CloudDatabase::DefaultInstance().Drain();
  }
  EXPECT_NE(Device::UniqueIdentifier(), LoadOrCreateDeviceId(data.path()).value());
  // The tree was kept in the data folder.
  Result<std::unique_ptr<CloudServices>> again =
      StartCloudServices(nlohmann::json::object(), "/", data.path());
  ASSERT_TRUE(again) << again.error();
  DataRequest r = CloudDatabase::DefaultInstance()
                      .RootReference()
                      .Child("tickets")
                      .Child("position1")
                      .Child("isActive")
                      .GetValue();
  CloudDatabase::DefaultInstance().Drain();
  EXPECT_EQ(r.Snapshot().Value(), true);
}

TEST(CloudServicesStart, RefusesAnIdentityOfAnotherDeviceOrAMissingOne) {
  TempDir data, other;
  Result<CloudIdentity> id = CloudIdentity::Generate(IdentityRole::Device, "someone-else");
  ASSERT_TRUE(id && id.value().Save(data / "cloud-identity.json"));
  const auto settings =
      nlohmann::json::parse(R"({"cloud":{"backend":"nats","url":"nats://127.0.0.1:9"}})");
  Result<std::unique_ptr<CloudServices>> s = StartCloudServices(settings, "/", data.path());
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("another device"), std::string::npos) << s.error();
  Result<std::unique_ptr<CloudServices>> missing = StartCloudServices(settings, "/", other.path());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("cloud-identity.json"), std::string::npos) << missing.error();
}

TEST(CloudFrameLoop, CallbacksRunInTheInputPhaseOfTheNextFrame) {
  auto db = CloudDatabase::InMemory();
  CloudDatabase::Install(db.get());
  Engine engine;
  AttachCloudToFrameLoop(engine);
  int calls = 0;
  std::string token;
  db->RootReference()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .AddValueChanged([&](const ValueChangedEvent&) { ++calls; });
  Messaging::Default().AddTokenReceived([&](const TokenReceivedEvent& e) { token = e.token; });
  EXPECT_EQ(calls, 0);
  engine.Frame(1.0 / 60);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(token.empty());
  CloudDatabase::Uninstall(db.get());
}

}  // namespace
}  // namespace morvelle
