// The UI model: buttons, toggles and input fields, and the events they run.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "tests/platform/core/core_fixture.h"

namespace morvelle::testing {
namespace {

using Ui = CoreFixture;

// Play's four calls cover no argument, a whole number, a whole number for a float, and text.
// Sound's SetFlag has no "arg" and so receives the toggle's new value, while its Say has a fixed
// one. Name ends its edit with a call to a Probe on "../Play", its sibling, which this scene does
// not give one: a test that needs that call must add the Probe itself.
constexpr const char* kPanel = R"({"objects": [
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Panel", "components": [{"type": "Panel"}], "children": [
      {"name": "Play", "components": [{"type": "Button", "onClick": [
        {"target": "Target", "component": "Probe", "method": "Fire"},
        {"target": "Target", "component": "Probe", "method": "SetCount", "arg": 5},
        {"target": "Target", "component": "Probe", "method": "SetSpeed", "arg": 2},
        {"target": "Target", "component": "Probe", "method": "Say", "arg": "clicked"}]}]},
      {"name": "Sound", "components": [{"type": "Toggle", "onValueChanged": [
        {"target": "Target", "component": "Probe", "method": "SetFlag"},
        {"target": "Target", "component": "Probe", "method": "Say", "arg": "toggled"}]}]},
      {"name": "Name", "components": [{"type": "InputField", "text": "old", "onValueChanged": [
        {"target": "Target", "component": "Probe", "method": "Say"}], "onEndEdit": [
        {"target": "../Play", "component": "Probe", "method": "Say"}]}]},
      {"name": "Stick", "components": [{"type": "Joystick"}]}]}]},
  {"name": "Target", "components": [{"type": "Probe"}]}
]})";

TEST_F(Ui, AButtonClicksOnlyWhenInteractableAndActive) {
  struct Case {
    bool interactable, panelActive, enabled, fires;
  };
  // Each failing row switches off just one of the three conditions, so each is shown to block the
  // click by itself.
  const Case cases[] = {{true, true, true, true},
                        {false, true, true, false},
                        {true, false, true, false},
                        {true, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "interactable " << c.interactable << ", panel active "
                                      << c.panelActive << ", enabled " << c.enabled);
    // Loaded anew for each case, so the switches and the Probe's `fired` count start fresh.
    LoadSceneJson(kPanel);
    Button* play = Get<Button>("Canvas/Panel/Play");
    play->interactable = c.interactable;
    play->SetEnabled(c.enabled);
    // Play itself stays active; it is the inactive parent that must stop the click.
    Find("Canvas/Panel")->SetActive(c.panelActive);
    EXPECT_EQ(play->Click(), c.fires);
    EXPECT_EQ(Get<Probe>("Target")->fired, c.fires ? 1 : 0);
  }
}

TEST_F(Ui, PersistentCallsPassTheirFixedArguments) {
  LoadSceneJson(kPanel);
  int heardByCode = 0;
  // A listener added in code shares the event with the calls from the scene data, and one click
  // must run both.
  Get<Button>("Canvas/Panel/Play")->onClick.AddListener([&heardByCode] { ++heardByCode; });
  ASSERT_TRUE(Get<Button>("Canvas/Panel/Play")->Click());
  const Probe* target = Get<Probe>("Target");
  EXPECT_EQ(target->fired, 1);
  EXPECT_EQ(target->count, 5);
  EXPECT_FLOAT_EQ(target->speed, 2.0f) << "a whole number passes as a float";
  EXPECT_EQ(target->heard, (std::vector<std::string>{"clicked"}));
  EXPECT_EQ(heardByCode, 1);
}

TEST_F(Ui, AToggleChangePassesItsNewValueToCallsWithoutAnArgument) {
  LoadSceneJson(kPanel);
  Toggle* sound = Get<Toggle>("Canvas/Panel/Sound");
  std::vector<bool> values;
  sound->onValueChanged.AddListener(
      [&values](const CallArg& a) { values.push_back(std::get<bool>(a)); });
  ASSERT_TRUE(sound->Change(true));
  EXPECT_TRUE(Get<Probe>("Target")->flag);
  sound->SetIsOn(true);  // no change, no event
  sound->SetIsOn(false);
  EXPECT_FALSE(Get<Probe>("Target")->flag);
  EXPECT_EQ(values, (std::vector<bool>{true, false}));
  // Both changes ran Say with its fixed "toggled": the new value is passed just to calls that have
  // no argument of their own.
  EXPECT_EQ(Get<Probe>("Target")->heard, (std::vector<std::string>{"toggled", "toggled"}));

  // The toggle is off at this point, so a refused change must return false and leave it off.
  sound->interactable = false;
  EXPECT_FALSE(sound->Change(true));
  EXPECT_FALSE(sound->isOn);
}

