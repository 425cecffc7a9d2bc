// The life cycle of the geospatial scene: privacy prompt, localisation and
// its thresholds, the time-out, losing and regaining localisation.
#include <gtest/gtest.h>

#include "platform/device/location_service.h"
#include "tests/geo/geo_fixture.h"

namespace morvelle::testing {
namespace {

using nlohmann::json;

// Follows the controller from the privacy prompt through localisation to failure or quitting, with
// the simulated device's profile deciding what the phone reports and when. Each test sets its
// profile before LoadGeoScene, steps frames so that device time and engine time move together, and
// then reads the controller's flags, the canvases, the snack bar and the log. LoadGeoScene also
// renews the controller pointer, so tests that load the scene repeatedly must read the controller
// only after the latest load.
class GeospatialLifecycle : public GeoFixture {};

// Wraps a list of steps as the earth section of a profile; each step takes effect at its time t.
json Timeline(json steps) { return {{"earth", {{"timeline", std::move(steps)}}}}; }

TEST_F(GeospatialLifecycle, WithoutThePromptAcceptedNothingStartsUntilGetStarted) {
  LoadGeoScene(false);
  // Gives anything that starts without consent time to show itself.
  StepSeconds(3);
  EXPECT_FALSE(controller->_isInARView);
  EXPECT_TRUE(Find("Canvas/PrivacyPromptCanvas")->activeSelf());
  EXPECT_FALSE(Find("AR Session Origin")->activeSelf());
  // The location service is not even asked for before the player agreed.
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
  EXPECT_FALSE(log.Contains(LogLevel::Info, "Starting location service."));
  // The snack bar already holds its first message although the AR view is closed.
  EXPECT_EQ(Snack(), GeospatialController::_localizingMessage);
  EXPECT_EQ(controller->DebugText->text, "");

  ASSERT_TRUE(ComponentOn<Button>("Canvas/PrivacyPromptCanvas/GetStartedButton").Click());
  // The stored key is what lets the next start skip the prompt; LoadGeoScene sets the same key to
  // imitate an earlier acceptance.
  EXPECT_TRUE(Prefs::HasKey(GeospatialController::_hasDisplayedPrivacyPromptKey));
  EXPECT_TRUE(controller->_isInARView);
  EXPECT_FALSE(Find("Canvas/PrivacyPromptCanvas")->activeSelf());
  EXPECT_TRUE(RunUntilLocalized());
  EXPECT_EQ(Snack(), GeospatialController::_localizationSuccessMessage);
}

TEST_F(GeospatialLifecycle, LearnMoreOpensThePrivacyPageFromTheSettings) {
  LoadGeoScene(false);
  // Set after loading, so the button has to read the address when pressed, not when the scene
  // starts.
  engine.settings().privacyPageUrl = "https://example.org/privacy";
  ASSERT_TRUE(ComponentOn<Button>("Canvas/PrivacyPromptCanvas/LearnMoreButton").Click());
  EXPECT_TRUE(log.Contains(LogLevel::Info, "https://example.org/privacy"));
}

// Guards the mended fault: fixed waits that went on without the phone's answer.
TEST_F(GeospatialLifecycle, TheWaitsForPermissionsTakeThePhonesAnswer) {
  // The camera permission is asked for and refused after a second: the scene
  // waits for that answer, then says why it cannot check VPS.
  UseProfile({{"permissions",
               {{"android.permission.CAMERA",
                 {{"granted", false}, {"answer", "deny"}, {"delaySeconds", 1}}}}}});
  LoadGeoScene();
  // Covers the one second until the refusal and the controller's steps after it.
  StepSeconds(4);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Requesting camera permission."));
  EXPECT_TRUE(
      log.Contains(LogLevel::Warning,
                   "Failed to get the camera permission. VPS availability check isn't available."));
}

TEST_F(GeospatialLifecycle, AccuraciesExactlyOnTheThresholdsCountAsLocalised) {
  struct Case {
    double yaw, horizontal;
    bool localised;
  };
  // Both limits are inclusive, 25 degrees of yaw and 20 m horizontally, and both must hold. The
  // second and third cases each exceed just one of them by a millionth.
  for (const Case c : {Case{25.0, 20.0, true}, Case{25.000001, 20.0, false},
                       Case{25.0, 20.000001, false}, Case{3.0, 2.0, true}}) {
    SCOPED_TRACE(::testing::Message() << c.yaw << " / " << c.horizontal);
    UseProfile(
        Timeline({{{"t", 0}, {"yawAccuracy", c.yaw}, {"horizontalAccuracy", c.horizontal}}}));
    LoadGeoScene();
    // A fixed time instead of RunUntilLocalized, because two of the cases never localise and must
    // end on the instruction message.
    StepSeconds(8);
    EXPECT_EQ(controller->_isLocalizing, !c.localised);
    EXPECT_EQ(Snack(), c.localised ? GeospatialController::_localizationSuccessMessage
                                   : GeospatialController::_localizationInstructionMessage);
    // The geometry toggle is offered only while localised.
    EXPECT_EQ(Find("Canvas/ARViewCanvas/GeometryToggle")->activeSelf(), c.localised);
  }
}

TEST_F(GeospatialLifecycle, GivesUpOnTheFrameAfter180SecondsNotLocalised) {
  ExpectErrorLog("Geospatial sample localization timed out.");
  ExpectErrorLog("Localization not possible.");
  log.Clear();
  // Limited tracking from the first moment keeps the phone from ever localising.
  UseProfile(Timeline({{{"t", 0}, {"tracking", "Limited"}}}));
  LoadGeoScene();
  float before = 0.0f;
  int frames = 0;
  // The bound of 12000 frames, 200 s at 60 frames a second, turns a missing time-out into a failed
  // assertion instead of an endless loop.
  while (!controller->_isReturning && frames < 60 * 200) {
    // Taken ahead of the frame, so after the loop it holds the time that the deciding frame
    // started from.
    before = controller->_localizationPassedTime;
    StepFrames(1);
    ++frames;
  }
  ASSERT_TRUE(controller->_isReturning);
  // Fired on the first frame that found more than 180 s, without adding to it.
  EXPECT_GT(before, 180.0f);
  // One frame earlier the sum was still within 180 s, so the time-out came on the first frame that
  // could see it.
  EXPECT_LE(before - 1.0f / 60.0f, 180.0f);
  EXPECT_EQ(controller->_localizationPassedTime, before);
  EXPECT_EQ(Snack(), GeospatialController::_localizationFailureMessage);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Geospatial sample localization timed out."));
  // The same frame still shows the info panel with the pose text.
  EXPECT_TRUE(Find("Canvas/ARViewCanvas/InfoPanel")->activeSelf());
  EXPECT_EQ(controller->InfoText->text, "GEOSPATIAL POSE: not tracking");
  // Quitting follows about 3 s after the failure, leaving time to read the message: not yet at 2.9
  // s, done by 3.1 s.
  StepSeconds(2.9);
  EXPECT_FALSE(engine.settings().quitRequested);
  StepSeconds(0.2);
  EXPECT_TRUE(engine.settings().quitRequested);
  log.Clear();  // the errors above are expected
}

TEST_F(GeospatialLifecycle, UnknownSupportHoldsTheTimeOut) {
  // Puts the answer about support far beyond the 10 s that this test runs.
  UseProfile({{"earth", {{"supportKnownAt", 1e6}}}});
  LoadGeoScene();
  StepSeconds(10);
  // While support is unknown the time does not count against the 180 s, and geospatial mode is not
  // switched on.
  EXPECT_EQ(controller->_localizationPassedTime, 0.0f);
  EXPECT_EQ(controller->ARExtensions->geospatialMode, GeospatialMode::Disabled);
}

TEST_F(GeospatialLifecycle, LosingLocalisationHidesAnchorsAndRegainingShowsThem) {
  UseProfile(Timeline({{{"t", 0}, {"yawAccuracy", 5}, {"horizontalAccuracy", 2}},
                       {{"t", 10}, {"tracking", "Limited"}},
                       {{"t", 14}, {"tracking", "Tracking"}}}));
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  Tap(kGround);
  ASSERT_EQ(LiveAnchors(), 1u);
  // A plain pointer, usable later only because losing localisation hides the anchor object and
  // does not destroy it.
  GameObject* anchor = controller->_anchorObjects[0].get();
  EXPECT_TRUE(Find("Canvas/ARViewCanvas/ClearAllButton")->activeSelf());

  // Steps to a fixed point on the timeline, half a second after tracking drops, however long
  // localisation and the tap took.
  StepSeconds(10.5 - engine.time().unscaledTime);
  EXPECT_TRUE(controller->_isLocalizing);
  EXPECT_FALSE(anchor->activeSelf());
  EXPECT_FALSE(Find("Canvas/ARViewCanvas/ClearAllButton")->activeSelf());
  EXPECT_FALSE(Find("Canvas/ARViewCanvas/AnchorSettingButton")->activeSelf());
  // The time-out restarted from 0 when localisation was lost.
  EXPECT_LT(controller->_localizationPassedTime, 1.0f);

  // Half a second after tracking returns at 14.
  StepSeconds(14.5 - engine.time().unscaledTime);
  EXPECT_FALSE(controller->_isLocalizing);
  EXPECT_TRUE(anchor->activeSelf());
  EXPECT_TRUE(Find("Canvas/ARViewCanvas/ClearAllButton")->activeSelf());
  EXPECT_EQ(LiveAnchors(), 1u);  // not restored a second time
}

TEST_F(GeospatialLifecycle, PanelHandlersAreBoundOnceAcrossReEnables) {
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  // Disabling and enabling runs the controller's enable step twice, which is where a handler could
  // be bound a second time.
  controller->SetEnabled(false);
  controller->SetEnabled(true);
  ASSERT_TRUE(RunUntilLocalized());
  ASSERT_TRUE(ComponentOn<Button>("Canvas/ARViewCanvas/AnchorSettingButton").Click());
  // With two handlers a single press would flip the flag twice and leave it false.
  EXPECT_TRUE(controller->_showAnchorSettingsPanel);
  EXPECT_TRUE(Find("Canvas/ARViewCanvas/AnchorSettingPanel")->activeSelf());
  // Choosing a type closes the panel but leaves the flag: one press only clears it.
  ASSERT_TRUE(ComponentOn<Toggle>("Canvas/ARViewCanvas/AnchorSettingPanel/TerrainAnchorToggle")
                  .Change(true));
  EXPECT_EQ(controller->_anchorType, AnchorType::Terrain);
  EXPECT_FALSE(Find("Canvas/ARViewCanvas/AnchorSettingPanel")->activeSelf());
  // The flag is still true from the first press, so this one sets it to false and the panel stays
  // closed; the next press opens it.
  ASSERT_TRUE(ComponentOn<Button>("Canvas/ARViewCanvas/AnchorSettingButton").Click());
  EXPECT_FALSE(Find("Canvas/ARViewCanvas/AnchorSettingPanel")->activeSelf());
  ASSERT_TRUE(ComponentOn<Button>("Canvas/ARViewCanvas/AnchorSettingButton").Click());
  EXPECT_TRUE(Find("Canvas/ARViewCanvas/AnchorSettingPanel")->activeSelf());
}

TEST_F(GeospatialLifecycle, VpsAnswersOtherThanAvailableShowTheNotice) {
  for (const char* answer : {"Available", "Unavailable", "ErrorNetworkConnection"}) {
    SCOPED_TRACE(answer);
    // Each answer needs a new profile and a new load, as the check belongs to the start of the
    // scene.
    UseProfile({{"earth", {{"vps", {{"answer", answer}}}}}});
    LoadGeoScene();
    StepSeconds(4);
    // A failed request counts like a plain no: the notice appears for both.
    EXPECT_EQ(Find("Canvas/VPSCheckCanvas")->activeSelf(), std::string(answer) != "Available");
    EXPECT_TRUE(log.Contains(LogLevel::Info, std::string(": ") + answer));
  }
}

TEST_F(GeospatialLifecycle, InstallingTheArServiceIsNotFatalButUnsupportedIs) {
  ExpectErrorLog("error state Unsupported");
  // The session needs two seconds of installing before it can run, well within the 20 s that
  // RunUntilLocalized allows.
  UseProfile({{"ar", {{"needsInstall", true}, {"installSeconds", 2}}}});
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  EXPECT_FALSE(controller->_isReturning);
  EXPECT_FALSE(log.Contains(LogLevel::Error, "ARSession error state"));

  // The second half starts over with a device that can never run the session.
  UseProfile({{"ar", {{"supported", false}}}});
  LoadGeoScene();
  StepSeconds(1);
  // Unlike the time-out, this ends the scene within the first second.
  EXPECT_TRUE(controller->_isReturning);
  EXPECT_EQ(Snack(),
            "Geospatial sample encountered an ARSession error state Unsupported.\nPlease restart "
            "the app.");
  log.Clear();  // the error above is expected
}

TEST_F(GeospatialLifecycle, EscapeQuitsAtOnce) {
  LoadGeoScene();
  StepFrames(2);
  // The key goes down in one frame and up in the next, as a real press would.
  FrameWithInput(engine, [](Input& in) { in.SetKey("escape", true); });
  FrameWithInput(engine, [](Input& in) { in.SetKey("escape", false); });
  // No delay here, in contrast to the 3 s that follow an error.
  EXPECT_TRUE(engine.settings().quitRequested);
}

TEST_F(GeospatialLifecycle, DebugTextInDevelopmentBuilds) {
  // Set before loading, so that the build counts as a development build from the scene's first
  // frame.
  engine.settings().isDevelopmentBuild = true;
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  StepFrames(1);  // the text is written before the frame's localisation test
  const std::string& text = controller->DebugText->text;
  // rfind with position 0 can match only at the very start, so this tests the prefix; the pose
  // values after it are left open.
  EXPECT_EQ(text.rfind("IsReturning: False\nIsLocalizing: False\nSessionState: SessionTracking\n"
                       "LocationServiceStatus: Running\nFeatureSupported: Supported\n"
                       "EarthState: Enabled\nEarthTrackingState: Tracking\n  LAT/LNG: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\n. EunRotation: ("), std::string::npos);
  EXPECT_NE(text.find("\n  OrientationYawAcc: 8.00"), std::string::npos);
  // The text ends with the last digit of the yaw accuracy, with no line break after it.
  EXPECT_EQ(text.back(), '0');
  // The info panel: the phone stands 1 m south of the origin, 1.4 m above it.
  EXPECT_EQ(controller->InfoText->text,
            "Latitude/Longitude: 50.834991°, 4.344000°\nHorizontal Accuracy: 3.000000m\n"
            "Altitude: 71.40m\nVertical Accuracy: 2.00m\nEun Rotation: (0.0, 0.0, 0.0, 1.0)\n"
            "Orientation Yaw Accuracy: 8.0°");
}

}  // namespace
}  // namespace morvelle::testing
