// The device panel (toggled with F2, shown in scenes with prize positions): the simulated
// phone seen from above. A small map shows the prize positions (bright while active) around
// the player, with the heading; the arrow keys or a drag on the map walk the simulated
// location. While the panel is open the compass follows the view: the main camera's yaw is
// the phone's heading.
#pragma once

namespace morvelle {
class Engine;
}  // namespace morvelle

namespace morvelle::frontend {

class DevicePanel {
 public:
  /// Shown until the player closes it; it draws only in scenes that have positions.
  bool visible = true;
  /// Draws the panel and walks the device (between ImGui::NewFrame and ImGui::Render).
  void Draw(Engine& engine);

  /// Metres walked per second while an arrow key is held.
  static constexpr float kWalkSpeed = 4.0f;
  /// Map scale: pixels per metre.
  static constexpr float kPixelsPerMetre = 1.5f;
};

}  // namespace morvelle::frontend
