// Portal triggers: any collider entering the trigger volume starts a load.
// None of them looks at what entered; each entry starts a new load.
//   ChangeScene         fades out (LevelLoader::Instance) to `toScene`.
//   GallerieToMainRoom  fades out to the hub.
//   MainRoomToArcade    loads the tunnel at once, with no fade.
//
// Hooks: OnTriggerEnter. Needs: a trigger collider on the same object; a
// LevelLoader in the scene for the fading ones.
#pragma once

#include <string>

#include "platform/core/component.h"

namespace morvelle {

class ComponentRegistry;

class ChangeScene : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  std::string toScene;

  void OnTriggerEnter(Collider& other) override;
};

class GallerieToMainRoom : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void OnTriggerEnter(Collider& other) override;
};

class MainRoomToArcade : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void OnTriggerEnter(Collider& other) override;
};

}  // namespace morvelle
