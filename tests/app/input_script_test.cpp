/*
 * Feeds input scripts, one JSON object a line, through the parser and checks the events that come
 * out. ParseInputScript takes the text and a name that is used to label errors; it gives either a
 * script whose events hold a stamp, a source line number and one action variant, or a message that
 * starts with the name and line. FrameAt then turns an event's stamp into the frame in which it
 * applies. ReadInputScript does the same work from a path, and is tried here only on a file that
 * is not there.
 */
#include "app/input_script.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

// The parsed events keep the order of the lines, so index n below is line n + 1 of the text. Both
// stamps occur, "frame" and "t", and several events may share one stamp.
TEST(InputScript, ReadsEveryEventKindWithItsMembers) {
  const char* text =
      "{\"frame\":1,\"touch\":{\"id\":2,\"phase\":\"moved\",\"x\":900,\"y\":300.5}}\n"
      "{\"frame\":1,\"mouse\":{\"x\":10,\"y\":20,\"button\":1,\"down\":true}}\n"
      "{\"frame\":1,\"mouse\":{\"x\":11,\"y\":21}}\n"
      "{\"t\":0.5,\"key\":\"left shift\",\"down\":false}\n"
      "{\"t\":0.5,\"axis\":\"Horizontal\",\"value\":-1}\n"
      "{\"t\":2,\"click\":\"Canvas/RegisterButton\"}\n"
      "{\"t\":2,\"type\":{\"field\":\"UsernameInput\",\"text\":\"mia\"}}\n"
      "{\"t\":2,\"toggle\":{\"object\":\"GeometryToggle\",\"value\":true}}\n"
      "{\"t\":2,\"joystick\":{\"object\":\"Joystick\",\"x\":0,\"y\":1}}\n"
      "{\"frame\":10,\"snapshot\":true}\n"
      "{\"frame\":20,\"quit\":true}\n";
  Result<InputScript> script = ParseInputScript(text, "in.jsonl");
  ASSERT_TRUE(script) << script.error();
  const auto& e = script.value().events;
  ASSERT_EQ(e.size(), 11u);

  // std::get throws when the variant holds another kind, so each of these reads also checks that
  // the line became the right action type.
  const auto& touch = std::get<TouchAction>(e[0].action);
  EXPECT_EQ(touch.id, 2);
  EXPECT_EQ(touch.phase, TouchPhase::Moved);
  // 300.5 has an exact float value, so comparing without a tolerance is sound here; a value such
  // as 300.1 would need the float literal to match the parser's rounding.
  EXPECT_EQ(touch.position, Vec2(900, 300.5f));
  EXPECT_EQ(e[0].frame, 1);
  EXPECT_FALSE(e[0].t);

  const auto& click = std::get<MouseAction>(e[1].action);
  // Button 1 has to be read as a value that is present. The next mouse line has neither "button"
  // nor "down", and its button must stay unset instead of falling back to 0, which is a valid
  // button.
  EXPECT_EQ(click.button, 1);
  EXPECT_TRUE(click.down);
  EXPECT_FALSE(std::get<MouseAction>(e[2].action).button)
      << "a mouse line without a button only moves";

  EXPECT_EQ(std::get<KeyAction>(e[3].action).name, "left shift");
  EXPECT_FALSE(std::get<KeyAction>(e[3].action).down);
  EXPECT_EQ(e[3].t, 0.5);
  EXPECT_EQ(std::get<AxisAction>(e[4].action).value, -1.0f);
  EXPECT_EQ(std::get<ClickAction>(e[5].action).object, "Canvas/RegisterButton");
  EXPECT_EQ(std::get<TypeAction>(e[6].action).field, "UsernameInput");
  EXPECT_EQ(std::get<TypeAction>(e[6].action).text, "mia");
  EXPECT_TRUE(std::get<ToggleAction>(e[7].action).value);
  EXPECT_EQ(std::get<JoystickAction>(e[8].action).value, Vec2(0, 1));
  EXPECT_TRUE(std::holds_alternative<SnapshotAction>(e[9].action));
  EXPECT_TRUE(std::holds_alternative<QuitAction>(e[10].action));
  EXPECT_EQ(e[10].line, 11);
}

