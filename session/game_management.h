// GameManagement: button handlers for a scene change and for clearing the
// persistent store.
//
// Hooks: none. Needs: nothing.
#pragma once

#include <string>

#include "platform/core/component.h"

namespace morvelle {

class GameManagement : public Component {
 public:
  /// Loads the named scene (at the end of this frame), with no fade.
  void ChangeScene(std::string sceneName);
  /// Deletes every key of the persistent store.
  void ResetPrefs();
};

}  // namespace morvelle
