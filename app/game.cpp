/*
 * Prepares an engine for play by filling its component registry from each subsystem and hooking
 * physics, cloud, device and pointer handling into it. GameSession::Setup runs SetUpGame on a new
 * engine before it loads the first scene, so the types and hooks are in place by then. Pointer
 * dispatch later calls back into PickCollider.
 */
#include "app/game.h"

#include "cloud/cloud.h"
#include "geo/art_placement.h"
#include "geo/geo.h"
#include "hub/hub.h"
#include "platform/ar/ar.h"
#include "platform/cloud_services.h"
#include "platform/core/engine.h"
#include "platform/device/geo_coordinates.h"
#include "platform/device_setup.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/platform.h"
#include "platform/render/camera.h"
#include "platform/ui/pointer_events.h"
#include "runner/runner.h"
#include "session/session.h"
#include "tickets/tickets.h"

namespace morvelle {
namespace {

// A pointer that hits no UI element goes to the collider under it, seen
// from the main camera.
GameObject* PickCollider(Scene& scene, Vec2 pixel) {
  const Camera* camera = Camera::Main(scene);
  // Without a main camera there is no view to cast from, so the pointer hits nothing.
  if (camera == nullptr) return nullptr;
  const Ray ray = camera->ScreenPointToRay(pixel, scene.engine().input().screenSize());
  RaycastHit hit;
  // The far plane caps the ray's length, so colliders past the camera's range are not picked; hit
  // is read only after a successful cast.
  if (!Physics::Raycast(scene, ray.origin, ray.direction, hit, camera->farClipPlane)) {
    return nullptr;
  }
  return &hit.collider->gameObject();
}

}  // namespace

void RegisterGameComponents(ComponentRegistry& registry) {
  RegisterPlatformComponents(registry);
  RegisterPhysicsComponents(registry);
  RegisterSessionComponents(registry);
  RegisterRunnerComponents(registry);
  RegisterHubComponents(registry);
  RegisterCloudComponents(registry);
  RegisterTicketsComponents(registry);
  RegisterDeviceComponents(registry);
  RegisterArComponents(registry);
  RegisterArtPlacementComponents(registry);
  RegisterGeoComponents(registry);
}

void SetUpGame(Engine& engine) {
  RegisterGameComponents(engine.registry());
  InstallPhysics(engine);
  ResetTimeOutsideTheTunnel(engine);
  AttachCloudToFrameLoop(engine);
  AttachDeviceToFrameLoop(engine);
  // The picker keeps no state: it gets the scene with each call, so it still works after a scene
  // change.
  InstallPointerEvents(engine).SetWorldPicker(PickCollider);
}

}  // namespace morvelle
