/*
 * Builds an endless track in two separate ways. One polls the player's z on physics ticks and
 * swaps the oldest tile for a new one at the far end, with spawnZ as its running cursor. The other
 * is driven by events: the player leaving a tile's trigger makes that tile ask the spawner for one
 * more, which is chained to the anchor of the tile before it. In that second scheme the spawner's
 * Length is shared state: tiles write it, and the spawner reads it to limit its choice of
 * templates.
 */
#include "runner/track_streamers.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"

namespace morvelle {

void TileManager::Start() {
  activeTiles.clear();
  playerTransform = scene().FindWithTag("Player");
  if (playerTransform.get() == nullptr)
    Log::Warning(Describe() + ": no object tagged \"Player\"; tiles are not replaced");
  for (int i = 0; i < amnTilesOnScreen; ++i) SpawnTile();
}

void TileManager::PhysicsTick() {
  const GameObject* player = playerTransform.get();
  if (player == nullptr) return;
  const float z = player->transform().Position().z;
  // The right side is the z of the oldest tile. With the defaults, Start lays tiles at -20, 0, 20
  // and 40 and leaves spawnZ at 60, so the first swap comes when z - 25 > 60 - 80, that is z > 5,
  // and the next when z > 25.
  if (z - safeZone > spawnZ - tileLength * static_cast<float>(amnTilesOnScreen)) {
    SpawnTile();
    DeleteTile();
  }
}

void TileManager::SpawnTile(int) {
  const int index = RandomPrefabIndex();
  // Without a template there is nothing to lay; spawnZ still advances so the
  // replacement rule keeps its rhythm instead of firing every tick.
  GameObject* tile = index < static_cast<int>(tilePrefabs.size()) && tilePrefabs[index]
                         ? scene().Instantiate(tilePrefabs[index], &transform())
                         : nullptr;
  if (tile != nullptr) {
    tile->transform().SetPosition({0.0f, 0.0f, spawnZ});
    activeTiles.emplace_back(tile);
  } else {
    Log::Error(Describe() + ": tile template " + std::to_string(index) + " is missing");
  }
  spawnZ += tileLength;
}

void TileManager::DeleteTile() {
  if (activeTiles.empty()) return;
  if (GameObject* oldest = activeTiles.front().get()) scene().Destroy(*oldest);
  // The entry goes even when its tile no longer exists, so the next call reaches the tile after
  // it.
  activeTiles.erase(activeTiles.begin());
}

int TileManager::RandomPrefabIndex() {
  const int count = static_cast<int>(tilePrefabs.size());
  // The redraw loop below can only end when there is a second index to land on.
  if (count < 2) return 0;
  // LastPrefabIndex starts at 0, so with two or more templates the first tile is not template 0
  // unless that field was changed beforehand.
  int index = LastPrefabIndex;
  while (index == LastPrefabIndex) index = engine().random().Range(0, count);
  LastPrefabIndex = index;
  return index;
}

void GroundSpawner::Start() {
  Log::Info("START SPAWN");
  nextSpawnPoint = transform().Position();
  for (int i = 0; i < 4; ++i) SpawnTile();
}

void GroundSpawner::SpawnTile(int) {
  // Capped by the list size, so a Length larger than the list cannot widen the draw.
  const int count = std::min(Length, static_cast<int>(groundTile.size()));
  const int a = engine().random().Range(0, count);
  GameObject* tile = a < static_cast<int>(groundTile.size()) && groundTile[a]
                         ? scene().Instantiate(groundTile[a], nextSpawnPoint, Quat::Identity())
                         : nullptr;
  if (tile == nullptr) {
    Log::Error(Describe() + ": ground tile template " + std::to_string(a) + " is missing");
    return;
  }
  const Transform* anchor = tile->transform().GetChild(1);
  if (anchor == nullptr) {
    Log::Error(Describe() + ": tile \"" + tile->name() +
               "\" has no anchor (child 1); the next tile goes on top of it");
    return;
  }
  // Read from the tile after it was placed, since the anchor moves with it. The early returns
  // above leave the point unchanged.
  nextSpawnPoint = anchor->Position();
}

void GroundTile::Start() {
  groundSpawner = scene().FindObjectOfType<GroundSpawner>();
  if (GroundSpawner* spawner = groundSpawner.get()) {
    spawner->Length = 0;
  } else {
    Log::Warning(Describe() + ": no GroundSpawner in the scene");
  }
}

void GroundTile::OnTriggerExit(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  if (GroundSpawner* spawner = groundSpawner.get()) {
    // Has to come before SpawnTile, which reads Length for its draw; the Start of a GroundTile
    // sets it to 0, so the full list is opened again for this spawn.
    spawner->Length = static_cast<int>(spawner->groundTile.size());
    spawner->SpawnTile();
  }
  scene().Destroy(gameObject(), 1.0);
}

void TileManager::Register(ComponentRegistry& registry) {
  registry.Register<TileManager>("TileManager")
      .Field("tilePrefabs", &TileManager::tilePrefabs)
      .Field("spawnZ", &TileManager::spawnZ)
      .Field("tileLength", &TileManager::tileLength)
      .Field("amnTilesOnScreen", &TileManager::amnTilesOnScreen)
      .Field("safeZone", &TileManager::safeZone)
      .Method("SpawnTile", &TileManager::SpawnTile)
      .Method("DeleteTile", &TileManager::DeleteTile);
}

void GroundSpawner::Register(ComponentRegistry& registry) {
  registry.Register<GroundSpawner>("GroundSpawner")
      .Field("groundTile", &GroundSpawner::groundTile)
      .Field("Length", &GroundSpawner::Length)
      .Method("SpawnTile", &GroundSpawner::SpawnTile);
}

void GroundTile::Register(ComponentRegistry& registry) {
  registry.Register<GroundTile>("GroundTile");
}

}  // namespace morvelle
