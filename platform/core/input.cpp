/*
 * Keeps the state of touches, mouse, keys and axes, and answers queries about it. BeginFrame drops
 * what lasts one frame, so the setters feeding a frame's events must run after it, or their down
 * and up flags are lost. UpdateAxes then turns the held keys and the mouse position into axis
 * values and a mouse delta, so it belongs after those setters and before the reads. Values in
 * held_ take precedence over keys and mouse in the axis reads and GetButton.
 */
#include "platform/core/input.h"

#include <algorithm>

namespace morvelle {

// Names are case-sensitive: "a" is a key name, "A" is not. The space character is refused as well,
// since that key goes by "space".
bool IsKeyName(std::string_view name) {
  // One printable character: a letter, a digit or a punctuation key.
  if (name.size() == 1)
    return name[0] > ' ' && name[0] < 127 && !(name[0] >= 'A' && name[0] <= 'Z');
  static constexpr std::string_view kNamed[] = {
      "space",        "return",      "escape",    "backspace",  "tab",      "capslock",
      "left shift",   "right shift", "left ctrl", "right ctrl", "left alt", "right alt",
      "left gui",     "right gui",   "up",        "down",       "left",     "right",
      "insert",       "delete",      "home",      "end",        "pageup",   "pagedown",
      "printscreen",  "scrolllock",  "pause",     "numlock",    "menu",     "application",
      "keypad enter", "keypad +",    "keypad -",  "keypad *",   "keypad /", "keypad .",
  };
  if (std::find(std::begin(kNamed), std::end(kNamed), name) != std::end(kNamed)) return true;
  // Accepts the prefix followed by a number up to `last`, without leading zeros: "f24" and "keypad
  // 0" pass, while "f0", "f01" and "keypad 10" do not. The two-digit limit also keeps `n` from
  // overflowing.
  const auto numbered = [&](std::string_view prefix, int last) {
    if (name.substr(0, prefix.size()) != prefix) return false;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 2 || (digits[0] == '0' && digits.size() > 1))
      return false;
    int n = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    return n <= last && (prefix != "f" || n >= 1);
  };
  return numbered("f", 24) || numbered("keypad ", 9);
}

// Matches the exact lower-case name; on failure `out` is left untouched.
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
bool ValidButton(int b) { return b >= 0 && b < 3; }
}  // namespace

// The range check comes first, so a button outside 0 to 2 reads as not pressed instead of indexing
// past the array.
bool Input::GetMouseButton(int b) const { return ValidButton(b) && mouseHeld_[b]; }
bool Input::GetMouseButtonDown(int b) const { return ValidButton(b) && mouseDown_[b]; }
bool Input::GetMouseButtonUp(int b) const { return ValidButton(b) && mouseUp_[b]; }

bool Input::GetKey(std::string_view key) const { return keysHeld_.find(key) != keysHeld_.end(); }
bool Input::GetKeyDown(std::string_view key) const {
  return keysDown_.find(key) != keysDown_.end();
}
bool Input::GetKeyUp(std::string_view key) const { return keysUp_.find(key) != keysUp_.end(); }

namespace {
// Key axes move at this many units per second towards their target, and back
// to rest at the same rate; reversing direction snaps through zero.
constexpr float kAxisSensitivity = 3.0f;
constexpr float kAxisGravity = 3.0f;
constexpr float kMouseAxisPerPixel = 0.1f;
}  // namespace

