/*
 * Places random pieces on track tiles, animates pickups and moves spawn points. Both managers
 * share SpawnAtRandomSlot and differ only in template list and first slot. ItemSpawner needs
 * Initialize before its item is shown, since that call records the position Tick bobs around.
 * MovingSpawnPoint follows an origin looked up by name at start.
 */
#include "runner/track_items.h"

#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace morvelle {

Ref<GameObject> MovingSpawnPoint::lookAt;

GameObject* SpawnAtRandomSlot(Component& owner, const std::vector<TemplateRef>& templates,
                              int firstSlot) {
  Random& random = owner.engine().random();
  // The upper bound is exclusive: firstSlot 2 gives 2, 3 or 4, so the tile needs at least five
  // children, and their order matters because slots are found by index.
  const int slot = random.Range(firstSlot, firstSlot + 3);
  const int which = random.Range(0, static_cast<int>(templates.size()));
  Transform& self = owner.transform();
  // The empty test must come first, as templates[which] would be out of range on an empty list.
  if (templates.empty() || !templates[which]) {
    Log::Warning(owner.Describe() + ": no template to place");
    return nullptr;
  }
  if (slot >= self.ChildCount()) {
    Log::Error(owner.Describe() + ": the tile has no slot child " + std::to_string(slot));
    return nullptr;
  }
  // The piece takes the slot's position but not its rotation.
  const Vec3 at = self.GetChild(slot)->Position();
  return owner.scene().Instantiate(templates[which], at, Quat::Identity(), &self);
}

void ObstacleManager::SpawnObstacle() { SpawnAtRandomSlot(*this, obstaclePrefab, kFirstSlot); }

void PowerUpsManager::SpawnPowerUp() { SpawnAtRandomSlot(*this, powerUpsPrefab, kFirstSlot); }

void ItemSpawner::ShowModel(bool show) {
  if (MeshRenderer* model = itemModel.get()) model->SetEnabled(show);
}

void ItemSpawner::Initialize(int id, bool withItem) {
  spawnerId = id;
  hasItem = withItem;
  ShowModel(hasItem);
  basePosition = transform().Position();
}

void ItemSpawner::ItemSpawned() {
  hasItem = true;
  ShowModel(true);
}

void ItemSpawner::ItemPickedUp() {
  hasItem = false;
  ShowModel(false);
}

void ItemSpawner::Tick() {
  if (!hasItem) return;
  transform().Rotate(Vec3::Up(), itemRotationSpeed * time().deltaTime, Space::World);
  // The offset is worked out from the clock and added to basePosition, so it does not drift. With
  // the defaults it stays within 0.25 either way and repeats about every 3.14 s.
  const float bob = std::sin(static_cast<float>(time().time) * itemBobSpeed) * kBobHeight;
  transform().SetPosition(basePosition + Vec3(0.0f, bob, 0.0f));
}

void MovingSpawnPoint::Start() {
  lookAt = scene().Find("OriginSpawn");
  if (lookAt.get() == nullptr) Log::Warning(Describe() + ": no object named \"OriginSpawn\"");
  startOffset = transform().Position();
}

void MovingSpawnPoint::PhysicsTick() {
  const GameObject* origin = lookAt.get();
  if (origin == nullptr) return;
  const Vec3 o = origin->transform().Position();
  // The starting world position serves as the offset: an origin at z = 30 and a start at z = 5
  // give 35. The starting x is dropped.
  moveVector = {0.0f, o.y + startOffset.y, o.z + startOffset.z};
  transform().SetPosition(moveVector);
}

void ObstacleManager::Register(ComponentRegistry& registry) {
  registry.Register<ObstacleManager>("ObstacleManager")
      .Field("obstaclePrefab", &ObstacleManager::obstaclePrefab)
      .Method("SpawnObstacle", &ObstacleManager::SpawnObstacle);
}

void PowerUpsManager::Register(ComponentRegistry& registry) {
  registry.Register<PowerUpsManager>("PowerUpsManager")
      .Field("powerUpsPrefab", &PowerUpsManager::powerUpsPrefab)
      .Method("SpawnPowerUp", &PowerUpsManager::SpawnPowerUp);
}

void ItemSpawner::Register(ComponentRegistry& registry) {
  registry.Register<ItemSpawner>("ItemSpawner")
      .Field("itemModel", &ItemSpawner::itemModel)
      .Field("itemRotationSpeed", &ItemSpawner::itemRotationSpeed)
      .Field("itemBobSpeed", &ItemSpawner::itemBobSpeed)
      .Method("ItemSpawned", &ItemSpawner::ItemSpawned)
      .Method("ItemPickedUp", &ItemSpawner::ItemPickedUp);
}

void MovingSpawnPoint::Register(ComponentRegistry& registry) {
  registry.Register<MovingSpawnPoint>("MovingSpawnPoint");
}

}  // namespace morvelle
