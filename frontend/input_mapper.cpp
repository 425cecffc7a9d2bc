/*
 * Turns window events into queued, platform-neutral events and plays them into the input model
 * once per Apply call. The Handle* calls convert positions to drawable pixels and check presses
 * and releases against what is held at queuing time. Apply then drains the queue in order, sends
 * keys to onKey or the model, and reports pointer changes to onPointer. It stops early at an event
 * that must wait for the next call.
 */
#include "frontend/input_mapper.h"

#include <cctype>

namespace morvelle::frontend {
namespace {

#if !defined(__EMSCRIPTEN__)
std::string KeyName(SDL_Keycode key) {
  std::string name = SDL_GetKeyName(key);
  // The cast matters because tolower is undefined for negative char values, which bytes of
  // non-ASCII key names can be.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// SDL buttons 1 left, 2 middle, 3 right; the model's 0 left, 1 right, 2 middle.
int ModelButton(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}
#endif

}  // namespace

void InputMapper::SetWindowSize(int windowWidth, int windowHeight, int pixelWidth,
                                int pixelHeight) {
  // A zero or negative size keeps the last good values, so the scale below never divides by zero.
  if (windowWidth <= 0 || windowHeight <= 0 || pixelWidth <= 0 || pixelHeight <= 0) return;
  // A 1280×720 window with a 2560×1440 drawable gives a scale of 2, so window point (100, 50)
  // becomes pixel (200, 100).
  scale_ = {static_cast<float>(pixelWidth) / static_cast<float>(windowWidth),
            static_cast<float>(pixelHeight) / static_cast<float>(windowHeight)};
  pixels_ = {static_cast<float>(pixelWidth), static_cast<float>(pixelHeight)};
  // Until the mouse reports in it sits where the model has it: the bottom left.
  if (!mouseSeen_) lastMouse_ = {0.0f, pixels_.y};
}

Vec2 InputMapper::ToPixels(float windowX, float windowY) const {
  return {windowX * scale_.x, windowY * scale_.y};
}

void InputMapper::SetMouseAsTouch(bool on) {
  if (on == mouseAsTouch_) return;
  // Whatever the left button holds in the old mode is ended before the switch. Its real release
  // will take the other mode's branch, find nothing held there and be dropped, which would leave
  // the touch or button stuck down.
  if (mouseTouch_ >= 0) ReleaseMouseTouch();
  if (buttonsHeld_.erase(0) > 0) queue_.push_back(MouseButton{0, false});
  mouseAsTouch_ = on;
}

// Fingers and the mouse's touch share one id range. With fingers on 0 and 2 and no mouse touch the
// result is 1; with the mouse on 1 it is 3.
int InputMapper::FreeTouchId() const {
  std::set<int> used;
  for (const auto& [finger, id] : fingers_) used.insert(id);
  if (mouseTouch_ >= 0) used.insert(mouseTouch_);
  int id = 0;
  while (used.count(id) > 0) ++id;
  return id;
}

int InputMapper::FingerId(int64_t finger, bool assign) {
  if (auto it = fingers_.find(finger); it != fingers_.end()) return it->second;
  // A move or lift of a finger whose landing was not seen yields -1, and HandleFinger drops it.
  if (!assign) return -1;
  const int id = FreeTouchId();
  fingers_[finger] = id;
  return id;
}

void InputMapper::ReleaseMouseTouch() {
  queue_.push_back(TouchEvent{mouseTouch_, TouchPhase::Ended, lastMouse_});
  mouseTouch_ = -1;
}

#if !defined(__EMSCRIPTEN__)
void InputMapper::Handle(const SDL_Event& e, bool mouseTaken, bool keyboardTaken) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (e.key.repeat != 0) return;
      HandleKey(KeyName(e.key.keysym.sym), e.type == SDL_KEYDOWN, keyboardTaken);
      return;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;
      HandleMouseMotion(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y),
                        static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel));
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      const int button = ModelButton(e.button.button);
      if (button < 0) return;
      HandleMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN, static_cast<float>(e.button.x),
                        static_cast<float>(e.button.y), mouseTaken);
      return;
    }
    case SDL_MOUSEWHEEL:
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
      HandleWheel(e.wheel.preciseX, e.wheel.preciseY, mouseTaken);
      return;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      HandleFinger(e.tfinger.fingerId,
                   e.type == SDL_FINGERDOWN     ? FingerPhase::Down
                   : e.type == SDL_FINGERMOTION ? FingerPhase::Move
                                                : FingerPhase::Up,
                   e.tfinger.x, e.tfinger.y);
      return;
    default:
      return;
  }
}
#endif

