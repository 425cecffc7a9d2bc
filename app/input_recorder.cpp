/*
 * Turns per-frame input into JSON lines. Capture compares the input model with the screen size and
 * mouse position kept from its last call and passes what changed to Event, the one place that
 * writes to the stream; Quit goes through Event too.
 */
#include "app/input_recorder.h"

#include <string>

#include "platform/core/input.h"

namespace morvelle {
namespace {

const char* PhaseName(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began:
      return "began";
    case TouchPhase::Moved:
      return "moved";
    case TouchPhase::Stationary:
      return "stationary";
    case TouchPhase::Ended:
      return "ended";
    case TouchPhase::Canceled:
      return "canceled";
  }
  return "stationary";
}

}  // namespace

void InputRecorder::Event(int64_t frame, const nlohmann::ordered_json& event) {
  nlohmann::ordered_json line = {{"frame", frame}};
  for (const auto& [key, value] : event.items()) line[key] = value;
  out_ << line.dump() << '\n';
}

void InputRecorder::Capture(int64_t frame, const Input& input, int skipTouchId) {
  // Written before the mouse and touches, whose positions are in this size; the starting -1, -1
  // makes the first call write it.
  if (!(input.screenSize() == screen_)) {
    screen_ = input.screenSize();
    Event(frame, {{"screen", {{"width", screen_.x}, {"height", screen_.y}}}});
  }
  const Vec2 mouse = input.mousePosition();
  bool moved = !mouseKnown_ || !(mouse == mouse_);
  for (int button = 0; button < 3; ++button) {
    for (const bool down : {true, false}) {
      if (down ? !input.GetMouseButtonDown(button) : !input.GetMouseButtonUp(button)) continue;
      Event(frame,
            {{"mouse", {{"x", mouse.x}, {"y", mouse.y}, {"button", button}, {"down", down}}}});
      // The button line already carries the position, so no separate move line is needed. A press
      // and release of one button in the same frame give two lines, press first.
      moved = false;
    }
  }
  if (moved) Event(frame, {{"mouse", {{"x", mouse.x}, {"y", mouse.y}}}});
  mouse_ = mouse;
  mouseKnown_ = true;
  for (const Touch& t : input.touches()) {
    if (t.fingerId == skipTouchId || t.phase == TouchPhase::Stationary) continue;
    Event(frame, {{"touch",
                   {{"id", t.fingerId},
                    {"phase", PhaseName(t.phase)},
                    {"x", t.position.x},
                    {"y", t.position.y}}}});
  }
}

void InputRecorder::Quit(int64_t frame) { Event(frame, {{"quit", true}}); }

}  // namespace morvelle
