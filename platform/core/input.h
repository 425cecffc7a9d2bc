// The input model: touches, the mouse, keys and named axes, as the game
// reads them during a frame. The headless runner's input script and the
// desktop front end feed it at the start of each frame.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/math.h"

namespace morvelle {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

/// True for the name of a key on a computer keyboard as the input model knows it: the front
/// end's lower-case key names ("a", "7", "-", "space", "left shift", "up", "f5",
/// "keypad 3").
bool IsKeyName(std::string_view name);

/// "began", "moved", "stationary", "ended", "canceled"; false if unknown.
bool ParseTouchPhase(std::string_view text, TouchPhase& out);

struct Touch {
  int fingerId = 0;
  Vec2 position;       ///< pixels, origin bottom left
  Vec2 deltaPosition;  ///< movement since the last frame
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  // --- Read by game code ---
  int touchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& GetTouch(int index) const { return touches_.at(static_cast<size_t>(index)); }
  const std::vector<Touch>& touches() const { return touches_; }

  Vec2 mousePosition() const { return mousePosition_; }
  /// Held this frame.
  bool GetMouseButton(int button) const;
  /// Went down / up in this frame.
  bool GetMouseButtonDown(int button) const;
  bool GetMouseButtonUp(int button) const;

  /// Keys by name: "space", "a", "left shift", "tab", "left ctrl", "up", ...
  bool GetKey(std::string_view key) const;
  bool GetKeyDown(std::string_view key) const;
  bool GetKeyUp(std::string_view key) const;

  /// A named axis, smoothed: key axes ease towards -1, 0 or 1 ("Horizontal":
  /// a/d and left/right; "Vertical": w/s and up/down; "Jump": space; "Dash":
  /// left ctrl); "Mouse X" / "Mouse Y" are the mouse motion of this frame
  /// (0.1 per pixel); "Mouse ScrollWheel" the wheel. An axis held by SetAxis
  /// reads as that value, raw and smoothed. Unknown axes read 0.
  float GetAxis(std::string_view axis) const;
  /// The same without smoothing: -1, 0 or 1 for key axes.
  float GetAxisRaw(std::string_view axis) const;
  /// A named button (an axis with keys) held / pressed / released this frame.
  bool GetButton(std::string_view button) const;
  bool GetButtonDown(std::string_view button) const;
  bool GetButtonUp(std::string_view button) const;
  Vec2 mouseScrollDelta() const { return scrollDelta_; }
  /// True while the pointer (a touch id, or -1 for the mouse) is over a UI
  /// element that takes pointer events. Worked out when asked (at most once
  /// per pointer and frame), so frames that never ask pay nothing for it.
  bool IsPointerOverUi(int pointerId = -1) const;

  Vec2 screenSize() const { return screenSize_; }

  // --- Fed by the runner or the front end ---
  /// Starts a frame: touches that ended are dropped, began/moved become
  /// stationary, and one-frame button and key edges are cleared.
  void BeginFrame();
  /// Adds or updates a touch for this frame; the delta is computed from its
  /// previous position.
  void SetTouch(int fingerId, TouchPhase phase, Vec2 position);
  void SetMousePosition(Vec2 position) { mousePosition_ = position; }
  void SetMouseButton(int button, bool down);
  void SetKey(const std::string& key, bool down);
  /// Holds an axis at a value until changed or released.
  void SetAxis(const std::string& axis, float value) { held_[axis] = value; }
  void ReleaseAxis(std::string_view axis);
  void SetScrollDelta(Vec2 delta) { scrollDelta_ = delta; }
  void SetScreenSize(Vec2 size) { screenSize_ = size; }
  /// Eases the smoothed axes; the engine calls it once per frame after
  /// sampling, with the real frame time.
  void UpdateAxes(float unscaledDeltaSeconds);
  /// Answers IsPointerOverUi for a pixel; set by the UI's pointer dispatch.
  /// Without one, IsPointerOverUi reads what SetPointerOverUi stored.
  void SetPointerOverUiProbe(std::function<bool(Vec2 pixel)> probe) {
    overUiProbe_ = std::move(probe);
  }
  /// Fixes the answer for a pointer (for this frame when there is a probe).
  void SetPointerOverUi(int pointerId, bool over);

 private:
  std::vector<Touch> touches_;
  Vec2 mousePosition_;
  bool mouseHeld_[3] = {false, false, false};
  bool mouseDown_[3] = {false, false, false};
  bool mouseUp_[3] = {false, false, false};
  std::set<std::string, std::less<>> keysHeld_, keysDown_, keysUp_;
  struct KeyAxis {
    std::string name;
    std::vector<std::string> positive, negative;
    float raw = 0.0f;
    float smooth = 0.0f;
  };
  const KeyAxis* FindKeyAxis(std::string_view name) const;
  bool AnyHeld(const std::vector<std::string>& keys) const;

  std::vector<KeyAxis> keyAxes_ = {
      {"Horizontal", {"d", "right"}, {"a", "left"}},
      {"Vertical", {"w", "up"}, {"s", "down"}},
      {"Jump", {"space"}, {}},
      {"Dash", {"left ctrl"}, {}},
  };
  std::map<std::string, float, std::less<>> held_;
  Vec2 previousMouse_;
  Vec2 mouseDelta_;
  bool mouseSeen_ = false;
  Vec2 scrollDelta_;
  std::set<int> overUi_;
  std::function<bool(Vec2)> overUiProbe_;
  mutable std::vector<std::pair<int, bool>>
      overUiThisFrame_;  // answers worked out or set this frame
  Vec2 screenSize_{1920, 1080};
};

}  // namespace morvelle
