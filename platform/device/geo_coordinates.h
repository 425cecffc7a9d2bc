// GeoCoordinates: the geographic position a scene object stands for (a prize position, an
// anchor to be placed), in degrees, from scene data.
#pragma once

#include "platform/core/component.h"

namespace morvelle {

class ComponentRegistry;

class GeoCoordinates : public Component {
 public:
  double latitude = 0.0;
  double longitude = 0.0;
  double altitude = 0.0;  ///< metres
};

/// Registers the device layer's scene components (GeoCoordinates).
void RegisterDeviceComponents(ComponentRegistry& registry);

}  // namespace morvelle
