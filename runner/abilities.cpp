/*
 * Start finds the Rigidbody once, Tick reads the axes every frame, and each frame with a non-zero
 * "Dash" axis starts a DashMove routine that sets the body's velocity and clears it after a wait.
 */
#include "runner/abilities.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace morvelle {

void Abilities::Start() {
  Rigid = GetComponent<Rigidbody>();
  if (Rigid.get() == nullptr) Log::Warning(Describe() + ": no Rigidbody to dash with");
}

void Abilities::Tick() {
  const Input& input = engine().input();
  // Stored in a member because DashMove takes its sideways direction and strength from it.
  h = input.GetAxis("Horizontal");
  if (input.GetAxis("Dash") != 0.0f) {
    StartRoutine(DashMove());
    Log::Info("Dash");
  }
}

Routine Abilities::DashMove() {
  if (Rigidbody* body = Rigid.get()) {
    body->SetVelocity(transform().Right() * (h * DashForce * time().deltaTime));
  }
  transform().Rotate(transform().Forward(), Space::Self);
  co_await WaitSeconds(DashDuration);
  // Fetched again because the body may have gone during the wait.
  if (Rigidbody* body = Rigid.get()) body->SetVelocity(Vec3::Zero());
}

void Abilities::Register(ComponentRegistry& registry) {
  registry.Register<Abilities>("Abilities")
      .Field("DashForce", &Abilities::DashForce)
      .Field("DashDuration", &Abilities::DashDuration);
}

}  // namespace morvelle
