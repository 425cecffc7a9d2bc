// CourseReset: a trigger volume under the parkour course. A player body
// (one carrying a WallRunTutorial) that falls into it is put back at the
// spawn point, at rest; anything else falls through.
//
// Hooks: OnTriggerEnter. Needs: a trigger collider on the same object and
// the spawn object set in scene data (without one it logs and does nothing).
#pragma once

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class CourseReset : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<GameObject> spawn;

  void OnTriggerEnter(Collider& other) override;
};

}  // namespace morvelle
