#include "session/game_management.h"

#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"

namespace morvelle {

void GameManagement::ChangeScene(std::string sceneName) {
  engine().LoadScene(std::move(sceneName));
}

void GameManagement::ResetPrefs() { Prefs::DeleteAll(); }

}  // namespace morvelle
