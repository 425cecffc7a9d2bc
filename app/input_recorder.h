// Writes a run's input as an input script (JSON lines, stamped by frame), so
// that what a person played in the window can be replayed bit for bit,
// headless or in the window: the screen size, every key as it was pressed
// (before keyboard play maps it, so the replay maps it the same way), the
// mouse and the touches as the input model received them, the UI actions of
// the front end and the script (joystick drags, clicks, toggles, typing),
// snapshots, and a last quit at the frame the run ended.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/core/math.h"

namespace morvelle {

class Input;

class InputRecorder {
 public:
  /// `out` must outlive the recorder.
  explicit InputRecorder(std::ostream& out) : out_(out) {}

  /// One event of frame `frame` (1-based), e.g. {"key":"space","down":true}.
  void Event(int64_t frame, const nlohmann::ordered_json& event);
  /// What changed in the input model in this frame's input phase: the screen
  /// size, the mouse, and the touches other than `skipTouchId` (keyboard play's own).
  void Capture(int64_t frame, const Input& input, int skipTouchId);
  /// The last line: the run ended after `frame`.
  void Quit(int64_t frame);
  bool ok() const { return static_cast<bool>(out_); }

 private:
  std::ostream& out_;
  Vec2 screen_{-1, -1};
  Vec2 mouse_;
  bool mouseKnown_ = false;
};

}  // namespace morvelle
