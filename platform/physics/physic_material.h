// Friction and bounce of a collider's surface, as a plain value. Assign one
// to a collider's `material` at any time (the avatar swaps them every physics
// step); the next step uses it. Scene data writes it as an object:
//   "material": {"name": "ice", "staticFriction": 0.1, "dynamicFriction": 0.05,
//                "frictionCombine": "Minimum", "bounciness": 0, "bounceCombine": "Average"}
#pragma once

#include <string>

#include "platform/core/registry.h"

namespace morvelle {

/// How the values of two touching surfaces combine. When the two surfaces ask
/// for different modes, the stronger one wins: Maximum over Multiply over
/// Minimum over Average. The numbers are the ones scene data may use.
enum class PhysicMaterialCombine { Average = 0, Multiply = 1, Minimum = 2, Maximum = 3 };

struct PhysicMaterial {
  std::string name;
  /// Friction while the surfaces do not slide against each other.
  float staticFriction = 0.6f;
  /// Friction while they slide.
  float dynamicFriction = 0.6f;
  PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
  /// 0 = no bounce, 1 = a bounce that keeps all of the speed.
  float bounciness = 0.0f;
  PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;

  bool operator==(const PhysicMaterial&) const = default;
};

/// Combines one value of two surfaces by the mode that wins between theirs.
float CombineMaterialValues(float a, PhysicMaterialCombine modeA, float b,
                            PhysicMaterialCombine modeB);

/// Modes by name ("Average", "Multiply", "Minimum", "Maximum") or number.
template <>
struct FieldCodec<PhysicMaterialCombine> {
  static Status Load(PhysicMaterialCombine& out, const Json& j, LoadContext& ctx);
  static Json Save(PhysicMaterialCombine v);
};

template <>
struct FieldCodec<PhysicMaterial> {
  static Status Load(PhysicMaterial& out, const Json& j, LoadContext& ctx);
  static Json Save(const PhysicMaterial& m);
};

}  // namespace morvelle
