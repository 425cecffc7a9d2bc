// The game's UI model drawn with Dear ImGui, and the parts of it that the
// front end itself drives: on-screen joysticks, text fields, and buttons and
// toggles that have no rectangle of their own (pointer dispatch in
// platform/ui handles the ones that do).
//
// Layout (LayoutUi): an element with a ScreenRect sits there; one without
// fills its nearest placed ancestor; with neither, an image covers the whole
// screen (fades) and anything else is stacked in a column at the top left.
// Later elements in hierarchy order are drawn on top. Font sizes are scaled
// from a 1080-pixel-high screen.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frontend/input_mapper.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

struct ImFont;

namespace morvelle {
class GameObject;
class Scene;
}  // namespace morvelle

namespace morvelle::frontend {

/// A rectangle in drawable pixels, origin top left.
struct PixelRect {
  Vec2 min, max;
  bool Contains(Vec2 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
  Vec2 Size() const { return max - min; }
  Vec2 Center() const { return (min + max) * 0.5f; }
};

struct UiElement {
  GameObject* object;
  PixelRect rect;
  bool ownRect;  ///< placed by its own ScreenRect (pointer dispatch sees it)
};

/// Every active object with a text, image, button, toggle, input field or
/// joystick, placed, in drawing order.
std::vector<UiElement> LayoutUi(const Scene& scene, Vec2 screenPixels);

class UiLayer {
 public:
  /// `font`: the UI font (null: ImGui's default), loaded at `fontPixels`.
  void SetFont(ImFont* font, float fontPixels) {
    font_ = font;
    fontPixels_ = fontPixels;
  }
  /// A pointer press, move or release (InputMapper::onPointer), in the input phase.
  void Pointer(Scene& scene, Vec2 screenPixels, PointerPhase phase, int pointerId, Vec2 pixel);
  /// Gives the game what was edited since the last call (a finished text
  /// field); called in the input phase so game code never runs while drawing.
  void ApplyEdits(Scene& scene);
  /// Draws the UI (between ImGui::NewFrame and ImGui::Render).
  void Draw(const Scene& scene, Vec2 screenPixels);
  /// A text field is being edited: keys belong to it, not to the game.
  bool editingText() const { return editing_.get() != nullptr; }
  /// The platform edits the text itself (the page's text box, which a phone's on-screen
  /// keyboard types into): the field being edited shows the text and caret given by
  /// SetEditedText instead of Dear ImGui's own text box.
  void UsePlatformEditor(bool on) { platformEditor_ = on; }
  /// The field being edited; null when none is.
  GameObject* editedField() const { return editing_.get(); }
  /// The text of the field being edited, as the edit began or as last given.
  const std::string& editedText() const { return editText_; }
  /// The platform's editor changed the text; `caret` is a byte offset into it.
  void SetEditedText(std::string text, size_t caret);
  /// Ends the edit and gives the game its text, as Enter does.
  void FinishEditing();
  /// Drops every pointer and edit (a new scene was loaded).
  void Reset();

  /// Told of every change this layer makes to the game's UI, as an input
  /// script event ({"joystick":{"object":PATH,"x":..,"y":..}}, {"click":PATH},
  /// {"toggle":{"object":PATH,"value":..}}, {"type":{"field":PATH,"text":..}}),
  /// so that a session can be recorded.
  std::function<void(const nlohmann::ordered_json&)> onAction;

 private:
  void Tell(const nlohmann::ordered_json& event) const;

  ImFont* font_ = nullptr;
  float fontPixels_ = 13.0f;
  struct Hold {
    int pointerId;
    Ref<GameObject> object;
    bool joystick;
  };
  std::vector<Hold> holds_;
  Ref<GameObject> editing_;
  std::string editText_;
  bool focusEditor_ = false;
  bool platformEditor_ = false;
  size_t caret_ = 0;  // in the platform's editor, a byte offset into editText_
  struct Commit {
    Ref<GameObject> object;
    std::string text;
  };
  std::vector<Commit> commits_;
};

}  // namespace morvelle::frontend
