/*
 * Registers the AR platform's geospatial component types, then the geospatial controller and
 * manager, through one call.
 */
#include "geo/geo.h"

#include "geo/geospatial_controller.h"
#include "geo/geospatial_manager.h"
#include "platform/ar/ar_geo_setup.h"
#include "platform/core/registry.h"

namespace morvelle {

void RegisterGeoComponents(ComponentRegistry& registry) {
  RegisterGeoArComponents(registry);
  GeospatialController::Register(registry);
  GeospatialManager::Register(registry);
}

}  // namespace morvelle
