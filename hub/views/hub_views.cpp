/*
 * Small components that move, turn or place objects in response to input, another object's pose or
 * a trigger. Those that depend on where other objects end up work in LateTick, after the frame's
 * Tick calls, while the drag, axis and joystick readers work in Tick. Opening a door takes two of
 * them: Doors puts an Animator into a state, and DoorSwing watches CurrentState() and turns the
 * hinge. The Register functions name the fields that scene data can set.
 */
#include "hub/views/hub_views.h"

#include <algorithm>

#include "hub/avatar/third_person_controller.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/pointer_event.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"

namespace morvelle {

void CameraFollow::Start() {
  lookAt = scene().Find("Cat_Player");
  if (!lookAt) {
    Log::Error(Describe() + ": no object named \"Cat_Player\" to follow");
    return;
  }
  // Taken once from the starting poses: a camera at (0, 3, -6) with the target at (0, 0, 2) keeps
  // the offset (0, 3, -8).
  startOffset = transform().Position() - lookAt->transform().Position();
}

void CameraFollow::LateTick() {
  if (!lookAt) return;
  moveVector = lookAt->transform().Position() + startOffset;
  moveVector.x = 0.0f;
  transform().SetPosition(moveVector);
}

void SmoothCameraFollow::Tick() {
  if (!target) return;
  const float h = engine().input().GetAxis("Horizontal");
  // At full input, 50 degrees per second and a 0.02 s frame, this orbits by 1 degree and keeps the
  // distance to the target.
  transform().RotateAround(target->transform().Position(), Vec3::Up(),
                           h * rotationSpeed * time().deltaTime);
}

void rotateController::OnPointerDown(const PointerEventData&) {
  _isRotating = true;
  // Resetting the reference at the press makes the first Tick measure movement since this press,
  // not since the end of an earlier drag.
  const Vec2 m = engine().input().mousePosition();
  _mouseReference = {m.x, m.y, 0.0f};
}

void rotateController::OnPointerUp(const PointerEventData&) { _isRotating = false; }

void rotateController::Tick() {
  if (!_isRotating) return;
  const Input& input = engine().input();
  // The release may land off the object, where its pointer-up never comes.
  if (!input.GetMouseButton(0) && !input.GetMouseButtonDown(0) && input.touchCount() == 0) {
    _isRotating = false;
    return;
  }
  const Vec2 m = input.mousePosition();
  const Vec3 mouse{m.x, m.y, 0.0f};
  _mouseOffset = mouse - _mouseReference;
  // Both axes feed one yaw: a move of (3, 1) since the last Tick gives -4 degrees at sensitivity
  // 1. The offset is already a per-frame amount, so deltaTime is not applied.
  _rotation = {0.0f, -(_mouseOffset.x + _mouseOffset.y) * _sensitivity, 0.0f};
  transform().Rotate(_rotation, Space::Self);
  _mouseReference = mouse;
}

void UIFaceCamera::LateTick() {
  const Camera* camera = Camera::Main(scene());
  if (camera == nullptr) return;
  Vec3 away = transform().Position() - camera->transform().Position();
  // Closer than 0.0001 units there is no usable direction to look along, so the label keeps its
  // last rotation.
  if (away.SqrMagnitude() < 1e-8f) return;
  transform().SetRotation(Quat::LookRotation(away, Vec3::Up()));
}

void Doors::OnTriggerEnter(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  if (auto* animator = GetComponent<Animator>()) {
    animator->Play("Door_open");
  } else {
    Log::Error(Describe() + ": no Animator to play \"Door_open\"");
  }
  // Runs on both paths, so a missing Animator does not log again on every entry.
  SetEnabled(false);
}

// The swing is measured from this rotation, so it has to be captured before LateTick first turns
// the hinge.
void DoorSwing::Start() { closed_ = transform().LocalRotation(); }

void DoorSwing::LateTick() {
  // The exact float comparison works because the clamp below lands on openAngle itself.
  if (!animator || animator->CurrentState() != openState || angle_ == openAngle) return;
  // The step carries the sign of openAngle: -100 degrees over 1 s gives -2 in a 0.02 s frame. Zero
  // or negative `seconds` opens the door in one step.
  const float step = seconds > 0.0f ? openAngle / seconds * time().deltaTime : openAngle;
  angle_ =
      openAngle < 0.0f ? std::max(angle_ + step, openAngle) : std::min(angle_ + step, openAngle);
  transform().SetLocalRotation(closed_ * Quat::Euler(0.0f, angle_, 0.0f));
}

void OverheadName::LateTick() {
  auto* rect = GetComponent<ScreenRect>();
  const Camera* camera = Camera::Main(scene());
  if (!target || rect == nullptr || camera == nullptr) return;
  const Vec2 screen = engine().input().screenSize();
  const Vec3 p = camera->WorldToScreenPoint(target->transform().Position() + offset, screen);
  if (p.z <= 0.0f) {
    // Behind the camera: park the label off screen.
    rect->min = {-1.0f, -1.0f};
    rect->max = {-1.0f + size.x, -1.0f + size.y};
    return;
  }
  const Vec2 c{p.x / screen.x, p.y / screen.y};
  // Centred across the point but extending one way in y: x = 0.5 with a width of 0.12 spans 0.44
  // to 0.56.
  rect->min = {c.x - size.x * 0.5f, c.y};
  rect->max = {c.x + size.x * 0.5f, c.y + size.y};
}

void AvatarJoystick::Tick() {
  auto* controller = GetComponent<ThirdPersonController>();
  const Joystick* stick = joystick.get();
  if (controller == nullptr || stick == nullptr) {
    if (!reported_) Log::Error(Describe() + ": needs `joystick` and a ThirdPersonController");
    reported_ = true;
    return;
  }
  // Overwrites x and z on each Tick and leaves input.y as it was.
  controller->input.x = stick->Horizontal();
  controller->input.z = stick->Vertical();
}

void CameraFollow::Register(ComponentRegistry& registry) {
  registry.Register<CameraFollow>("CameraFollow");
}

void SmoothCameraFollow::Register(ComponentRegistry& registry) {
  registry.Register<SmoothCameraFollow>("SmoothCameraFollow")
      .Field("target", &SmoothCameraFollow::target)
      .Field("rotationSpeed", &SmoothCameraFollow::rotationSpeed);
}

void rotateController::Register(ComponentRegistry& registry) {
  registry.Register<rotateController>("rotateController")
      .Field("_sensitivity", &rotateController::_sensitivity);
}

void UIFaceCamera::Register(ComponentRegistry& registry) {
  registry.Register<UIFaceCamera>("UIFaceCamera");
}

void Doors::Register(ComponentRegistry& registry) { registry.Register<Doors>("Doors"); }

void DoorSwing::Register(ComponentRegistry& registry) {
  registry.Register<DoorSwing>("DoorSwing")
      .Field("animator", &DoorSwing::animator)
      .Field("openState", &DoorSwing::openState)
      .Field("openAngle", &DoorSwing::openAngle)
      .Field("seconds", &DoorSwing::seconds);
}

void AvatarJoystick::Register(ComponentRegistry& registry) {
  registry.Register<AvatarJoystick>("AvatarJoystick").Field("joystick", &AvatarJoystick::joystick);
}

void OverheadName::Register(ComponentRegistry& registry) {
  registry.Register<OverheadName>("OverheadName")
      .Field("target", &OverheadName::target)
      .Field("offset", &OverheadName::offset)
      .Field("size", &OverheadName::size);
}

}  // namespace morvelle
