// Small components that give the scenes life.
//
// RandomColoredMaterial: on start, one new lit material of a random colour
// for all its renderers. RandomAnim: on start, restarts the animator's state
// at a random point. RandomMusic: plays random clips back to back on its
// object's AudioSource. WaterFall: scrolls a texture offset of its
// renderer's shared material downwards, and resets it when destroyed.
//
// Hooks: Start; WaterFall Tick / OnDestroy; PlayNextSong is a scheduled call.
#pragma once

#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/render/material.h"
#include "platform/render/renderers.h"

namespace morvelle {

class ComponentRegistry;

class RandomColoredMaterial : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  std::vector<Ref<SkinnedMeshRenderer>> renderers;

  void Start() override;
  /// Gives every renderer one new lit material of `color` (the index is not used).
  void ApplyMaterial(Color color, int materialIndex);
};

class RandomAnim : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void Start() override;
};

class RandomMusic : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  std::vector<AudioClipRef> music;

  void Start() override { PlayNextSong(); }
  void PlayNextSong();
};

class WaterFall : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr float kWrap = 1000.0f;

  std::string offsetMapName = "_BaseColorMap";
  float fallSpeed = 1.0f;
  MaterialRef mat;

  void Start() override;
  void Tick() override;
  void OnDestroy() override;
};

}  // namespace morvelle
