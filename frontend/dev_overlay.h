// The developer overlay (toggled with F1): the scene's objects as a tree;
// the selected object's transform (editable) and each component with its
// fields as the registry's field tables save them, read live every frame;
// and the last lines of the log.
#pragma once

#include <deque>
#include <string>

#include "platform/core/log.h"
#include "platform/core/object.h"

namespace morvelle {
class Engine;
class GameObject;
}  // namespace morvelle

namespace morvelle::frontend {

class DevOverlay {
 public:
  /// Starts recording the log (up to kLogLines lines; debug lines only with
  /// showDebug); warnings and errors still go to standard error too.
  DevOverlay();
  ~DevOverlay();
  DevOverlay(const DevOverlay&) = delete;
  DevOverlay& operator=(const DevOverlay&) = delete;

  static constexpr size_t kLogLines = 400;

  bool visible = false;
  /// Whether the console keeps debug lines (off: the trace still has them).
  bool showDebug = false;
  /// Draws the overlay's windows (between ImGui::NewFrame and ImGui::Render).
  void Draw(Engine& engine);
  const std::deque<LogEntry>& log() const { return log_; }

 private:
  void Tree(GameObject& object);
  void Inspector(Engine& engine, GameObject& object);

  int sinkId_ = 0;
  std::deque<LogEntry> log_;
  Ref<GameObject> selected_;
  bool followLog_ = true;
};

}  // namespace morvelle::frontend
