// LevelLoader: the fade-out transition between scenes. `TransitionOut` sets
// the "Start" trigger of the fade overlay's animator, waits `Timer` seconds
// of game time and loads the scene. Every scene whose portals fade has one;
// `Instance` names the last one created.
//
// Hooks: OnCreate. Needs: an Animator for the overlay (`transition`).
#pragma once

#include <string>

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class LevelLoader : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// Seconds the fade-out lasts before the load.
  float Timer = 1.0f;
  /// Drives the fade-out overlay.
  Ref<Animator> transition;

  /// The last LevelLoader created; empty once that one is gone.
  static Ref<LevelLoader> Instance;

  void OnCreate() override;

  /// Starts the fade-out to `scene` on this loader and returns at once.
  void LoadNextScene(std::string scene);
  /// The fade-out routine.
  Routine TransitionOut(std::string Scene);
};

}  // namespace morvelle
