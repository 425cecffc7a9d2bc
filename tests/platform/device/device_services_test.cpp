// The simulated location service, compass, permissions and web pages, driven by profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/device/compass.h"
#include "platform/device/location_service.h"
#include "platform/device/permissions.h"
#include "platform/device/sim_device.h"
#include "platform/device/web_page.h"
#include "platform/device_setup.h"

namespace morvelle {
namespace {

// The services are reached through static calls and keep their state for the whole process, so
// each test starts and ends with a reset. The web page opener is cleared separately, because a
// test's opener can refer to local variables that are gone once its body returns.
class DeviceServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { SimDevice::Get().Reset(); }
  void TearDown() override {
    SimDevice::Get().Reset();
    WebPage::SetOpener({});
  }

  // A text that is no valid profile and a profile that a service refuses both come back as a
  // failed Status with the message, so callers need not tell the two stages apart.
  Status Configure(const char* json) {
    Result<DeviceProfile> p = DeviceProfile::FromJson(nlohmann::json::parse(json), "dev.json");
    if (!p) return Error{p.error()};
    return ConfigureSimulatedDevice(p.value());
  }
  // Takes an absolute device time in seconds, not a step. The clock does not run backwards, so
  // times within a test have to rise.
  void At(double t) { SimDevice::Get().Advance(t); }

  LogCapture log;
  // Only the addresses count: they tell the users apart, which is why both can hold 0.
  const int a = 0, b = 0;  // two users of the services
};

TEST_F(DeviceServicesTest, LocationRunsWhileAnyUserHoldsIt) {
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
  LocationService::Start(&a);
  LocationService::Start(&b);
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Initializing);
  EXPECT_EQ(LocationService::lastData().latitude, 0.0f) << "no fix before running";
  At(0.5);
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
  LocationService::Stop(&a);
  LocationService::Stop(&a);  // a second stop of the same user changes nothing
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
  LocationService::Stop(&b);
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
  EXPECT_EQ(LocationService::lastData().latitude,
            static_cast<float>(LocationService::kDefaultLatitude))
      << "the last fix is kept after a stop";
}

TEST_F(DeviceServicesTest, FixesFollowTheRouteAsFloatsAndMoveByTheUpdateDistance) {
  ASSERT_TRUE(Configure(R"({"location": {"initializingSeconds": 0, "route": [
      {"t": 0, "latitude": 50.0, "longitude": 4.0},
      {"t": 10, "latitude": 50.001, "longitude": 4.0}]}})"));
  // Both arguments are 10: one comes back as the fix's horizontalAccuracy, the other is the
  // distance in metres the device must move before a new fix is given.
  LocationService::Start(&a, 10.0f, 10.0f);
  At(0.0);
  EXPECT_EQ(LocationService::lastData().latitude, 50.0f);
  At(0.5);  // 5.6 m on: under the update distance
  EXPECT_EQ(LocationService::lastData().latitude, 50.0f);
  // The route covers 0.001 degrees of latitude, about 111.2 m, in 10 s. Half the time gives half
  // the way, 50.0005, measured from the fix at 50.0 because the 5.6 m in between gave none.
  At(5.0);  // 55.6 m on
  const LocationInfo fix = LocationService::lastData();
  // The expected double is narrowed just as the fix is, so an exact comparison works. Neighbouring
  // floats near 50 are about 0.000004 degrees apart, roughly 0.4 m on the ground.
  EXPECT_EQ(fix.latitude, static_cast<float>(50.0005));
  EXPECT_EQ(fix.longitude, 4.0f);
  EXPECT_EQ(fix.horizontalAccuracy, 10.0f);
  At(60.0);  // the last point is held
  EXPECT_EQ(LocationService::lastData().latitude, static_cast<float>(50.001));
}

TEST_F(DeviceServicesTest, AStartEndsFailedWhenTheSwitchThePermissionOrTheProfileSaysSo) {
  struct Case {
    const char* profile;
    // Device time by which the start must have failed; 0.01 s earlier it must not have.
    double at;
  } cases[] = {
      {R"({"location": {"enabled": false}})", 0.5},
      {R"({"permissions": {"android.permission.ACCESS_FINE_LOCATION": {"granted": false}}})", 0.5},
      {R"({"location": {"failAt": 3}})", 3.0},
  };
  // Each round counts its times from zero again, so the loop relies on Configure starting the
  // device's clock over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    ASSERT_TRUE(Configure(c.profile));
    LocationService::Start(&a);
    At(c.at - 0.01);
    // Not tied to one state, since the cases differ here: the first two are still initialising at
    // 0.49 s, while the third is long past that at 2.99 s.
    EXPECT_NE(LocationService::status(), LocationServiceStatus::Failed);
    At(c.at);
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Failed);
    // A failed service also goes back to Stopped when its user lets go, so the next round begins
    // from there.
    LocationService::Stop(&a);
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
  }
}

