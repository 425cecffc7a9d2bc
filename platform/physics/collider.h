// Colliders and what contact events carry. The physics world that moves
// bodies and finds overlaps plugs in through ScenePhysics; until then a
// collider is a plain component, and trigger hooks are called directly.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace morvelle {

/// Base of every collider shape. A trigger reports enter, stay and exit
/// without blocking.
class Collider : public Component {
 public:
  bool isTrigger = false;
};

struct ContactPoint {
  Vec3 point;
  Vec3 normal;  ///< points from the other collider towards this one
  float separation = 0.0f;
};

/// A contact as the two objects' hooks receive it.
struct Collision {
  Collider* collider = nullptr;  ///< the other object's collider
  std::vector<ContactPoint> contacts;
  Vec3 relativeVelocity;
};

}  // namespace morvelle
