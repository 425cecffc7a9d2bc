/*
 * Places a scene's UI elements on the screen, paints them through ImGui and turns pointer events
 * into clicks, toggles, joystick values and text edits. Pointer and Draw both ask LayoutUi afresh,
 * so hit testing and painting follow the same rectangles and the same stacking order. A press
 * stays in holds_ until its pointer goes up, while editing_, editText_ and caret_ carry the one
 * text edit in progress. A finished edit waits in commits_ until ApplyEdits hands it to its field.
 */
#include "frontend/ui_layer.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "platform/core/game_object.h"
#include "platform/core/scene.h"
#include "platform/ui/ui.h"

namespace morvelle::frontend {
namespace {

constexpr float kReferenceHeight = 1080.0f;

template <class T>
T* Live(const GameObject& o) {
  T* c = o.GetComponent<T>();
  return c != nullptr && c->isActiveAndEnabled() ? c : nullptr;
}

bool IsUiElement(const GameObject& o) {
  return Live<Text>(o) || Live<Image>(o) || Live<Button>(o) || Live<Toggle>(o) ||
         Live<InputField>(o) || Live<Joystick>(o);
}

// Both axes are fractions of the screen and y flips, so max.y gives the top edge: y from 0.1 to
// 0.3 on a screen 1000 pixels high becomes 700 to 900.
PixelRect FromScreenRect(const ScreenRect& r, Vec2 screen) {
  // The model's rectangles run from the bottom left; ImGui's from the top left.
  return {{r.min.x * screen.x, (1.0f - r.max.y) * screen.y},
          {r.max.x * screen.x, (1.0f - r.min.y) * screen.y}};
}

// On a screen 540 pixels high the scale is 0.5, so a font size of 36 draws at 18 pixels.
float FontScale(Vec2 screen) { return screen.y / kReferenceHeight; }

// The height a column slot needs for an element without a rectangle.
float SlotHeight(const GameObject& o, Vec2 screen) {
  const float scale = FontScale(screen);
  float text = 36.0f * scale;
  if (const Text* t = Live<Text>(o)) text = t->fontSize * scale;
  // Tested before the other controls, so a joystick gets its quarter of the height whatever else
  // sits on the object. For a button on a screen 1080 pixels high, no text gives max(36 × 1.8,
  // 0.07 × 1080) = 75.6 pixels, and a text of size 48 gives 86.4.
  if (Live<Joystick>(o)) return 0.25f * screen.y;
  if (Live<Button>(o) || Live<Toggle>(o) || Live<InputField>(o)) {
    return std::max(text * 1.8f, 0.07f * screen.y);
  }
  return text * 1.5f;
}

ImU32 ToImColor(Color c, float alphaScale = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(
      ImVec4(Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), Clamp01(c.a * alphaScale)));
}

ImVec2 Im(Vec2 v) { return ImVec2(v.x, v.y); }

// The label of a control: a text on its own object, else on a direct child
// that has no rectangle of its own (it is drawn there anyway).
const Text* LabelOf(const GameObject& o) {
  if (const Text* t = Live<Text>(o)) return t;
  return nullptr;
}

}  // namespace

