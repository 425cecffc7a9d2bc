// Private to platform and app: the engine's start-up, stores and backends.
// Pointer dispatch: turns touches and the primary mouse button into pointer
// down / up hooks on UI elements (ScreenRect) and, through a picker the
// physics layer supplies, on objects' colliders. A press and release on the
// same button clicks it; on a toggle flips it.
//
// Runs once per frame in the engine's input phase. A pointer's down and up go
// to the object that was under it when it went down.
#pragma once

#include <functional>
#include <map>

#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace morvelle {

class Engine;

class PointerEvents {
 public:
  /// Finds the object whose collider is under a screen pixel, or null.
  using WorldPicker = std::function<GameObject*(Scene&, Vec2 pixel)>;

  explicit PointerEvents(Engine& engine) : engine_(engine) {}
  void SetWorldPicker(WorldPicker picker) { picker_ = std::move(picker); }

  /// One frame of dispatch.
  void Dispatch();

  /// The topmost UI element under the pixel that takes pointer events.
  static GameObject* UiElementAt(Scene& scene, Vec2 pixel, Vec2 screenSize);

 private:
  void Down(int pointerId, Vec2 pixel, int button);
  void Up(int pointerId, Vec2 pixel, int button);

  Engine& engine_;
  WorldPicker picker_;
  std::map<int, Ref<GameObject>> pressed_;
};

/// Creates the dispatcher for an engine and hooks it into the input phase.
/// The engine keeps it alive.
PointerEvents& InstallPointerEvents(Engine& engine);

}  // namespace morvelle
