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
  registry.Register<LevelLoader>("LevelLoader")
      .Field("Timer", &LevelLoader::Timer)
      .Field("transition", &LevelLoader::transition)
      .Method("LoadNextScene", &LevelLoader::LoadNextScene);
  registry.Register<ChangeScene>("ChangeScene").Field("toScene", &ChangeScene::toScene);
  registry.Register<GallerieToMainRoom>("GallerieToMainRoom");
  registry.Register<MainRoomToArcade>("MainRoomToArcade");
  registry.Register<GameManagement>("GameManagement")
      .Field("resetConfirm", &GameManagement::resetConfirm)
      .Method("ChangeScene", &GameManagement::ChangeScene)
      .Method("AskResetPrefs", &GameManagement::AskResetPrefs)
      .Method("CancelResetPrefs", &GameManagement::CancelResetPrefs)
      .Method("ResetPrefs", &GameManagement::ResetPrefs);
  registry.Register<MainMenu>("MainMenu")
      .Field("highScoreText", &MainMenu::highScoreText)
      .Field("lastScoreText", &MainMenu::lastScoreText);
  registry.Register<LockCursor>("LockCursor");
  registry.Register<WebView>("WebView")
      .Field("url", &WebView::url)
      .Field("caption", &WebView::caption);
  registry.Register<Scenes>("Scenes").Field("scene", &Scenes::scene);
  registry.Register<AutoLogin>("AutoLogin").Field("Logger", &AutoLogin::Logger);
}

}  // namespace morvelle
