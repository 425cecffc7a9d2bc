// Registers the geospatial AR and art components.
#pragma once

namespace morvelle {

class ComponentRegistry;

void RegisterGeoComponents(ComponentRegistry& registry);

}  // namespace morvelle