const Input::KeyAxis* Input::FindKeyAxis(std::string_view name) const {
  for (const KeyAxis& a : keyAxes_) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

bool Input::AnyHeld(const std::vector<std::string>& keys) const {
  return std::any_of(keys.begin(), keys.end(), [this](const std::string& k) { return GetKey(k); });
}

// Only key axes have a smoothed value; mouse axes and unknown names fall through to the raw
// reading.
float Input::GetAxis(std::string_view axis) const {
  if (auto it = held_.find(axis); it != held_.end()) return it->second;
  if (const KeyAxis* a = FindKeyAxis(axis)) return a->smooth;
  return GetAxisRaw(axis);
}

float Input::GetAxisRaw(std::string_view axis) const {
  if (auto it = held_.find(axis); it != held_.end()) return it->second;
  if (const KeyAxis* a = FindKeyAxis(axis)) return a->raw;
  if (axis == "Mouse X") return mouseDelta_.x * kMouseAxisPerPixel;
  if (axis == "Mouse Y") return mouseDelta_.y * kMouseAxisPerPixel;
  if (axis == "Mouse ScrollWheel") return scrollDelta_.y;
  return 0.0f;
}

// An entry in held_ decides alone: a held value of 0 reads as not pressed even while a positive
// key is down.
bool Input::GetButton(std::string_view button) const {
  if (auto it = held_.find(button); it != held_.end()) return it->second != 0.0f;
  const KeyAxis* a = FindKeyAxis(button);
  return a != nullptr && AnyHeld(a->positive);
}

bool Input::GetButtonDown(std::string_view button) const {
  const KeyAxis* a = FindKeyAxis(button);
  return a != nullptr && std::any_of(a->positive.begin(), a->positive.end(),
                                     [this](const std::string& k) { return GetKeyDown(k); });
}

bool Input::GetButtonUp(std::string_view button) const {
  const KeyAxis* a = FindKeyAxis(button);
  return a != nullptr && std::any_of(a->positive.begin(), a->positive.end(),
                                     [this](const std::string& k) { return GetKeyUp(k); });
}

void Input::ReleaseAxis(std::string_view axis) {
  if (auto it = held_.find(axis); it != held_.end()) held_.erase(it);
}

void Input::UpdateAxes(float dt) {
  for (KeyAxis& a : keyAxes_) {
    // Keys held on both sides cancel out to 0, and a second key on the same side adds nothing.
    const float target = (AnyHeld(a.positive) ? 1.0f : 0.0f) - (AnyHeld(a.negative) ? 1.0f : 0.0f);
    a.raw = target;
    // With dt 0.1, an axis at 0.6 whose target turns to -1 is first set to 0 and then moves by 3 *
    // 0.1, ending at -0.3 instead of 0.3.
    if (target != 0.0f && a.smooth != 0.0f && (target > 0.0f) != (a.smooth > 0.0f)) a.smooth = 0.0f;
    a.smooth =
        MoveTowards(a.smooth, target, (target != 0.0f ? kAxisSensitivity : kAxisGravity) * dt);
  }
  // The first call has no earlier position to compare with, so it gives a zero delta rather than a
  // jump to wherever the pointer is.
  mouseDelta_ = mouseSeen_ ? mousePosition_ - previousMouse_ : Vec2{};
  previousMouse_ = mousePosition_;
  mouseSeen_ = true;
}

// The first answer for a pointer is kept until BeginFrame, so later calls in the frame agree with
// it and the probe is not run again. Without a probe, the set filled by SetPointerOverUi answers
// directly.
bool Input::IsPointerOverUi(int pointerId) const {
  for (const auto& [id, over] : overUiThisFrame_) {
    if (id == pointerId) return over;
  }
  if (!overUiProbe_) return overUi_.count(pointerId) > 0;
  bool over = false;
  // -1 stands for the mouse; other ids are looked up among the touches, and an id with no touch is
  // over nothing.
  if (pointerId == -1) {
    over = overUiProbe_(mousePosition_);
  } else {
    for (const Touch& t : touches_) {
      // A finger that lifted is over nothing any more.
      if (t.fingerId == pointerId) {
        over = t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled &&
               overUiProbe_(t.position);
        break;
      }
    }
  }
  overUiThisFrame_.emplace_back(pointerId, over);
  return over;
}

void Input::SetPointerOverUi(int pointerId, bool over) {
  if (over) {
    overUi_.insert(pointerId);
  } else {
    overUi_.erase(pointerId);
  }
  // The earlier answer must go first, because IsPointerOverUi returns the first entry it finds for
  // the pointer.
  std::erase_if(overUiThisFrame_, [pointerId](const auto& e) { return e.first == pointerId; });
  if (overUiProbe_) overUiThisFrame_.emplace_back(pointerId, over);
}

void Input::BeginFrame() {
  // An ended or canceled touch stays readable until this point, then goes; the others count as
  // stationary until SetTouch reports them again.
  touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                [](const Touch& t) {
                                  return t.phase == TouchPhase::Ended ||
                                         t.phase == TouchPhase::Canceled;
                                }),
                 touches_.end());
  for (Touch& t : touches_) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
  for (int b = 0; b < 3; ++b) mouseDown_[b] = mouseUp_[b] = false;
  overUiThisFrame_.clear();
  keysDown_.clear();
  keysUp_.clear();
  scrollDelta_ = {};
}

void Input::SetTouch(int fingerId, TouchPhase phase, Vec2 position) {
  auto it = std::find_if(touches_.begin(), touches_.end(),
                         [fingerId](const Touch& t) { return t.fingerId == fingerId; });
  if (it == touches_.end()) {
    touches_.push_back(Touch{fingerId, position, {}, phase});
    return;
  }
  // Deltas add up over several reports in one frame: x going from 10 to 14 to 17 gives 7, not 3.
  it->deltaPosition = it->deltaPosition + (position - it->position);
  it->position = position;
  it->phase = phase;
}

void Input::SetMouseButton(int b, bool down) {
  // Repeating the current state sets no flag. A press and release within one frame sets both
  // flags, so a short click still shows although the button is no longer held.
  if (!ValidButton(b) || mouseHeld_[b] == down) return;
  mouseHeld_[b] = down;
  (down ? mouseDown_ : mouseUp_)[b] = true;
}

void Input::SetKey(const std::string& key, bool down) {
  if (down) {
    // insert reports whether the key was new, so repeated downs of a held key do not count as
    // fresh presses.
    if (keysHeld_.insert(key).second) keysDown_.insert(key);
  } else if (keysHeld_.erase(key) > 0) {
    keysUp_.insert(key);
  }
}

}  // namespace morvelle
