/*
 * Holds the behaviour behind the UI components: the hit test for screen rectangles, the changes a
 * player can make, and the table that registers the types. Button::Click, Toggle::Change and
 * InputField::Type share one gate, returning false with no event when the component is not
 * interactable or not active. PointerEvents uses Contains to find its target, then calls Click or
 * Change on release.
 */
#include "platform/ui/ui.h"

#include "platform/core/game_object.h"

namespace morvelle {

// Both edges count as inside: on an 800 pixel wide screen, x from 0.25 to 0.5 takes pixels 200 to
// 400. A screen without size contains nothing, which also avoids a division by zero.
bool ScreenRect::Contains(Vec2 pixel, Vec2 screenSize) const {
  if (screenSize.x <= 0.0f || screenSize.y <= 0.0f) return false;
  const float x = pixel.x / screenSize.x;
  const float y = pixel.y / screenSize.y;
  return x >= min.x && x <= max.x && y >= min.y && y <= max.y;
}

bool Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return false;
  onClick.Invoke();
  return true;
}

// Skips the player's gate, so code can set a disabled toggle. Setting the current value again
// fires nothing, and isOn is stored first, so listeners already read the new value.
void Toggle::SetIsOn(bool value) {
  if (isOn == value) return;
  isOn = value;
  onValueChanged.Invoke(CallArg{value});
}

// True means the change was accepted, even when the value was already set and no event ran.
bool Toggle::Change(bool value) {
  if (!interactable || !isActiveAndEnabled()) return false;
  SetIsOn(value);
  return true;
}

bool InputField::Type(std::string value) {
  if (!interactable || !isActiveAndEnabled()) return false;
  if (value != text) {
    text = std::move(value);
    onValueChanged.Invoke(CallArg{text});
  }
  // Finishing is reported even when the text stayed the same.
  onEndEdit.Invoke(CallArg{text});
  return true;
}

void Joystick::SetValue(Vec2 value) {
  // Comparing squared lengths avoids a root for short values: (3, 4) has 25 and becomes (0.6,
  // 0.8), while (0.3, 0.4) stays as it is.
  value_ = value.SqrMagnitude() > 1.0f ? value.Normalized() : value;
}

void RegisterUiComponents(ComponentRegistry& registry) {
  registry.Register<ScreenRect>("ScreenRect")
      .Field("min", &ScreenRect::min)
      .Field("max", &ScreenRect::max)
      .Field("raycastTarget", &ScreenRect::raycastTarget);
  registry.Register<Text>("Text")
      .Field("text", &Text::text)
      .Field("color", &Text::color)
      .Field("fontSize", &Text::fontSize);
  registry.Register<Image>("Image")
      .Field("color", &Image::color)
      .Field("fillAmount", &Image::fillAmount);
  registry.Register<Button>("Button")
      .Field("interactable", &Button::interactable)
      .Field("onClick", &Button::onClick);
  registry.Register<Toggle>("Toggle")
      .Field("isOn", &Toggle::isOn)
      .Field("interactable", &Toggle::interactable)
      .Field("onValueChanged", &Toggle::onValueChanged);
  registry.Register<InputField>("InputField")
      .Field("text", &InputField::text)
      .Field("interactable", &InputField::interactable)
      .Field("onValueChanged", &InputField::onValueChanged)
      .Field("onEndEdit", &InputField::onEndEdit);
  registry.Register<Panel>("Panel");
  registry.Register<Canvas>("Canvas");
  registry.Register<Joystick>("Joystick");
}

}  // namespace morvelle
