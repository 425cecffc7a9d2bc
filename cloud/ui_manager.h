// UIManager: switches between the account panels (welcome, log-in, register,
// game UI) and enters the hub. Only one is accepted at a time; a second one
// logs and removes itself.
//
// Hooks: OnCreate, Start. Needs: the four panels' objects.
#pragma once

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class UIManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<GameObject> welcome;
  Ref<GameObject> login;
  Ref<GameObject> register_;  // "register" in scene data
  Ref<GameObject> gameUI;

  /// The accepted instance; a destroyed one counts as empty.
  static Ref<UIManager> instance;

  void OnCreate() override;
  void Start() override;

  void OnLog();
  void OnRegister();
  void OnBack();
  void OnEnter();

 private:
  /// Shows `panel` and hides the other three.
  void ShowOnly(const Ref<GameObject>& panel);
};

}  // namespace morvelle
