/*
 * Binds text names for the component and its coordinates to the class members, so they can be
 * addressed by name.
 */
#include "platform/device/geo_coordinates.h"

#include "platform/core/registry.h"

namespace morvelle {

void RegisterDeviceComponents(ComponentRegistry& registry) {
  registry.Register<GeoCoordinates>("GeoCoordinates")
      .Field("latitude", &GeoCoordinates::latitude)
      .Field("longitude", &GeoCoordinates::longitude)
      .Field("altitude", &GeoCoordinates::altitude);
}

}  // namespace morvelle