// Walks the hierarchy depth first with a stack, a parent before its children and siblings in scene
// order (they are pushed backwards for that), so later entries lie over earlier ones. A live
// ScreenRect places an object; otherwise it takes the area of its nearest placed ancestor. An
// element with neither gets the whole screen if it is a plain image, or else a slot in the left
// column.
std::vector<UiElement> LayoutUi(const Scene& scene, Vec2 screen) {
  std::vector<UiElement> out;
  float columnY = 0.02f * screen.y;
  const float columnX = 0.02f * screen.x;
  const float columnWidth = 0.3f * screen.x;
  struct Pending {
    const GameObject* object;
    bool placed;
    PixelRect area;
  };
  std::vector<Pending> stack;
  for (auto it = scene.Roots().rbegin(); it != scene.Roots().rend(); ++it) {
    stack.push_back({*it, false, {}});
  }
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    const GameObject& o = *p.object;
    if (!o.activeInHierarchy() || o.IsDestroying()) continue;
    bool own = false;
    if (const ScreenRect* r = Live<ScreenRect>(o)) {
      p.area = FromScreenRect(*r, screen);
      p.placed = own = true;
    }
    if (IsUiElement(o)) {
      if (!p.placed) {
        if (Live<Image>(o) && !Live<Button>(o) && !Live<Toggle>(o) && !Live<Joystick>(o) &&
            !Live<Text>(o)) {
          p.area = {{0, 0}, screen};
        } else {
          const float h = SlotHeight(o, screen);
          // At 1920 × 1080 the first slot starts at y = 21.6; a text of size 36 takes 54 pixels
          // and the gap 10.8, so the next slot starts at 86.4.
          p.area = {{columnX, columnY}, {columnX + columnWidth, columnY + h}};
          columnY += h + 0.01f * screen.y;
        }
        p.placed = true;
      }
      out.push_back({const_cast<GameObject*>(&o), p.area, own});
    }
    const auto& children = o.transform().Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      // Children inherit the area, so a text without a ScreenRect under a button is centred on
      // that button and takes no slot.
      stack.push_back({&(*it)->gameObject(), p.placed, p.area});
    }
  }
  return out;
}

void UiLayer::Tell(const nlohmann::ordered_json& event) const {
  if (onAction) onAction(event);
}

// Drops the state without touching the scene: an open edit and edits still queued are lost, and a
// held joystick keeps its value.
void UiLayer::Reset() {
  holds_.clear();
  editing_ = nullptr;
  commits_.clear();
}

// Down picks the topmost element and opens a hold for it, or opens an edit if it is a text field.
// Move and Up act only on the hold with their own pointer id, so several fingers can work at once;
// a pointer without a hold is ignored.
void UiLayer::Pointer(Scene& scene, Vec2 screen, PointerPhase phase, int pointerId, Vec2 pixel) {
  if (phase == PointerPhase::Down) {
    std::vector<UiElement> elements = LayoutUi(scene, screen);
    const UiElement* top = nullptr;
    // There is no break: the last hit in layout order is the topmost. Buttons and toggles with
    // their own ScreenRect are passed over, so this layer neither presses them nor lets them cover
    // what lies below.
    for (const UiElement& e : elements) {
      if (e.rect.Contains(pixel) &&
          (Live<Joystick>(*e.object) || Live<InputField>(*e.object) ||
           (!e.ownRect && (Live<Button>(*e.object) || Live<Toggle>(*e.object))))) {
        top = &e;
      }
    }
    // A press anywhere but the field being edited finishes the edit.
    if (editing_ && (top == nullptr || top->object != editing_.get())) FinishEditing();
    if (top == nullptr) return;
    GameObject& o = *top->object;
    if (InputField* f = Live<InputField>(o)) {
      // An edit of another field was finished above, so editing_ still set here means a press on
      // the field already open, which keeps its text and caret.
      if (f->interactable && !editing_) {
        editing_ = &o;
        editText_ = f->text;
        caret_ = editText_.size();
        focusEditor_ = true;
      }
      return;
    }
    holds_.push_back({pointerId, &o, Live<Joystick>(o) != nullptr});
    phase = PointerPhase::Move;  // a joystick follows the press at once
  }
  const auto it = std::find_if(holds_.begin(), holds_.end(),
                               [&](const Hold& h) { return h.pointerId == pointerId; });
  if (it == holds_.end()) return;
  GameObject* o = it->object.get();
  if (o == nullptr) {
    holds_.erase(it);
    return;
  }
  if (it->joystick) {
    Joystick* stick = Live<Joystick>(*o);
    if (stick == nullptr) return;
    if (phase == PointerPhase::Up) {
      stick->SetValue({});
      Tell({{"joystick", {{"object", o->Path()}, {"x", 0.0f}, {"y", 0.0f}}}});
    } else {
      for (const UiElement& e : LayoutUi(scene, screen)) {
        if (e.object != o) continue;
        const float radius = 0.5f * std::min(e.rect.Size().x, e.rect.Size().y);
        if (radius <= 0.0f) break;
        // The offset is measured in radii from the centre: with a 200 × 200 rectangle centred on
        // (100, 100), the pixel (150, 50) gives d = (0.5, -0.5), and the stick is set to (0.5,
        // 0.5).
        const Vec2 d = (pixel - e.rect.Center()) / radius;
        stick->SetValue({d.x, -d.y});  // screen y runs down, the stick's up
        Tell({{"joystick",
               {{"object", o->Path()}, {"x", stick->Horizontal()}, {"y", stick->Vertical()}}}});
        break;
      }
    }
  } else if (phase == PointerPhase::Up) {
    // A release over the element pressed activates it, as pointer dispatch does.
    for (const UiElement& e : LayoutUi(scene, screen)) {
      if (e.object != o || !e.rect.Contains(pixel)) continue;
      if (Button* b = o->GetComponent<Button>()) {
        Tell({{"click", o->Path()}});
        b->Click();
      }
      if (Toggle* t = o->GetComponent<Toggle>()) {
        Tell({{"toggle", {{"object", o->Path()}, {"value", !t->isOn}}}});
        t->Change(!t->isOn);
      }
      break;
    }
  }
  if (phase == PointerPhase::Up)
    holds_.erase(std::find_if(holds_.begin(), holds_.end(),
                              [&](const Hold& h) { return h.pointerId == pointerId; }));
}

