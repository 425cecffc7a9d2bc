// What goes on a track tile.
//
// ObstacleManager / PowerUpsManager (on a tile's root): on start, put one
// random template at one random slot of the tile (children 2-4 for
// obstacles, 8-10 for power-ups), parented to the tile. The slot is drawn
// before the template.
// ItemSpawner: spins and bobs a pickup model while it has its item.
// MovingSpawnPoint: keeps a point at x = 0 and at its starting height and
// depth offset from "OriginSpawn" (one origin shared by all of them).
//
// Hooks: Start; ItemSpawner Tick; MovingSpawnPoint PhysicsTick.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/scene_data.h"
#include "platform/render/renderers.h"

namespace morvelle {

class ComponentRegistry;

class ObstacleManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr int kFirstSlot = 2;
  std::vector<TemplateRef> obstaclePrefab;

  void Start() override { SpawnObstacle(); }
  void SpawnObstacle();
};

class PowerUpsManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr int kFirstSlot = 8;
  std::vector<TemplateRef> powerUpsPrefab;

  void Start() override { SpawnPowerUp(); }
  void SpawnPowerUp();
};

class ItemSpawner : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr float kBobHeight = 0.25f;

  int spawnerId = 0;
  bool hasItem = false;
  Ref<MeshRenderer> itemModel;
  float itemRotationSpeed = 50.0f;
  /// Radians per second.
  float itemBobSpeed = 2.0f;
  Vec3 basePosition;

  void Tick() override;

  void Initialize(int id, bool withItem);
  void ItemSpawned();
  void ItemPickedUp();

 private:
  void ShowModel(bool show);
};

class MovingSpawnPoint : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// "OriginSpawn", shared by every MovingSpawnPoint.
  static Ref<GameObject> lookAt;
  Vec3 startOffset;
  Vec3 moveVector;

  void Start() override;
  void PhysicsTick() override;
};

/// Instantiates a random template of `templates` at a random one of the
/// three slots from `firstSlot` of `owner`'s children, under `owner`.
GameObject* SpawnAtRandomSlot(Component& owner, const std::vector<TemplateRef>& templates,
                              int firstSlot);

}  // namespace morvelle
