/*
 * Draws repeatable numbers from state that Seed expands from one value; each draw goes through
 * NextU32 and moves that shared state on, so adding one changes those that follow.
 */
#include "platform/core/random.h"

namespace morvelle {
namespace {

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void Random::Seed(uint64_t seed) {
  // SplitMix moves `seed` on through its reference, so the two words differ and cannot both be
  // zero, a state xorshift would never leave.
  state_[0] = SplitMix(seed);
  state_[1] = SplitMix(seed);
}

uint32_t Random::NextU32() {
  // xorshift128+
  uint64_t s1 = state_[0];
  const uint64_t s0 = state_[1];
  state_[0] = s0;
  s1 ^= s1 << 23;
  state_[1] = s1 ^ s0 ^ (s1 >> 17) ^ (s0 >> 26);
  return static_cast<uint32_t>((state_[1] + s0) >> 32);
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  // Widened first, as max - min can exceed an int. With a span of 10, 2^32 % 10 is 6, so the six
  // draws from 4294967290 up are redrawn.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
  // Rejection sampling keeps every value equally likely.
  const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
  uint64_t r;
  do {
    r = NextU32();
  } while (r >= limit);
  return static_cast<int>(min + static_cast<int64_t>(r % span));
}

// 24 bits fit a float exactly, and dividing by the largest such value makes 1.0 reachable.
float Random::Value() { return static_cast<float>(NextU32() >> 8) / static_cast<float>(0xFFFFFF); }

float Random::Range(float min, float max) { return min + (max - min) * Value(); }

Color Random::ColorHSV(float hueMin, float hueMax, float saturationMin, float saturationMax,
                       float valueMin, float valueMax) {
  const float h = Range(hueMin, hueMax);
  const float s = Range(saturationMin, saturationMax);
  const float v = Range(valueMin, valueMax);
  Color c = Color::HSVToRGB(h, s, v);
  c.a = 1.0f;
  return c;
}

}  // namespace morvelle