// Only queues the text, so an edit that ends inside Pointer or in the middle of Draw leaves the
// field unchanged until ApplyEdits runs.
void UiLayer::FinishEditing() {
  if (editing_) commits_.push_back({editing_, editText_});
  editing_ = nullptr;
}

void UiLayer::SetEditedText(std::string text, size_t caret) {
  if (!editing_) return;
  editText_ = std::move(text);
  // The caret counts bytes and is held to the end of the text, because Draw measures the text up
  // to that offset: 9 in a text of 5 bytes becomes 5.
  caret_ = std::min(caret, editText_.size());
}

void UiLayer::ApplyEdits(Scene&) {
  // The queue is emptied before the loop, so an edit queued while Type runs waits for the next
  // call instead of changing the list being walked.
  std::vector<Commit> commits = std::move(commits_);
  commits_.clear();
  for (const Commit& c : commits) {
    GameObject* o = c.object.get();
    if (o == nullptr) continue;
    if (InputField* f = o->GetComponent<InputField>()) {
      Tell({{"type", {{"field", o->Path()}, {"text", c.text}}}});
      f->Type(c.text);
    }
  }
}

// Paints in layout order, so later elements cover earlier ones. Each control ends in a continue:
// an image or text on the same object serves as its fill or caption and is not drawn a second
// time.
void UiLayer::Draw(const Scene& scene, Vec2 screen) {
  ImDrawList* draw = ImGui::GetBackgroundDrawList();
  ImFont* font = font_ != nullptr ? font_ : ImGui::GetFont();
  const float scale = FontScale(screen);
  const Vec2 mouse{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
  const bool mouseDown = ImGui::GetIO().MouseDown[0];

  // Takes a font size for the reference height and draws it at no less than 6 pixels. A tenth of
  // the drawn size stays free on each side: size 30 in a rectangle 300 pixels wide wraps at 294.
  const auto drawText = [&](const std::string& text, Color color, float fontSize,
                            const PixelRect& r, bool centred, float alphaScale = 1.0f) {
    if (text.empty()) return;
    const float size = std::max(6.0f, fontSize * scale);
    const float wrap = std::max(1.0f, r.Size().x - 0.2f * size);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, text.c_str());
    Vec2 at = r.min + Vec2{0.1f * size, 0.0f};
    if (centred)
      at = r.Center() - Vec2{extent.x, extent.y} * 0.5f;
    else
      at.y = r.Center().y - extent.y * 0.5f;
    draw->AddText(font, size, Im(at), ToImColor(color, alphaScale), text.c_str(), nullptr, wrap);
  };

  for (const UiElement& e : LayoutUi(scene, screen)) {
    const GameObject& o = *e.object;
    const PixelRect& r = e.rect;
    const Image* image = Live<Image>(o);
    const Text* label = LabelOf(o);
    const float rounding = 0.12f * std::min(r.Size().x, r.Size().y);

    if (const Joystick* stick = Live<Joystick>(o)) {
      const float radius = 0.5f * std::min(r.Size().x, r.Size().y);
      const Color base = image != nullptr ? image->color : Color{1, 1, 1, 0.3f};
      draw->AddCircleFilled(Im(r.Center()), radius, ToImColor(base), 48);
      draw->AddCircle(Im(r.Center()), radius, ToImColor({1, 1, 1, 0.6f}), 48, 2.0f);
      // The stick's y runs up and the screen's down, hence the minus: a value of (0, 1) puts the
      // knob's centre on the upper rim.
      const Vec2 knob = r.Center() + Vec2{stick->Horizontal(), -stick->Vertical()} * radius;
      draw->AddCircleFilled(Im(knob), radius * 0.38f, ToImColor({1, 1, 1, 0.75f}), 32);
      continue;
    }
    if (const Button* button = Live<Button>(o)) {
      const bool hover = button->interactable && r.Contains(mouse);
      Color fill = image != nullptr ? image->color : Color{0.13f, 0.16f, 0.24f, 0.88f};
      const float shade = !button->interactable ? 0.55f
                          : hover && mouseDown  ? 0.75f
                          : hover               ? 1.25f
                                                : 1.0f;
      fill = {fill.r * shade, fill.g * shade, fill.b * shade, fill.a};
      draw->AddRectFilled(Im(r.min), Im(r.max), ToImColor(fill), rounding);
      draw->AddRect(Im(r.min), Im(r.max), ToImColor({1, 1, 1, button->interactable ? 0.45f : 0.2f}),
                    rounding, 0, 1.5f);
      if (label != nullptr) {
        drawText(label->text, label->color, label->fontSize, r, true,
                 button->interactable ? 1.0f : 0.45f);
      }
      continue;
    }
    if (const Toggle* toggle = Live<Toggle>(o)) {
      // In a wide toggle 100 pixels high the box is 70 wide and starts 7 from the left; the
      // label's area starts at 7 + 1.3 × 70 = 98.
      const float box = std::min(r.Size().y * 0.7f, r.Size().x);
      const Vec2 b0{r.min.x + 0.1f * box, r.Center().y - box * 0.5f};
      const float alpha = toggle->interactable ? 1.0f : 0.45f;
      draw->AddRectFilled(Im(b0), Im(b0 + Vec2{box, box}),
                          ToImColor({0.1f, 0.12f, 0.18f, 0.9f}, alpha), box * 0.15f);
      draw->AddRect(Im(b0), Im(b0 + Vec2{box, box}), ToImColor({1, 1, 1, 0.7f}, alpha), box * 0.15f,
                    0, 1.5f);
      if (toggle->isOn) {
        const ImVec2 pts[] = {Im(b0 + Vec2{box * 0.2f, box * 0.5f}),
                              Im(b0 + Vec2{box * 0.42f, box * 0.75f}),
                              Im(b0 + Vec2{box * 0.8f, box * 0.25f})};
        draw->AddPolyline(pts, 3, ToImColor({0.4f, 0.9f, 0.5f, 1}, alpha), 0, box * 0.12f);
      }
      if (label != nullptr) {
        const PixelRect rest{{b0.x + box * 1.3f, r.min.y}, r.max};
        drawText(label->text, label->color, label->fontSize, rest, false, alpha);
      }
      continue;
    }
    if (const InputField* field = Live<InputField>(o)) {
      const bool active = editing_.get() == &o;
      draw->AddRectFilled(Im(r.min), Im(r.max),
                          ToImColor({0.06f, 0.07f, 0.1f, field->interactable ? 0.92f : 0.5f}),
                          rounding * 0.5f);
      draw->AddRect(Im(r.min), Im(r.max),
                    ToImColor(active ? Color{0.45f, 0.7f, 1, 1} : Color{1, 1, 1, 0.5f}),
                    rounding * 0.5f, 0, active ? 2.5f : 1.5f);
      if (active && platformEditor_) {
        // The platform's text and caret, on one line, clipped to the field.
        const float size = std::max(6.0f, 30.0f * scale);
        const Vec2 at{r.min.x + 0.1f * size, r.Center().y - 0.5f * size};
        draw->PushClipRect(Im(r.min), Im(r.max), true);
        draw->AddText(font, size, Im(at), ToImColor(Color::White()), editText_.c_str());
        // Measures just the first caret_ bytes, with no wrapping, to find where the caret stands.
        const float x =
            at.x + font->CalcTextSizeA(size, FLT_MAX, 0.0f, editText_.c_str(),
                                       editText_.c_str() + static_cast<std::ptrdiff_t>(caret_))
                       .x;
        if (std::fmod(ImGui::GetTime(), 1.0) < 0.6) {
          draw->AddLine(ImVec2(x + 1.0f, at.y), ImVec2(x + 1.0f, at.y + size),
                        ToImColor({0.45f, 0.7f, 1, 1}), std::max(1.5f, 0.06f * size));
        }
        draw->PopClipRect();
        continue;
      }
      if (active) continue;  // the editor below draws the text
      if (field->text.empty()) {
        drawText(field->interactable ? "Enter text..." : "", {1, 1, 1, 0.35f}, 30.0f, r, false);
      } else {
        drawText(field->text, Color::White(), 30.0f, r, false);
      }
      continue;
    }
    if (image != nullptr) {
      const float fill = Clamp01(image->fillAmount);
      if (fill > 0.0f) {
        const Vec2 end{r.min.x + r.Size().x * fill, r.max.y};
        draw->AddRectFilled(Im(r.min), Im(end), ToImColor(image->color));
      }
    }
    if (label != nullptr) drawText(label->text, label->color, label->fontSize, r, true);
  }

  // The text field being edited: an ImGui text box exactly over it, unless the platform
  // edits the text.
  GameObject* editing = editing_.get();
  if (editing == nullptr) return;
  const InputField* field = Live<InputField>(*editing);
  // A field disabled or removed during its edit ends the edit without queuing a commit.
  if (field == nullptr) {
    editing_ = nullptr;
    return;
  }
  if (platformEditor_) return;
  for (const UiElement& e : LayoutUi(scene, screen)) {
    if (e.object != editing) continue;
    const float size = std::max(6.0f, 30.0f * scale);
    ImGui::SetNextWindowPos(Im(e.rect.min));
    ImGui::SetNextWindowSize(Im(e.rect.Size()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##morvelle-text-field", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::PushFont(font);
    // The window scale is a factor, so the wanted pixel size is divided by fontPixels_: 30 over 60
    // gives 0.5.
    ImGui::SetWindowFontScale(size / std::max(1.0f, fontPixels_));
    ImGui::SetCursorPos(ImVec2(0.1f * size, 0.5f * (e.rect.Size().y - size) - 2.0f));
    ImGui::SetNextItemWidth(e.rect.Size().x - 0.2f * size);
    // Focus is asked for once per edit. Asking in each frame would take it straight back when the
    // user leaves the box.
    if (focusEditor_) {
      ImGui::SetKeyboardFocusHere();
      focusEditor_ = false;
    }
    // With this flag InputText returns true on Enter only, yet typing goes into editText_ as it
    // happens, so an edit ended by a click elsewhere has the new text too.
    const bool entered =
        ImGui::InputText("##text", &editText_, ImGuiInputTextFlags_EnterReturnsTrue);
    // Escape, Tab or a click elsewhere also end the edit.
    const bool left = ImGui::IsItemDeactivated();
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (entered || left) FinishEditing();
    break;
  }
}

}  // namespace morvelle::frontend