TEST_F(DeviceServicesTest, AStartWaitsWhileTheLocationDialogIsOpenThenFollowsTheAnswer) {
  struct Case {
    const char* answer;
    LocationServiceStatus after;
  } cases[] = {{"grant", LocationServiceStatus::Running}, {"deny", LocationServiceStatus::Failed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The raw strings are cut inside the quotes of the answer: the second piece ends with the
    // opening quote and the last begins with the closing one, giving "answer": "deny" for the
    // second case.
    const std::string profile =
        std::string(R"({"permissions": {"android.permission.ACCESS_FINE_LOCATION": )") +
        R"({"granted": false, "delaySeconds": 2, "answer": ")" + c.answer + R"("}}})";
    ASSERT_TRUE(Configure(profile.c_str()));
    // The request has to come before Start. With the permission refused and no dialog open, the
    // start would fail as soon as initialising ends, as in the test above.
    const DevicePromise<PermissionAnswer> answer =
        Permissions::RequestUserPermission(kFineLocationPermission);
    LocationService::Start(&a);
    At(1.9);  // initialising is over, the dialog still open
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Initializing);
    At(2.1);
    ASSERT_TRUE(answer.Done());
    // The answer was due at 2 s, so this leaves 0.2 s, or four looks of 0.05 s, and the check does
    // not depend on where the looks happen to fall.
    At(2.2);  // the held start looks again every twentieth of a second
    EXPECT_EQ(LocationService::status(), c.after);
    LocationService::Stop(&a);
  }
}

TEST_F(DeviceServicesTest, AWalkMovesTheDeviceInMetres) {
  double lat0 = 0, lon0 = 0, lat1 = 0, lon1 = 0;
  LocationService::TruePosition(&lat0, &lon0);
  // East comes first and north second, the reverse of the latitude and longitude order used by
  // TruePosition.
  LocationService::Walk(30.0, 40.0);
  LocationService::TruePosition(&lat1, &lon1);
  // Turns degrees back into metres on a sphere of radius 6371000 m, where one degree of latitude
  // is about 111195 m. A degree of longitude shrinks with the cosine of the latitude, hence the
  // extra factor for east.
  const double north = (lat1 - lat0) * 6371000.0 * 3.141592653589793 / 180.0;
  const double east = (lon1 - lon0) * 6371000.0 * 3.141592653589793 / 180.0 *
                      std::cos(lat0 * 3.141592653589793 / 180.0);
  EXPECT_NEAR(north, 40.0, 0.01);
  EXPECT_NEAR(east, 30.0, 0.01);
}

TEST_F(DeviceServicesTest, TheDevicesOwnSensorReplacesTheRouteAndARefusalFailsIt) {
  ASSERT_TRUE(Configure(R"({"location": {"initializingSeconds": 0, "route": [
      {"t": 0, "latitude": 50.0, "longitude": 4.0},
      {"t": 10, "latitude": 50.01, "longitude": 4.0}]}})"));
  LocationService::Start(&a, 10.0f, 10.0f);
  At(0.0);
  EXPECT_EQ(LocationService::lastData().latitude, 50.0f);
  // A sensor position becomes the fix at once, without the clock moving.
  LocationService::SetSensorPosition(51.0, 5.0);
  EXPECT_EQ(LocationService::lastData().latitude, 51.0f);
  EXPECT_EQ(LocationService::lastData().longitude, 5.0f);
  LocationService::SetSensorPosition(51.00001, 5.0);  // 1 m: under the update distance
  EXPECT_EQ(LocationService::lastData().latitude, 51.0f);
  LocationService::SetSensorPosition(95.0, 5.0);  // out of range: ignored
  // Well past the route's last point at 10 s: a route still in force would have brought the
  // latitude to 50.01.
  At(30.0);
  EXPECT_EQ(LocationService::lastData().latitude, 51.0f) << "the route no longer moves it";
  LocationService::SensorFailed();
  EXPECT_EQ(LocationService::status(), LocationServiceStatus::Failed);
  EXPECT_EQ(LocationService::lastData().latitude, 51.0f) << "the last fix is kept";
}

