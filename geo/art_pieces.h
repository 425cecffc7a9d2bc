// The AR gallery's placing, picking and scaling:
//   ArtWorkManager     on start puts one random artwork template at one of
//                      the slots (children 5, 6, 7) of its own object.
//   onClickForScaling  a tap on the object selects it for pinch scaling.
//   PinchScaling       two fingers scale the selection by the change of their
//                      distance; on a desktop, left shift + mouse wheel.
//   SpawnManager       every new first touch places a copy of `objectToSpawn`
//                      where the scene's PlacementManager is (no limit).
//   PlacementManager, ArtLookAt, ArtDeals: scene markers with no behaviour.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene_data.h"

namespace morvelle {

class ComponentRegistry;

/// Hooks: Start. Needs: at least one template and eight children; with
/// fewer it logs an error and places nothing.
class ArtWorkManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  std::vector<TemplateRef> ArtworkPrefab;

  void Start() override;
};

/// Hooks: OnPointerDown on the object's collider.
class onClickForScaling : public Component {  // NOLINT: the game's own name
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void OnPointerDown(const PointerEventData& event) override;
};

/// Hooks: Tick. The selection is process-wide and outlives scene loads (it
/// reads as empty once its object is gone).
class PinchScaling : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  float initialFingersDistance = 0.0f;
  Vec3 initialScale = Vec3::One();
  /// Scale steps per notch of the wheel with left shift held.
  float wheelStep = 0.1f;

  static Ref<GameObject> ScaleTransform;

  void Tick() override;
};

class PlacementManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
};

class ArtLookAt : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
};

class ArtDeals : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<GameObject> player;
  std::vector<Ref<GameObject>> art;
};

/// Hooks: Start, Tick. Needs: a PlacementManager in the scene (missing:
/// logged, nothing spawns).
class SpawnManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  TemplateRef objectToSpawn;
  Ref<PlacementManager> pcm;

  void Start() override;
  void Tick() override;
  /// Copies placed so far.
  int spawned() const { return spawned_; }

 private:
  int spawned_ = 0;
};

}  // namespace morvelle
