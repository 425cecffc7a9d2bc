/*
 * Runs the registration form as a small state machine around pending_, which is set only while an
 * online write awaits its answer. CreateUser builds the record and either registers at once or
 * parks it there; the write's callback only stores the outcome, and Tick acts on it later. Both
 * routes end in Register, which saves the name and loads the main room. On a later run, Start
 * finds that name and skips the form.
 */
#include "cloud/logger.h"

#include <fmt/format.h>

#include <optional>

#include "cloud/user.h"
#include "platform/clouddb/cloud_path.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/device/device_id.h"
#include "platform/prefs/prefs.h"
#include "session/prefs_keys.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

// An unset field counts as empty text and logs a warning, so registration carries on without it.
std::string TextOf(const Ref<InputField>& field, const Component& owner, const char* what) {
  if (const InputField* f = field.get()) return f->text;
  Log::Warning(owner.Describe() + ": the " + what + " field is not set; taking it as empty");
  return {};
}

std::string StateText(CloudConnection state) {
  switch (state) {
    case CloudConnection::Local:
      return "";
    case CloudConnection::Connecting:
      return "Cloud: connecting...";
    case CloudConnection::Online:
      return "Cloud: online";
    case CloudConnection::Offline:
      return "Cloud: cannot reach the server; playing offline and retrying";
  }
  return "";
}

}  // namespace

// Keeps the user next to the answer, because Register needs the name and e-mail after CreateUser
// has returned. An empty outcome means no answer yet.
struct Logger::Pending {
  User user;
  std::optional<Status> outcome;
};

void Logger::OnCreate() { engine().settings().orientation = ScreenOrientation::LandscapeLeft; }

void Logger::Start() {
  userID = Device::UniqueIdentifier();
  dbReference = CloudDatabase::DefaultInstance().RootReference();
  Gold = Prefs::GetInt(prefs_keys::kMoneyAmount);
  hasClaimed = Prefs::GetInt(prefs_keys::kTicket) != 0;
  const std::string stored = Prefs::GetString(prefs_keys::kUsername);
  Log::Info(stored);
  if (!stored.empty()) engine().LoadScene(kMainRoomScene);
}

void Logger::Tick() {
  const CloudConnection state = CloudDatabase::DefaultInstance().Connection();
  if (pending_) {
    // The answer is looked at before the connection, so a refusal that arrived just before the
    // link dropped still counts as a refusal.
    if (pending_->outcome) {
      // Moving the pointer out empties pending_, so the next tick cannot handle the same answer
      // twice and CreateUser accepts a new attempt.
      std::shared_ptr<Pending> done = std::move(pending_);
      if (done->outcome->ok()) {
        Register(done->user);
      } else {
        failure_ = "Registration failed: " + done->outcome->error();
        Log::Warning("registration refused by the cloud: " + done->outcome->error() +
                     "; the player is not registered");
      }
    } else if (state != CloudConnection::Online) {
      // The link dropped while waiting: the write is kept and sent when the server returns.
      const std::shared_ptr<Pending> kept = std::move(pending_);
      Register(kept->user);
    }
  }
  if (Text* label = cloudStatus.get()) {
    // A failure hides the other texts until the next accepted attempt clears it; a pending write
    // hides the connection state.
    label->text = !failure_.empty() ? failure_ : pending_ ? "Registering..." : StateText(state);
  }
}

void Logger::CreateUser() {
  if (pending_) return;  // the record already sent is waiting for its answer
  // Gold and hasClaimed are the values read in Start, not fresh ones.
  User user(TextOf(username, *this, "user name"), TextOf(email, *this, "e-mail"), Gold, hasClaimed);
  const std::string json = user.ToJson();
  // The cloud refuses a record this large whatever its state; say so now rather than after a
  // reconnection, and register nothing.
  if (json.size() > kMaxCloudDocumentBytes) {
    failure_ = "Registration failed: the name and e-mail address are too long";
    Log::Warning(
        fmt::format("registration refused: the record would be {} bytes (at most {}); "
                    "the player is not registered",
                    json.size(), kMaxCloudDocumentBytes));
    return;
  }
  failure_.clear();
  const DatabaseReference record = dbReference.Child("users").Child(userID);
  if (CloudDatabase::DefaultInstance().Connection() != CloudConnection::Online) {
    // On the device, or offline: the write is kept (and sent when the server is reached).
    record.SetRawJsonValue(json);
    Register(user);
    return;
  }
  // Set before the write is issued, so the callback has somewhere to put its answer however soon
  // it runs. The user can be moved because json already holds its text.
  pending_ = std::make_shared<Pending>(Pending{std::move(user), std::nullopt});
  // The weak pointer lets the callback outlive this component: once pending_ is released, lock()
  // gives null and the answer is dropped.
  record.SetRawJsonValue(json, [pending = std::weak_ptr<Pending>(pending_)](const Status& s) {
    if (std::shared_ptr<Pending> p = pending.lock()) p->outcome = s;
  });
}

void Logger::Register(const User& user) {
  Prefs::SetString(prefs_keys::kUsername, user.username);
  Prefs::SetString(prefs_keys::kEmail, user.email);
  engine().LoadScene(kMainRoomScene);
}

void Logger::Register(ComponentRegistry& registry) {
  registry.Register<Logger>("Logger")
      .Field("username", &Logger::username)
      .Field("email", &Logger::email)
      .Field("cloudStatus", &Logger::cloudStatus)
      .Method("CreateUser", &Logger::CreateUser);
}

}  // namespace morvelle
