/*
 * Runs a scene change as a timed routine: trigger the overlay, wait, then load.
 */
#include "session/level_loader.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace morvelle {

Ref<LevelLoader> LevelLoader::Instance;

// A later loader replaces an earlier one here, so callers reach the newest.
void LevelLoader::OnCreate() { Instance = this; }

void LevelLoader::LoadNextScene(std::string scene) {
  StartRoutine(TransitionOut(std::move(scene)));
}

// Scene is taken by value because the routine reads it after the wait, when a caller's string
// could be gone.
Routine LevelLoader::TransitionOut(std::string Scene) {
  if (Animator* overlay = transition.get()) {
    overlay->SetTrigger("Start");
  } else {
    // The load matters more than the look: go on without the fade.
    Log::Warning(Describe() + ": no transition animator set; loading \"" + Scene +
                 "\" without the fade");
  }
  co_await WaitSeconds(Timer);
  engine().LoadScene(Scene);
}

void LevelLoader::Register(ComponentRegistry& registry) {
  registry.Register<LevelLoader>("LevelLoader")
      .Field("Timer", &LevelLoader::Timer)
      .Field("transition", &LevelLoader::transition)
      .Method("LoadNextScene", &LevelLoader::LoadNextScene);
}

}  // namespace morvelle
