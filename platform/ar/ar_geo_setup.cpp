/*
 * Sets up the geospatial components in two separate steps: one passes the same profile section to
 * the three simulated backends, the other makes the component types and their fields known to the
 * registry.
 */
#include "platform/ar/ar_geo_setup.h"

#include "platform/ar/ar_anchors.h"
#include "platform/ar/ar_earth.h"
#include "platform/ar/ar_streetscape.h"
#include "platform/ar/sim_earth.h"
#include "platform/ar/sim_street_view.h"
#include "platform/core/registry.h"

namespace morvelle {

Status ConfigureEarth(ProfileReader& section) {
  // Each backend reads its own part of the section; the first failed status ends the chain and is
  // returned, leaving the later ones unconfigured.
  if (Status s = SimEarth::Get().Configure(section); !s) return s;
  if (Status s = SimAnchors::Get().Configure(section); !s) return s;
  return SimStreet::Get().Configure(section);
}

void RegisterGeoArComponents(ComponentRegistry& registry) {
  // Takes no registry: the ray cast sources are added apart from the component types.
  AddStreetscapeRaycastSources();
  registry.Register<ARExtensions>("ARExtensions")
      .Field("geospatialMode", &ARExtensions::geospatialMode)
      .Field("streetscapeGeometryMode", &ARExtensions::streetscapeGeometryMode);
  registry.Register<AREarthManager>("AREarthManager");
  registry.Register<ARAnchorManager>("ARAnchorManager")
      .Field("anchorPrefab", &ARAnchorManager::anchorPrefab);
  registry.Register<ARStreetscapeGeometryManager>("ARStreetscapeGeometryManager");
  registry.Register<SimulatedStreetView>("SimulatedStreetView")
      .Field("buildingMaterial", &SimulatedStreetView::buildingMaterial)
      .Field("groundMaterial", &SimulatedStreetView::groundMaterial)
      .Field("inset", &SimulatedStreetView::inset);
}

}  // namespace morvelle
