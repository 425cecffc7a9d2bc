// LockCursor: hides the pointer and locks it in place on start (the
// first-person scenes). Scenes: holds a scene name in scene data; nothing
// reads it.
//
// Hooks: Start (LockCursor); none (Scenes).
#pragma once

#include <string>

#include "platform/core/component.h"

namespace morvelle {

class ComponentRegistry;

class LockCursor : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void Start() override;
};

class Scenes : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  std::string scene;
};

}  // namespace morvelle
