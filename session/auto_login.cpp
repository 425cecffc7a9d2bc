#include "session/auto_login.h"

#include "platform/core/log.h"

namespace morvelle {

void AutoLogin::Start() {
  GameObject* form = Logger.get();
  if (form == nullptr) {
    Log::Error(Describe() + ": the login form (Logger) is not set");
    return;
  }
  form->SetActive(false);
  StartRoutine(Check());
}

Routine AutoLogin::Check() {
  co_await WaitSeconds(1.0);
  if (GameObject* form = Logger.get()) form->SetActive(true);
}

}  // namespace morvelle
