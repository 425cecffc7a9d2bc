// The simulated Earth: the east-up-north origin and the profile's "earth" and
// "clock" sections.
#include <gtest/gtest.h>

#include "platform/ar/geo_origin.h"
#include "tests/geo/geo_fixture.h"

namespace morvelle::testing {
namespace {

using nlohmann::json;

// Checks a round trip through GeoOrigin at three headings, then how a profile written as JSON
// reaches the simulated device. The origin tests need no device; the EarthProfile tests start from
// the reset that GeoFixture makes and pass profiles through DeviceProfile::FromJson and
// ConfigureSimulatedDevice. The last test advances the shared SimDevice and reads the time back
// from LocalClock.
TEST(GeoOrigin, ConvertsBothWaysThroughOneOrigin) {
  for (double heading : {0.0, 90.0, -35.0}) {
    SCOPED_TRACE(heading);
    const GeoOrigin origin({50.83543935405229, 4.344585245151455, 70.0}, heading);
    const WorldPoint o = origin.ToWorld(origin.coordinate());
    EXPECT_NEAR(o.x, 0.0, 1e-6);
    EXPECT_NEAR(o.y, 0.0, 1e-6);
    EXPECT_NEAR(o.z, 0.0, 1e-6);
    for (WorldPoint p :
         {WorldPoint{12, 3, -40}, WorldPoint{-250, 0.5, 900}, WorldPoint{0, 100, 0}}) {
      const GeoCoordinate c = origin.ToGeo(p);
      const WorldPoint back = origin.ToWorld(c);
      EXPECT_NEAR(back.x, p.x, 1e-6);
      EXPECT_NEAR(back.y, p.y, 1e-6);
      EXPECT_NEAR(back.z, p.z, 1e-6);
    }
  }
  // With no turn, +z is north: 0.001 degrees of latitude there is about 111.2 m.
  const GeoOrigin north({50.0, 4.0, 0.0}, 0.0);
  const WorldPoint p = north.ToWorld({50.001, 4.0, 0.0});
  EXPECT_NEAR(p.z, 111.25, 0.1);
  EXPECT_NEAR(p.x, 0.0, 1e-6);
  // Turned by 90 degrees (+z points east), north lies along -x.
  const GeoOrigin east({50.0, 4.0, 0.0}, 90.0);
  EXPECT_NEAR(east.ToWorld({50.001, 4.0, 0.0}).x, -111.25, 0.1);
}

class EarthProfile : public GeoFixture {};

TEST_F(EarthProfile, BadFieldsNameTheFileAndField) {
  // One bad profile and the field path that its error text has to contain.
  struct Case {
    json profile;
    const char* where;
  };
  // The cases mix misspelt keys (yawAcuracy), unknown names (Maybe, Sucess) and values out of
  // range (-1, a height of 0). Paths count list entries from 0.
  const Case cases[] = {
      {{{"earth", {{"timeline", {{{"t", 0}, {"yawAcuracy", 3}}}}}}},
       "earth.timeline[0].yawAcuracy"},
      {{{"earth", {{"vps", {{"answer", "Maybe"}}}}}}, "earth.vps.answer"},
      {{{"earth", {{"timeline", {{{"t", 0}, {"horizontalAccuracy", -1}}}}}}},
       "earth.timeline[0].horizontalAccuracy"},
      {{{"earth", {{"anchors", {{"terrain", {{"outcome", "Sucess"}}}}}}}},
       "earth.anchors.terrain.outcome"},
      {{{"earth", {{"streetscape", {{"buildings", {{{"east", 1}, {"height", 0}}}}}}}}},
       "earth.streetscape.buildings[0]"},
      {{{"clock", {{"now", "yesterday"}}}}, "clock.now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.dump());
    Result<DeviceProfile> p = DeviceProfile::FromJson(c.profile, "dev.json");
    ASSERT_TRUE(p) << p.error();
    // Reading the JSON accepts a wrong field; the error comes only here, and still names the file
    // given to FromJson.
    Status s = ConfigureSimulatedDevice(p.value());
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("dev.json"), std::string::npos) << s.error();
    EXPECT_NE(s.error().find(c.where), std::string::npos) << s.error();
  }
}

TEST_F(EarthProfile, TheClockSectionSetsTheLocalTime) {
  UseProfile({{"clock", {{"now", "2027-01-02T08:30:00-05:00"}}}});
  // UseProfile ends by setting the clock to kTestNow, so the starting time is set again before the
  // device advances.
  LocalClock::Set(*ParseLocalTime("2027-01-02T08:30:00-05:00"));
  // 90.5 s after 08:30:00 is 08:31:30.5; the text shows whole seconds, hence 08:31:30.
  SimDevice::Get().Advance(90.5);
  EXPECT_EQ(FormatLocalTime(LocalClock::Now()), "2027-01-02T08:31:30-05:00");
}

}  // namespace
}  // namespace morvelle::testing
