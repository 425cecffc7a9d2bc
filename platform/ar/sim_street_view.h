// Private to platform/ar.
// SimulatedStreetView: what the phone's camera would show of the simulated
// street, drawn plainly behind everything else (on a phone it is the camera
// image). Buildings are drawn a little inside their streetscape geometry so
// that geometry drawn over them does not flicker with them.
//
// Hooks: Start (builds one child object per building and one for the ground).
#pragma once

#include "platform/core/component.h"
#include "platform/render/material.h"

namespace morvelle {

class SimulatedStreetView : public Component {
 public:
  MaterialRef buildingMaterial;
  MaterialRef groundMaterial;
  /// How far inside the geometry the buildings are drawn, metres.
  float inset = 0.05f;

  void Start() override;
};

}  // namespace morvelle
