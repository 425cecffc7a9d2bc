// Keyboard play for scenes made for a touch screen. The window's keys and the
// input script's "key" events both come here first. In a scene that has an
// on-screen control a binding drives, the bound keys become what a finger on
// that control would do, so the game's components see the same input a
// phone gives them, and they do not see those keys:
//   tunnel (a Swipe recogniser): left/a and right/d swipe left and right,
//     up/w and space swipe up (jump), down/s swipe down (slide);
//   hub (an on-screen "Joystick"): w/a/s/d and the arrows hold the stick
//     (its knob moves with them), diagonals at full length;
//   a touch look field (FixedTouchField): space taps it (the hub's jump).
// A swipe is a synthetic touch on the right half of the screen that begins,
// moves 150 pixels and ends over three frames; a tap begins and ends over
// two; presses that come faster wait their turn. Every other key, and every
// key in a scene without such a control (parkour, AR scenes, which read the
// keys themselves), goes to the input model unchanged. A key is released
// where it was pressed, even if the scene changed in between.
//
// Add a binding to kKeyBindings (keyboard_play.cpp) to bind another key.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/core/math.h"

namespace morvelle {

class Engine;
class Scene;

/// What a binding drives.
enum class KeyControl { Swipe, Joystick, TouchField };
/// What a bound key does on its control.
enum class KeyAct {
  SwipeLeft,
  SwipeRight,
  SwipeUp,
  SwipeDown,
  StickLeft,
  StickRight,
  StickUp,
  StickDown,
  Tap
};

struct KeyBinding {
  KeyControl control;
  const char* key;  ///< the input model's key name
  KeyAct act;
};

class KeyboardPlay {
 public:
  /// The touch id the synthetic gestures use (fingers take 0, 1, ...).
  static constexpr int kTouchId = 9;

  explicit KeyboardPlay(Engine& engine) : engine_(engine) {}

  /// A key went down or up, during the input phase (from the window or the script).
  void Key(const std::string& name, bool down);
  /// At the end of the input phase, each frame: plays the next step of the
  /// queued gestures and sets the held joystick value.
  void Apply();

  /// Whether `key` is bound in the current scene (tests, the help text).
  bool IsBound(const std::string& key) const;

 private:
  enum class Step { Idle, Began, Moved };
  struct Gesture {
    KeyAct act;
    Vec2 start;
    Vec2 end;
  };

  std::optional<KeyAct> BindingFor(const std::string& key) const;
  bool Has(KeyControl control) const;
  void Queue(KeyAct act);

  Engine& engine_;
  std::map<std::string, KeyAct> bound_;  // keys held that a binding took
  std::set<KeyAct> stick_;               // stick directions held
  bool stickWritten_ = false;            // the stick holds a value from the keys
  std::deque<Gesture> gestures_;
  Step step_ = Step::Idle;
};

}  // namespace morvelle