TEST_F(DeviceServicesTest, TheCompassTurnsReadsZeroWhenOffAndCanBreak) {
  // The fault value is written as a string because JSON has no number for infinity.
  ASSERT_TRUE(Configure(
      R"({"compass": {"heading": 350, "degreesPerSecond": 10, "faultAt": 4, "faultValue": "inf"}})"));
  EXPECT_EQ(Compass::trueHeading(), 0.0f);
  Compass::SetEnabled(&a, true);
  EXPECT_EQ(Compass::trueHeading(), 350.0f);
  // 350 degrees plus 2 s at 10 degrees per second makes 370, which reads as 10.
  At(2.0);
  EXPECT_FLOAT_EQ(Compass::trueHeading(), 10.0f) << "wraps past north";
  // From the fault time on the fault value replaces the heading, which would have been 30 here.
  At(4.0);
  EXPECT_TRUE(std::isinf(Compass::trueHeading()));
  // Being switched off wins over the fault, so the reading is 0 and no longer infinite.
  Compass::SetEnabled(&a, false);
  EXPECT_EQ(Compass::trueHeading(), 0.0f);
}

TEST_F(DeviceServicesTest, PermissionAnswersArriveAfterTheirDelay) {
  ASSERT_TRUE(Configure(R"({"permissions": {
      "android.permission.ACCESS_FINE_LOCATION": {"granted": false, "answer": "never", "delaySeconds": 2},
      "android.permission.CAMERA": {"granted": false, "answer": "grant"}}})"));
  EXPECT_FALSE(Permissions::HasUserAuthorizedPermission(kFineLocationPermission));
  DevicePromise<PermissionAnswer> location =
      Permissions::RequestUserPermission(kFineLocationPermission);
  DevicePromise<PermissionAnswer> camera = Permissions::RequestUserPermission(kCameraPermission);
  // Answers come by due time and not by order of request: the camera was asked second but has no
  // delay set, while location waits for 2 s.
  At(1.0);
  EXPECT_FALSE(location.Done());
  ASSERT_TRUE(camera.Done());
  EXPECT_EQ(camera.Value(), PermissionAnswer::Granted);
  // The answer changes the permission itself, although the profile began with it not granted.
  EXPECT_TRUE(Permissions::HasUserAuthorizedPermission(kCameraPermission));
  At(2.0);
  ASSERT_TRUE(location.Done());
  EXPECT_EQ(location.Value(), PermissionAnswer::DeniedAndDontAskAgain);
  // "Never" opens no dialog again: the next request is answered at once.
  DevicePromise<PermissionAnswer> again =
      Permissions::RequestUserPermission(kFineLocationPermission);
  ASSERT_TRUE(again.Done());
  EXPECT_EQ(again.Value(), PermissionAnswer::DeniedAndDontAskAgain);
  // Two and not three: the request that was answered at once, without a dialog, is not counted.
  EXPECT_EQ(Permissions::RequestsMade(), 2);
  // A permission the simulation does not know is denied at once, so no caller is left waiting on a
  // promise that never settles.
  DevicePromise<PermissionAnswer> unknown =
      Permissions::RequestUserPermission("android.permission.SMS");
  ASSERT_TRUE(unknown.Done());
  EXPECT_EQ(unknown.Value(), PermissionAnswer::Denied);
}

