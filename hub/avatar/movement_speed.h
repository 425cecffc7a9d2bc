// Speed settings of the avatar's motor (one record for free movement, one
// for strafing) and the locomotion types.
#pragma once

#include "platform/core/registry.h"

namespace morvelle {

struct MovementSpeed {
  /// Rate of the move-speed, input and direction smoothing.
  float movementSmooth = 6.0f;
  /// Damping time of the animation parameters.
  float animationSmooth = 0.2f;
  /// Turn rate towards the move direction, radians per second.
  float rotationSpeed = 16.0f;
  bool walkByDefault = false;
  bool rotateWithCamera = false;
  float walkSpeed = 2.0f;
  float runningSpeed = 4.0f;
  float sprintSpeed = 6.0f;
};

enum class LocomotionType { FreeWithStrafe = 0, OnlyStrafe = 1, OnlyFree = 2 };

/// {"walkSpeed": 2, ...}: members left out keep their defaults.
template <>
struct FieldCodec<MovementSpeed> {
  static Status Load(MovementSpeed& out, const Json& j, LoadContext& ctx);
  static Json Save(const MovementSpeed& s);
};

}  // namespace morvelle
