/*
 * Forwards session queries to the process-wide SimulatedAr and registers each enabled component
 * there as one user.
 */
#include "platform/ar/ar_session.h"

#include "platform/ar/sim_ar.h"
#include "platform/device/sim_device.h"

namespace morvelle {

ARSessionState ARSession::state() { return SimulatedAr::Get().State(); }

DevicePromise<ARSessionState> ARSession::CheckAvailability() {
  return SimulatedAr::Get().CheckAvailability();
}

DevicePromise<ARSessionState> ARSession::Install() { return SimulatedAr::Get().Install(); }

void ARSession::OnEnable() {
  // counted_ pairs every add with one remove, even if a hook runs twice.
  if (counted_) return;
  counted_ = true;
  SimulatedAr::Get().AddSessionUser();
}

void ARSession::OnDisable() {
  if (!counted_) return;
  counted_ = false;
  SimulatedAr::Get().RemoveSessionUser();
}

}  // namespace morvelle
