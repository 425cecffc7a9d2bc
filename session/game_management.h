// GameManagement: button handlers for a scene change and for clearing the
// persistent store. Clearing deletes the account too, so the button only
// asks (shows `resetConfirm`); the confirmation's own button deletes.
//
// Hooks: none. Needs: nothing.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class GameManagement : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// The confirmation shown before the store is cleared (hidden otherwise).
  Ref<GameObject> resetConfirm;

  /// Loads the named scene (at the end of this frame), with no fade.
  void ChangeScene(std::string sceneName);
  /// Shows the confirmation; nothing is deleted yet.
  void AskResetPrefs();
  /// Hides the confirmation and keeps everything.
  void CancelResetPrefs();
  /// Deletes every key of the persistent store, then loads the active scene
  /// again so that everything it shows reads the cleared store.
  void ResetPrefs();
};

}  // namespace morvelle
