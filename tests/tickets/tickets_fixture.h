// The game set up as for the cloud tests, with a fresh simulated device configured from a
// profile, and a small navigation scene: three positions, the pointer, the labels, `noMore`,
// a winner panel, the DatabaseManager and prize objects.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/pointer_event.h"
#include "platform/device/location_service.h"
#include "platform/device/sim_device.h"
#include "platform/device_setup.h"
#include "tests/cloud/cloud_fixture.h"
#include "tickets/claim_ticket.h"
#include "tickets/database_manager.h"
#include "tickets/gps_direction.h"

namespace morvelle::testing {

class TicketsFixture : public CloudFixture {
 protected:
  TicketsFixture() { SimDevice::Get().Reset(); }
  ~TicketsFixture() override {
    engine.scene().Unload();
    SimDevice::Get().Reset();
  }

  /// Configures the device; the location service answers at once by default here.
  void Device(const std::string& json) {
    nlohmann::json j = nlohmann::json::parse(json);
    if (!j.contains("location")) j["location"] = nlohmann::json::object();
    if (!j["location"].contains("initializingSeconds")) j["location"]["initializingSeconds"] = 0;
    Result<DeviceProfile> p = DeviceProfile::FromJson(j, "test-device.json");
    ASSERT_TRUE(p) << p.error();
    Status s = ConfigureSimulatedDevice(p.value());
    ASSERT_TRUE(s) << s.error();
  }
  /// The device stands at (latitude, longitude).
  void StandAt(double latitude, double longitude) {
    Device(nlohmann::json{
        {"location", {{"route", {{{"t", 0}, {"latitude", latitude}, {"longitude", longitude}}}}}}}
               .dump());
  }

  /// Positions at the given coordinates; `extra` adds objects (prizes, placement).
  static std::string Scene(const std::string& positions, const std::string& extra = "",
                           bool withManager = true) {
    std::string s = R"({"objects": [)" + positions + R"(,
      {"name": "Pointer"},
      {"name": "NoMore", "active": false},
      {"name": "Winner", "active": false},
      {"name": "Distance", "components": [{"type": "Text"}]},
      {"name": "Angle", "components": [{"type": "Text"}]},
      {"name": "Status", "active": false, "components": [{"type": "Text"}]},
      {"name": "Name", "components": [{"type": "Text"}]},
      {"name": "Finder", "components": [{"type": "GPSDirection",
        "Position": [{"ref": "Position1"}, {"ref": "Position2"}, {"ref": "Position3"}],
        "objectToRotate": {"ref": "Pointer"}, "distanceStatus": {"ref": "Distance"},
        "angleStatus": {"ref": "Angle"}, "noMore": {"ref": "NoMore"}}]})";
    if (withManager) {
      s += R"(,
      {"name": "Manager", "components": [{"type": "DatabaseManager",
        "Position": [{"ref": "Position1"}, {"ref": "Position2"}, {"ref": "Position3"}],
        "winnerPanel": {"ref": "Winner"}, "gpsDirectionScript": {"ref": "Finder"},
        "username": {"ref": "Name"}, "claimStatus": {"ref": "Status"}}]})";
    }
    if (!extra.empty()) s += "," + extra;
    return s + "]}";
  }
  static std::string PositionAt(int k, double latitude, double longitude, bool active = true) {
    return nlohmann::json{
        {"name", "Position" + std::to_string(k)},
        {"active", active},
        {"components",
         {{{"type", "GeoCoordinates"}, {"latitude", latitude}, {"longitude", longitude}}}}}
        .dump();
  }
  /// A prize object under "Prizes" (the position objects of the same name are at the root).
  static std::string Prize(const std::string& name) {
    return nlohmann::json{
        {"name", "Prizes"},
        {"children", {{{"name", name}, {"components", {{{"type", "ClaimTicket"}}}}}}}}
        .dump();
  }

  /// Sets a switch as an operator does.
  void SetSwitch(const char* position, CloudValue value) {
    db().RootReference().Child("tickets").Child(position).Child("isActive").SetValue(value);
  }
  /// Touches a prize (a pointer down on its collider), by its name under "Prizes".
  void Touch(const std::string& prize) {
    ComponentOn<ClaimTicket>(("Prizes/" + prize).c_str()).OnPointerDown(PointerEventData{});
  }

  /// The scene's direction finder ("Finder" in the small scene, "GPS" in the game's).
  GPSDirection& finder() {
    return ComponentOn<GPSDirection>(Find("Finder") != nullptr ? "Finder" : "GPS");
  }
  bool Active(const char* path) { return Find(path) != nullptr && Find(path)->activeSelf(); }
  std::string Label(const char* path) { return ComponentOn<Text>(path).text; }
};

}  // namespace morvelle::testing
