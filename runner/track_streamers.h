// The endless track: two streamers, of which a scene uses one.
//
// TileManager lays tiles of one length along world z, starting at spawnZ, and
// keeps amnTilesOnScreen of them alive: once the runner is safeZone past the
// oldest one, a new tile goes on the far end and the oldest is destroyed (at
// most one per physics tick). The same template never comes twice in a row.
// GroundSpawner chains tiles: each new one is placed at child 1 (the anchor)
// of the previous. GroundTile, on each of its tiles, spawns the next tile
// when the "Player" leaves its trigger volume and removes itself a second
// later.
//
// Hooks: Start, PhysicsTick (TileManager); Start (GroundSpawner);
// Start, OnTriggerExit (GroundTile).
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/scene_data.h"

namespace morvelle {

class ComponentRegistry;

class TileManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  std::vector<TemplateRef> tilePrefabs;
  Ref<GameObject> playerTransform;
  float spawnZ = -20.0f;
  float tileLength = 20.0f;
  int amnTilesOnScreen = 4;
  float safeZone = 25.0f;
  std::vector<Ref<GameObject>> activeTiles;
  int LastPrefabIndex = 0;

  void Start() override;
  void PhysicsTick() override;

  /// Lays the next tile at z = spawnZ (the argument is not used).
  void SpawnTile(int prefabIndex = -1);
  /// Destroys the oldest tile.
  void DeleteTile();
  /// A template index unlike the last one (0 with fewer than two templates).
  int RandomPrefabIndex();
};

class GroundSpawner : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  std::vector<TemplateRef> groundTile;
  Vec3 nextSpawnPoint;
  /// Templates 0..Length-1 are eligible for the next spawn.
  int Length = 0;

  void Start() override;
  /// Lays the next tile at nextSpawnPoint (the argument is not used).
  void SpawnTile(int spawnItems = 0);
};

class GroundTile : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<GroundSpawner> groundSpawner;

  void Start() override;
  void OnTriggerExit(Collider& other) override;
};

}  // namespace morvelle
