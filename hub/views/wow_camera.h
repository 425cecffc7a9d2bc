// WowCamera: the hub's orbit camera. It circles `target` at a zoomable
// distance, turns with drags on the touch field (or the right mouse button
// on a desktop), swings behind the target's heading while the movement axes
// are in use, and pulls in at once when a wall comes between the look-at
// point and the camera, easing back out when it goes. The wall test sees
// solid colliders only: trigger volumes (portals, dialogue volumes) and the
// target's own colliders never pull the camera in.
//
// Hooks: OnCreate, Start, LateTick (after every frame tick, so it sees this
// frame's TouchDist and the target's final position). Needs: the object
// named "TouchField" with a FixedTouchField (missing: logged, no drag).
#pragma once

#include <cstdint>

#include "hub/avatar/fixed_touch_field.h"
#include "platform/core/component.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class WowCamera : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<GameObject> target;
  float targetHeight = 1.7f;
  float distance = 5.0f;
  float maxDistance = 20.0f;
  float minDistance = 0.6f;
  float xSpeed = 250.0f;
  float ySpeed = 120.0f;
  int32_t yMinLimit = -80;
  int32_t yMaxLimit = 80;
  int32_t zoomRate = 40;
  float rotationDampening = 3.0f;
  float zoomDampening = 5.0f;

  /// Yaw (never wrapped) and pitch, degrees.
  float x = 0.0f;
  float y = 0.0f;
  float currentDistance = 0.0f;
  float desiredDistance = 0.0f;
  float correctedDistance = 0.0f;
  Ref<FixedTouchField> TouchField;

  /// The camera created last.
  static Ref<WowCamera> Instance;

  /// Wraps once by ±360 (below −360, then above 360) and clamps to [min, max].
  static float ClampAngle(float angle, float min, float max);

  void OnCreate() override;
  void Start() override;
  void LateTick() override;
};

}  // namespace morvelle
