#include "platform/render/camera.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/core/game_object.h"
#include "platform/core/scene.h"

namespace morvelle {

Camera* Camera::Main(const Scene& scene) {
  // Asked several times a frame: only the live cameras are looked at. An
  // object's first camera stands for it, so a live camera behind a disabled
  // one on the same object is not the main one.
  Camera* found = nullptr;
  for (Component* c : scene.LiveWithTypeBit(kTypeBit)) {
    GameObject& o = c->gameObject();
    if (!o.activeInHierarchy() || !o.CompareTag("MainCamera") || o.GetComponent<Camera>() != c)
      continue;
    if (found == nullptr || scene.Precedes(o, found->gameObject())) found = static_cast<Camera*>(c);
  }
  return found;
}

float Camera::TanHalfFov() const {
  // Bitwise, so that a NaN field of view is worked out once too.
  if (!tanValid_ || std::bit_cast<uint32_t>(tanFov_) != std::bit_cast<uint32_t>(fieldOfView)) {
    tanFov_ = fieldOfView;
    tanHalfFov_ = std::tan(fieldOfView * 0.5f * kDeg2Rad);
    tanValid_ = true;
  }
  return tanHalfFov_;
}

Ray Camera::ScreenPointToRay(Vec2 pixel, Vec2 screenSize) const {
  const float aspect = screenSize.y > 0.0f ? screenSize.x / screenSize.y : 1.0f;
  const float tanHalf = TanHalfFov();
  // Pixel to [-1, 1] on both axes, then onto the plane one unit ahead.
  const float nx = screenSize.x > 0.0f ? pixel.x / screenSize.x * 2.0f - 1.0f : 0.0f;
  const float ny = screenSize.y > 0.0f ? pixel.y / screenSize.y * 2.0f - 1.0f : 0.0f;
  const Vec3 local{nx * tanHalf * aspect, ny * tanHalf, 1.0f};
  const Transform& t = transform();
  return Ray{t.Position(), (t.Rotation() * local).Normalized()};
}

Vec3 Camera::WorldToScreenPoint(Vec3 world, Vec2 screenSize) const {
  const Transform& t = transform();
  const Vec3 local = t.Rotation().Inverse() * (world - t.Position());
  const float aspect = screenSize.y > 0.0f ? screenSize.x / screenSize.y : 1.0f;
  const float tanHalf = TanHalfFov();
  if (local.z <= 1e-6f) return {0.0f, 0.0f, local.z};
  const float nx = local.x / (local.z * tanHalf * aspect);
  const float ny = local.y / (local.z * tanHalf);
  return {(nx + 1.0f) * 0.5f * screenSize.x, (ny + 1.0f) * 0.5f * screenSize.y, local.z};
}

}  // namespace morvelle
