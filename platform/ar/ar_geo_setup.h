// The geospatial half of the simulated AR platform: reading its profile
// section and registering its components.
#pragma once

#include "platform/core/result.h"
#include "platform/device/device_profile.h"

namespace morvelle {

class ComponentRegistry;

/// Reads the "earth" section: the earth itself, its anchors and its street.
Status ConfigureEarth(ProfileReader& section);

/// ARExtensions, AREarthManager, ARAnchorManager, ARStreetscapeGeometryManager.
void RegisterGeoArComponents(ComponentRegistry& registry);

}  // namespace morvelle
