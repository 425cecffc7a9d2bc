/*
 * Plays the sign-up form through its real buttons and input fields, then checks what reaches the
 * cloud tree, the prefs store, the status label and the active scene. Most tests use the fixture's
 * in-memory cloud; those about connection states install a scripted backend that answers writes,
 * or leaves them open, as the test asks. A registration that goes through stores the name and
 * enters the hub, while a refused one stays on the form. Since a stored name skips the form, a
 * test that registers twice has to delete it in between.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "cloud/logger.h"
#include "cloud/ui_manager.h"
#include "cloud/user.h"
#include "platform/clouddb/backend.h"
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
    // The form appears about one second after the scene loads, so 1.1 seconds steps just past that
    // moment. Prefs that matter to the start-up, such as the user name, must be set before this
    // call.
    LoadGameScene(kStartupScene);
    StepSeconds(1.1);
  }
  // Follows the player's path: the sign-up button opens the register panel before its fields are
  // used. A failed ASSERT leaves only this helper and not the calling test, so later checks may
  // fail as well. The final frame gives the in-memory cloud's answer and the scene change time to
  // take effect.
  void Register(const std::string& name, const std::string& address) {
    ASSERT_TRUE(ComponentOn<Button>("Canvas/LoginForm/WelcomePanel/SignUpButton").Click());
    ASSERT_TRUE(ComponentOn<InputField>("Canvas/LoginForm/RegisterPanel/UsernameInput").Type(name));
    ASSERT_TRUE(ComponentOn<InputField>("Canvas/LoginForm/RegisterPanel/EmailInput").Type(address));
    ASSERT_TRUE(ComponentOn<Button>("Canvas/LoginForm/RegisterPanel/RegisterButton").Click());
    StepFrames(1);
  }
};

TEST_F(Registration, WritesTheRecordStoresTheNameAndEntersTheHub) {
  // The amount saved on the device becomes "gold" in the record. No ticket is set, so "hasClaimed"
  // is false.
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
  // This member must be gone afterwards, which shows that registering replaces the whole record
  // instead of merging into it. The ticket set next is what turns "hasClaimed" to true.
  db().RootReference().Child("users").Child("device1").Child("extra").SetValue("old");
  Prefs::SetInt(prefs_keys::kTicket, 1);
  OpenForm();
  Register("first", "a@b");
  // With the name still stored, the start-up scene would go on to the hub and the second
  // registration would find no form.
  Prefs::DeleteKey(prefs_keys::kUsername);
  OpenForm();
  Register("second", "c@d");
  EXPECT_EQ(ReadCloud({"users", "device1"}).dump(),
            R"({"username":"second","email":"c@d","gold":0,"hasClaimed":true})");
}

TEST_F(Registration, TypedTextLandsAsPlainData) {
  OpenForm();
  // Pasted into JSON text unescaped, this name would close its string and add "gold" and "x"
  // members. The record must instead hold it as one string, keep gold at 0 and have exactly four
  // members. The address looks like a path in the same way and must not redirect the write.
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
  // After 1.0 seconds the form is only about to show, so the scene is still the start-up one. Two
  // more frames carry the player to the hub without a click.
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
  // GetString also gives an empty string for a name that was never stored, so this check does not
  // tell the two apart. Either way the record itself is written.
  EXPECT_EQ(Prefs::GetString(prefs_keys::kUsername), "");
}

TEST_F(Registration, ARecordTooLargeForTheCloudIsAFailureAndRegistersNothing) {
  OpenForm();
  // 70 * 1024 is 71,680 characters, which makes the record larger than the cloud accepts. The
  // refusal must leave no trace: no stored name, no record and no change of scene, only the label
  // and a warning in the log.
  Register(std::string(70 * 1024, 'n'), "mia@example.org");
  StepFrames(1);
  EXPECT_EQ(engine.ActiveSceneName(), kStartupScene);
  EXPECT_EQ(Prefs::GetString(prefs_keys::kUsername), "");
  EXPECT_TRUE(ReadCloud({"users", "device1"}).is_null());
  EXPECT_EQ(ComponentOn<Text>("Canvas/CloudStatus").text,
            "Registration failed: the name and e-mail address are too long");
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "registration refused"));
}

// A cloud that is online (or not) and answers writes as the test says.
class ScriptedBackend : public CloudBackend {
 public:
  explicit ScriptedBackend(Post post) : post_(std::move(post)) {}
  // The write's content is ignored; only the answer counts. With no answer set, done is dropped
  // and the caller keeps waiting. Otherwise done and the outcome are copied into the posted
  // function, because both are gone once Write returns.
  void Write(CloudWrite, std::function<void(CloudWriteOutcome)> done) override {
    if (answer && done) {
      CloudWriteOutcome outcome;
      outcome.status = *answer;
      outcome.committed = answer->ok();
      post_([done, outcome] { done(outcome); });
    }
  }
  // Reads succeed with an empty value, so code that loads data from this backend sees a cloud that
  // holds nothing.
  void Read(CloudLocation, CloudPath, std::function<void(Result<CloudValue>)> done) override {
    post_([done] { done(CloudValue()); });
  }
  void Watch(uint64_t, CloudLocation, CloudWatchEvents*) override {}
  void Unwatch(uint64_t) override {}
  CloudConnection Connection() const override { return state; }
  size_t PendingWrites() const override { return 0; }

  // Tests change this while the cloud is in use, through a raw pointer kept from the factory, to
  // make the link come and go.
  CloudConnection state = CloudConnection::Online;
  std::optional<Status> answer;  ///< unset: the write is never answered

 private:
  Post post_;
};

TEST_F(Registration, AnOnlineCloudDecidesAndAnOfflineOneKeepsTheWrite) {
  struct Case {
    const char* what;
    std::optional<Status> answer;
    bool dropsWhileWaiting;
    bool registered;
    std::string label;
  };
  // An accepted write registers the player and a refused one shows the cloud's reason. In the last
  // case no answer ever comes, and losing the link is what lets the player through.
  const Case cases[] = {
      {"accepted", Status(), false, true, ""},
      {"refused", Status(Error{"not permitted"}), false, false,
       "Registration failed: not permitted"},
      {"the link drops while waiting", std::nullopt, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cloud owns the backend, so this pointer is valid only as long as the cloud lives. The
    // factory has to run inside WithBackend, because the pointer is used right after it returns.
    ScriptedBackend* backend = nullptr;
    std::unique_ptr<CloudDatabase> cloud = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
      auto b = std::make_unique<ScriptedBackend>(std::move(post));
      backend = b.get();
      return b;
    });
    backend->answer = c.answer;
    CloudDatabase::Install(cloud.get());
    // An accepted case leaves the name stored, and the next case would then skip the form.
    Prefs::DeleteKey(prefs_keys::kUsername);
    OpenForm();
    EXPECT_EQ(ComponentOn<Text>("Canvas/CloudStatus").text, "Cloud: online");
    Register("mia", "mia@example.org");
    if (c.dropsWhileWaiting) {
      // While the cloud is online and silent, the registration has to wait. Checking the label
      // before the link drops shows that going offline, and not the click, completes it.
      EXPECT_EQ(ComponentOn<Text>("Canvas/CloudStatus").text, "Registering...");
      backend->state = CloudConnection::Offline;
    }
    StepFrames(2);
    EXPECT_EQ(Prefs::GetString(prefs_keys::kUsername), c.registered ? "mia" : "");
    EXPECT_EQ(engine.ActiveSceneName(), c.registered ? kMainRoomScene : kStartupScene);
    if (!c.registered) {
      EXPECT_EQ(ComponentOn<Text>("Canvas/CloudStatus").text, c.label);
    }
    // The scene goes first, while the cloud it works with is still installed; the cloud is
    // destroyed at the end of each pass.
    engine.scene().Unload();
    CloudDatabase::Uninstall(cloud.get());
  }
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "registration refused by the cloud: not permitted"));
}

TEST_F(Registration, TheFormShowsACloudThatCannotBeReached) {
  ScriptedBackend* backend = nullptr;
  std::unique_ptr<CloudDatabase> cloud = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
    auto b = std::make_unique<ScriptedBackend>(std::move(post));
    backend = b.get();
    return b;
  });
  // Set before the scene loads, so the form's first label already shows this state. The later
  // change to Offline needs one frame to reach the label.
  backend->state = CloudConnection::Connecting;
  CloudDatabase::Install(cloud.get());
  OpenForm();
  EXPECT_EQ(ComponentOn<Text>("Canvas/CloudStatus").text, "Cloud: connecting...");
  backend->state = CloudConnection::Offline;
  StepFrames(1);
  EXPECT_EQ(ComponentOn<Text>("Canvas/CloudStatus").text,
            "Cloud: cannot reach the server; playing offline and retrying");
  // Offline, a registration is kept for the server and the player goes on.
  Register("mia", "mia@example.org");
  StepFrames(1);
  EXPECT_EQ(Prefs::GetString(prefs_keys::kUsername), "mia");
  engine.scene().Unload();
  CloudDatabase::Uninstall(cloud.get());
}

TEST(UserRecord, KeepsItsMembersInOrder) {
  // The negative amount passes through unchanged, so the record does no range check of its own.
  EXPECT_EQ(User("a", "b", -3, true).ToJson(),
            R"({"username":"a","email":"b","gold":-3,"hasClaimed":true})");
}

// Adds nothing to the fixture; it gives the panel tests a suite name of their own.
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
  // Entering leads to the hub one frame later, although nobody has registered.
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
  // The second manager logs as soon as it is added but is removed only when a frame runs. Until
  // then GetComponent could still find it, so the check has to come after this step.
  StepFrames(1);
  EXPECT_EQ(other.GetComponent<UIManager>(), nullptr);
  EXPECT_NE(Find("OtherManager"), nullptr) << "its object stays";
  // The shared instance must still be the first manager; a newcomer that took it over before
  // leaving would break the handlers. Calling OnLog afterwards shows that the first one still
  // switches panels.
  EXPECT_EQ(UIManager::instance.get(), first);
  first->OnLog();
  EXPECT_TRUE(Find("Canvas/LoginForm/LoginPanel")->activeSelf());
}

}  // namespace
}  // namespace morvelle::testing
