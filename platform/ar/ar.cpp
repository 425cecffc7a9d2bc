/*
 * Makes the AR components available to scene data under their names, with the fields a scene may
 * set, and passes profile settings to the simulated AR.
 */
#include "platform/ar/ar.h"

#include "platform/ar/ar_camera.h"
#include "platform/ar/ar_planes.h"
#include "platform/ar/ar_raycast.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/sim_ar.h"
#include "platform/core/registry.h"

namespace morvelle {

void RegisterArComponents(ComponentRegistry& registry) {
  registry.Register<ARSession>("ARSession");
  registry.Register<ARSessionOrigin>("ARSessionOrigin")
      .Field("camera", &ARSessionOrigin::camera)
      .Field("phoneControls", &ARSessionOrigin::phoneControls)
      .Field("moveSpeed", &ARSessionOrigin::moveSpeed)
      .Field("turnPerPixel", &ARSessionOrigin::turnPerPixel);
  registry.Register<ARPlaneManager>("ARPlaneManager")
      .Field("showPlanes", &ARPlaneManager::showPlanes)
      .Field("planeColor", &ARPlaneManager::planeColor);
  registry.Register<ARRaycastManager>("ARRaycastManager");
}

// Configures the instance that SimulatedAr::Get() returns and hands its Status back unchanged, so
// the caller has to check it for failure.
Status ConfigureSimulatedAr(ProfileReader& section) {
  return SimulatedAr::Get().Configure(section);
}

}  // namespace morvelle
