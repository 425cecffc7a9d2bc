// ARSessionOrigin: the AR rig. Its `camera` (a Camera on a child object) is
// the phone: every frame the rig puts the camera where the phone is, and it
// turns screen points into world rays for ray casts and taps.
//
// The simulated phone starts where the profile's "ar.camera" puts it; with
// `phoneControls` the player moves it as a person moves a phone through a
// room: W/A/S/D walk, Q/E lower and raise it, and the mouse turns it while
// the right button is held. Headless input scripts press the same keys.
//
// Hooks: OnCreate, Tick. Needs: `camera` set in scene data (or a Camera on a
// child; missing: logged, the rig does nothing).
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/render/camera.h"

namespace morvelle {

class ARSessionOrigin : public Component {
 public:
  Ref<Camera> camera;
  bool phoneControls = true;
  /// Walking speed of the phone, metres per second.
  float moveSpeed = 1.5f;
  /// Degrees the phone turns per pixel of mouse movement.
  float turnPerPixel = 0.2f;

  void OnCreate() override;
  void Tick() override;

  /// The camera's transform, or null.
  Transform* cameraTransform() const;
  /// The world ray through a screen pixel (origin bottom left). False when
  /// there is no camera.
  bool ScreenPointToRay(Vec2 pixel, Ray& ray) const;

 private:
  void MovePhone();
  void PlaceCamera();
};

}  // namespace morvelle
