// The localisation monitor: its location routine (permission answer, the
// user's switch, a failed start, disabling mid-wait), the development-build
// status text and the one-time switch to geospatial mode.
#include "geo/geospatial_manager.h"

#include <gtest/gtest.h>

#include "platform/ar/ar_session.h"
#include "platform/device/location_service.h"
#include "platform/device/permissions.h"
#include "tests/geo/geo_fixture.h"

namespace morvelle::testing {
namespace {

using nlohmann::json;

// What a scene holds around the monitor; each part can be left out.
struct Rig {
  bool session = true;
  bool earth = true;
  bool extensions = true;
  bool label = true;
};

class GeospatialMonitor : public GeoFixture {
 protected:
  void Load(const Rig& rig = {}) {
    json objects = json::array();
    if (rig.session)
      objects.push_back({{"name", "AR Session"}, {"components", {{{"type", "ARSession"}}}}});
    objects.push_back(
        {{"name", "AR Session Origin"},
         {"components",
          {{{"type", "ARSessionOrigin"}, {"camera", {{"ref", "AR Session Origin/AR Camera"}}}}}},
         {"children",
          {{{"name", "AR Camera"},
            {"tag", "MainCamera"},
            {"components", {{{"type", "Camera"}}}}}}}});
    if (rig.extensions)
      objects.push_back({{"name", "ARExtensions"}, {"components", {{{"type", "ARExtensions"}}}}});
    if (rig.earth)
      objects.push_back({{"name", "EarthManager"}, {"components", {{{"type", "AREarthManager"}}}}});
    if (rig.label) objects.push_back({{"name", "Status"}, {"components", {{{"type", "Text"}}}}});
    json monitor = {{"type", "GeospatialManager"}};
    if (rig.label) monitor["geospatialStatusText"] = {{"ref", "Status"}};
    if (rig.earth) monitor["earthManager"] = {{"ref", "EarthManager"}};
    if (rig.extensions) monitor["arExtensions"] = {{"ref", "ARExtensions"}};
    objects.push_back({{"name", "Monitor"}, {"components", {monitor}}});
    LoadSceneJson(json{{"objects", objects}}.dump());
    manager = &ComponentOn<GeospatialManager>("Monitor");
  }

  /// Starts a case of a table afresh: no scene, the device set up from `profile` with its
  /// clock on the engine's (so that its delays count from now), an empty log.
  void Fresh(const json& profile = json::object()) {
    engine.scene().Unload();
    UseProfile(profile);
    SimDevice::Get().Advance(engine.time().unscaledTime);
    log.Clear();
  }

  std::string Status() { return ComponentOn<Text>("Status").text; }
  ARExtensions& Extensions() { return ComponentOn<ARExtensions>("ARExtensions"); }
  void SetMonitorActive(bool on) { Find("Monitor")->SetActive(on); }

