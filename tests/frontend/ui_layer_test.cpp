// Where UI elements are placed and what the front end's own UI handling does
// with pointers (no window needed).
#include "frontend/ui_layer.h"

#include <gtest/gtest.h>

#include "frontend/dev_overlay.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::frontend {
namespace {

// Width and height differ, so mixing up the axes would change the expected numbers.
constexpr Vec2 kScreen{1000, 500};

class UiLayout : public testing::SceneFixture {
 protected:
  // The result points into `all` and is valid only while that vector lives unchanged. It is null
  // when no element has the name, and the first match wins.
  const UiElement* Element(const std::vector<UiElement>& all, std::string_view name) {
    for (const UiElement& e : all) {
      if (e.object->name() == name) return &e;
    }
    return nullptr;
  }
};

TEST_F(UiLayout, PlacesByOwnRectAncestorsFullScreenOrColumn) {
  LoadSceneJson(R"({"objects": [
    {"name": "Fade", "components": [{"type": "Image", "color": [0, 0, 0, 0.5]}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "Panel", "components": [{"type": "ScreenRect", "min": [0.5, 0.5], "max": [1, 1]}],
       "children": [{"name": "Inside", "components": [{"type": "Text", "text": "hi"}]}]},
      {"name": "Title", "components": [{"type": "Text", "text": "Tunnel"}]},
      {"name": "Back", "components": [{"type": "Button"}, {"type": "Text", "text": "Back"}]},
      {"name": "Hidden", "active": false, "components": [{"type": "Text", "text": "x"}]},
      {"name": "Bare", "components": [{"type": "ScreenRect"}]}
    ]}]})");
  const std::vector<UiElement> all = LayoutUi(scene(), kScreen);
  // The four are Fade, Inside, Title and Back. Panel has only a ScreenRect, so it gives Inside its
  // place without being an element itself.
  ASSERT_EQ(all.size(), 4u) << "the hidden text and the bare rectangle are not drawn";
  EXPECT_EQ(all[0].object->name(), "Fade");
  EXPECT_EQ(all[0].rect.min, (Vec2{0, 0}));
  EXPECT_EQ(all[0].rect.max, kScreen);

  const UiElement* inside = Element(all, "Inside");
  ASSERT_NE(inside, nullptr);
  EXPECT_FALSE(inside->ownRect);
  // ScreenRect fractions count y from the bottom, while laid out rectangles count pixels from the
  // top. The left edge is 0.5 * 1000 = 500, the top (1 - 1) * 500 = 0 and the bottom (1 - 0.5) *
  // 500 = 250.
  EXPECT_EQ(inside->rect.min, (Vec2{500, 0})) << "top right quarter, y from the top";
  EXPECT_EQ(inside->rect.max, (Vec2{1000, 250}));

  // Neither these two nor their Canvas has a ScreenRect, so they fall to the column, which keeps
  // them from overlapping.
  const UiElement* title = Element(all, "Title");
  const UiElement* back = Element(all, "Back");
  ASSERT_TRUE(title && back);
  EXPECT_FLOAT_EQ(title->rect.min.x, 20.0f);
  EXPECT_LT(title->rect.max.y, back->rect.min.y) << "stacked in a column";
  EXPECT_FALSE(title->rect.Contains(back->rect.Center()));
}

TEST_F(UiLayout, AJoystickFollowsItsPointerAndCentresOnRelease) {
  LoadSceneJson(R"({"objects": [{"name": "Stick", "components": [
    {"type": "ScreenRect", "min": [0, 0], "max": [0.2, 0.4]}, {"type": "Joystick"}]}]})");
  Joystick* stick = Find("Stick")->GetComponent<Joystick>();
  UiLayer ui;
  // The stick is the 200×200 square at the bottom left: centre (100, 400) from the top.
  ui.Pointer(scene(), kScreen, PointerPhase::Down, 3, {150, 400});
  // The press is 50 pixels right of the centre and half the square is 100 pixels, so the value is
  // 50 / 100 = 0.5.
  EXPECT_NEAR(stick->Horizontal(), 0.5f, 1e-5f);
  ui.Pointer(scene(), kScreen, PointerPhase::Move, 4, {100, 300});
  EXPECT_NEAR(stick->Horizontal(), 0.5f, 1e-5f) << "another pointer does not move it";
  ui.Pointer(scene(), kScreen, PointerPhase::Move, 3, {100, 250});
  // The pointer is 150 pixels above the centre, which would be 1.5 before the cut.
  EXPECT_NEAR(stick->Vertical(), 1.0f, 1e-5f) << "up the screen is up, cut to the unit circle";
  ui.Pointer(scene(), kScreen, PointerPhase::Up, 3, {100, 250});
  EXPECT_EQ(stick->Direction(), (Vec2{}));
}

