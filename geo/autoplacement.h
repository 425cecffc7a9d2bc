// Autoplacement: once plane detection is switched on, puts one object
// (`objectToPlacePrefab`) on the first upward-facing plane the AR plane
// manager finds, pushed `distanceFromPlayer` metres beyond the plane's centre,
// away from the AR camera, at the plane's height. One object per component,
// ever.
//
// Other subsystems switch it on without knowing this class: find the
// component registered as "Autoplacement" and call its operations by name,
// "SetDistanceFromPlayer" (float, metres) then "SetDetectPlanes" (true).
// The object to place is scene-configured on the scene's Autoplacement.
//
// Hooks: OnCreate, OnEnable, OnDisable, Tick. Needs: an ARSessionOrigin in
// the scene (found on creation) and `arPlaneManager`; a missing one is logged
// as an error and nothing is placed.
#pragma once

#include "platform/ar/ar_camera.h"
#include "platform/ar/ar_planes.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/scene_data.h"

namespace morvelle {

class ComponentRegistry;

class Autoplacement : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  TemplateRef objectToPlacePrefab;
  Ref<ARPlaneManager> arPlaneManager;
  /// Metres beyond the plane's centre, away from the camera.
  float distanceFromPlayer = 1.0f;
  /// Plane detection runs exactly while this is true.
  bool detectPlanes = false;
  bool objectPlaced = false;
  Ref<ARSessionOrigin> arSessionOrigin;

  /// The Autoplacement created last.
  static Ref<Autoplacement> Instance;

  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;
  void Tick() override;

  void SetDetectPlanes(bool value) { detectPlanes = value; }
  void SetDistanceFromPlayer(float metres) { distanceFromPlayer = metres; }
  /// The planes-changed handler.
  void OnPlanesChanged(const ARPlanesChangedEventArgs& args);
  /// The object placed, once there is one.
  GameObject* placedObject() const { return placed_.get(); }

 private:
  int token_ = 0;
  Ref<ARPlaneManager> subscribed_;
  Ref<GameObject> placed_;
  bool reportedMissing_ = false;
};

}  // namespace morvelle
