/*
 * Traces an entering collider to its body, then to a WallRunTutorial, before it moves anything.
 */
#include "hub/parkour/course_reset.h"

#include "hub/parkour/wall_run_tutorial.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace morvelle {

void CourseReset::OnTriggerEnter(Collider& other) {
  Rigidbody* body = other.attachedRigidbody();
  // A collider may have no body, so the null test must precede the lookup.
  if (body == nullptr || body->GetComponent<WallRunTutorial>() == nullptr) return;
  GameObject* at = spawn.get();
  if (at == nullptr) {
    Log::Error(Describe() + " has no spawn point to put the player back at");
    return;
  }
  body->SetPosition(at->transform().Position());
  // Otherwise the speed of the fall would carry on from the spawn point.
  body->SetVelocity({});
}

void CourseReset::Register(ComponentRegistry& registry) {
  registry.Register<CourseReset>("CourseReset").Field("spawn", &CourseReset::spawn);
}

}  // namespace morvelle
