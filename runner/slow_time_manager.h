// Slow motion. DoSlowMo drops the process-wide time scale to
// `slowndownFactor` and shortens the physics step to match (time scale ×
// 0.02 s; the step is not restored afterwards). Every frame tick the time
// scale climbs back by 1 / slowdownLength per second of real time, up to 1.
// SlowMo is the slow-motion pickup.
//
// Hooks: SlowTimeManager OnCreate / Tick; SlowMo OnTriggerEnter.
#pragma once

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class SlowTimeManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr float kBaseStep = 0.02f;

  /// Real seconds the time scale needs to climb from 0 to 1.
  float slowdownLength = 2.0f;
  float slowndownFactor = 0.2f;

  static Ref<SlowTimeManager> Instance;

  void OnCreate() override { Instance = this; }
  void Tick() override;

  void DoSlowMo();
};

class SlowMo : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void OnTriggerEnter(Collider& other) override;
};

}  // namespace morvelle
