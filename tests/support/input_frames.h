// Feeding the input model frame by frame in tests: each call runs one frame
// whose input phase applies the given changes.
#pragma once

#include <functional>

#include "platform/core/engine.h"

namespace morvelle::testing {

inline void FrameWithInput(Engine& engine, const std::function<void(Input&)>& feed,
                           double seconds = 1.0 / 60.0) {
  engine.sampleInput = [&engine, &feed] { feed(engine.input()); };
  engine.Frame(seconds);
  engine.sampleInput = nullptr;
}

}  // namespace morvelle::testing
