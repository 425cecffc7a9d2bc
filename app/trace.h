// The headless run's trace: JSON lines, each with "kind", "frame" (the frame
// being run, 0 before the first) and "t" (the engine's unscaled time):
//   {"kind":"log","frame":3,"t":0.05,"level":"info","text":"..."}
//   {"kind":"scene","frame":0,"t":0,"name":"Morvelle_Login"}
//   {"kind":"snapshot","frame":60,"t":1,"scene":"Morvelle_Login","objects":[
//     {"path":"Canvas/Title","active":true,"position":[x,y,z],"euler":[x,y,z],"text":"..."}]}
//   {"kind":"quit","frame":90,"t":1.5}
//   {"kind":"end","frame":90,"t":1.5,"frames":90}
// Numbers are rounded to 6 significant digits (and magnitudes below 1e-6 to
// 0), so two runs of the same options write byte-identical traces.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "platform/core/log.h"

namespace morvelle {

class Engine;
class Scene;

/// `value` rounded as the trace writes it.
double TraceNumber(double value);

/// Writes trace lines for one engine; frame and time are read from it.
class TraceWriter {
 public:
  TraceWriter(std::ostream& out, const Engine& engine) : out_(out), engine_(engine) {}

  void LogLine(const LogEntry& entry);
  void SceneLoaded(std::string_view name);
  /// Every object of the scene in hierarchy order: its path, whether it is
  /// active in the hierarchy, its world position and Euler angles, and the
  /// text of its Text (else InputField) component when it has one.
  void Snapshot(const Scene& scene);
  void Quit();
  void End(int64_t frames);
  void Flush() { out_.flush(); }

 private:
  std::ostream& out_;
  const Engine& engine_;
};

}  // namespace morvelle
