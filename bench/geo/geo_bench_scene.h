// The geospatial scene as the benchmarks measure it: localised, streetscape
// geometry shown, with `geometries` streetscape geometries (the terrain and
// buildings on a grid) and `anchors` anchors restored from the history.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/game.h"
#include "geo/geospatial_controller.h"
#include "platform/ar/sim_earth.h"
#include "platform/core/engine.h"
#include "platform/device/local_clock.h"
#include "platform/device/sim_device.h"
#include "platform/device_setup.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"

namespace morvelle::bench {

/// A device profile whose street is a grid of `geometries` - 1 buildings and the terrain.
inline nlohmann::json GridProfile(int geometries) {
  nlohmann::json buildings = nlohmann::json::array();
  for (int i = 0; i + 1 < geometries; ++i) {
    const int row = i / 25, column = i % 25;
    buildings.push_back({{"east", -120 + column * 10},
                         {"north", -40 + row * 12},
                         {"width", 6},
                         {"depth", 8},
                         {"height", 6 + (i * 7) % 20}});
  }
  return {{"earth", {{"streetscape", {{"street", false}, {"buildings", buildings}}}}}};
}

/// History entries a few minutes old around the origin, all geospatial.
inline std::string FullHistory(int entries) {
  GeospatialAnchorHistoryCollection c;
  const LocalTime now = LocalClock::Now();
  const GeoCoordinate o = SimEarth::Get().origin().coordinate();
  for (int i = 0; i < entries; ++i) {
    c.Collection.emplace_back(LocalTime{now.unixSeconds - 60 * i, now.utcOffsetMinutes},
                              o.latitude + 0.00003 * (i % 5), o.longitude + 0.00004 * (i / 5),
                              o.altitude + 1.0, AnchorType::Geospatial, Quat::Identity());
  }
  return WriteHistoryJson(c);
}

/// Builds the engine and the scene; null (and `error` set) when it cannot.
inline std::unique_ptr<Engine> GeoScene(int geometries, int anchors, std::string& error,
                                        GeospatialController** controllerOut = nullptr) {
  auto engine = std::make_unique<Engine>();
  SetUpGame(*engine);
  Result<DeviceProfile> profile = DeviceProfile::FromJson(GridProfile(geometries), "bench");
  if (!profile) return error = profile.error(), nullptr;
  if (Status s = ConfigureSimulatedDevice(profile.value()); !s) return error = s.error(), nullptr;
  Prefs::SetInt(GeospatialController::_hasDisplayedPrivacyPromptKey, 1);
  Prefs::SetString(GeospatialController::_persistentGeospatialAnchorsStorageKey,
                   FullHistory(anchors));
  if (Status s = engine->catalog().AddDirectory(std::string(MORVELLE_SOURCE_DIR) + "/scenes"); !s) {
    return error = s.error(), nullptr;
  }
  if (Status s = engine->LoadSceneNow("Morvelle_Geospatial"); !s) return error = s.error(), nullptr;
  GameObject* o = engine->scene().Find("GeospatialController");
  GeospatialController* controller = o ? o->GetComponent<GeospatialController>() : nullptr;
  if (controller == nullptr) return error = "no controller", nullptr;
  for (int i = 0;
       i < 60 * 20 && (controller->_isLocalizing || controller->_configurePrepareTime >= 0); ++i) {
    engine->Frame(1.0 / 60.0);
  }
  if (controller->_isLocalizing) return error = "not localised", nullptr;
  controller->GeometryToggle->Change(true);
  for (int i = 0; i < 5; ++i) engine->Frame(1.0 / 60.0);
  if (controllerOut != nullptr) *controllerOut = controller;
  return engine;
}

}  // namespace morvelle::bench
