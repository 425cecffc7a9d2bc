// Scene files: parsed, built with every component type of the game, and run for a frame.
#include "app/game.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/engine.h"
#include "platform/core/scene_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvelle::fuzz::QuietLog();
  morvelle::Result<morvelle::SceneFile> scene =
      morvelle::ParseSceneFile(morvelle::fuzz::AsText(data, size), "scene.json");
  if (!scene) return 0;
  morvelle::Engine engine;
  morvelle::SetUpGame(engine);
  engine.random().Seed(1);
  if (engine.LoadSceneFile(scene.value())) {
    for (int i = 0; i < 3; ++i) engine.Frame(1.0 / 60.0);
  }
  return 0;
}
