// AutoLogin: the start-up gate. On start it hides the login form, waits one
// second of game time and shows it again; the form itself then sends a
// registered player on to the hub.
//
// Hooks: Start. Needs: the login form's scene object (`Logger`).
#pragma once

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class AutoLogin : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// The login form's scene object.
  Ref<GameObject> Logger;

  void Start() override;

 private:
  Routine Check();
};

}  // namespace morvelle