TEST_F(UiLayout, ButtonsWithoutARectAreClickedByTheFrontEndOnly) {
  LoadSceneJson(R"({"objects": [
    {"name": "Placed", "components": [{"type": "ScreenRect", "min": [0.5, 0], "max": [1, 0.2]},
                                      {"type": "Button"}]},
    {"name": "Listed", "components": [{"type": "Button"}, {"type": "Text", "text": "Go"}]}]})");
  int placed = 0, listed = 0;
  Find("Placed")->GetComponent<Button>()->onClick.AddListener([&] { ++placed; });
  Find("Listed")->GetComponent<Button>()->onClick.AddListener([&] { ++listed; });
  UiLayer ui;
  const std::vector<UiElement> all = LayoutUi(scene(), kScreen);
  // Listed has no rectangle of its own, so its position has to come from a layout made with the
  // same screen size as the pointer calls.
  const Vec2 listedAt = Element(all, "Listed")->rect.Center();
  ui.Pointer(scene(), kScreen, PointerPhase::Down, -1, listedAt);
  ui.Pointer(scene(), kScreen, PointerPhase::Up, -1, listedAt);
  // Pointer dispatch clicks the placed one; the front end must not click it again.
  ui.Pointer(scene(), kScreen, PointerPhase::Down, -1, {900, 480});
  // Placed covers x from 500 to 1000 and, counted from the top, y from 400 to 500, so both the
  // press and the release are inside it.
  ui.Pointer(scene(), kScreen, PointerPhase::Up, -1, {900, 480});
  // Released away from where it was pressed: no click.
  ui.Pointer(scene(), kScreen, PointerPhase::Down, 0, listedAt);
  ui.Pointer(scene(), kScreen, PointerPhase::Up, 0, {900, 100});
  // Of the three presses only the first is also released on Listed, hence one click.
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(placed, 0);
}

TEST_F(UiLayout, AFinishedTextEditReachesTheGameInTheInputPhase) {
  LoadSceneJson(R"({"objects": [{"name": "Name", "components": [
    {"type": "ScreenRect", "min": [0, 0], "max": [1, 0.5]}, {"type": "InputField", "text": "a"}]}]})");
  InputField* field = Find("Name")->GetComponent<InputField>();
  std::vector<std::string> ended;
  field->onEndEdit.AddListener(
      [&](const CallArg& arg) { ended.push_back(std::get<std::string>(arg)); });
  UiLayer ui;
  ui.Pointer(scene(), kScreen, PointerPhase::Down, -1, {500, 400});
  // The field fills the lower half of the screen, y from 250 to 500 from the top, so the press at
  // 400 hits it and the one at 100 misses.
  EXPECT_TRUE(ui.editingText());
  // A press elsewhere finishes the edit; the game hears of it at the next input phase.
  ui.Pointer(scene(), kScreen, PointerPhase::Down, -1, {500, 100});
  EXPECT_FALSE(ui.editingText());
  EXPECT_TRUE(ended.empty());
  ui.ApplyEdits(scene());
  // The event is raised even though the text was never changed: the edit ends with the "a" it
  // began with.
  EXPECT_EQ(ended, (std::vector<std::string>{"a"}));
}

// The page's text box edits the text: what it gives is what the game gets, and nothing is
// taken once no field is edited.
TEST_F(UiLayout, APlatformEditorsTextIsWhatTheFieldGets) {
  LoadSceneJson(R"({"objects": [{"name": "Name", "components": [
    {"type": "ScreenRect", "min": [0, 0], "max": [1, 0.5]}, {"type": "InputField", "text": "a"}]}]})");
  InputField* field = Find("Name")->GetComponent<InputField>();
  UiLayer ui;
  ui.UsePlatformEditor(true);
  // No field is being edited yet, so this text has to be dropped; the check after the press shows
  // that it did not leak into the edit.
  ui.SetEditedText("ignored", 7);
  ui.Pointer(scene(), kScreen, PointerPhase::Down, -1, {500, 400});
  ASSERT_EQ(ui.editedField(), Find("Name"));
  EXPECT_EQ(ui.editedText(), "a") << "the editor starts from the field's text";
  ui.SetEditedText("mia", 99);
  ui.FinishEditing();
  EXPECT_EQ(ui.editedField(), nullptr);
  // Comes after the edit has ended but before ApplyEdits, the gap in which late text could still
  // replace the "mia" waiting to be handed over.
  ui.SetEditedText("late", 4);
  ui.ApplyEdits(scene());
  EXPECT_EQ(field->text, "mia");
}

}  // namespace
}  // namespace morvelle::frontend

namespace morvelle::frontend {
namespace {

// Lines said every frame stay out of the console unless asked for.
TEST(DevConsole, KeepsDebugLinesOnlyWhenAskedFor) {
  // Has to exist before the first line is logged. Nothing else connects it to Log, so constructing
  // it is enough to receive lines.
  DevOverlay overlay;
  Log::Debug("every frame");
  Log::Info("once");
  ASSERT_EQ(overlay.log().size(), 1u);
  EXPECT_EQ(overlay.log().front().text, "once");
  overlay.showDebug = true;
  Log::Debug("every frame");
  // Two, not three: the first debug line was dropped when it arrived rather than hidden, so
  // turning the switch on does not bring it back.
  EXPECT_EQ(overlay.log().size(), 2u);
}

}  // namespace
}  // namespace morvelle::frontend
