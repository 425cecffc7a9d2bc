// The headless runner's scripted input: a JSON-lines file, one event a line,
// each stamped with the frame it applies in ("frame", 1-based) or a time
// ("t", seconds since the start; applied in the first frame f with
// f / fps >= t). Blank lines are allowed. The whole file is checked before a
// run starts; errors read "FILE:LINE: message".
//
//   {"frame":1,"touch":{"id":0,"phase":"began","x":900,"y":300}}
//   {"frame":1,"mouse":{"x":10,"y":20,"button":0,"down":true}}   (button/down optional: a move)
//   {"t":0.5,"key":"space","down":true}
//   {"t":0.5,"axis":"Horizontal","value":1}
//   {"t":2,"click":"RegisterButton"}                            (object name or path)
//   {"t":2,"type":{"field":"UsernameInput","text":"mia"}}
//   {"t":2,"toggle":{"object":"GeometryToggle","value":true}}
//   {"t":2,"joystick":{"object":"Joystick","x":0,"y":1}}
//   {"frame":1,"screen":{"width":1280,"height":720}}            (pixels; held from then on)
//   {"frame":10,"snapshot":true}
//   {"frame":20,"quit":true}
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/input.h"
#include "platform/core/math.h"
#include "platform/core/result.h"

namespace morvelle {

struct TouchAction {
  int id = 0;
  TouchPhase phase = TouchPhase::Began;
  Vec2 position;
};
struct MouseAction {
  Vec2 position;
  std::optional<int> button;  ///< 0..2; none: the mouse only moves
  bool down = false;
};
struct KeyAction {
  std::string name;
  bool down = false;
};
struct AxisAction {
  std::string name;
  float value = 0.0f;
};
struct ClickAction {
  std::string object;
};
struct TypeAction {
  std::string field;
  std::string text;
};
struct ToggleAction {
  std::string object;
  bool value = false;
};
struct JoystickAction {
  std::string object;
  Vec2 value;
};
/// Walks the simulated device: metres east and north added to its location
/// (the device panel's map drag in the window).
struct WalkAction {
  float east = 0.0f;
  float north = 0.0f;
};
/// The screen size the positions of the events after it are in (a recorded
/// window's size); held for the rest of the run.
struct ScreenAction {
  Vec2 size;
};
struct SnapshotAction {};
struct QuitAction {};

using InputAction = std::variant<TouchAction, MouseAction, KeyAction, AxisAction, ClickAction,
                                 TypeAction, ToggleAction, JoystickAction, WalkAction, ScreenAction,
                                 SnapshotAction, QuitAction>;

struct InputEvent {
  int line = 0;                  ///< line in the script file, for messages
  std::optional<int64_t> frame;  ///< exactly one of frame and t is set
  std::optional<double> t;
  InputAction action;

  /// The 1-based frame this event applies in at `fps` frames a second.
  int64_t FrameAt(double fps) const;
};

struct InputScript {
  std::string file;                ///< as named on the command line, for messages
  std::vector<InputEvent> events;  ///< in file order
};

/// Parses a whole script; `file` names it in error messages.
Result<InputScript> ParseInputScript(std::string_view text, std::string file);
/// Reads and parses a script file.
Result<InputScript> ReadInputScript(const std::filesystem::path& file);

}  // namespace morvelle
