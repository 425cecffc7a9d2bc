// WorldBender: makes the tunnel's world curve or twist. randomBending picks a
// new target shape (straight first, then at random every curveTime seconds);
// every frame tick eases the bending materials' curvature and twist towards
// it. Outside the tunnel the materials are set flat.
//
// Shader interface: "Vector1_4615E03" curvature, "Vector1_6D92C663" twist,
// "Vector1_2CDDF6AF" bending factor; keywords "ENABLE_BENDING", "ENABLE_TWIST".
//
// Hooks: Start, Tick; randomBending runs as a scheduled call.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/render/material.h"

namespace morvelle {

class ComponentRegistry;

class WorldBender : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr const char* kCurve = "Vector1_4615E03";
  static constexpr const char* kTwist = "Vector1_6D92C663";
  static constexpr const char* kFactor = "Vector1_2CDDF6AF";
  static constexpr float kTunnelFactor = 0.33f;

  std::vector<MaterialRef> bender;
  float maxCurve = 0.0f;
  float maxTwist = 0.0f;
  float newCurve = 0.0f, newTwist = 0.0f;
  float currentCurve = 0.0f, currentTwist = 0.0f;
  float curveTime = 4.0f;
  float smooth = 100.0f;
  bool isTwisting = false;
  bool starting = false;

  void Start() override;
  void Tick() override;

  void randomBending();
  /// One choice for a draw a in 0..6 (0-4 curve draws, 5-6 twist draws).
  void ApplyDraw(int a);
};

}  // namespace morvelle
