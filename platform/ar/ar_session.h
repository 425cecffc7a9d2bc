// ARSession: the scene's AR session. While its object is active it counts as
// a user of the process-wide session (the first user starts it); the state
// runs None -> CheckingAvailability -> Ready (or Unsupported / NeedsInstall
// -> Installing) -> SessionInitializing -> SessionTracking, and falls back to
// Ready when no session object is active. The state is process-wide, as on a
// phone, and changes over (unscaled device) time.
//
// Hooks: OnEnable, OnDisable.
#pragma once

#include "platform/ar/ar_types.h"
#include "platform/core/component.h"
#include "platform/device/device_promise.h"

namespace morvelle {

class ARSession : public Component {
 public:
  /// The session state now.
  static ARSessionState state();
  /// Asks whether AR runs on this device; the answer is the state after it.
  static DevicePromise<ARSessionState> CheckAvailability();
  /// Installs the AR service when the state is NeedsInstall; the answer is
  /// the state afterwards (at once when nothing needs installing).
  static DevicePromise<ARSessionState> Install();

  void OnEnable() override;
  void OnDisable() override;

 private:
  bool counted_ = false;
};

}  // namespace morvelle
