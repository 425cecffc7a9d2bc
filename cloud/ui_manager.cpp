/*
 * Switches between four account panels by activating one and deactivating the rest, and loads the
 * main room scene when the player enters. Start shows the welcome panel; the log-in, register and
 * back handlers go through ShowOnly.
 */
#include "cloud/ui_manager.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "session/scene_names.h"

namespace morvelle {

Ref<UIManager> UIManager::instance;

void UIManager::OnCreate() {
  if (!instance) {
    instance = this;
    return;
  }
  Log::Info("Instance already exists, destroying object!");
  scene().Destroy(*this);
}

void UIManager::Start() { ShowOnly(welcome); }

void UIManager::ShowOnly(const Ref<GameObject>& panel) {
  // Panels are matched by the address of the Ref, so the argument has to be one of these four
  // members: a copy would match none and hide them all. A panel whose Ref is empty is skipped.
  for (const Ref<GameObject>* p : {&welcome, &login, &register_, &gameUI}) {
    if (GameObject* o = p->get()) o->SetActive(p == &panel);
  }
}

void UIManager::OnLog() { ShowOnly(login); }
void UIManager::OnRegister() { ShowOnly(register_); }
void UIManager::OnBack() { ShowOnly(welcome); }
void UIManager::OnEnter() {
  // Every handler hides the game interface.
  if (GameObject* o = gameUI.get()) o->SetActive(false);
  engine().LoadScene(kMainRoomScene);
}

void UIManager::Register(ComponentRegistry& registry) {
  registry.Register<UIManager>("UIManager")
      .Field("welcome", &UIManager::welcome)
      .Field("login", &UIManager::login)
      .Field("register", &UIManager::register_)
      .Field("gameUI", &UIManager::gameUI)
      .Method("OnLog", &UIManager::OnLog)
      .Method("OnRegister", &UIManager::OnRegister)
      .Method("OnBack", &UIManager::OnBack)
      .Method("OnEnter", &UIManager::OnEnter);
}

}  // namespace morvelle