// The browser's own prompt as the camera permission: every request asks it until it grants,
// its answer is the request's, and a reset of the simulated device keeps the grant.
TEST_F(DeviceServicesTest, APermissionThePlatformAsksForIsItsAnswer) {
  ASSERT_TRUE(Configure(R"({"permissions": {"android.permission.CAMERA": {"granted": true}}})"));
  // The asker stores each callback instead of answering, so the test plays the platform and
  // chooses when to answer. The size of the list is the number of prompts so far.
  std::vector<std::function<void(PermissionAnswer)>> asked;
  Permissions::SetAsker(kCameraPermission, [&asked](std::function<void(PermissionAnswer)> answer) {
    asked.push_back(std::move(answer));
  });
  EXPECT_FALSE(Permissions::HasUserAuthorizedPermission(kCameraPermission))
      << "the profile's grant no longer applies";
  DevicePromise<PermissionAnswer> first = Permissions::RequestUserPermission(kCameraPermission);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(Permissions::DialogOpen(kCameraPermission));
  asked[0](PermissionAnswer::Denied);
  asked[0](PermissionAnswer::Granted);  // a second answer changes nothing
  ASSERT_TRUE(first.Done());
  EXPECT_EQ(first.Value(), PermissionAnswer::Denied);
  EXPECT_FALSE(Permissions::DialogOpen(kCameraPermission));
  EXPECT_FALSE(Permissions::HasUserAuthorizedPermission(kCameraPermission));

  DevicePromise<PermissionAnswer> second = Permissions::RequestUserPermission(kCameraPermission);
  ASSERT_EQ(asked.size(), 2u) << "a refusal does not stop the next request asking";
  asked[1](PermissionAnswer::Granted);
  EXPECT_EQ(second.Value(), PermissionAnswer::Granted);
  EXPECT_EQ(Permissions::RequestsMade(), 2);
  Permissions::Reset();
  EXPECT_TRUE(Permissions::HasUserAuthorizedPermission(kCameraPermission));
  // Already granted, so the promise is settled without a prompt and the list stays at two.
  DevicePromise<PermissionAnswer> third = Permissions::RequestUserPermission(kCameraPermission);
  ASSERT_TRUE(third.Done());
  EXPECT_EQ(third.Value(), PermissionAnswer::Granted);
  EXPECT_EQ(asked.size(), 2u);

  // The asker refers to the local list, so it is taken out before that list goes.
  Permissions::SetAsker(kCameraPermission, nullptr);
  EXPECT_TRUE(Permissions::HasUserAuthorizedPermission(kCameraPermission))
      << "without the platform, the profile's answer again";
}

TEST_F(DeviceServicesTest, BadProfilesNameTheFieldAndTheProblem) {
  // The error is searched for within the message, so a case may give just the part that matters.
  // The first one shows that route times must rise strictly: two points at the same time are
  // refused.
  struct Case {
    const char* profile;
    const char* error;
  } cases[] = {
      {R"({"location": {"route": [{"t": 1}, {"t": 1}]}})",
       "dev.json: location.route[1].t: must be later"},
      {R"({"location": {"route": [{"t": 0, "latitude": 91}]}})", "location.route[0].latitude"},
      {R"({"location": {"route": []}})", "location.route: needs at least one point"},
      {R"({"location": {"enabeld": true}})", "location.enabeld: unknown field"},
      {R"({"compass": {"faultValue": "NaN"}})", "compass.faultValue"},
      {R"({"permissions": {"android.permission.CAMERA": {"answer": "maybe"}}})",
       "permissions.android.permission.CAMERA.answer"},
      {R"({"permissions": {"android.permission.SMS": {}}})",
       "android.permission.SMS: unknown field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    const Status s = Configure(c.profile);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
  }
}

TEST_F(DeviceServicesTest, WebPagesAreRecordedAndOnlyWebAddressesReachTheOpener) {
  std::vector<std::string> opened;
  WebPage::SetOpener([&](const std::string& url) -> Status {
    opened.push_back(url);
    return {};
  });
  // The shell characters in the query are plain text here: the opener must get the address exactly
  // as written, with nothing expanded or cut.
  WebPage::Open("https://example.org/privacy?a=1&b=$(reboot);x=`id`");
  // This and the next three are refused, which makes the four warnings counted below: another
  // scheme, no host, a space, and a dash in front of the scheme.
  WebPage::Open("file:///etc/passwd");
  WebPage::Open("https://");
  WebPage::Open("http://host/with space");
  WebPage::Open("-https://x");
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://example.org/privacy?a=1&b=$(reboot);x=`id`"}));
  EXPECT_EQ(WebPage::Opened(), opened);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Opening web page: https://example.org/privacy"));
  EXPECT_EQ(log.Count(LogLevel::Warning, "only http and https addresses are opened"), 4);
  // The launcher applies the scheme rule itself when called directly, without going through Open.
  EXPECT_FALSE(WebPage::LaunchDesktopBrowser("javascript:alert(1)"));
}

}  // namespace
}  // namespace morvelle
