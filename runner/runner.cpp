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

void RegisterRunnerComponents(ComponentRegistry& registry) {
  registry.Register<Swipe>("Swipe");
  registry.Register<TapScript>("TapScript").Method("ResetInput", &TapScript::ResetInput);

  registry.Register<RunnerMovement>("RunnerMovement")
      .Field("HorizontalSpeed", &RunnerMovement::HorizontalSpeed)
      .Field("iniSpeed", &RunnerMovement::iniSpeed)
      .Field("_capsuleCollider", &RunnerMovement::_capsuleCollider)
      .Method("SetSpeed", &RunnerMovement::SetSpeed)
      .Method("Death", &RunnerMovement::Death);
  registry.Register<SlideCrouch>("SlideCrouch").Field("crouchScale", &SlideCrouch::crouchScale);

  registry.Register<TileManager>("TileManager")
      .Field("tilePrefabs", &TileManager::tilePrefabs)
      .Field("spawnZ", &TileManager::spawnZ)
      .Field("tileLength", &TileManager::tileLength)
      .Field("amnTilesOnScreen", &TileManager::amnTilesOnScreen)
      .Field("safeZone", &TileManager::safeZone)
      .Method("SpawnTile", &TileManager::SpawnTile)
      .Method("DeleteTile", &TileManager::DeleteTile);
  registry.Register<GroundSpawner>("GroundSpawner")
      .Field("groundTile", &GroundSpawner::groundTile)
      .Field("Length", &GroundSpawner::Length)
      .Method("SpawnTile", &GroundSpawner::SpawnTile);
  registry.Register<GroundTile>("GroundTile");
  registry.Register<ObstacleManager>("ObstacleManager")
      .Field("obstaclePrefab", &ObstacleManager::obstaclePrefab)
      .Method("SpawnObstacle", &ObstacleManager::SpawnObstacle);
  registry.Register<PowerUpsManager>("PowerUpsManager")
      .Field("powerUpsPrefab", &PowerUpsManager::powerUpsPrefab)
      .Method("SpawnPowerUp", &PowerUpsManager::SpawnPowerUp);
  registry.Register<ItemSpawner>("ItemSpawner")
      .Field("itemModel", &ItemSpawner::itemModel)
      .Field("itemRotationSpeed", &ItemSpawner::itemRotationSpeed)
      .Field("itemBobSpeed", &ItemSpawner::itemBobSpeed)
      .Method("ItemSpawned", &ItemSpawner::ItemSpawned)
      .Method("ItemPickedUp", &ItemSpawner::ItemPickedUp);
  registry.Register<MovingSpawnPoint>("MovingSpawnPoint");

  registry.Register<CoinScript>("CoinScript").Field("moveSpeed", &CoinScript::moveSpeed);
  registry.Register<CoinMove>("CoinMove").Field("pull", &CoinMove::pull);
  registry.Register<CoinMagnet>("CoinMagnet")
      .Field("magnetTime", &CoinMagnet::magnetTime)
      .Method("OnMagnet", &CoinMagnet::OnMagnet);
  registry.Register<Magnet>("Magnet");
  registry.Register<RotateCoins>("RotateCoins").Field("rotationSpeed", &RotateCoins::rotationSpeed);

  registry.Register<SpeedUpTimeManager>("SpeedUpTimeManager")
      .Field("Player", &SpeedUpTimeManager::Player)
      .Field("trail", &SpeedUpTimeManager::trail)
      .Field("timer", &SpeedUpTimeManager::timer)
      .Field("speedUp", &SpeedUpTimeManager::speedUp)
      .Method("OnSpeed", &SpeedUpTimeManager::OnSpeed);
  registry.Register<Superman>("Superman");
  registry.Register<StopFly>("StopFly");
  registry.Register<ColliderTrigger>("ColliderTrigger");
  registry.Register<SlowTimeManager>("SlowTimeManager")
      .Field("slowdownLength", &SlowTimeManager::slowdownLength)
      .Field("slowndownFactor", &SlowTimeManager::slowndownFactor)
      .Method("DoSlowMo", &SlowTimeManager::DoSlowMo);
  registry.Register<SlowMo>("SlowMo");

  registry.Register<Score>("Score")
      .Field("difficultyLevel", &Score::difficultyLevel)
      .Field("maxDifficultyLevel", &Score::maxDifficultyLevel)
      .Field("scoreToNextLevel", &Score::scoreToNextLevel)
      .Field("scoreText", &Score::scoreText)
      .Field("deathMenu", &Score::deathMenu)
      .Method("LevelUp", &Score::LevelUp)
      .Method("OnDeath", &Score::OnDeath);
  registry.Register<DeathMenu>("DeathMenu")
      .Field("scoreText", &DeathMenu::scoreText)
      .Field("backgroundImg", &DeathMenu::backgroundImg)
      .Method("ToggleEndMenu", &DeathMenu::ToggleEndMenu)
      .Method("Restart", &DeathMenu::Restart)
      .Method("ToMenu", &DeathMenu::ToMenu);
  registry.Register<GameControlScript>("GameControlScript")
      .Field("moneyText", &GameControlScript::moneyText)
      .Field("rifle", &GameControlScript::rifle)
      .Method("restart", &GameControlScript::restart)
      .Method("gotoShop", &GameControlScript::gotoShop);

  registry.Register<WorldBender>("WorldBender")
      .Field("bender", &WorldBender::bender)
      .Field("maxCurve", &WorldBender::maxCurve)
      .Field("maxTwist", &WorldBender::maxTwist)
      .Field("curveTime", &WorldBender::curveTime)
      .Field("smooth", &WorldBender::smooth)
      .Method("randomBending", &WorldBender::randomBending);
  registry.Register<RandomColoredMaterial>("RandomColoredMaterial")
      .Field("renderers", &RandomColoredMaterial::renderers);
  registry.Register<RandomAnim>("RandomAnim");
  registry.Register<RandomMusic>("RandomMusic")
      .Field("music", &RandomMusic::music)
      .Method("PlayNextSong", &RandomMusic::PlayNextSong);
  registry.Register<WaterFall>("WaterFall")
      .Field("offsetMapName", &WaterFall::offsetMapName)
      .Field("fallSpeed", &WaterFall::fallSpeed);

  registry.Register<Abilities>("Abilities")
      .Field("DashForce", &Abilities::DashForce)
      .Field("DashDuration", &Abilities::DashDuration);
}

void ResetTimeOutsideTheTunnel(Engine& engine) {
  engine.AddSceneLoadedHook([&engine](const std::string& name) {
    if (name == kTunnelScene) return;
    const Time normal;
    Time& t = engine.time();
    t.timeScale = normal.timeScale;
    t.fixedDeltaTime = normal.fixedDeltaTime;
  });
}

}  // namespace morvelle
