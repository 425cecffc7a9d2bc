// The input model: touches, the mouse, keys and named axes, as the game
// reads them during a frame. The headless runner's input script and the
// desktop front end feed it at the start of each frame.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace morvelle {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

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

  /// A named axis ("Horizontal", "Vertical", "Mouse X", ...): -1..1 for keys.
  float GetAxis(std::string_view axis) const;
  float GetAxisRaw(std::string_view axis) const;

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
  /// Holds an axis at a value until changed.
  void SetAxis(const std::string& axis, float value) { axes_[axis] = value; }
  void SetScreenSize(Vec2 size) { screenSize_ = size; }

 private:
  std::vector<Touch> touches_;
  Vec2 mousePosition_;
  bool mouseHeld_[3] = {false, false, false};
  bool mouseDown_[3] = {false, false, false};
  bool mouseUp_[3] = {false, false, false};
  std::set<std::string, std::less<>> keysHeld_, keysDown_, keysUp_;
  std::map<std::string, float, std::less<>> axes_;
  Vec2 screenSize_{1920, 1080};
};

}  // namespace morvelle
