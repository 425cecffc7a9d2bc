/*
 * Runs a timed flight as a small state machine shared through Instance. A Superman trigger calls
 * OnSpeed, StopFlying raises flyStop when the time is up, and StopFly triggers raise and lower
 * hitStop. Tick holds the flight's effects in place while isFly is set and calls EndFlight once
 * both flags are true. ColliderTrigger reads isFly to switch its box.
 */
#include "runner/speed_up_time_manager.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "runner/runner_movement.h"
#include "runner/score.h"
#include "runner/slow_time_manager.h"

namespace morvelle {

Ref<SpeedUpTimeManager> SpeedUpTimeManager::Instance;

void SpeedUpTimeManager::Start() {
  GameObject* player = Player.get();
  if (player == nullptr) {
    Log::Warning(Describe() + ": no Player set, the flight cannot lock the avatar");
    return;
  }
  rigid = player->GetComponent<Rigidbody>();
  anim = player->GetComponent<Animator>();
  // Must be read before a flight adds its freeze, because EndFlight restores exactly this value.
  if (const Rigidbody* body = rigid.get()) originalConstraints = body->constraints;
}

void SpeedUpTimeManager::OnSpeed() {
  hitStop = false;
  isFly = true;
  flyStop = false;
  StartRoutine(StopFlying());
}

// Only raises flyStop; the flight goes on until Tick also sees hitStop. With timer = 2, a zone
// entered at 1.0 s and left at 1.5 s does not end it, while one still occupied at 2.0 s does.
Routine SpeedUpTimeManager::StopFlying() {
  co_await WaitSeconds(timer);
  flyStop = true;
  if (SlowTimeManager* slow = SlowTimeManager::Instance.get()) {
    slow->DoSlowMo();
  } else {
    Log::Warning(Describe() + ": no SlowTimeManager, the flight ends without slow motion");
  }
}

void SpeedUpTimeManager::Tick() {
  if (isFly) {
    // Added to the avatar's own freezes, so it keeps its upright rotation.
    if (Rigidbody* body = rigid.get())
      body->constraints = body->constraints | RigidbodyConstraints::FreezePositionY;
    // Repeated each frame because Score::LevelUp can write the runner's speed during a flight.
    if (RunnerMovement* runner = RunnerMovement::Hal.get()) runner->speed = speedUp;
    if (Animator* a = anim.get()) a->SetBool("isFlying", true);
    if (GameObject* t = trail.get()) t->SetActive(true);
  }
  if (flyStop && hitStop) EndFlight();
}

void SpeedUpTimeManager::EndFlight() {
  isFly = false;
  if (Animator* a = anim.get()) a->SetBool("isFlying", false);
  if (RunnerMovement* runner = RunnerMovement::Hal.get()) {
    // Uses the current level, so level-ups gained in flight count: at level 3 the default speed is
    // 11 + 3 = 14.
    const Score* score = Score::Instance.get();
    runner->speed =
        runner->iniSpeed + static_cast<float>(score != nullptr ? score->difficultyLevel : 1);
  }
  if (Rigidbody* body = rigid.get()) body->constraints = originalConstraints;
  // flyStop is still set here, so a raised hitStop would run EndFlight again every frame while the
  // avatar stays in the zone.
  hitStop = false;
  if (GameObject* t = trail.get()) t->SetActive(false);
}

void Superman::OnTriggerEnter(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  SpeedUpTimeManager* flight = SpeedUpTimeManager::Instance.get();
  if (flight == nullptr) {
    Log::Warning(Describe() + ": no SpeedUpTimeManager in the scene");
    return;
  }
  // A pickup taken in flight is ignored; otherwise the first flight's timer would still be running
  // and would raise flyStop too early for the second.
  if (!flight->isFly) flight->OnSpeed();
}

void StopFly::OnTriggerEnter(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  if (SpeedUpTimeManager* flight = SpeedUpTimeManager::Instance.get()) flight->hitStop = true;
  Log::Info("STOOOOOP");
}

void StopFly::OnTriggerExit(Collider& other) {
  if (!other.gameObject().CompareTag("Player")) return;
  if (SpeedUpTimeManager* flight = SpeedUpTimeManager::Instance.get()) flight->hitStop = false;
}

void ColliderTrigger::PhysicsTick() {
  const SpeedUpTimeManager* flight = SpeedUpTimeManager::Instance.get();
  // Without a manager the box stays on. SetEnabled is called only on a change, not every physics
  // tick.
  const bool on = flight == nullptr || !flight->isFly;
  if (BoxCollider* box = GetComponent<BoxCollider>(); box != nullptr && box->enabled() != on) {
    box->SetEnabled(on);
  }
}

void SpeedUpTimeManager::Register(ComponentRegistry& registry) {
  registry.Register<SpeedUpTimeManager>("SpeedUpTimeManager")
      .Field("Player", &SpeedUpTimeManager::Player)
      .Field("trail", &SpeedUpTimeManager::trail)
      .Field("timer", &SpeedUpTimeManager::timer)
      .Field("speedUp", &SpeedUpTimeManager::speedUp)
      .Method("OnSpeed", &SpeedUpTimeManager::OnSpeed);
}

void Superman::Register(ComponentRegistry& registry) { registry.Register<Superman>("Superman"); }

void StopFly::Register(ComponentRegistry& registry) { registry.Register<StopFly>("StopFly"); }

void ColliderTrigger::Register(ComponentRegistry& registry) {
  registry.Register<ColliderTrigger>("ColliderTrigger");
}

}  // namespace morvelle
