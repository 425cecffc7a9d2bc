// Abilities: a sideways dash from the named axes. While "Dash" is held, every
// frame tick throws the body sideways along "Horizontal" and stops it again
// DashDuration seconds later.
//
// Hooks: Start, Tick. Needs: a Rigidbody on the same object.
#pragma once

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/physics/rigidbody.h"

namespace morvelle {

class ComponentRegistry;

class Abilities : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<Rigidbody> Rigid;
  float h = 0.0f;
  float DashForce = 1000.0f;
  float DashDuration = 0.2f;

  void Start() override;
  void Tick() override;

 private:
  Routine DashMove();
};

}  // namespace morvelle
