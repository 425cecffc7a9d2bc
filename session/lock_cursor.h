// LockCursor: hides the pointer and locks it in place on start (the
// first-person scenes). Scenes: holds a scene name in scene data; nothing
// reads it.
//
// Hooks: Start (LockCursor); none (Scenes).
#pragma once

#include <string>

#include "platform/core/component.h"

namespace morvelle {

class LockCursor : public Component {
 public:
  void Start() override;
};

class Scenes : public Component {
 public:
  std::string scene;
};

}  // namespace morvelle
