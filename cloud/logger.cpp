#include "cloud/logger.h"

#include "cloud/user.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device_id.h"
#include "platform/prefs/prefs.h"
#include "session/prefs_keys.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

std::string TextOf(const Ref<InputField>& field, const Component& owner, const char* what) {
  if (const InputField* f = field.get()) return f->text;
  Log::Warning(owner.Describe() + ": the " + what + " field is not set; taking it as empty");
  return {};
}

}  // namespace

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

void Logger::CreateUser() {
  const User user(TextOf(username, *this, "user name"), TextOf(email, *this, "e-mail"), Gold,
                  hasClaimed);
  dbReference.Child("users").Child(userID).SetRawJsonValue(user.ToJson());
  Prefs::SetString(prefs_keys::kUsername, user.username);
  Prefs::SetString(prefs_keys::kEmail, user.email);
  engine().LoadScene(kMainRoomScene);
}

}  // namespace morvelle
