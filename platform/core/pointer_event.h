// What a pointer down / up hook receives.
#pragma once

#include "platform/core/math.h"

namespace morvelle {

struct PointerEventData {
  int pointerId = 0;  ///< touch finger id, or -1 for the mouse
  Vec2 position;      ///< screen pixels, origin bottom left
  int button = 0;
};

}  // namespace morvelle
