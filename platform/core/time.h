// The engine's clock, read by game code through `Component::time()`.
#pragma once

#include <cstdint>

namespace morvelle {

/// Per-frame times. Frame time = min(real frame time, cap) × time scale.
/// During physics ticks `deltaTime` reads as the physics step, so per-tick
/// code does not depend on the frame rate. `timeScale` and `fixedDeltaTime`
/// are process-wide settings that outlive scene loads.
struct Time {
  float deltaTime = 0.0f;          ///< scaled frame time (physics step inside physics ticks)
  float unscaledDeltaTime = 0.0f;  ///< real frame time, not scaled, not capped
  double time = 0.0;               ///< game time since start (scaled)
  double unscaledTime = 0.0;       ///< real time since start
  double fixedTime = 0.0;          ///< game time of the last physics tick
  int64_t frameCount = 0;          ///< frames begun since start
  bool inPhysicsTick = false;

  float timeScale = 1.0f;                ///< 1 = normal speed, 0 = paused
  float fixedDeltaTime = 0.02f;          ///< the physics step, seconds of game time
  float maximumDeltaTime = 1.0f / 3.0f;  ///< cap on one frame's real time
  int maxPhysicsTicksPerFrame = 16;
};

}  // namespace morvelle
