/*
 * Turns key presses into gestures and joystick deflection for whichever control the scene has. Key
 * looks up a binding: a stick direction joins the held set, a swipe or tap goes to Queue, and an
 * unbound key passes to the input model. Apply then plays the queue one touch step a call and
 * writes the held directions to the joystick. bound_ remembers what each held key started, so that
 * its release is matched to that same act.
 */
#include "app/keyboard_play.h"

#include <array>
#include <cmath>

#include "hub/avatar/fixed_touch_field.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/input.h"
#include "platform/core/scene.h"
#include "platform/ui/ui.h"
#include "runner/swipe.h"

namespace morvelle {
namespace {

constexpr float kSwipePixels = 150.0f;

// Order matters: keys listed for both Swipe and Joystick, such as "left", swipe while a swipe
// recogniser is active and move the stick otherwise.
constexpr std::array<KeyBinding, 18> kKeyBindings = {{
    {KeyControl::Swipe, "left", KeyAct::SwipeLeft},
    {KeyControl::Swipe, "a", KeyAct::SwipeLeft},
    {KeyControl::Swipe, "right", KeyAct::SwipeRight},
    {KeyControl::Swipe, "d", KeyAct::SwipeRight},
    {KeyControl::Swipe, "up", KeyAct::SwipeUp},
    {KeyControl::Swipe, "w", KeyAct::SwipeUp},
    {KeyControl::Swipe, "space", KeyAct::SwipeUp},
    {KeyControl::Swipe, "down", KeyAct::SwipeDown},
    {KeyControl::Swipe, "s", KeyAct::SwipeDown},
    {KeyControl::Joystick, "left", KeyAct::StickLeft},
    {KeyControl::Joystick, "a", KeyAct::StickLeft},
    {KeyControl::Joystick, "right", KeyAct::StickRight},
    {KeyControl::Joystick, "d", KeyAct::StickRight},
    {KeyControl::Joystick, "up", KeyAct::StickUp},
    {KeyControl::Joystick, "w", KeyAct::StickUp},
    {KeyControl::Joystick, "down", KeyAct::StickDown},
    {KeyControl::Joystick, "s", KeyAct::StickDown},
    // In a scene with both a swipe recogniser and a look field, space swipes
    // (the first binding whose control is there wins).
    {KeyControl::TouchField, "space", KeyAct::Tap},
}};

bool IsStick(KeyAct act) {
  return act == KeyAct::StickLeft || act == KeyAct::StickRight || act == KeyAct::StickUp ||
         act == KeyAct::StickDown;
}

// Found afresh on each call, so no pointer is kept across a scene change; an inactive object or
// disabled stick counts as none.
Joystick* SceneJoystick(Scene& scene) {
  GameObject* o = scene.Find("Joystick");
  if (o == nullptr || !o->activeInHierarchy()) return nullptr;
  Joystick* stick = o->GetComponent<Joystick>();
  return stick != nullptr && stick->isActiveAndEnabled() ? stick : nullptr;
}

}  // namespace

bool KeyboardPlay::Has(KeyControl control) const {
  switch (control) {
    case KeyControl::Swipe: {
      const Swipe* s = Swipe::Instance.get();
      return s != nullptr && s->isActiveAndEnabled();
    }
    case KeyControl::Joystick:
      return SceneJoystick(engine_.scene()) != nullptr;
    case KeyControl::TouchField: {
      const FixedTouchField* f = FixedTouchField::Instance.get();
      // The rectangle is required because Queue aims the tap at its centre.
      return f != nullptr && f->isActiveAndEnabled() && f->GetComponent<ScreenRect>() != nullptr;
    }
  }
  return false;
}

std::optional<KeyAct> KeyboardPlay::BindingFor(const std::string& key) const {
  for (const KeyBinding& b : kKeyBindings) {
    if (key == b.key && Has(b.control)) return b.act;
  }
  return std::nullopt;
}

bool KeyboardPlay::IsBound(const std::string& key) const { return BindingFor(key).has_value(); }

void KeyboardPlay::Key(const std::string& name, bool down) {
  if (!down) {
    // Asks bound_ rather than the bindings: the scene may have changed since the press, and
    // BindingFor could now answer differently.
    const auto held = bound_.find(name);
    if (held == bound_.end()) {
      engine_.input().SetKey(name, false);
      return;
    }
    if (IsStick(held->second)) stick_.erase(held->second);
    bound_.erase(held);
    return;
  }
  // A repeated press of a held bound key gives no act here and is dropped below, so holding a key
  // swipes once.
  const std::optional<KeyAct> act = bound_.count(name) > 0 ? std::nullopt : BindingFor(name);
  if (!act) {
    if (bound_.count(name) == 0) engine_.input().SetKey(name, true);
    return;
  }
  bound_[name] = *act;
  if (IsStick(*act)) {
    stick_.insert(*act);
  } else {
    Queue(*act);
  }
}

void KeyboardPlay::Queue(KeyAct act) {
  const Vec2 screen = engine_.input().screenSize();
  // On a 1280 by 720 screen a swipe starts at (960, 360), and a left one ends at (810, 360).
  Gesture g{act, {screen.x * 0.75f, screen.y * 0.5f}, {}};
  if (act == KeyAct::Tap) {
    const FixedTouchField* field = FixedTouchField::Instance.get();
    const ScreenRect* rect = field != nullptr ? field->GetComponent<ScreenRect>() : nullptr;
    if (rect == nullptr) return;
    // The rectangle is in fractions of the screen: 0.2 to 0.6 across 1280 pixels puts the tap at x
    // = 512.
    g.start = {(rect->min.x + rect->max.x) * 0.5f * screen.x,
               (rect->min.y + rect->max.y) * 0.5f * screen.y};
    g.end = g.start;
  } else {
    const Vec2 dir = act == KeyAct::SwipeLeft    ? Vec2{-1, 0}
                     : act == KeyAct::SwipeRight ? Vec2{1, 0}
                     : act == KeyAct::SwipeUp    ? Vec2{0, 1}  // y points up
                                                 : Vec2{0, -1};
    g.end = g.start + dir * kSwipePixels;
  }
  gestures_.push_back(g);
}

void KeyboardPlay::Apply() {
  Input& input = engine_.input();
  if (!gestures_.empty()) {
    const Gesture& g = gestures_.front();
    // A swipe takes three calls (began, moved, ended) and a tap two; later gestures wait, since
    // they share one touch id.
    switch (step_) {
      case Step::Idle:
        input.SetTouch(kTouchId, TouchPhase::Began, g.start);
        step_ = g.act == KeyAct::Tap ? Step::Moved : Step::Began;
        break;
      case Step::Began:
        input.SetTouch(kTouchId, TouchPhase::Moved, g.end);
        step_ = Step::Moved;
        break;
      case Step::Moved:
        input.SetTouch(kTouchId, TouchPhase::Ended, g.end);
        step_ = Step::Idle;
        gestures_.pop_front();
        break;
    }
  }

  // stickWritten_ lets one more write through after the last direction is released, which returns
  // the stick to zero; from then on it is left alone.
  if (stick_.empty() && !stickWritten_) return;
  Joystick* stick = SceneJoystick(engine_.scene());
  if (stick == nullptr) {
    stickWritten_ = false;
    return;
  }
  const float x = static_cast<float>(stick_.count(KeyAct::StickRight)) -
                  static_cast<float>(stick_.count(KeyAct::StickLeft));
  const float y = static_cast<float>(stick_.count(KeyAct::StickUp)) -
                  static_cast<float>(stick_.count(KeyAct::StickDown));
  const float length = std::sqrt(x * x + y * y);
  // Right and up together give (1, 1), length about 1.41, scaled to about (0.71, 0.71) so that
  // diagonals are no stronger; opposite directions cancel to 0.
  stick->SetValue(length > 1.0f ? Vec2{x / length, y / length} : Vec2{x, y});
  stickWritten_ = !stick_.empty();
}

}  // namespace morvelle
