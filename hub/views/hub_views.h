// The hub's small view and prop components:
//   CameraFollow        keeps its start offset to "Cat_Player", on the plane x = 0.
//   SmoothCameraFollow  turns around `target` with the "Horizontal" axis.
//   rotateController    drag-to-turn for the object under the pointer.
//   UIFaceCamera        keeps a world-space label turned towards the main camera.
//   Doors               plays "Door_open" once when the player walks in.
//   DoorSwing           the look of "Door_open": swings a hinge open.
//   OverheadName        pins a screen-space label above a world object.
//   AvatarJoystick      steers the avatar with the on-screen joystick outside the hub.
#pragma once

#include <string>

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

/// Hooks: Start, LateTick. Needs: the object named "Cat_Player" (missing:
/// logged, the camera stays put).
class CameraFollow : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<GameObject> lookAt;
  Vec3 startOffset;
  Vec3 moveVector;

  void Start() override;
  void LateTick() override;
};

/// Hooks: Tick.
class SmoothCameraFollow : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<GameObject> target;
  /// Degrees per second at full input.
  float rotationSpeed = 50.0f;

  void Tick() override;
};

/// Hooks: OnPointerDown / OnPointerUp on the object's collider, Tick. The
/// press ends on any pointer release, wherever the pointer is by then.
class rotateController : public Component {  // NOLINT: the game's own name
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  float _sensitivity = 1.0f;
  Vec3 _mouseReference;
  Vec3 _mouseOffset;
  Vec3 _rotation;
  bool _isRotating = false;

  void OnPointerDown(const PointerEventData& event) override;
  void OnPointerUp(const PointerEventData& event) override;
  void Tick() override;
};

/// Hooks: LateTick (after the cameras have moved). The object's forward
/// points from the main camera through it, so a label's front is read.
class UIFaceCamera : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void LateTick() override;
};

/// Hooks: OnTriggerEnter. Needs: an Animator on the same object.
class Doors : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void OnTriggerEnter(Collider& other) override;
};

/// Turns its own object (a door's hinge) about its vertical axis to
/// `openAngle` over `seconds` once `animator` is in the state `openState`.
///
/// Hooks: Start, LateTick (after animation).
class DoorSwing : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<Animator> animator;
  std::string openState = "Door_open";
  float openAngle = -100.0f;
  float seconds = 1.0f;

  void Start() override;
  void LateTick() override;

 private:
  float angle_ = 0.0f;
  Quat closed_;
};

/// Places the ScreenRect on its own object (a UI label) over `target`,
/// `offset` above it, as the main camera sees it; hides the label's text
/// while the target is behind the camera.
///
/// Hooks: LateTick. Needs: a ScreenRect on the same object.
class OverheadName : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<GameObject> target;
  Vec3 offset{0.0f, 0.3f, 0.0f};
  /// Size of the label, in fractions of the screen.
  Vec2 size{0.12f, 0.04f};

  void LateTick() override;
};

/// The avatar's input component reads the on-screen joystick only in the hub
/// room; in other walkable rooms (the gallery) this feeds the joystick into
/// the avatar's controller on the same object instead.
///
/// Hooks: Tick. Needs: `joystick` set in scene data and a
/// ThirdPersonController on the same object (missing: logged once).
class AvatarJoystick : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<Joystick> joystick;

  void Tick() override;

 private:
  bool reported_ = false;
};

}  // namespace morvelle
