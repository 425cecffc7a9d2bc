// RunnerMovement: the runner avatar on its five lanes. This header carries
// what the hub avatar reads of it (`Hal`, `speedSprint`); the lanes, the
// slide and the death arrive with the rest of the runner.
#pragma once

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace morvelle {

class RunnerMovement : public Component {
 public:
  /// The runner's forward speed target, read by the avatar's motor.
  float speedSprint = 6.0f;

  /// The runner created last.
  static Ref<RunnerMovement> Hal;

  void OnCreate() override { Hal = this; }
};

}  // namespace morvelle
