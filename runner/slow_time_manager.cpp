/*
 * Drops the time scale on request and lets it recover frame by frame. SlowMo and the end of a
 * flight's timer both reach DoSlowMo through Instance. Tick then does the whole recovery, with no
 * flag to mark slow motion as active.
 */
#include "runner/slow_time_manager.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"

namespace morvelle {

Ref<SlowTimeManager> SlowTimeManager::Instance;

void SlowTimeManager::DoSlowMo() {
  Time& t = engine().time();
  t.timeScale = slowndownFactor;
  // With the defaults, 0.2 * 0.02 gives a step of 0.004 s.
  const float step = t.timeScale * kBaseStep;
  // A zero step would stop physics for good, since the step is never restored.
  if (step > 0.0f) {
    t.fixedDeltaTime = step;
  } else {
    Log::Warning(Describe() + ": slowndownFactor must be above 0; the physics step is kept");
  }
}

// Uses unscaled time, since scaled time would slow the recovery itself. From 0.2 with a length of
// 2, reaching 1 takes 0.8 * 2 = 1.6 real seconds.
void SlowTimeManager::Tick() {
  Time& t = engine().time();
  // No recovery length means no slow motion to recover from.
  t.timeScale =
      slowdownLength > 0.0f ? Clamp01(t.timeScale + t.unscaledDeltaTime / slowdownLength) : 1.0f;
}

void SlowMo::OnTriggerEnter(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  if (SlowTimeManager* slow = SlowTimeManager::Instance.get()) {
    slow->DoSlowMo();
  } else {
    Log::Warning(Describe() + ": no SlowTimeManager in the scene");
  }
}

void SlowTimeManager::Register(ComponentRegistry& registry) {
  registry.Register<SlowTimeManager>("SlowTimeManager")
      .Field("slowdownLength", &SlowTimeManager::slowdownLength)
      .Field("slowndownFactor", &SlowTimeManager::slowndownFactor)
      .Method("DoSlowMo", &SlowTimeManager::DoSlowMo);
}

void SlowMo::Register(ComponentRegistry& registry) { registry.Register<SlowMo>("SlowMo"); }

}  // namespace morvelle
