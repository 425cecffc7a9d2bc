// SpeedUpTimeManager: the speed-up flight. This header carries what the hub
// avatar reads of it (`Instance`, `isFly`); the flight itself arrives with
// the rest of the runner.
#pragma once

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace morvelle {

class SpeedUpTimeManager : public Component {
 public:
  bool isFly = false;

  static Ref<SpeedUpTimeManager> Instance;

  void OnCreate() override { Instance = this; }
};

}  // namespace morvelle
