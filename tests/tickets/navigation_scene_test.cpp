// The navigation scene as a player meets it: far away the arrow and the labels lead on; within
// 20 metres the AR view finds the floor, the prize appears under the name of its position, and
// a tap on it wins the ticket.
#include <gtest/gtest.h>

#include "platform/device/location_service.h"
#include "platform/prefs/prefs.h"
#include "platform/render/camera.h"
#include "tests/tickets/tickets_fixture.h"

namespace morvelle {
namespace {

class NavigationSceneTest : public testing::TicketsFixture {};

TEST_F(NavigationSceneTest, WithNoProfileTheNearestPositionIsTensOfMetresAway) {
  LoadGameScene("Morvelle_Navigation");
  SetSwitch("position1", true);
  StepSeconds(1.0);
  const int metres = std::stoi(Label("Canvas/Distance"));
  EXPECT_GE(metres, 21);
  EXPECT_LE(metres, 60);
  EXPECT_EQ(finder().GetClosestTargetName(), "Position1");
  EXPECT_FALSE(Active("Canvas/NoMore"));
  EXPECT_EQ(scene().FindByPath("Position1"), nullptr) << "out of range: nothing placed";
}

TEST_F(NavigationSceneTest, WithinRangeThePrizeIsPlacedAndATapWinsIt) {
  SetSwitch("position1", true);
  SetSwitch("position2", true);
  SetSwitch("position3", "True");
  // Five metres south of Position1.
  StandAt(50.83525, 4.34420);
  LoadGameScene("Morvelle_Navigation");
  StepSeconds(3.0);
  GameObject* prize = scene().FindByPath("Position1");
  ASSERT_NE(prize, nullptr) << "the AR view found the floor and placed the prize";
  EXPECT_NE(prize->GetComponent<ClaimTicket>(), nullptr);
  EXPECT_EQ(Label("Canvas/Distance"), "5") << "5.56 m, from a fix narrowed to floats";

  prize->GetComponent<ClaimTicket>()->OnPointerDown(PointerEventData{});
  StepFrames(5);
  EXPECT_EQ(ReadCloud({"tickets", "position1", "isActive"}), "False");
  EXPECT_EQ(Prefs::GetInt("Ticket"), 1);
  EXPECT_TRUE(Active("Canvas/WinnerPanel"));
  EXPECT_FALSE(Active("Positions/Position1"));
  EXPECT_FALSE(prize->activeSelf());
  // From now on the arrow leads to the fallback.
  StepFrames(3);
  EXPECT_EQ(finder().closestTargetCoordinates, gps_math::kFallbackTarget);
}

// Guards the mended fault: the hunt went on before the player had answered the permission.
TEST_F(NavigationSceneTest, TheHuntWaitsForTheLocationPermissionTheSceneAsksFor) {
  Device(R"({"permissions": {"android.permission.ACCESS_FINE_LOCATION":
               {"granted": false, "answer": "grant", "delaySeconds": 1.5}}})");
  SetSwitch("position1", true);
  LoadGameScene("Morvelle_Navigation");
  StepSeconds(3.0);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Requesting the fine location permission."));
  EXPECT_FALSE(log.Contains(LogLevel::Error, "Unable to determine device location"));
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
  EXPECT_GE(std::stoi(Label("Canvas/Distance")), 21) << "the finder leads on once granted";
}

TEST_F(NavigationSceneTest, ADevelopmentBuildShowsTheLocalisationStatusAndTheHuntGoesOn) {
  engine.settings().isDevelopmentBuild = true;
  SetSwitch("position1", true);
  StandAt(50.83525, 4.34420);
  LoadGameScene("Morvelle_Navigation");
  EXPECT_EQ(engine.settings().targetFrameRate, 60);
  StepSeconds(3.0);
  const std::string status = Label("Canvas/GeospatialStatusText");
  EXPECT_EQ(status.rfind("SessionState: SessionTracking\nLocationServiceStatus: Running\n"
                         "FeatureSupported: Supported\nEarthState: Enabled\n",
                         0),
            0u)
      << status;
  EXPECT_NE(scene().FindByPath("Position1"), nullptr) << "the prize is placed as without it";
  EXPECT_EQ(Label("Canvas/Distance"), "5");

  // Leaving the scene gives the location back from both of its users.
  scene().Unload();
  EXPECT_EQ(LocationService::users(), 0);
}

}  // namespace
}  // namespace morvelle
