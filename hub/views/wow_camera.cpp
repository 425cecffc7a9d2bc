/*
 * Orbits a target by keeping a yaw, a pitch and a distance, and rebuilding the camera's pose from
 * them each frame. Start seeds these from the scene's pose and `distance`; LateTick then applies
 * drag, heading and zoom, tests the line of sight, and places the camera. The distance passes
 * through three stages: desiredDistance is what the user zoomed to, correctedDistance is that
 * value cut short by a wall, and currentDistance is what is shown.
 */
#include "hub/views/wow_camera.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace morvelle {

Ref<WowCamera> WowCamera::Instance;

namespace {
// The input model's "Mouse X" / "Mouse Y" axes read 0.1 per pixel.
constexpr float kPixelsPerMouseAxis = 10.0f;
}  // namespace

float WowCamera::ClampAngle(float angle, float min, float max) {
  // One turn is removed at most, then the limits apply: with limits of -80 and 80, -370 becomes
  // -10, while 300 is not wrapped and clamps to 80.
  if (angle < -360.0f) angle += 360.0f;
  if (angle > 360.0f) angle -= 360.0f;
  return Clamp(angle, min, max);
}

void WowCamera::OnCreate() { Instance = this; }

void WowCamera::Start() {
  GameObject* field = scene().Find("TouchField");
  TouchField = field != nullptr ? field->GetComponent<FixedTouchField>() : nullptr;
  if (!TouchField) {
    Log::Error(
        Describe() +
        ": no object named \"TouchField\" with a FixedTouchField; drags do not turn the camera");
  }
  const Vec3 e = transform().EulerAngles();
  x = e.y;
  // Euler angles read in [0, 360): a camera tilted up by 20 degrees reads
  // 340, which the pitch limits would turn into a full look-down. Take the
  // signed angle so the camera starts where the scene put it.
  y = e.x > 180.0f ? e.x - 360.0f : e.x;
  // All three start equal, so the first frames do not ease out from zero.
  currentDistance = desiredDistance = correctedDistance = distance;
  if (auto* body = GetComponent<Rigidbody>()) {
    // Keeps physics from turning the camera, whose rotation LateTick sets itself.
    body->constraints = body->constraints | RigidbodyConstraints::FreezeRotation;
  }
}

void WowCamera::LateTick() {
  GameObject* t = target.get();
  if (t == nullptr) return;
  const Input& input = engine().input();
  const float dt = time().deltaTime;

  Vec2 drag = TouchField ? TouchField->TouchDist : Vec2{};
  // On a desktop the right mouse button drags the orbit as a finger would.
  if (input.GetMouseButton(1)) {
    drag += Vec2{input.GetAxisRaw("Mouse X"), input.GetAxisRaw("Mouse Y")} * kPixelsPerMouseAxis;
  }
  // A drag of 1 at xSpeed 250 turns 5 degrees. Drag is a per-frame movement, so dt is left out.
  x += drag.x * xSpeed * 0.02f;
  y -= drag.y * ySpeed * 0.02f;

  if (input.GetAxis("Vertical") != 0.0f || input.GetAxis("Horizontal") != 0.0f) {
    Log::Debug("HERE");
    // Replaces the yaw from the drag above, starting from the rotation shown last frame. At a
    // dampening of 3 and a 0.02 s frame it closes 6% of the remaining angle.
    x = LerpAngle(transform().EulerAngles().y, t->transform().EulerAngles().y,
                  Clamp01(rotationDampening * dt));
  }
  y = ClampAngle(y, static_cast<float>(yMinLimit), static_cast<float>(yMaxLimit));
  const Quat rotation = Quat::Euler(y, x, 0.0f);
  const Vec3 forward = rotation * Vec3::Forward();

  // Scaling by the distance makes zoom steps finer close up. A positive minDistance matters here:
  // at distance zero the wheel would have no effect.
  desiredDistance -= input.GetAxis("Mouse ScrollWheel") * dt * static_cast<float>(zoomRate) *
                     std::fabs(desiredDistance);
  desiredDistance = Clamp(desiredDistance, minDistance, maxDistance);
  correctedDistance = desiredDistance;

  const Vec3 lift{0.0f, targetHeight, 0.0f};
  const Vec3 targetPosition = t->transform().Position();
  // The wall test reaches to the desired distance, not the current one, so a wall is found before
  // the camera eases out into it.
  const Vec3 wanted = targetPosition - forward * desiredDistance + lift;
  const Vec3 lookAt = targetPosition + lift;

  // The avatar's own colliders sit on its body's object (or the target).
  const Rigidbody* body = t->GetComponentInParent<Rigidbody>();
  const GameObject* own = body != nullptr ? &body->gameObject() : t;
  RaycastHit hit;
  const bool blocked = Physics::Linecast(scene(), lookAt, wanted, hit, kDefaultRaycastLayers,
                                         QueryTriggerInteraction::Ignore, own);
  if (blocked) correctedDistance = Distance(lookAt, hit.point);

  // A wall at 2 pulls a camera at 5 straight to 2. Otherwise it eases: at a dampening of 5 and a
  // 0.02 s frame, going from 2 to 5 first reaches 2.3.
  if (blocked && correctedDistance <= currentDistance) {
    currentDistance = correctedDistance;
  } else {
    currentDistance = Lerp(currentDistance, correctedDistance, Clamp01(dt * zoomDampening));
  }
  transform().SetRotation(rotation);
  transform().SetPosition(targetPosition - forward * currentDistance + lift);
}

void WowCamera::Register(ComponentRegistry& registry) {
  // The angles, working distances and TouchField are not scene fields, because Start fills them
  // in.
  registry.Register<WowCamera>("WowCamera")
      .Field("target", &WowCamera::target)
      .Field("targetHeight", &WowCamera::targetHeight)
      .Field("distance", &WowCamera::distance)
      .Field("maxDistance", &WowCamera::maxDistance)
      .Field("minDistance", &WowCamera::minDistance)
      .Field("xSpeed", &WowCamera::xSpeed)
      .Field("ySpeed", &WowCamera::ySpeed)
      .Field("yMinLimit", &WowCamera::yMinLimit)
      .Field("yMaxLimit", &WowCamera::yMaxLimit)
      .Field("zoomRate", &WowCamera::zoomRate)
      .Field("rotationDampening", &WowCamera::rotationDampening)
      .Field("zoomDampening", &WowCamera::zoomDampening);
}

}  // namespace morvelle
