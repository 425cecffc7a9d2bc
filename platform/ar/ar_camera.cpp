#include "platform/ar/ar_camera.h"

#include "platform/ar/sim_ar.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/device/compass.h"

namespace morvelle {

void ARSessionOrigin::OnCreate() {
  if (!camera) camera = gameObject().GetComponentInChildren<Camera>(true);
  if (!camera) Log::Error(Describe() + ": no AR camera (set `camera` or add a Camera child)");
  PlaceCamera();
}

void ARSessionOrigin::Tick() {
  if (phoneControls) MovePhone();
  PlaceCamera();
}

void ARSessionOrigin::MovePhone() {
  const Input& input = engine().input();
  SimulatedAr& phone = SimulatedAr::Get();
  if (input.GetMouseButton(1)) {
    // "Mouse X" / "Mouse Y" read 0.1 per pixel.
    const float turn = input.GetAxisRaw("Mouse X") * 10.0f * turnPerPixel;
    phone.phoneYaw += turn;
    // The phone's compass turns with it, on top of what the profile turns.
    if (turn != 0.0f) Compass::Turn(turn);
    phone.phonePitch =
        Clamp(phone.phonePitch - input.GetAxisRaw("Mouse Y") * 10.0f * turnPerPixel, -85.0f, 85.0f);
  }
  auto held = [&input](const char* key) { return input.GetKey(key) ? 1.0f : 0.0f; };
  const Vec3 walk{held("d") - held("a"), held("e") - held("q"), held("w") - held("s")};
  if (walk.SqrMagnitude() == 0.0f) return;
  // Walk along the ground in the direction the phone faces.
  const Quat heading = Quat::Euler(0.0f, phone.phoneYaw, 0.0f);
  const Vec3 flat = heading * Vec3{walk.x, 0.0f, walk.z};
  phone.phonePosition += (flat + Vec3{0.0f, walk.y, 0.0f}) * (moveSpeed * time().unscaledDeltaTime);
}

void ARSessionOrigin::PlaceCamera() {
  Transform* t = cameraTransform();
  if (t == nullptr) return;
  const SimulatedAr& phone = SimulatedAr::Get();
  // The phone's pose is in session space, which is the origin's local space.
  t->SetPosition(transform().TransformPoint(phone.phonePosition));
  t->SetRotation(transform().Rotation() * phone.PhoneRotation());
}

Transform* ARSessionOrigin::cameraTransform() const {
  Camera* c = camera.get();
  return c != nullptr ? &c->transform() : nullptr;
}

bool ARSessionOrigin::ScreenPointToRay(Vec2 pixel, Ray& ray) const {
  const Camera* c = camera.get();
  if (c == nullptr) return false;
  ray = c->ScreenPointToRay(pixel, engine().input().screenSize());
  return true;
}

}  // namespace morvelle
