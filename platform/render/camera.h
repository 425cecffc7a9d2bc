// Cameras: a perspective view from a scene object. The main camera is the
// first active camera on an object tagged "MainCamera".
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace morvelle {

class Scene;

class Camera : public Component {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kCamera;
  using TypeBitOwner = Camera;
  Camera() { MarkType(kTypeBit); }
  float fieldOfView = 60.0f;  ///< vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};

  /// The scene's main camera, or null.
  static Camera* Main(const Scene& scene);

  /// The ray from the camera through a screen pixel (origin bottom left).
  Ray ScreenPointToRay(Vec2 pixel, Vec2 screenSize) const;
  /// Screen pixel of a world point (z: distance in front of the camera).
  Vec3 WorldToScreenPoint(Vec3 world, Vec2 screenSize) const;

 private:
  /// tan(fieldOfView / 2), worked out again only when the field of view
  /// changes: labels ask for screen points several times a frame.
  float TanHalfFov() const;
  mutable float tanFov_ = 0.0f;  ///< the field of view tanHalfFov_ is for
  mutable float tanHalfFov_ = 0.0f;
  mutable bool tanValid_ = false;
};

}  // namespace morvelle