void InputMapper::HandleKey(const std::string& name, bool down, bool keyboardTaken) {
  if (name.empty()) return;
  if (down) {
    // A taken press is not recorded as held, so its later release is dropped too. A key already
    // held when the keyboard is taken still gets its release through the branch below.
    if (keyboardTaken || !keysHeld_.insert(name).second) return;
  } else if (keysHeld_.erase(name) == 0) {
    return;
  }
  queue_.push_back(KeyEvent{name, down});
}

void InputMapper::HandleMouseMotion(float x, float y, float dx, float dy) {
  mouseSeen_ = true;
  // In relative mode the position accumulates from the last one and is not clamped, so it can
  // leave the window.
  lastMouse_ = relativeMouse_ ? lastMouse_ + ToPixels(dx, dy) : ToPixels(x, y);
  queue_.push_back(MouseMove{lastMouse_});
  if (mouseTouch_ >= 0) queue_.push_back(TouchEvent{mouseTouch_, TouchPhase::Moved, lastMouse_});
}

void InputMapper::HandleMouseButton(int button, bool down, float x, float y, bool mouseTaken) {
  // A locked cursor has no position of its own: a click must not make the view jump.
  if (!relativeMouse_) {
    lastMouse_ = ToPixels(x, y);
    mouseSeen_ = true;
  }
  // The position is queued ahead of the button so that Apply has moved the model's mouse before
  // the click is reported there.
  queue_.push_back(MouseMove{lastMouse_});
  if (button == 0 && mouseAsTouch_) {
    if (down && mouseTouch_ < 0 && !mouseTaken) {
      mouseTouch_ = FreeTouchId();
      queue_.push_back(TouchEvent{mouseTouch_, TouchPhase::Began, lastMouse_});
    } else if (!down && mouseTouch_ >= 0) {
      ReleaseMouseTouch();
    }
    return;
  }
  if (down) {
    if (mouseTaken || !buttonsHeld_.insert(button).second) return;
  } else if (buttonsHeld_.erase(button) == 0) {
    return;
  }
  queue_.push_back(MouseButton{button, down});
}

void InputMapper::HandleWheel(float dx, float dy, bool mouseTaken) {
  if (mouseTaken) return;
  queue_.push_back(Scroll{{dx, dy}});
}

void InputMapper::HandleFinger(int64_t finger, FingerPhase phase, float x, float y) {
  // Finger coordinates are fractions: (0.5, 0.25) on a 1920×1080 drawable is pixel (960, 270).
  const Vec2 pixel{x * pixels_.x, y * pixels_.y};
  const int id = FingerId(finger, phase == FingerPhase::Down);
  if (id < 0) return;
  if (phase == FingerPhase::Down) {
    queue_.push_back(TouchEvent{id, TouchPhase::Began, pixel});
  } else if (phase == FingerPhase::Move) {
    queue_.push_back(TouchEvent{id, TouchPhase::Moved, pixel});
  } else {
    queue_.push_back(TouchEvent{id, TouchPhase::Ended, pixel});
    // The id is free again as soon as the end is queued, so a new finger can take it before Apply
    // runs; touchesEnded there keeps the two touches apart.
    fingers_.erase(finger);
  }
}

