// The device panel (toggled with F2, shown in scenes with prize positions): the simulated
// phone seen from above. A small map shows the prize positions (bright while active) around
// the player, with the heading. A drag on the map walks the simulated location; the walk
// goes to `onWalk` (the game session, which applies and records it in the next frame's
// input phase), so a recorded session replays it. The arrow keys and the phone's turn are
// the game's own input (see AttachDeviceToFrameLoop and ARSessionOrigin), not the panel's.
#pragma once

#include <functional>

namespace morvelle {
class Engine;
}  // namespace morvelle

namespace morvelle::frontend {

class DevicePanel {
 public:
  /// Shown until the player closes it; it draws only in scenes that have positions.
  bool visible = true;
  /// Where a drag's walk goes (metres east, north); empty: straight to the device.
  std::function<void(float eastMetres, float northMetres)> onWalk;
  /// Draws the panel (between ImGui::NewFrame and ImGui::Render).
  void Draw(Engine& engine);

  /// Map scale: pixels per metre.
  static constexpr float kPixelsPerMetre = 1.5f;
};

}  // namespace morvelle::frontend
