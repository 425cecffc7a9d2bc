/*
 * Keeps the login form out of sight for a moment at start by means of a delayed routine.
 */
#include "session/auto_login.h"

#include "platform/core/log.h"
#include "platform/core/registry.h"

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
  // Looked up again after the wait, because the form may have been destroyed in the meantime.
  if (GameObject* form = Logger.get()) form->SetActive(true);
}

void AutoLogin::Register(ComponentRegistry& registry) {
  registry.Register<AutoLogin>("AutoLogin").Field("Logger", &AutoLogin::Logger);
}

}  // namespace morvelle
