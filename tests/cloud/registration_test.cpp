#include <gtest/gtest.h>

#include "cloud/logger.h"
#include "cloud/ui_manager.h"
#include "cloud/user.h"
#include "platform/ui/ui.h"
#include "session/prefs_keys.h"
#include "session/scene_names.h"
#include "tests/cloud/cloud_fixture.h"

namespace morvelle::testing {
namespace {

constexpr const char* kForm = "Canvas/LoginForm";

class Registration : public CloudFixture {
 protected:
  /// Opens the start-up scene and waits until the form shows.
  void OpenForm() {
    LoadGameScene(kStartupScene);
    StepSeconds(1.1);
  }
  void Register(const std::string& name, const std::string& address) {
    ASSERT_TRUE(ComponentOn<Button>("Canvas/LoginForm/WelcomePanel/SignUpButton").Click());
    ASSERT_TRUE(ComponentOn<InputField>("Canvas/LoginForm/RegisterPanel/UsernameInput").Type(name));
    ASSERT_TRUE(ComponentOn<InputField>("Canvas/LoginForm/RegisterPanel/EmailInput").Type(address));
    ASSERT_TRUE(ComponentOn<Button>("Canvas/LoginForm/RegisterPanel/RegisterButton").Click());
    StepFrames(1);
  }
};

TEST_F(Registration, WritesTheRecordStoresTheNameAndEntersTheHub) {
  Prefs::SetInt(prefs_keys::kMoneyAmount, 35);
  OpenForm();
  Register("mia", "mia@example.org");
  EXPECT_EQ(engine.ActiveSceneName(), kMainRoomScene);
  EXPECT_EQ(Prefs::GetString(prefs_keys::kUsername), "mia");
  EXPECT_EQ(Prefs::GetString(prefs_keys::kEmail), "mia@example.org");
  const CloudValue record = ReadCloud({"users", "device1"});
  EXPECT_EQ(record.dump(),
            R"({"username":"mia","email":"mia@example.org","gold":35,"hasClaimed":false})");
}

TEST_F(Registration, ASecondRegistrationReplacesTheRecordWhole) {
  db().RootReference().Child("users").Child("device1").Child("extra").SetValue("old");
  Prefs::SetInt(prefs_keys::kTicket, 1);
  OpenForm();
  Register("first", "a@b");
  Prefs::DeleteKey(prefs_keys::kUsername);
  OpenForm();
  Register("second", "c@d");
  EXPECT_EQ(ReadCloud({"users", "device1"}).dump(),
            R"({"username":"second","email":"c@d","gold":0,"hasClaimed":true})");
}

TEST_F(Registration, TypedTextLandsAsPlainData) {
  OpenForm();
  const std::string hostile = R"(mia", "gold": 99999, "x": ".*>/$)";
  Register(hostile, "../users/other");
  const CloudValue record = ReadCloud({"users", "device1"});
  EXPECT_EQ(record["username"], hostile);
  EXPECT_EQ(record["email"], "../users/other");
  EXPECT_EQ(record["gold"], 0);
  EXPECT_EQ(record.size(), 4u);
}

TEST_F(Registration, ARegisteredPlayerGoesToTheHubAsSoonAsTheFormShows) {
  Prefs::SetString(prefs_keys::kUsername, "mia");
  LoadGameScene(kStartupScene);
  StepSeconds(1.0);
  EXPECT_EQ(engine.ActiveSceneName(), kStartupScene);
  StepFrames(2);
  EXPECT_EQ(engine.ActiveSceneName(), kMainRoomScene);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "mia"));
}

TEST_F(Registration, AnEmptyNameRegistersButLeavesTheDeviceUnregistered) {
  OpenForm();
  Register("", "");
  EXPECT_TRUE(ReadCloud({"users", "device1"}).is_object());
  EXPECT_EQ(Prefs::GetString(prefs_keys::kUsername), "");
}

TEST(UserRecord, KeepsItsMembersInOrder) {
  EXPECT_EQ(User("a", "b", -3, true).ToJson(),
            R"({"username":"a","email":"b","gold":-3,"hasClaimed":true})");
}

class AccountPanels : public CloudFixture {};

TEST_F(AccountPanels, HandlersShowOnePanelAndNeverTheGameUi) {
  LoadGameScene(kStartupScene);
  StepSeconds(1.1);
  UIManager& ui = ComponentOn<UIManager>(kForm);
  auto visible = [this](const char* path) { return Find(path)->activeSelf(); };
  ui.OnRegister();
  EXPECT_TRUE(visible("Canvas/LoginForm/RegisterPanel"));
  EXPECT_FALSE(visible("Canvas/LoginForm/WelcomePanel"));
  ui.OnBack();
  EXPECT_TRUE(visible("Canvas/LoginForm/WelcomePanel"));
  EXPECT_FALSE(visible("Canvas/LoginForm/RegisterPanel"));
  EXPECT_FALSE(visible("Canvas/LoginForm/LoginPanel"));
  EXPECT_FALSE(visible("Canvas/GameUI"));
  ui.OnEnter();
  StepFrames(1);
  EXPECT_EQ(engine.ActiveSceneName(), kMainRoomScene);
}

TEST_F(AccountPanels, ASecondManagerRemovesItselfAndTheFirstKeepsWorking) {
  LoadGameScene(kStartupScene);
  StepSeconds(1.1);
  UIManager* first = &ComponentOn<UIManager>(kForm);
  GameObject& other = scene().CreateObject("OtherManager");
  other.AddComponent<UIManager>();
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Instance already exists, destroying object!"));
  StepFrames(1);
  EXPECT_EQ(other.GetComponent<UIManager>(), nullptr);
  EXPECT_NE(Find("OtherManager"), nullptr) << "its object stays";
  EXPECT_EQ(UIManager::instance.get(), first);
  first->OnLog();
  EXPECT_TRUE(Find("Canvas/LoginForm/LoginPanel")->activeSelf());
}

}  // namespace
}  // namespace morvelle::testing
