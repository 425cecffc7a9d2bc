// The windowed game: the headless runner's run (engine, store, scripted
// input, trace) shown and played in a desktop window.
//
// Free play (no --input, --frames or --seconds) runs on real time until the
// window is closed and pauses while the window has lost the focus. A
// scripted run steps at the headless runner's fixed 1/fps, so it plays
// exactly as it would headless and can be watched and captured; it stops at
// its last frame.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

#include "app/options.h"
#include "frontend/frontend.h"

namespace morvelle {

struct WindowedOptions {
  frontend::FrontendOptions window;
  /// Fixed 1/fps frames and a frame limit (false: real time, no limit).
  bool scripted = false;
  /// Saved from the last frame when the run ends.
  std::optional<std::filesystem::path> screenshot;
};

/// Runs the game in a window: 0, or 2 when there is no display or the run
/// cannot start (the message says why and how to run headless), or 1 when
/// the store or the screenshot cannot be written at the end.
int RunWindowed(HeadlessOptions options, const WindowedOptions& windowed, std::ostream* trace,
                std::ostream& err);

}  // namespace morvelle
