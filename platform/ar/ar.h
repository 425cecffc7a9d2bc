// The AR platform layer, first half: session, session origin and camera,
// plane detection and plane ray casts, on the simulated backend.
//
//   RegisterArComponents(registry);   // ARSession, ARSessionOrigin, ARPlaneManager,
//   ARRaycastManager ConfigureSimulatedAr(profile.Section("ar"));   // by ConfigureSimulatedDevice
#pragma once

#include "platform/core/result.h"
#include "platform/device/device_profile.h"

namespace morvelle {

class ComponentRegistry;

void RegisterArComponents(ComponentRegistry& registry);

/// Reads the profile's "ar" section into the simulated backend.
Status ConfigureSimulatedAr(ProfileReader& section);

}  // namespace morvelle