TEST(InputScript, BlankLinesAndWindowsLineEndsAreSkippedButCounted) {
  Result<InputScript> script = ParseInputScript(
      "\n  \r\n{\"frame\":3,\"snapshot\":true}\r\n\n{\"t\":1,\"quit\":true}", "in.jsonl");
  ASSERT_TRUE(script) << script.error();
  ASSERT_EQ(script.value().events.size(), 2u);
  EXPECT_EQ(script.value().events[0].line, 3);
  EXPECT_EQ(script.value().events[1].line, 5);
}

TEST(InputScript, BadLinesAreRefusedWithFileAndLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  // Each message is a fragment searched for in the full error, so the column of the malformed JSON
  // can stay out of the table. The cases run from the line as a whole, to the stamp, to the
  // members of each event kind. The coordinate 1e300 is valid JSON and fits a double, but lies far
  // beyond the float range of about 3.4e38, and is refused like a value that is no number.
  const Case cases[] = {
      {"{\"frame\":1,\"click\":", "malformed JSON (column"},
      {"[1,2]", "an event must be a JSON object {...}, not array"},
      {"{\"frame\":1}", "no event on the line"},
      {"{\"frame\":1,\"jump\":true}", "unknown event kind \"jump\" (expected one of touch, mouse"},
      {"{\"frame\":1,\"click\":\"A\",\"quit\":true}",
       "one event a line: found \"click\" and \"quit\""},
      {"{\"click\":\"A\"}", "missing the \"frame\" or \"t\" stamp"},
      {"{\"frame\":1,\"t\":0,\"click\":\"A\"}", "both \"frame\" and \"t\" given; use one"},
      {"{\"frame\":0,\"click\":\"A\"}", "\"frame\" must be a whole number of 1 or more"},
      {"{\"frame\":-3,\"click\":\"A\"}", "\"frame\" must be a whole number of 1 or more"},
      {"{\"frame\":1.5,\"click\":\"A\"}", "\"frame\" must be a whole number of 1 or more"},
      {"{\"t\":-0.1,\"click\":\"A\"}", "\"t\" must be a number of seconds, 0 or more"},
      {"{\"t\":\"soon\",\"click\":\"A\"}", "\"t\" must be a number of seconds, 0 or more"},
      {"{\"frame\":1,\"touch\":{\"id\":0,\"x\":1,\"y\":2}}", "touch: missing \"phase\""},
      {"{\"frame\":1,\"touch\":{\"id\":0,\"phase\":\"pressed\",\"x\":1,\"y\":2}}",
       "touch: unknown phase \"pressed\""},
      {"{\"frame\":1,\"touch\":{\"id\":-1,\"phase\":\"began\",\"x\":1,\"y\":2}}",
       "touch: \"id\" must be a whole number of 0 or more"},
      {"{\"frame\":1,\"touch\":{\"id\":0,\"phase\":\"began\",\"x\":\"1\",\"y\":2}}",
       "touch: \"x\" must be a number"},
      {"{\"frame\":1,\"touch\":{\"id\":0,\"phsae\":\"began\",\"phase\":\"began\",\"x\":1,\"y\":2}}",
       "touch: unexpected member \"phsae\""},
      {"{\"frame\":1,\"touch\":[0,1]}", "touch: must be an object {...}"},
      {"{\"frame\":1,\"mouse\":{\"x\":1,\"y\":2,\"button\":3,\"down\":true}}",
       "mouse: \"button\" must be 0, 1 or 2"},
      {"{\"frame\":1,\"mouse\":{\"x\":1,\"y\":2,\"button\":0}}",
       "mouse: \"button\" and \"down\" go together"},
      {"{\"frame\":1,\"mouse\":{\"x\":1e300,\"y\":2}}", "mouse: \"x\" must be a number"},
      {"{\"frame\":1,\"key\":\"space\"}", "key: missing \"down\""},
      {"{\"frame\":1,\"key\":\"space\",\"down\":1}", "key: \"down\" must be true or false"},
      {"{\"frame\":1,\"key\":\"\",\"down\":true}", "key: must be a non-empty key name"},
      {"{\"frame\":1,\"key\":\"space\",\"down\":true,\"value\":1}",
       "key: unexpected member \"value\""},
      {"{\"frame\":1,\"axis\":\"Horizontal\",\"value\":\"left\"}",
       "axis: \"value\" must be a number"},
      {"{\"frame\":1,\"click\":\"A\",\"down\":true}", "click: unexpected member \"down\""},
      {"{\"frame\":1,\"click\":7}", "click: must be a non-empty object name or path"},
      {"{\"frame\":1,\"type\":{\"field\":\"F\"}}", "type: missing \"text\""},
      {"{\"frame\":1,\"type\":{\"field\":\"\",\"text\":\"x\"}}",
       "type: \"field\" must not be empty"},
      {"{\"frame\":1,\"toggle\":{\"object\":\"T\",\"value\":\"on\"}}",
       "toggle: \"value\" must be true or false"},
      {"{\"frame\":1,\"joystick\":{\"object\":\"J\",\"x\":0}}", "joystick: missing \"y\""},
      {"{\"frame\":1,\"snapshot\":false}", "snapshot: must be true"},
      {"{\"frame\":1,\"quit\":\"yes\"}", "quit: must be true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A good line and a blank one first, so the line number is checked too.
    const std::string text = std::string("{\"frame\":1,\"snapshot\":true}\n\n") + c.line + "\n";
    Result<InputScript> script = ParseInputScript(text, "in.jsonl");
    ASSERT_FALSE(script);
    // rfind with position 0 can match only at the start, so a result of 0 means the error begins
    // with this prefix. The good line is 1, the blank one 2 and the case 3.
    EXPECT_EQ(script.error().rfind("in.jsonl:3: ", 0), 0u) << script.error();
    EXPECT_NE(script.error().find(c.message), std::string::npos) << script.error();
  }
}

// Frame n covers the time up to n / fps, so a stamp belongs to t * fps rounded up, and to frame 1
// at the earliest.
TEST(InputScript, TimeStampsApplyInTheFirstFrameThatReachesThem) {
  struct Case {
    double t;
    double fps;
    int64_t frame;
  };
  // 0.017 s at 60 fps is 1.02 frames and gives frame 2, while 0.51 s at 30 fps is 15.3 and gives
  // 16. Time 0 gives frame 1, not 0. The stamp 1.0000001 is just 0.000006 of a frame past frame 60
  // and must still move to 61, so any tolerance for rounding errors has to be smaller than that.
  const Case cases[] = {
      {0.0, 60, 1},        {1.0 / 60, 60, 1}, {0.017, 60, 2}, {1.0, 60, 60},
      {1.0000001, 60, 61}, {0.5, 30, 15},     {0.51, 30, 16}, {0.1, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "t=" << c.t << " fps=" << c.fps);
    InputEvent e;
    e.t = c.t;
    EXPECT_EQ(e.FrameAt(c.fps), c.frame);
  }
  // An event stamped by frame has no time to convert, so the frame rate passed in must not change
  // its answer.
  InputEvent byFrame;
  byFrame.frame = 7;
  EXPECT_EQ(byFrame.FrameAt(60), 7);
}

// The new temporary folder has no such file. The error carries the path but no line number, since
// no line was read, and it is compared whole.
TEST(InputScript, AMissingFileIsNamed) {
  morvelle::testing::TempDir dir;
  Result<InputScript> script = ReadInputScript(dir / "none.jsonl");
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error(), (dir / "none.jsonl").string() + ": cannot be read");
}

}  // namespace
}  // namespace morvelle
