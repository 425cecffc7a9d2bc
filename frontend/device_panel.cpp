/*
 * Draws a map centred on the simulated device, with north up, and turns drags on it into walks.
 * Each frame reads the location, the heading and the scene's GeoCoordinates afresh, then projects
 * the positions onto a flat plane around the player. A walk goes to onWalk if set, otherwise
 * straight to LocationService.
 */
#include "frontend/device_panel.h"

#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/scene.h"
#include "platform/device/compass.h"
#include "platform/device/geo_coordinates.h"
#include "platform/device/location_service.h"

namespace morvelle::frontend {
namespace {

// Length of one degree of latitude on a sphere of radius 6371 km, about 111195 m.
constexpr double kMetresPerDegree = 6371000.0 * 3.141592653589793 / 180.0;
constexpr double kRadians = 3.141592653589793 / 180.0;

}  // namespace

void DevicePanel::Draw(Engine& engine) {
  std::vector<GeoCoordinates*> positions = engine.scene().FindObjectsOfType<GeoCoordinates>(true);
  if (positions.empty() || !visible) return;

  const ImGuiIO& io = ImGui::GetIO();
  double lat = 0, lon = 0;
  LocationService::TruePosition(&lat, &lon);
  const float heading = Compass::trueHeading();
  ImGui::SetNextWindowPos(ImVec2(10, io.DisplaySize.y - 330), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(300, 320), ImGuiCond_FirstUseEver);
  // Passing the flag adds a close button that clears it. End is needed on this path too.
  if (!ImGui::Begin("Device (F2)", &visible)) {
    ImGui::End();
    return;
  }
  ImGui::Text("%.6f, %.6f  GPS %s", lat, lon,
              std::string(LocationServiceStatusName(LocationService::status())).c_str());
  // A heading that is not finite is shown as -1, and its line on the map is left out below.
  ImGui::Text("heading %.0f  (arrow keys or drag: walk)", std::isfinite(heading) ? heading : -1.0);

  const ImVec2 size(ImGui::GetContentRegionAvail().x, ImGui::GetContentRegionAvail().y);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Claims the map area, so a drag here walks instead of moving the window.
  ImGui::InvisibleButton("map", size);
  if (ImGui::IsItemActive() && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
    // Dragging the map moves the player with the pointer.
    const float east = io.MouseDelta.x / kPixelsPerMetre;
    // Screen y grows downwards and north is up, hence the sign. At 1.5 pixels per metre, dragging
    // 30 pixels up walks 20 m north.
    const float north = -io.MouseDelta.y / kPixelsPerMetre;
    if (onWalk) {
      onWalk(east, north);
    } else {
      LocationService::Walk(east, north);
    }
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 centre(origin.x + size.x * 0.5f, origin.y + size.y * 0.5f);
  draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y),
                      IM_COL32(25, 35, 30, 255));
  draw->AddCircle(centre, 20.0f * kPixelsPerMetre, IM_COL32(90, 140, 110, 200), 48);  // 20 m
  // Degrees of longitude shrink with the cosine of the latitude: at 60 degrees one is about 55600
  // m.
  const double cosLat = std::cos(lat * kRadians);
  for (const GeoCoordinates* p : positions) {
    // Subtracting in double before narrowing to float keeps the small offset precise. A position
    // 0.001 degrees north is about 111 m away and lands 167 pixels above the centre.
    const float east = static_cast<float>((p->longitude - lon) * kMetresPerDegree * cosLat);
    const float north = static_cast<float>((p->latitude - lat) * kMetresPerDegree);
    const ImVec2 at(centre.x + east * kPixelsPerMetre, centre.y - north * kPixelsPerMetre);
    const bool active = p->gameObject().activeInHierarchy();
    draw->AddCircleFilled(at, 5.0f,
                          active ? IM_COL32(250, 200, 50, 255) : IM_COL32(110, 110, 110, 255));
    // The distance is cut to whole metres: 3 m east and 4 m north reads 5 m.
    const std::string label = p->gameObject().name() + " " +
                              std::to_string(static_cast<int>(std::hypot(east, north))) + " m";
    draw->AddText(ImVec2(at.x + 7, at.y - 7), IM_COL32(230, 230, 230, 255), label.c_str());
  }
  draw->AddCircleFilled(centre, 5.0f, IM_COL32(80, 160, 255, 255));
  if (std::isfinite(heading)) {
    const float h = heading * static_cast<float>(kRadians);
    // Heading 0 points up and 90 to the right.
    draw->AddLine(centre, ImVec2(centre.x + std::sin(h) * 18.0f, centre.y - std::cos(h) * 18.0f),
                  IM_COL32(80, 160, 255, 255), 2.0f);
  }
  ImGui::End();
}

}  // namespace morvelle::frontend
