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
//
// The browser front end feeds the same mapper through the Handle* calls, with
// the page's events translated to SDL's key names and units.
#pragma once

#if !defined(__EMSCRIPTEN__)
#include <SDL.h>
#endif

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
#if !defined(__EMSCRIPTEN__)
  /// Queues one SDL event. `mouseTaken` / `keyboardTaken`: the developer
  /// overlay or a text field wants them, so presses do not reach the game
  /// (releases of what the game holds still do).
  void Handle(const SDL_Event& event, bool mouseTaken = false, bool keyboardTaken = false);
#endif

  /// The events Handle takes apart, for any platform: a key by SDL's lower-case
  /// name (repeats left out by the caller); the mouse in window units from the
  /// top left (`dx`, `dy`: the motion, used while the cursor is locked) and
  /// with the model's button numbers (0 left, 1 right, 2 middle); a finger by
  /// any id the platform gives it, at 0..1 of the drawable from the top left.
  enum class FingerPhase { Down, Move, Up };
  void HandleKey(const std::string& name, bool down, bool keyboardTaken = false);
  void HandleMouseMotion(float x, float y, float dx, float dy);
  void HandleMouseButton(int button, bool down, float x, float y, bool mouseTaken = false);
  void HandleWheel(float dx, float dy, bool mouseTaken = false);
  void HandleFinger(int64_t finger, FingerPhase phase, float x, float y);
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
  int FingerId(int64_t finger, bool assign);
  void ReleaseMouseTouch();

  bool mouseAsTouch_;
  bool relativeMouse_ = false;
  Vec2 scale_{1, 1};
  Vec2 pixels_{1920, 1080};
  std::deque<Event> queue_;
  std::set<std::string> keysHeld_;  // as queued, so releases match presses
  std::set<int> buttonsHeld_;       // model buttons
  std::map<int64_t, int> fingers_;
  int mouseTouch_ = -1;  // the touch id the left button drives, or -1
  Vec2 lastMouse_;
  bool mouseSeen_ = false;  // a motion or click has given the position
};

}  // namespace morvelle::frontend
