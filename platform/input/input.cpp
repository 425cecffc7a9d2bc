/*
 * Keeps the input state that game code polls. BeginFrame ages what the last frame left, then the
 * setters add this frame's changes, and the getters read the result. Held state lasts until a
 * setter changes it, while down and up edges last until the next BeginFrame, so that call has to
 * come before the frame's setters.
 */
#include "platform/input/input.h"

#include <algorithm>

namespace morvelle {

// Exact, case-sensitive match; on an unknown name the output keeps its old value.
bool ParseTouchPhase(std::string_view text, TouchPhase& out) {
  static constexpr std::pair<std::string_view, TouchPhase> kPhases[] = {
      {"began", TouchPhase::Began},           {"moved", TouchPhase::Moved},
      {"stationary", TouchPhase::Stationary}, {"ended", TouchPhase::Ended},
      {"canceled", TouchPhase::Canceled},
  };
  for (const auto& [name, phase] : kPhases) {
    if (name == text) {
      out = phase;
      return true;
    }
  }
  return false;
}

namespace {
// Guards the three-element button arrays, so an index such as -1 or 3 reads as not pressed and is
// ignored when set.
bool ValidButton(int b) { return b >= 0 && b < 3; }
}  // namespace

bool Input::GetMouseButton(int b) const { return ValidButton(b) && mouseHeld_[b]; }
bool Input::GetMouseButtonDown(int b) const { return ValidButton(b) && mouseDown_[b]; }
bool Input::GetMouseButtonUp(int b) const { return ValidButton(b) && mouseUp_[b]; }

bool Input::GetKey(std::string_view key) const { return keysHeld_.find(key) != keysHeld_.end(); }
bool Input::GetKeyDown(std::string_view key) const {
  return keysDown_.find(key) != keysDown_.end();
}
bool Input::GetKeyUp(std::string_view key) const { return keysUp_.find(key) != keysUp_.end(); }

float Input::GetAxis(std::string_view axis) const { return GetAxisRaw(axis); }

float Input::GetAxisRaw(std::string_view axis) const {
  const auto it = axes_.find(axis);
  return it == axes_.end() ? 0.0f : it->second;
}

void Input::BeginFrame() {
  touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                [](const Touch& t) {
                                  // An ended touch stays readable for the frame it ended in and
                                  // goes only here, at the start of the next.
                                  return t.phase == TouchPhase::Ended ||
                                         t.phase == TouchPhase::Canceled;
                                }),
                 touches_.end());
  for (Touch& t : touches_) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
  for (int b = 0; b < 3; ++b) mouseDown_[b] = mouseUp_[b] = false;
  keysDown_.clear();
  keysUp_.clear();
}

void Input::SetTouch(int fingerId, TouchPhase phase, Vec2 position) {
  auto it = std::find_if(touches_.begin(), touches_.end(),
                         [fingerId](const Touch& t) { return t.fingerId == fingerId; });
  if (it == touches_.end()) {
    touches_.push_back(Touch{fingerId, position, {}, phase});
    return;
  }
  // Adds up over several updates in one frame: x going 10, 14, 20 gives 4 + 6 = 10.
  it->deltaPosition = it->deltaPosition + (position - it->position);
  it->position = position;
  it->phase = phase;
}

void Input::SetMouseButton(int b, bool down) {
  // A repeated state makes no new edge.
  if (!ValidButton(b) || mouseHeld_[b] == down) return;
  mouseHeld_[b] = down;
  (down ? mouseDown_ : mouseUp_)[b] = true;
}

void Input::SetKey(const std::string& key, bool down) {
  if (down) {
    // The insert succeeds only for a key not yet held, so key repeat gives no second down edge.
    if (keysHeld_.insert(key).second) keysDown_.insert(key);
  } else if (keysHeld_.erase(key) > 0) {
    keysUp_.insert(key);
  }
}

}  // namespace morvelle
