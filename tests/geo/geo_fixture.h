// The geospatial scene on the simulated device: the game's scene file, the
// device clock tied to the frame loop, an in-memory prefs store and a fixed
// local clock.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/game.h"
#include "geo/geospatial_controller.h"
#include "platform/device/local_clock.h"
#include "platform/device/sim_device.h"
#include "platform/device_setup.h"
#include "platform/prefs/prefs.h"
#include "tests/support/input_frames.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {

/// 2026-12-30 10:00:00 at UTC+01:00.
inline constexpr LocalTime kTestNow{1798621200, 60};

class GeoFixture : public SceneFixture {
 protected:
  GeoFixture() {
    SimDevice::Get().Reset();
    Prefs::Install(nullptr);
    Prefs::DeleteAll();
    RegisterGameComponents(engine.registry());
    AttachDeviceToFrameLoop(engine);
    LocalClock::Set(kTestNow);
  }
  ~GeoFixture() override {
    engine.scene().Unload();
    SimDevice::Get().Reset();
    Prefs::DeleteAll();
  }

  /// Configures the device from a profile written as JSON (the test fails on a bad one).
  void UseProfile(const nlohmann::json& profile) {
    Result<DeviceProfile> p = DeviceProfile::FromJson(profile, "test.json");
    ASSERT_TRUE(p) << p.error();
    Status s = ConfigureSimulatedDevice(p.value());
    ASSERT_TRUE(s) << s.error();
    LocalClock::Set(kTestNow);
  }

  /// Loads the geospatial scene; with `accepted` the privacy prompt was accepted before.
  void LoadGeoScene(bool accepted = true) {
    UseGameScenes();
    if (accepted) Prefs::SetInt(GeospatialController::_hasDisplayedPrivacyPromptKey, 1);
    Status s = engine.LoadSceneNow("Morvelle_Geospatial");
    ASSERT_TRUE(s) << s.error();
    controller = &ComponentOn<GeospatialController>("GeospatialController");
  }

  /// Runs frames until the phone is localised (at most `seconds`).
  bool RunUntilLocalized(double seconds = 20.0) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
      StepFrames(1);
      if (controller->_isInARView && !controller->_isLocalizing &&
          controller->_configurePrepareTime < 0) {
        return true;
      }
    }
    return false;
  }

  /// One frame in which finger 0 touches down at a pixel, and one in which it lifts.
  void Tap(Vec2 pixel) {
    FrameWithInput(engine, [pixel](Input& in) { in.SetTouch(0, TouchPhase::Began, pixel); });
    FrameWithInput(engine, [pixel](Input& in) { in.SetTouch(0, TouchPhase::Ended, pixel); });
  }

  std::string Snack() const { return controller->SnackBarText->text; }
  size_t LiveAnchors() const { return controller->_anchorObjects.size(); }
  HistoryRead Stored() const {
    return ReadHistoryJson(
        Prefs::GetString(GeospatialController::_persistentGeospatialAnchorsStorageKey));
  }

  /// A pixel whose ray meets the street's ground a few metres ahead (1920×1080).
  static constexpr Vec2 kGround{960, 250};

  GeospatialController* controller = nullptr;
};

}  // namespace morvelle::testing
