#include "app/trace.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/scene.h"
#include "platform/ui/ui.h"

namespace morvelle {
namespace {

using Line = nlohmann::ordered_json;

Line Vec(Vec3 v) { return Line::array({TraceNumber(v.x), TraceNumber(v.y), TraceNumber(v.z)}); }

// One line: kind, frame and time first, then the members of the kind.
Line Begin(std::string_view kind, const Engine& engine) {
  Line line;
  line["kind"] = kind;
  line["frame"] = engine.time().frameCount;
  line["t"] = TraceNumber(engine.time().unscaledTime);
  return line;
}

void Write(std::ostream& out, const Line& line) {
  // Log text may carry bytes that are not UTF-8 (a file name, typed text):
  // replace them rather than lose the line.
  out << line.dump(-1, ' ', false, Line::error_handler_t::replace) << '\n';
}

}  // namespace

double TraceNumber(double value) {
  if (!std::isfinite(value)) return value;  // written as null
  // Float noise near zero (a rotated child at the origin) would otherwise
  // show as 1e-08 in one build and -3e-09 in another.
  if (std::fabs(value) < 1e-6) return 0.0;
  char text[32];
  const auto written = fmt::format_to_n(text, sizeof text, "{:.6g}", value);
  double rounded = value;
  std::from_chars(text, written.out, rounded);
  return rounded;
}

void TraceWriter::LogLine(const LogEntry& entry) {
  Line line = Begin("log", engine_);
  line["level"] = LogLevelName(entry.level);
  line["text"] = entry.text;
  Write(out_, line);
}

void TraceWriter::SceneLoaded(std::string_view name) {
  Line line = Begin("scene", engine_);
  line["name"] = name;
  Write(out_, line);
}

void TraceWriter::Snapshot(const Scene& scene) {
  Line line = Begin("snapshot", engine_);
  line["scene"] = scene.name();
  Line objects = Line::array();
  for (const GameObject* o : scene.AllObjects()) {
    Line object;
    object["path"] = o->Path();
    object["active"] = o->activeInHierarchy();
    object["position"] = Vec(o->transform().Position());
    object["euler"] = Vec(o->transform().EulerAngles());
    if (const Text* text = o->GetComponent<Text>()) {
      object["text"] = text->text;
    } else if (const InputField* field = o->GetComponent<InputField>()) {
      object["text"] = field->text;
    }
    objects.push_back(std::move(object));
  }
  line["objects"] = std::move(objects);
  Write(out_, line);
}

void TraceWriter::Quit() { Write(out_, Begin("quit", engine_)); }

void TraceWriter::End(int64_t frames) {
  Line line = Begin("end", engine_);
  line["frames"] = frames;
  Write(out_, line);
  out_.flush();
}

}  // namespace morvelle