  GeospatialManager* manager = nullptr;
};

TEST_F(GeospatialMonitor, StatusTextHasElevenPiecesAndNoBreakAfterTheLast) {
  GeospatialPose pose;
  pose.Latitude = 50.8354393540;
  pose.Longitude = -4.3445852;
  pose.Altitude = 70.125;
  pose.HorizontalAccuracy = 2.5;
  pose.VerticalAccuracy = 1.005;
  pose.EunRotation = Quat{0.0f, 0.70710677f, 0.0f, -0.70710677f};
  pose.OrientationYawAccuracy = 8.0;
  pose.Heading = 123.0;  // not shown
  EXPECT_EQ(GeospatialManager::StatusText("SessionTracking", "Running", FeatureSupported::Supported,
                                          EarthState::Enabled, TrackingState::Tracking, pose),
            "SessionState: SessionTracking\n"
            "LocationServiceStatus: Running\n"
            "FeatureSupported: Supported\n"
            "EarthState: Enabled\n"
            "EarthTrackingState: Tracking\n"
            "  LAT/LNG: 50.835439, -4.344585\n"
            "  HorizontalAcc: 2.500000\n"
            "  ALT: 70.12\n"
            "  VerticalAcc: 1.00\n"
            "  EunRotation: (0.00, 0.71, 0.00, -0.71)\n"
            "  OrientationYawAcc: 8.00");
}

TEST_F(GeospatialMonitor, InADevelopmentBuildShowsTheLiveStatusAndSwitchesToGeospatialModeOnce) {
  engine.settings().isDevelopmentBuild = true;
  Load();
  EXPECT_EQ(engine.settings().targetFrameRate, 60);
  // Before the session runs (its availability still being checked) the tick asks nothing.
  StepFrames(1);
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(Extensions().geospatialMode, GeospatialMode::Disabled);

  StepSeconds(1);
  ASSERT_EQ(ARSession::state(), ARSessionState::SessionTracking);
  EXPECT_EQ(Extensions().geospatialMode, GeospatialMode::Enabled);
  EXPECT_EQ(Extensions().streetscapeGeometryMode, StreetscapeGeometryMode::Enabled);
  // The earth is not ready yet: states shown, the pose all zero.
  EXPECT_NE(Status().find("SessionState: SessionTracking\nLocationServiceStatus: Running\n"
                          "FeatureSupported: Supported\nEarthState: ErrorEarthNotReady\n"),
            std::string::npos)
      << Status();
  EXPECT_NE(Status().find("  LAT/LNG: 0.000000, 0.000000\n"), std::string::npos);
  EXPECT_NE(Status().find("  EunRotation: (0.00, 0.00, 0.00, 0.00)\n"), std::string::npos);

  StepSeconds(6);
  EXPECT_NE(Status().find("EarthState: Enabled\nEarthTrackingState: Tracking\n  LAT/LNG: 50.83"),
            std::string::npos)
      << Status();

  // Once on, the mode is left alone: a streetscape mode switched off stays off.
  Extensions().streetscapeGeometryMode = StreetscapeGeometryMode::Disabled;
  StepFrames(5);
  EXPECT_EQ(Extensions().streetscapeGeometryMode, StreetscapeGeometryMode::Disabled);
}

TEST_F(GeospatialMonitor, OutsideADevelopmentBuildTheTickDoesNothingButTheRoutineRuns) {
  Load();
  StepSeconds(8);
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(Extensions().geospatialMode, GeospatialMode::Disabled);
  EXPECT_EQ(engine.settings().targetFrameRate, 60);
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
  EXPECT_FALSE(manager->waitingForLocationService);
  SetMonitorActive(false);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Stopping location services."));
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
}

TEST_F(GeospatialMonitor, MissingPartsShowNothingAndWarnOnce) {
  struct Case {
    Rig rig;
    const char* warning;  // nullptr: none
    bool modeSwitched;
    json profile = json::object();
  };
  const json heldReady = {{"ar", {{"states", {{{"t", 0}, {"state", "Ready"}}}}}}};
  const Case cases[] = {
      {{.label = false}, nullptr, true},
      {{.earth = false}, "no earthManager is set", false},
      {{.extensions = false}, "no arExtensions is set", false},
      {{.session = false}, nullptr, false},  // with no AR session the state stays None
      {{}, nullptr, false, heldReady},       // a session that stays Ready: the tick does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rig.label << c.rig.earth << c.rig.extensions
                                      << c.rig.session << c.profile.dump());
    Fresh(c.profile);
    engine.settings().isDevelopmentBuild = true;
    Load(c.rig);
    StepSeconds(3);
    if (c.profile == heldReady) {
      EXPECT_EQ(ARSession::state(), ARSessionState::Ready);
    }
    if (c.rig.label) {
      EXPECT_EQ(c.rig.earth && c.rig.session && c.profile.empty(), !Status().empty());
    }
    if (c.rig.extensions) {
      EXPECT_EQ(Extensions().geospatialMode == GeospatialMode::Enabled, c.modeSwitched);
    }
    if (c.warning != nullptr) {
      EXPECT_EQ(log.Count(LogLevel::Warning, c.warning), 1);
    }
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
  }
}

TEST_F(GeospatialMonitor, AnUnsupportedDeviceIsLoggedEveryFrameAndStillShowsTheStates) {
  UseProfile({{"earth", {{"support", "Unsupported"}}}});
  engine.settings().isDevelopmentBuild = true;
  Load();
  StepSeconds(2);
  log.Clear();
  StepFrames(3);
  EXPECT_EQ(log.Count(LogLevel::Info, "The Geospatial API is not supported by this device."), 3);
  EXPECT_EQ(Extensions().geospatialMode, GeospatialMode::Disabled);
  EXPECT_NE(
      Status().find("FeatureSupported: Unsupported\nEarthState: ErrorGeospatialModeDisabled\n"),
      std::string::npos)
      << Status();
  EXPECT_NE(Status().find("  LAT/LNG: 0.000000, 0.000000\n"), std::string::npos);
}

// Guards the mended fault: a fixed 3 s wait that went on without the phone's answer.
TEST_F(GeospatialMonitor, TheRoutineFollowsThePermissionAnswerAndTheLocationSwitch) {
  struct Case {
    const char* name;
    json profile;
    double answeredBy;  // seconds into the run when the service should be decided
    LocationServiceStatus status;
    bool started;    // "Starting location service." logged
    bool endedLine;  // "Location service ended with 0 status Failed" logged
    bool stillWaiting = false;
  };
  const json fineLocation = "android.permission.ACCESS_FINE_LOCATION";
  const Case cases[] = {
      // Granted after half a second: the service starts then, not after a fixed pause.
      {"granted late",
       {{"permissions",
         {{fineLocation, {{"granted", false}, {"answer", "grant"}, {"delaySeconds", 0.5}}}}}},
       1.5,
       LocationServiceStatus::Running,
       true,
       false},
      {"denied",
       {{"permissions",
         {{fineLocation, {{"granted", false}, {"answer", "deny"}, {"delaySeconds", 0.5}}}}}},
       1.5,
       LocationServiceStatus::Stopped,
       true,
       true},
      // A dialog left open: the routine goes on after its time-out and starts the service,
      // which waits for the answer with it.
      {"left open",
       {{"permissions", {{fineLocation, {{"granted", false}, {"delaySeconds", 1000}}}}}},
       32,
       LocationServiceStatus::Initializing,
       true,
       false,
       true},
      {"switched off by the user",
       {{"location", {{"enabled", false}}}},
       1,
       LocationServiceStatus::Stopped,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(c.profile);
    Load();
    StepFrames(1);
    if (c.answeredBy > 1.0) {
      EXPECT_TRUE(manager->waitingForLocationService);
      EXPECT_FALSE(log.Contains(LogLevel::Info, "Starting location service."));
    }
    StepSeconds(c.answeredBy);
    EXPECT_EQ(manager->waitingForLocationService, c.stillWaiting);
    EXPECT_EQ(LocationService::status(), c.status);
    EXPECT_EQ(log.Contains(LogLevel::Info, "Starting location service."), c.started);
    EXPECT_EQ(log.Contains(LogLevel::Info, "Location service ended with 0 status Failed"),
              c.endedLine);
    EXPECT_EQ(LocationService::users(), c.status == LocationServiceStatus::Stopped ? 0 : 1);
  }
}

TEST_F(GeospatialMonitor, DisablingDuringThePermissionDialogStopsTheRoutine) {
  UseProfile({{"permissions",
               {{"android.permission.ACCESS_FINE_LOCATION",
                 {{"granted", false}, {"answer", "grant"}, {"delaySeconds", 2}}}}}});
  Load();
  StepSeconds(1);
  ASSERT_TRUE(log.Contains(LogLevel::Info, "Requesting the fine location permission."));
  SetMonitorActive(false);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Stopping location services."));
  EXPECT_FALSE(manager->locationServiceLauncher);
  StepSeconds(3);  // the answer comes; nobody is left to act on it
  EXPECT_FALSE(log.Contains(LogLevel::Info, "Starting location service."));
  EXPECT_EQ(LocationService::users(), 0);

  // Enabled again, a fresh routine asks no second time: the permission is granted now.
  log.Clear();
  SetMonitorActive(true);
  StepSeconds(1);
  EXPECT_FALSE(log.Contains(LogLevel::Info, "Requesting the fine location permission."));
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
}

TEST_F(GeospatialMonitor, StoppingTheMonitorLeavesTheLocationToItsOtherUsers) {
  Load();
  int other = 0;
  LocationService::Start(&other);
  StepSeconds(1);
  SetMonitorActive(false);
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
  LocationService::Stop(&other);
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
}

}  // namespace
}  // namespace morvelle::testing
