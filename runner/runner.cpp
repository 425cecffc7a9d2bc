/*
 * Connects the runner's components and its clock rule to the engine at start-up. One function
 * passes a single registry to each component's static Register; the other adds a hook that runs
 * after scene loads and restores the time settings.
 */
#include "runner/runner.h"

#include <string>

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "runner/abilities.h"
#include "runner/ambience.h"
#include "runner/coins.h"
#include "runner/runner_movement.h"
#include "runner/score.h"
#include "runner/slow_time_manager.h"
#include "runner/speed_up_time_manager.h"
#include "runner/swipe.h"
#include "runner/tap_script.h"
#include "runner/track_items.h"
#include "runner/track_streamers.h"
#include "runner/world_bender.h"
#include "session/scene_names.h"

namespace morvelle {

// A new runner component needs its own line here, or this function leaves it out of the registry.
void RegisterRunnerComponents(ComponentRegistry& registry) {
  Swipe::Register(registry);
  TapScript::Register(registry);

  RunnerMovement::Register(registry);
  SlideCrouch::Register(registry);

  TileManager::Register(registry);
  GroundSpawner::Register(registry);
  GroundTile::Register(registry);
  ObstacleManager::Register(registry);
  PowerUpsManager::Register(registry);
  ItemSpawner::Register(registry);
  MovingSpawnPoint::Register(registry);

  CoinScript::Register(registry);
  CoinMove::Register(registry);
  CoinMagnet::Register(registry);
  Magnet::Register(registry);
  RotateCoins::Register(registry);

  SpeedUpTimeManager::Register(registry);
  Superman::Register(registry);
  StopFly::Register(registry);
  ColliderTrigger::Register(registry);
  SlowTimeManager::Register(registry);
  SlowMo::Register(registry);

  Score::Register(registry);
  DeathMenu::Register(registry);
  GameControlScript::Register(registry);

  WorldBender::Register(registry);
  RandomColoredMaterial::Register(registry);
  RandomAnim::Register(registry);
  RandomMusic::Register(registry);
  WaterFall::Register(registry);

  Abilities::Register(registry);
}

void ResetTimeOutsideTheTunnel(Engine& engine) {
  engine.AddSceneLoadedHook([&engine](const std::string& name) {
    // Leaves the clock alone when the tunnel itself loads, so slow motion carries into a restarted
    // run.
    if (name == kTunnelScene) return;
    // A freshly built Time supplies the normal values, so they are defined in one place. Just the
    // scale and the physics step are copied; the rest of the running clock is kept.
    const Time normal;
    Time& t = engine.time();
    t.timeScale = normal.timeScale;
    t.fixedDeltaTime = normal.fixedDeltaTime;
  });
}

}  // namespace morvelle
