// The game's seedable random source. Our own distributions, so a seed gives
// the same sequence on every machine and library version.
#pragma once

#include <cstdint>

#include "platform/core/math.h"

namespace morvelle {

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }

  void Seed(uint64_t seed);
  /// Uniform in [0, 2^32).
  uint32_t NextU32();
  /// Uniform integer in [min, max); min when max <= min.
  int Range(int min, int max);
  /// Uniform float in [min, max].
  float Range(float min, float max);
  /// Uniform float in [0, 1].
  float Value();
  /// A colour of random hue, saturation and value within the given ranges
  /// (each in 0..1), opaque.
  Color ColorHSV(float hueMin = 0, float hueMax = 1, float saturationMin = 0,
                 float saturationMax = 1, float valueMin = 0, float valueMax = 1);

 private:
  uint64_t state_[2];
};

}  // namespace morvelle
