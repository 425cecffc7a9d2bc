// The speed-up flight and its track pieces.
//
// SpeedUpTimeManager: OnSpeed starts a flight: the avatar runs at `speedUp`,
// its height is locked, the trail shows and obstacles cannot kill it. After
// `timer` seconds of game time the flight time is up (slow motion starts);
// the flight ends in the first frame tick after that in which the avatar is
// inside a flight-stop zone.
// Superman: the speed-up pickup. StopFly: a flight-stop zone. ColliderTrigger:
// keeps its object's box collider off during a flight.
//
// Hooks: SpeedUpTimeManager OnCreate / Start / Tick; the others trigger
// events, ColliderTrigger PhysicsTick. Needs: RunnerMovement::Hal, Score,
// SlowTimeManager.
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/physics/rigidbody.h"

namespace morvelle {

class ComponentRegistry;

class SpeedUpTimeManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  // --- Scene-configured ---
  Ref<GameObject> Player;
  Ref<GameObject> trail;
  /// Minimum flight time, seconds of game time.
  float timer = 2.0f;
  float speedUp = 20.0f;

  // --- State ---
  Ref<Rigidbody> rigid;
  Ref<Animator> anim;
  bool isFly = false;
  bool flyStop = false;
  bool hitStop = false;
  RigidbodyConstraints originalConstraints = RigidbodyConstraints::None;

  static Ref<SpeedUpTimeManager> Instance;

  void OnCreate() override { Instance = this; }
  void Start() override;
  void Tick() override;

  void OnSpeed();

 private:
  Routine StopFlying();
  void EndFlight();
};

class Superman : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void OnTriggerEnter(Collider& other) override;
};

class StopFly : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
};

class ColliderTrigger : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void PhysicsTick() override;
};

}  // namespace morvelle
