/*
 * Gives the session components one common entry point for registration, passing the same registry
 * to each in turn. A new session component needs its own line here to be registered along with the
 * others.
 */
#include "session/session.h"

#include "platform/core/registry.h"
#include "session/auto_login.h"
#include "session/game_management.h"
#include "session/level_loader.h"
#include "session/lock_cursor.h"
#include "session/main_menu.h"
#include "session/portals.h"
#include "session/web_view.h"

namespace morvelle {

void RegisterSessionComponents(ComponentRegistry& registry) {
  LevelLoader::Register(registry);
  ChangeScene::Register(registry);
  GallerieToMainRoom::Register(registry);
  MainRoomToArcade::Register(registry);
  GameManagement::Register(registry);
  MainMenu::Register(registry);
  LockCursor::Register(registry);
  WebView::Register(registry);
  Scenes::Register(registry);
  AutoLogin::Register(registry);
}

}  // namespace morvelle
