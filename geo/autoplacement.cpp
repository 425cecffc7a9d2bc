/*
 * Places one object near the first upward-facing plane reported, pushed away from the camera.
 * OnCreate finds the session origin that supplies the camera, OnEnable subscribes to the plane
 * manager, and Tick brings the manager's enabled state in line with detectPlanes. The subscription
 * drives OnPlanesChanged, where objectPlaced is the latch that ends the work.
 */
#include "geo/autoplacement.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"

namespace morvelle {

Ref<Autoplacement> Autoplacement::Instance;

void Autoplacement::OnCreate() {
  arSessionOrigin = scene().FindObjectOfType<ARSessionOrigin>(true);
  if (!arSessionOrigin)
    Log::Error(Describe() + ": the scene has no AR session origin (ARSessionOrigin)");
  Instance = this;
}

void Autoplacement::OnEnable() {
  if (!arPlaneManager) {
    Log::Error(Describe() + ": arPlaneManager is not set; nothing will be placed");
    return;
  }
  // Kept apart from arPlaneManager so that OnDisable returns the token to the manager that issued
  // it, even if the field has been changed since.
  subscribed_ = arPlaneManager;
  token_ = arPlaneManager->SubscribePlanesChanged(
      [this](const ARPlanesChangedEventArgs& args) { OnPlanesChanged(args); });
}

void Autoplacement::OnDisable() {
  if (ARPlaneManager* m = subscribed_.get()) m->UnsubscribePlanesChanged(token_);
  subscribed_ = nullptr;
}

void Autoplacement::Tick() {
  if (ARPlaneManager* m = arPlaneManager.get(); m != nullptr && m->enabled() != detectPlanes) {
    m->SetEnabled(detectPlanes);
  }
}

void Autoplacement::OnPlanesChanged(const ARPlanesChangedEventArgs& args) {
  if (objectPlaced || !detectPlanes) return;
  const Transform* camera = arSessionOrigin ? arSessionOrigin->cameraTransform() : nullptr;
  if (camera == nullptr) {
    if (!reportedMissing_) Log::Error(Describe() + ": no AR camera to place the object from");
    reportedMissing_ = true;
    return;
  }
  for (const ARPlane& plane : args.added) {
    if (plane.alignment != PlaneAlignment::HorizontalUp) continue;
    const Vec3 p = plane.center;
    const Vec3 c = camera->Position();
    Vec3 d{p.x - c.x, 0.0f, p.z - c.z};
    const float length = d.Magnitude();
    // A camera straight above the centre gives no direction to push in; the zero vector then puts
    // the object on the centre instead of dividing by zero.
    d = length > 0.00001f ? d / length : Vec3::Zero();
    // With the camera at x 0, z 0, the centre at x 3, z 4 and a distance of 1, the length is 5, d
    // is (0.6, 0, 0.8) and the object goes to x 3.6, z 4.8.
    const Vec3 at{p.x + d.x * distanceFromPlayer, p.y, p.z + d.z * distanceFromPlayer};
    placed_ = scene().Instantiate(objectToPlacePrefab, at, Quat::Identity());
    if (!placed_) Log::Error(Describe() + ": objectToPlacePrefab could not be placed");
    objectPlaced = true;
    return;
  }
}

void Autoplacement::Register(ComponentRegistry& registry) {
  registry.Register<Autoplacement>("Autoplacement")
      .Field("objectToPlacePrefab", &Autoplacement::objectToPlacePrefab)
      .Field("arPlaneManager", &Autoplacement::arPlaneManager)
      .Field("distanceFromPlayer", &Autoplacement::distanceFromPlayer)
      .Field("detectPlanes", &Autoplacement::detectPlanes)
      .Method("SetDetectPlanes", &Autoplacement::SetDetectPlanes)
      .Method("SetDistanceFromPlayer", &Autoplacement::SetDistanceFromPlayer);
}

}  // namespace morvelle