TEST_F(Ui, TypingRunsValueChangedAndEndEditWithTheText) {
  LoadSceneJson(kPanel);
  // The end-edit call names a Probe on Play. It is added after the load, and the call must still
  // find it.
  Find("Canvas/Panel/Play")->AddComponent<Probe>();
  InputField* name = Get<InputField>("Canvas/Panel/Name");
  // The field starts as "old", so this is a real change and runs both events.
  ASSERT_TRUE(name->Type("mia"));
  EXPECT_EQ(name->text, "mia");
  EXPECT_EQ(Get<Probe>("Target")->heard, (std::vector<std::string>{"mia"}));
  EXPECT_EQ(Get<Probe>("Canvas/Panel/Play")->heard, (std::vector<std::string>{"mia"}));
  ASSERT_TRUE(name->Type("mia"));
  EXPECT_EQ(Get<Probe>("Target")->heard.size(), 1u) << "the same text is no change";
  EXPECT_EQ(Get<Probe>("Canvas/Panel/Play")->heard.size(), 2u) << "but the edit still ends";
  name->SetTextWithoutNotify("quiet");
  EXPECT_EQ(Get<Probe>("Target")->heard.size(), 1u);
}

TEST_F(Ui, CallsWhoseTargetIsGoneAreSkippedWithAWarning) {
  LoadSceneJson(kPanel);
  scene().Destroy(*Find("Target"));
  // A destroy takes effect at the end of the frame; without this step the target would still be
  // there for the click.
  StepFrames(1);
  int heardByCode = 0;
  Button* play = Get<Button>("Canvas/Panel/Play");
  play->onClick.AddListener([&heardByCode] { ++heardByCode; });
  // The click still counts as done, and the listener added in code runs although every call from
  // the scene data is skipped.
  EXPECT_TRUE(play->Click());
  EXPECT_EQ(heardByCode, 1);
  EXPECT_EQ(log.Count(LogLevel::Warning, "Probe.Fire"), 1);

  // The event's target object lost the component: also skipped.
  LoadSceneJson(kPanel);
  // Here the object stays and just its Probe goes, so the warning names what "Target" lacks.
  scene().Destroy(*Get<Probe>("Target"));
  StepFrames(1);
  log.Clear();
  EXPECT_TRUE(Get<Button>("Canvas/Panel/Play")->Click());
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "\"Target\" has no Probe"));
}

TEST_F(Ui, ADynamicArgumentOfTheWrongKindIsAnError) {
  ExpectErrorLog("\"SetCount\" takes a whole number");
  // SetCount has no "arg", so the toggle's bool is passed to a method that takes a whole number.
  // The call is refused and `count` stays 0, but the toggle itself still changes.
  LoadSceneJson(R"({"objects": [{"name": "T", "components": [{"type": "Probe"},
    {"type": "Toggle", "onValueChanged": [{"target": "T", "component": "Probe", "method": "SetCount"}]}]}]})");
  EXPECT_TRUE(Get<Toggle>("T")->Change(true));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "\"SetCount\" takes a whole number"));
  EXPECT_EQ(Get<Probe>("T")->count, 0);
}

TEST_F(Ui, TheJoystickStaysInsideTheUnitCircle) {
  LoadSceneJson(kPanel);
  Joystick* stick = Get<Joystick>("Canvas/Panel/Stick");
  // The length is 0.5, inside the circle, so the value is kept as it is.
  stick->SetValue({0.3f, -0.4f});
  EXPECT_FLOAT_EQ(stick->Horizontal(), 0.3f);
  EXPECT_FLOAT_EQ(stick->Vertical(), -0.4f);
  // The length is 5, so both parts are divided by 5, giving 0.6 and 0.8: the direction stays and
  // the length becomes 1.
  stick->SetValue({3, 4});
  EXPECT_NEAR(stick->Horizontal(), 0.6f, 1e-6);
  EXPECT_NEAR(stick->Vertical(), 0.8f, 1e-6);
}

// A class derived from a type with its own type bit.
class WideRect : public ScreenRect {};

// Asking for the base type must find a derived component, while asking for the derived type must
// not accept a plain base.
TEST_F(Ui, LookUpsByTypeTellDerivedClassesApart) {
  GameObject& plain = engine.scene().CreateObject("Plain");
  plain.AddComponent<Text>();
  ScreenRect& rect = plain.AddComponent<ScreenRect>();
  GameObject& wide = engine.scene().CreateObject("Wide");
  Button& button = wide.AddComponent<Button>();
  WideRect& wideRect = wide.AddComponent<WideRect>();

  EXPECT_EQ(plain.GetComponent<ScreenRect>(), &rect);
  EXPECT_EQ(plain.GetComponent<WideRect>(), nullptr) << "a plain ScreenRect is no WideRect";
  EXPECT_EQ(plain.GetComponent<Button>(), nullptr);
  EXPECT_EQ(wide.GetComponent<ScreenRect>(), &wideRect);
  EXPECT_EQ(wide.GetComponent<WideRect>(), &wideRect);
  EXPECT_EQ(wide.GetComponent<Button>(), &button);
  EXPECT_EQ(wide.GetComponent<Toggle>(), nullptr);
  // The WideRect matches as a ScreenRect and is listed once; the Button beside it is not.
  EXPECT_EQ(wide.GetComponents<ScreenRect>().size(), 1u);
}

}  // namespace
}  // namespace morvelle::testing
