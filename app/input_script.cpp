/*
 * Parses script text line by line into InputEvents, stopping at the first bad line.
 * ParseInputScript hands each non-blank line to ParseLine, which settles the frame or time stamp,
 * finds the single event kind and passes its value to ParseAction for the matching action struct.
 * Checks on the way report through Fail, which throws a LineError that ParseInputScript catches
 * and returns as an Error with file and line. FrameAt turns a stamp into a frame number once the
 * frame rate is known.
 */
#include "app/input_script.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/core/input.h"
#include "platform/core/json_file.h"

namespace morvelle {
namespace {

using Json = nlohmann::json;

// A kind added here also needs a branch in ParseAction, or its value must be true and it becomes a
// QuitAction; kKindList repeats the names for error messages.
constexpr std::array<std::string_view, 12> kKinds = {"touch", "mouse",  "key",      "axis",
                                                     "click", "type",   "toggle",   "joystick",
                                                     "walk",  "screen", "snapshot", "quit"};
constexpr std::string_view kKindList =
    "touch, mouse, key, axis, click, type, toggle, joystick, walk, screen, snapshot, quit";

// A problem with one line; caught at the line and turned into "FILE:LINE: ...".
struct LineError {
  std::string message;
};

// Call only from code that runs beneath ParseLine: the try block around it in ParseInputScript is
// what catches LineError.
[[noreturn]] void Fail(std::string message) { throw LineError{std::move(message)}; }

bool IsKind(std::string_view key) {
  return std::find(kKinds.begin(), kKinds.end(), key) != kKinds.end();
}

// The member of an event kind that sits beside it at the top level of the line
// ({"key":"space","down":true}); empty for kinds that nest their members.
std::string_view CompanionOf(std::string_view kind) {
  if (kind == "key") return "down";
  if (kind == "axis") return "value";
  return {};
}

float FloatOf(const Json& v, std::string_view kind, std::string_view name) {
  // Compared as a double before narrowing: 1e39 is a valid JSON number but exceeds the largest
  // float, about 3.4e38, so it is refused.
  if (!v.is_number() || !(std::fabs(v.get<double>()) <= std::numeric_limits<float>::max())) {
    Fail(fmt::format("{}: \"{}\" must be a number", kind, name));
  }
  return v.get<float>();
}

// Reads the members of one event: required or optional, each checked for its
// type; anything else in the object is an error, so typos do not pass.
class Members {
 public:
  // Keeps a reference to the object and a view of the kind, so both must outlive the reader.
  Members(const Json& object, std::string_view kind) : object_(object), kind_(kind) {
    if (!object.is_object()) Fail(fmt::format("{}: must be an object {{...}}", kind));
  }

  const Json* Find(std::string_view name) {
    // Recorded even when the member is absent; NoOthers compares against this list, so it has to
    // run after the last read.
    seen_.emplace_back(name);
    const auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }
  const Json& Get(std::string_view name) {
    const Json* v = Find(name);
    if (v == nullptr) Fail(fmt::format("{}: missing \"{}\"", kind_, name));
    return *v;
  }
  float Number(std::string_view name) { return NumberOf(Get(name), name); }
  float NumberOf(const Json& v, std::string_view name) const { return FloatOf(v, kind_, name); }
  bool Bool(std::string_view name) { return BoolOf(Get(name), name); }
  bool BoolOf(const Json& v, std::string_view name) const {
    if (!v.is_boolean()) Fail(fmt::format("{}: \"{}\" must be true or false", kind_, name));
    return v.get<bool>();
  }
  std::string String(std::string_view name) {
    const Json& v = Get(name);
    if (!v.is_string()) Fail(fmt::format("{}: \"{}\" must be a string", kind_, name));
    return v.get<std::string>();
  }
  std::string Name(std::string_view name) {
    std::string s = String(name);
    if (s.empty()) Fail(fmt::format("{}: \"{}\" must not be empty", kind_, name));
    return s;
  }
  /// Fails on the first member no reader asked for.
  void NoOthers() const {
    for (const auto& [key, value] : object_.items()) {
      if (std::find(seen_.begin(), seen_.end(), key) == seen_.end()) {
        Fail(fmt::format("{}: unexpected member \"{}\"", kind_, key));
      }
    }
  }