// Finger positions are not stored, so canceled touches report the last mouse position. Real
// releases arriving afterwards find nothing held and add no second event.
void InputMapper::ReleaseAll() {
  for (const std::string& key : keysHeld_) queue_.push_back(KeyEvent{key, false});
  keysHeld_.clear();
  for (int b : buttonsHeld_) queue_.push_back(MouseButton{b, false});
  buttonsHeld_.clear();
  for (const auto& [finger, id] : fingers_) {
    queue_.push_back(TouchEvent{id, TouchPhase::Canceled, lastMouse_});
  }
  fingers_.clear();
  if (mouseTouch_ >= 0) {
    queue_.push_back(TouchEvent{mouseTouch_, TouchPhase::Canceled, lastMouse_});
    mouseTouch_ = -1;
  }
}

// A break leaves the current event and all after it queued, which keeps their order. With press a,
// release a, press b waiting, the first call applies press a and the second applies the other two.
void InputMapper::Apply(Input& input) {
  input.SetScreenSize(pixels_);
  // Flips y to the model's bottom-left origin: on a height of 1080, 270 from the top becomes 810.
  const auto toModel = [this](Vec2 topLeft) { return Vec2{topLeft.x, pixels_.y - topLeft.y}; };
  // What began in this frame; an end of one of these waits for the next frame.
  std::set<std::string> keysPressed;
  std::set<int> buttonsPressed;
  std::set<int> touchesBegun;
  std::set<int> touchesEnded;
  Vec2 scroll;
  while (!queue_.empty()) {
    const Event& event = queue_.front();
    if (const auto* k = std::get_if<KeyEvent>(&event)) {
      if (!k->down && keysPressed.count(k->name) > 0) break;
      if (k->down) keysPressed.insert(k->name);
      if (onKey) {
        onKey(k->name, k->down);
      } else {
        input.SetKey(k->name, k->down);
      }
    } else if (const auto* m = std::get_if<MouseMove>(&event)) {
      input.SetMousePosition(toModel(m->pixel));
      // Mouse moves count as pointer moves only during a left-button drag; in touch mode the
      // queued touch events report the drag instead.
      if (!mouseAsTouch_ && input.GetMouseButton(0) && onPointer) {
        onPointer(PointerPhase::Move, -1, m->pixel);
      }
    } else if (const auto* b = std::get_if<MouseButton>(&event)) {
      if (!b->down && buttonsPressed.count(b->button) > 0) break;
      if (b->down) buttonsPressed.insert(b->button);
      input.SetMouseButton(b->button, b->down);
      if (b->button == 0 && onPointer) {
        // The button event carries no position, so it is read back from the model and flipped to
        // the top-left origin.
        onPointer(b->down ? PointerPhase::Down : PointerPhase::Up, -1,
                  Vec2{input.mousePosition().x, pixels_.y - input.mousePosition().y});
      }
    } else if (const auto* t = std::get_if<TouchEvent>(&event)) {
      const bool ends = t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled;
      if (touchesBegun.count(t->id) > 0 && (ends || t->phase == TouchPhase::Began)) break;
      if (touchesEnded.count(t->id) > 0) break;  // an id reused at once: next frame
      if (t->phase == TouchPhase::Began) touchesBegun.insert(t->id);
      if (ends) touchesEnded.insert(t->id);
      // A move in the frame a touch began keeps it "began", with its new position.
      const TouchPhase phase = touchesBegun.count(t->id) > 0 ? TouchPhase::Began : t->phase;
      input.SetTouch(t->id, phase, toModel(t->pixel));
      if (onPointer) {
        // Listeners get the event's own phase: a move in the frame a touch began reaches them as
        // Move while the model still sees Began. A canceled touch counts as Up.
        onPointer(t->phase == TouchPhase::Began ? PointerPhase::Down
                  : ends                        ? PointerPhase::Up
                                                : PointerPhase::Move,
                  t->id, t->pixel);
      }
    } else if (const auto* s = std::get_if<Scroll>(&event)) {
      scroll += s->delta;
    }
    // The event is removed last because the pointers above refer into the queue's front element.
    queue_.pop_front();
  }
  // Wheel steps applied in one call are summed, so two steps of 1 give 2; steps that cancel out
  // set nothing.
  if (scroll.x != 0.0f || scroll.y != 0.0f) input.SetScrollDelta(scroll);
}

}  // namespace morvelle::frontend
