// The direction finder: its arithmetic, its choice of target, the fallback, the placement
// switch and a broken compass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/autoplacement.h"
#include "platform/device/compass.h"
#include "platform/prefs/prefs.h"
#include "tests/tickets/tickets_fixture.h"

namespace morvelle {
namespace {

using gps_math::AdjustByHeading;
using gps_math::Bearing;
using gps_math::Distance;
using gps_math::RoundedMetres;

TEST(GpsMath, DistanceAndBearingTable) {
  struct Case {
    DoubleVector2 from, to;
    double metres, bearing;
  } cases[] = {
      {{0, 0}, {1, 0}, 111194.93, 0.0},
      {{0, 0}, {0, 1}, 111194.93, 90.0},
      {{50, 4}, {50.001, 4}, 111.19, 0.0},
      {{50, 4}, {50, 4.001}, 71.47, 89.9996},
      {{50, 4}, {50, 3.999}, 71.47, 270.0004},
      // Latitude and longitude both change: each formula's two latitudes must stay apart.
      {{50, 4}, {51, 5}, 131780.47, 32.074708},
      {{-33.9, 18.4}, {-34.5, 19.2}, 99318.18, 132.426113},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.to.x << ", " << c.to.y);
    EXPECT_NEAR(Distance(c.from, c.to), c.metres, 0.005);
    EXPECT_NEAR(Bearing(c.from, c.to), c.bearing, 0.00005);
  }
  // Antipodes: the haversine argument reaches 1 and is held there, never NaN.
  EXPECT_NEAR(Distance({0, 0}, {0, 180}), 6371000.0 * 3.14159265, 50.0);
  // Pole to pole puts the whole haversine argument in the latitude term, where the pair above has
  // it in the longitude term; both span half the circumference, about 20015 km.
  EXPECT_NEAR(Distance({90, 0}, {-90, 0}), 6371000.0 * 3.14159265, 50.0);
}

// A tie goes to the even neighbour, so 20.5 becomes 20 but 21.5 becomes 22. NaN, infinity and a
// value as large as 1e300 come back as an empty optional.
TEST(GpsMath, RoundingHalvesToEvenAndNeverConvertsNaN) {
  EXPECT_EQ(RoundedMetres(20.5), 20);
  EXPECT_EQ(RoundedMetres(21.5), 22);
  EXPECT_EQ(RoundedMetres(20.49), 20);
  EXPECT_EQ(RoundedMetres(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(RoundedMetres(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(RoundedMetres(1e300), std::nullopt);
}

// The result is bearing minus heading, brought into the range from 0 up to 360: 10 - 350 = -340,
// plus 360 gives 20.
TEST(GpsMath, HeadingAdjustmentWrapsAndRefusesNonFiniteHeadings) {
  EXPECT_DOUBLE_EQ(*AdjustByHeading(10, 350), 20);
  EXPECT_DOUBLE_EQ(*AdjustByHeading(350, 10), 340);
  EXPECT_DOUBLE_EQ(*AdjustByHeading(0, 0), 0);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(AdjustByHeading(90, bad), std::nullopt);
  }
  // At this size 360 is far below the spacing of doubles, so wrapping by repeated subtraction
  // would never end; the call must return and still land in the range.
  const std::optional<double> huge = AdjustByHeading(90, 3e38f);  // ends, in range
  ASSERT_TRUE(huge);
  EXPECT_GE(*huge, 0);
  EXPECT_LT(*huge, 360);
}

class GpsDirectionTest : public testing::TicketsFixture {
 protected:
  // Positions 50 m north (1), 100 m north (2) and 56 m south (3) of (50, 4).
  void LoadThree(bool active1 = true, bool active2 = true, bool active3 = true,
                 const std::string& extra = "") {
    // With 111195 m to a degree, 0.00045 is 50.04 m, 0.0009 is 100.08 m and 0.0005 is 55.6 m,
    // which is why the labels below read 50 and 56.
    LoadSceneJson(Scene(PositionAt(1, 50.00045, 4.0, active1) + "," +
                            PositionAt(2, 50.0009, 4.0, active2) + "," +
                            PositionAt(3, 49.9995, 4.0, active3),
                        extra, /*withManager=*/false));
  }
};

TEST_F(GpsDirectionTest, LeadsToTheClosestActivePositionWithDistanceAndAngle) {
  StandAt(50.0, 4.0);
  // Position 1 is nearer at 50 m but inactive, so the two name queries must differ: the target
  // skips it, the closest object does not.
  LoadThree(/*active1=*/false);
  StepFrames(3);
  // Position 3 (south, 56 m) is closest among the active ones; the compass faces north.
  EXPECT_EQ(finder().closestTargetCoordinates, DoubleVector2(49.9995, 4.0));
  EXPECT_EQ(Label("Distance"), "56");
  EXPECT_EQ(Label("Angle"), "180");
  EXPECT_EQ(finder().GetClosestTargetName(), "Position3");
  // The claim asks for the closest of all, inactive ones included.
  EXPECT_EQ(finder().GetClosestObjectName(), "Position1");
}

TEST_F(GpsDirectionTest, EqualDistancesGoToTheEarlierPosition) {
  StandAt(50.0, 4.0);
  // Positions 2 and 3 tie at about 50 m north and south, and position 1 is twice as far, so taking
  // just the first or the last entry would fail.
  LoadSceneJson(Scene(PositionAt(1, 50.0009, 4.0) + "," + PositionAt(2, 50.00045, 4.0) + "," +
                          PositionAt(3, 49.99955, 4.0),
                      "", false));
  StepFrames(3);
  EXPECT_EQ(finder().closestTargetCoordinates, DoubleVector2(50.00045, 4.0));
  EXPECT_EQ(finder().GetClosestObjectName(), "Position2");
}

TEST_F(GpsDirectionTest, NoActivePositionShowsNoMoreAndLeadsToTheFallback) {
  StandAt(50.0, 4.0);
  LoadThree(false, false, false);
  StepFrames(3);
  EXPECT_TRUE(Active("NoMore"));
  EXPECT_EQ(finder().closestTargetCoordinates, gps_math::kFallbackTarget);
}

TEST_F(GpsDirectionTest, AClaimedDeviceLeadsToTheFallbackWithoutNoMore) {
  // The ticket is stored before the scene loads. With all three positions active it is the ticket
  // that forces the fallback, and no position is then named as the target.
  Prefs::SetInt("Ticket", 1);
  StandAt(50.0, 4.0);
  LoadThree();
  StepFrames(3);
  EXPECT_FALSE(Active("NoMore"));
  EXPECT_EQ(finder().closestTargetCoordinates, gps_math::kFallbackTarget);
  EXPECT_EQ(finder().GetClosestTargetName(), "");
}

TEST_F(GpsDirectionTest, WithinTwentyMetresPlacementIsSwitchedOnWithTheRoundedDistance) {
  testing::ExpectErrorLog("the scene has no AR session origin");
  testing::ExpectErrorLog("arPlaneManager is not set");
  // 20.5 rounds to 20 and is in range; 21.5 rounds to 22 and is out, so the distance reads 1 and
  // not 22.
  struct Case {
    double north;  // metres north of the device, for position 1
    bool detect;
    float distance;
  } cases[] = {{20.5, true, 20.0f}, {21.5, false, 1.0f}, {20.49, true, 20.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.north);
    StandAt(50.0, 4.0);
    // Turns metres into degrees of latitude: 20.5 / 111194.93 is about 0.000184. The other two
    // positions are a degree or more away, over 100 km, so position 1 stays the closest.
    const double lat = 50.0 + c.north / (gps_math::kDegToRad * gps_math::kEarthRadiusMetres);
    LoadSceneJson(
        Scene(PositionAt(1, lat, 4.0) + "," + PositionAt(2, 51, 4) + "," + PositionAt(3, 52, 4),
              R"({"name": "AR", "components": [{"type": "Autoplacement"}]})", false));
    StepFrames(3);
    const Autoplacement& p = ComponentOn<Autoplacement>("AR");  // no AR rig: it places nothing
    EXPECT_EQ(p.detectPlanes, c.detect);
    EXPECT_EQ(p.distanceFromPlayer, c.distance);
  }
}

TEST_F(GpsDirectionTest, ABrokenCompassLeavesThePointerAndTheFrameLoopAlone) {
  Device(R"({"location": {"route": [{"t": 0, "latitude": 50, "longitude": 4}]},
             "compass": {"faultAt": 0.2}})");
  LoadThree();
  // 20 frames are 0.33 s, so the readings below are taken after the fault at 0.2 s; from there the
  // angle and the pointer must hold still.
  StepFrames(20);  // turning until 0.2 s, NaN headings from then on
  const std::string angle = Label("Angle");
  const Quat before = Find("Pointer")->transform().Rotation();
  StepSeconds(1.0);
  EXPECT_EQ(Label("Angle"), angle);
  EXPECT_EQ(Find("Pointer")->transform().Rotation(), before);
  EXPECT_EQ(Label("Distance"), "50") << "the distance still follows the device";
  EXPECT_EQ(log.Count(LogLevel::Warning, "no usable heading"), 1);
}

TEST_F(GpsDirectionTest, ThePointerTurnsTowardsTheTargetAtItsSpeed) {
  StandAt(50.0, 4.0);
  LoadThree(false, false, true);  // the target is due south: angle 180, goal roll 0
  Find("Pointer")->transform().SetRotation(Quat::Euler(0, 0, 90));
  // Two frames must move the pointer part of the way, neither leaving it at 90 nor snapping it to
  // 0.
  StepFrames(2);
  const float roll = Find("Pointer")->transform().EulerAngles().z;
  EXPECT_GT(roll, 0.0f);
  EXPECT_LT(roll, 90.0f);
  StepSeconds(3.0);
  EXPECT_NEAR(Angle(Find("Pointer")->transform().Rotation(), Quat::Identity()), 0.0f, 0.5f);
}

TEST_F(GpsDirectionTest, LocationSwitchedOffLogsOnceAndStartsNothing) {
  testing::ExpectErrorLog("Location services are not enabled!");
  Device(R"({"location": {"enabled": false}})");
  LoadThree();
  StepFrames(5);
  EXPECT_EQ(log.Count(LogLevel::Error, "Location services are not enabled!"), 1);
  EXPECT_EQ(LocationService::users(), 0);
  EXPECT_FALSE(Compass::enabled());
  EXPECT_EQ(Label("Distance"), "");
}

TEST_F(GpsDirectionTest, AFailedLocationEndsTheRoutineAndLeavingTheSceneGivesTheDeviceBack) {
  testing::ExpectErrorLog("Unable to determine device location");
  Device(R"({"location": {"failAt": 1}})");
  LoadThree();
  StepFrames(3);
  EXPECT_EQ(LocationService::users(), 1);
  EXPECT_TRUE(Compass::enabled());
  // The 3 frames above plus these 60 make 1.05 s, just past the failure at 1 s.
  StepSeconds(1.0);
  EXPECT_EQ(log.Count(LogLevel::Error, "Unable to determine device location"), 1);
  engine.scene().Unload();
  EXPECT_EQ(LocationService::users(), 0);
  EXPECT_FALSE(Compass::enabled());
  // Empties this fixture's capture only; the watch around the test keeps its own list, so the
  // declared error still counts as seen.
  log.Clear();
}

}  // namespace
}  // namespace morvelle