 private:
  const Json& object_;
  std::string_view kind_;
  std::vector<std::string> seen_;
};

std::string NameOf(const Json& v, std::string_view kind, std::string_view what) {
  if (!v.is_string() || v.get_ref<const Json::string_t&>().empty()) {
    Fail(fmt::format("{}: must be a non-empty {}", kind, what));
  }
  return v.get<std::string>();
}

void MustBeTrue(const Json& v, std::string_view kind) {
  if (!v.is_boolean() || !v.get<bool>()) Fail(fmt::format("{}: must be true", kind));
}

InputAction ParseAction(std::string_view kind, const Json& value, const Json& line) {
  if (kind == "touch") {
    Members m(value, kind);
    TouchAction a;
    const Json& id = m.Get("id");
    // An id above the int64_t range wraps to a negative number in get<int64_t>() and so fails the
    // second test.
    if (!id.is_number_integer() || id.get<int64_t>() < 0 ||
        id.get<int64_t>() > std::numeric_limits<int>::max()) {
      Fail("touch: \"id\" must be a whole number of 0 or more");
    }
    a.id = id.get<int>();
    const std::string phase = m.String("phase");
    if (!ParseTouchPhase(phase, a.phase)) {
      Fail(fmt::format(
          "touch: unknown phase \"{}\" (expected began, moved, stationary, ended or canceled)",
          phase));
    }
    a.position = {m.Number("x"), m.Number("y")};
    m.NoOthers();
    return a;
  }
  if (kind == "mouse") {
    Members m(value, kind);
    MouseAction a;
    a.position = {m.Number("x"), m.Number("y")};
    const Json* button = m.Find("button");
    const Json* down = m.Find("down");
    // True when exactly one of the two is present: a button without its state, or a state without
    // its button.
    if ((button == nullptr) != (down == nullptr)) {
      Fail("mouse: \"button\" and \"down\" go together (leave both out to only move)");
    }
    if (button != nullptr) {
      if (!button->is_number_integer() || button->get<int64_t>() < 0 ||
          button->get<int64_t>() > 2) {
        Fail("mouse: \"button\" must be 0, 1 or 2");
      }
      a.button = button->get<int>();
      a.down = m.BoolOf(*down, "down");
    }
    m.NoOthers();
    return a;
  }
  if (kind == "key" || kind == "axis") {
    // The companion member sits beside the kind on the line itself.
    const std::string_view companion = CompanionOf(kind);
    const std::string name = NameOf(value, kind, kind == "key" ? "key name" : "axis name");
    // Looked up on the whole line because the value is only the name, such as "space".
    const auto it = line.find(companion);
    if (it == line.end()) Fail(fmt::format("{}: missing \"{}\"", kind, companion));
    if (kind == "key") {
      if (!it->is_boolean()) Fail("key: \"down\" must be true or false");
      if (!IsKeyName(name)) {
        Fail(
            fmt::format("key: unknown key name \"{}\" (keys are named in lower case: \"a\", "
                        "\"7\", \"space\", \"left shift\", \"up\", \"f1\")",
                        name));
      }
      return KeyAction{name, it->get<bool>()};
    }
    return AxisAction{name, FloatOf(*it, kind, "value")};
  }
  if (kind == "click") return ClickAction{NameOf(value, kind, "object name or path")};
  if (kind == "type") {
    Members m(value, kind);
    // The field needs a name, but the text may be empty, hence String rather than Name.
    TypeAction a{m.Name("field"), m.String("text")};
    m.NoOthers();
    return a;
  }
  if (kind == "toggle") {
    Members m(value, kind);
    ToggleAction a{m.Name("object"), m.Bool("value")};
    m.NoOthers();
    return a;
  }
  if (kind == "joystick") {
    Members m(value, kind);
    JoystickAction a;
    a.object = m.Name("object");
    a.value = {m.Number("x"), m.Number("y")};
    m.NoOthers();
    return a;
  }
  if (kind == "walk") {
    Members m(value, kind);
    WalkAction a{m.Number("east"), m.Number("north")};
    m.NoOthers();
    return a;
  }
  if (kind == "screen") {
    Members m(value, kind);
    ScreenAction a{{m.Number("width"), m.Number("height")}};
    if (!(a.size.x >= 1.0f && a.size.y >= 1.0f)) {
      Fail("screen: \"width\" and \"height\" must be 1 pixel or more");
    }
    m.NoOthers();
    return a;
  }
  // Only snapshot and quit get this far. They carry no data, so {"quit":false} is an error rather
  // than a way to switch the event off.
  MustBeTrue(value, kind);
  if (kind == "snapshot") return SnapshotAction{};
  return QuitAction{};
}

InputEvent ParseLine(const Json& line) {
  if (!line.is_object())
    Fail(fmt::format("an event must be a JSON object {{...}}, not {}", line.type_name()));

  InputEvent event;
  const auto frame = line.find("frame");
  const auto t = line.find("t");
  if (frame != line.end() && t != line.end()) Fail("both \"frame\" and \"t\" given; use one");
  if (frame == line.end() && t == line.end()) Fail("missing the \"frame\" or \"t\" stamp");
  if (frame != line.end()) {
    constexpr auto kFrameError =
        "\"frame\" must be a whole number of 1 or more (the first frame is 1)";
    if (!frame->is_number_integer()) Fail(kFrameError);
    // nlohmann stores a large positive integer as unsigned; beyond INT64_MAX the signed read below
    // would wrap, so it is refused first.
    if (frame->is_number_unsigned() && frame->get<uint64_t>() > uint64_t{INT64_MAX})
      Fail(kFrameError);
    event.frame = frame->get<int64_t>();
    if (*event.frame < 1) Fail(kFrameError);
  } else {
    if (!t->is_number() || t->get<double>() < 0.0)
      Fail("\"t\" must be a number of seconds, 0 or more");
    event.t = t->get<double>();
  }

  // Exactly one event kind; the only other members are its companion.
  std::string_view kind;
  // Json iterates its members in sorted order, so "down" comes before "key"; the kind has to be
  // known before the second loop can judge a companion.
  for (const auto& [key, value] : line.items()) {
    if (!IsKind(key)) continue;
    if (!kind.empty()) Fail(fmt::format("one event a line: found \"{}\" and \"{}\"", kind, key));
    // Views the text in kKinds, which outlives the loop's key.
    kind = *std::find(kKinds.begin(), kKinds.end(), key);
  }
  for (const auto& [key, value] : line.items()) {
    if (key == "frame" || key == "t" || IsKind(key)) continue;
    // A companion passes only beside its own kind: "value" is accepted with "axis", while "down"
    // beside "click" falls through to the last Fail.
    if (!kind.empty() && key == CompanionOf(kind)) continue;
    if (kind.empty())
      Fail(fmt::format("unknown event kind \"{}\" (expected one of {})", key, kKindList));
    Fail(fmt::format("{}: unexpected member \"{}\"", kind, key));
  }
  if (kind.empty()) Fail(fmt::format("no event on the line (expected one of {})", kKindList));

  // The loops above proved that the member is there, which operator[] on a const object requires.
  event.action = ParseAction(kind, line[std::string(kind)], line);
  return event;
}

}  // namespace

int64_t InputEvent::FrameAt(double fps) const {
  // Without a frame, t must be set, as ParseLine ensures. At 60 fps, t = 0.5 gives frame 30 and t
  // = 0.51 gives 30.6, rounded up to 31; t = 0 gives 0, raised to frame 1.
  if (frame) return *frame;
  // The first frame whose end time f / fps reaches t; the tolerance keeps
  // t = f / fps itself from slipping to f + 1 through rounding.
  const double f = std::ceil(*t * fps - 1e-9);
  // Casting a double beyond the int64_t range is undefined, so huge times are capped first; 9.0e18
  // lies just under the limit of about 9.22e18.
  if (!(f < 9.0e18)) return std::numeric_limits<int64_t>::max();
  return std::max<int64_t>(1, static_cast<int64_t>(f));
}

Result<InputScript> ParseInputScript(std::string_view text, std::string file) {
  InputScript script;
  script.file = std::move(file);
  int lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    // Without a final newline this passes text.size(), which ends the loop.
    pos = end + 1;
    // Counted before the blank-line test so that reported numbers match the file.
    ++lineNumber;
    // The \r counts as blank, so empty lines with Windows endings are skipped too.
    if (raw.find_first_not_of(" \t\r") == std::string_view::npos) continue;

    Result<Json> json = ParseJson(raw, script.file, lineNumber);
    if (!json) return Error{json.error()};
    try {
      InputEvent event = ParseLine(json.value());
      event.line = lineNumber;
      script.events.push_back(std::move(event));
    } catch (const LineError& e) {
      return Error{fmt::format("{}:{}: {}", script.file, lineNumber, e.message)};
    }
  }
  return script;
}

Result<InputScript> ReadInputScript(const std::filesystem::path& file) {
  Result<std::string> text = ReadTextFile(file);
  if (!text) return Error{text.error()};
  return ParseInputScript(text.value(), file.string());
}

}  // namespace morvelle
