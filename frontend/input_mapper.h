// Real input into the input model: SDL's keyboard, mouse and touch events are
// queued as they arrive and applied in the engine's input phase, in order.
//
// - Keys: SDL's key name, lower case ("a", "space", "left shift", "tab",
//   "left ctrl", "up", "return"), which the model's named axes read
//   (Horizontal: a/d, left/right; Vertical: w/s, up/down; Jump: space; Dash:
//   left ctrl). Key repeats are ignored.
// - Mouse: the position in drawable pixels, origin bottom left; the right
//   button is button 1, the middle one 2, the wheel the scroll delta.
// - Touches: each finger gets the smallest free id (0, 1, ...), as on a phone.
//   Mouse events SDL makes from touches are dropped, so a touch is not also
//   a click.
// - Mouse as touch (on by default without a touch screen): the left button
//   pressed, dragged and released is a touch instead of mouse button 0, so
//   swipes and the touch look field work with a mouse.
// Whatever began in a frame (a key or button press, a touch) is never also
// ended in it: the end waits for the next frame, so no press is lost.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "platform/core/input.h"
#include "platform/core/math.h"

namespace morvelle::frontend {

enum class PointerPhase { Down, Move, Up };

class InputMapper {
 public:
  explicit InputMapper(bool mouseAsTouch) : mouseAsTouch_(mouseAsTouch) {}

  /// Window size in SDL's window coordinates and in drawable pixels (they
  /// differ on high-density screens).
  void SetWindowSize(int windowWidth, int windowHeight, int pixelWidth, int pixelHeight);
  /// Queues one SDL event. `mouseTaken` / `keyboardTaken`: the developer
  /// overlay or a text field wants them, so presses do not reach the game
  /// (releases of what the game holds still do).
  void Handle(const SDL_Event& event, bool mouseTaken = false, bool keyboardTaken = false);
  /// Everything held is let go (focus lost): key and button releases, touches canceled.
  void ReleaseAll();
  /// Applies the queued events to the model; called in the input phase.
  void Apply(Input& input);

  /// Called from Apply for every press, move and release of the mouse's left
  /// button (pointer -1) or a touch (its id), in drawable pixels from the
  /// top left: the front end's UI (joysticks, text fields) listens.
  std::function<void(PointerPhase, int pointerId, Vec2 topLeftPixel)> onPointer;

  /// When set, keys go here (in Apply, in order) instead of straight into the
  /// input model: the game's keyboard play maps them for touch scenes.
  std::function<void(const std::string& key, bool down)> onKey;

  bool mouseAsTouch() const { return mouseAsTouch_; }
  void SetMouseAsTouch(bool on);

  /// While the cursor is locked SDL reports only relative motion: the mouse
  /// position then moves by that motion from where it was, so the model's
  /// "Mouse X" / "Mouse Y" keep reading the motion of each frame.
  void SetRelativeMouse(bool on) { relativeMouse_ = on; }
  bool relativeMouse() const { return relativeMouse_; }

 private:
  struct KeyEvent {
    std::string name;
    bool down;
  };
  struct MouseMove {
    Vec2 pixel;  // top left origin
  };
  struct MouseButton {
    int button;
    bool down;
  };
  struct TouchEvent {
    int id;
    TouchPhase phase;
    Vec2 pixel;  // top left origin
  };
  struct Scroll {
    Vec2 delta;
  };
  using Event = std::variant<KeyEvent, MouseMove, MouseButton, TouchEvent, Scroll>;

  Vec2 ToPixels(float windowX, float windowY) const;
  int FreeTouchId() const;
  int FingerId(SDL_FingerID finger, bool assign);
  void ReleaseMouseTouch();

  bool mouseAsTouch_;
  bool relativeMouse_ = false;
  Vec2 scale_{1, 1};
  Vec2 pixels_{1920, 1080};
  std::deque<Event> queue_;
  std::set<std::string> keysHeld_;  // as queued, so releases match presses
  std::set<int> buttonsHeld_;       // model buttons
  std::map<SDL_FingerID, int> fingers_;
  int mouseTouch_ = -1;  // the touch id the left button drives, or -1
  Vec2 lastMouse_;
  bool mouseSeen_ = false;  // a motion or click has given the position
};

}  // namespace morvelle::frontend
