// The UI model: labels, images, buttons, toggles, text input fields,
// panels and canvases, and the on-screen joystick. Each is a component on a
// scene object; the front end draws them and feeds them, the headless runner
// and tests drive them directly.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/registry.h"

namespace morvelle {

/// Where a UI element sits: a rectangle in fractions of the screen (0..1,
/// origin bottom left) from `min` to `max`. Elements with a rect and
/// `raycastTarget` receive pointer down / up; later ones in hierarchy order
/// lie on top.
class ScreenRect : public Component {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kScreenRect;
  using TypeBitOwner = ScreenRect;
  ScreenRect() { MarkType(kTypeBit); }
  Vec2 min{0.0f, 0.0f};
  Vec2 max{1.0f, 1.0f};
  bool raycastTarget = true;

  bool Contains(Vec2 pixel, Vec2 screenSize) const;
};

/// A text label.
class Text : public Component {
 public:
  std::string text;
  Color color = Color::White();
  float fontSize = 36.0f;
};

/// A coloured image; `fillAmount` (0..1) is how much of it is drawn.
class Image : public Component {
 public:
  Color color = Color::White();
  float fillAmount = 1.0f;
};

/// A button. Clicking it runs `onClick` when it is interactable and its
/// object is active in the hierarchy.
class Button : public Component {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kButton;
  using TypeBitOwner = Button;
  Button() { MarkType(kTypeBit); }
  bool interactable = true;
  Event onClick;

  /// A click as a player makes it; returns whether it fired.
  bool Click();
};

/// An on/off switch; changing its value runs `onValueChanged` with the new value.
class Toggle : public Component {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kToggle;
  using TypeBitOwner = Toggle;
  Toggle() { MarkType(kTypeBit); }
  bool isOn = false;
  bool interactable = true;
  Event onValueChanged;

  /// Sets the value; a change runs onValueChanged.
  void SetIsOn(bool value);
  /// A player's change: refused when not interactable or inactive.
  bool Change(bool value);
};

/// A single-line text input. Typing runs `onValueChanged`, finishing runs
/// `onEndEdit`, each with the text.
class InputField : public Component {
 public:
  std::string text;
  bool interactable = true;
  Event onValueChanged;
  Event onEndEdit;

  /// Sets the text as code does (no events).
  void SetTextWithoutNotify(std::string value) { text = std::move(value); }
  /// A player types the whole text and finishes; refused when not
  /// interactable or inactive.
  bool Type(std::string value);
};

/// Marks a panel (a group of UI elements shown and hidden together).
class Panel : public Component {};
/// Marks the root of a UI tree.
class Canvas : public Component {};

/// The on-screen joystick: a direction inside the unit circle.
class Joystick : public Component {
 public:
  float Horizontal() const { return value_.x; }
  float Vertical() const { return value_.y; }
  Vec2 Direction() const { return value_; }
  /// Holds the stick at a value (longer than 1 is cut to the unit circle).
  void SetValue(Vec2 value);

 private:
  Vec2 value_;
};

void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace morvelle
