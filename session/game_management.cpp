/*
 * Button handlers that load a scene or clear stored progress. Clearing takes two steps: one
 * handler only opens a panel, and the panel is then cancelled or confirmed.
 */
#include "session/game_management.h"

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/prefs/prefs.h"

namespace morvelle {

void GameManagement::ChangeScene(std::string sceneName) {
  engine().LoadScene(std::move(sceneName));
}

void GameManagement::AskResetPrefs() {
  if (GameObject* panel = resetConfirm.get()) {
    panel->SetActive(true);
  } else {
    // With no panel there is no way to confirm, so the request ends here.
    Log::Warning(Describe() + ": resetConfirm is not set, progress is kept");
  }
}

void GameManagement::CancelResetPrefs() {
  if (GameObject* panel = resetConfirm.get()) panel->SetActive(false);
}

void GameManagement::ResetPrefs() {
  // Deletes without asking again, so bind this handler only to the confirming button. It must
  // precede the reload, whose components read the store.
  Prefs::DeleteAll();
  Log::Info("Progress reset");
  engine().LoadScene(engine().ActiveSceneName());
}

void GameManagement::Register(ComponentRegistry& registry) {
  registry.Register<GameManagement>("GameManagement")
      .Field("resetConfirm", &GameManagement::resetConfirm)
      .Method("ChangeScene", &GameManagement::ChangeScene)
      .Method("AskResetPrefs", &GameManagement::AskResetPrefs)
      .Method("CancelResetPrefs", &GameManagement::CancelResetPrefs)
      .Method("ResetPrefs", &GameManagement::ResetPrefs);
}

}  // namespace morvelle
