/*
 * Drives the simulated AR device through session states, installation, plane detection, ray casts,
 * camera movement and profile errors. Where a test needs its own device, it applies a JSON profile
 * first, then loads the AR scene, then steps time, since states and planes appear as the clock
 * advances. Results are read from the static ARSession state, from the components on "Origin", or
 * from collected plane events. The device is one shared object, so the fixture resets it before
 * and after each test, and the table of profiles resets it again for each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ar/ar_camera.h"
#include "platform/ar/ar_raycast.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/sim_ar.h"
#include "tests/platform/ar/ar_fixture.h"

namespace morvelle::testing {
namespace {

using State = ARSessionState;

class ArTest : public ArFixture {};

TEST_F(ArTest, SessionStatesFollowTheDeviceClockWhileASessionIsActive) {
  EXPECT_EQ(ARSession::state(), State::None);
  LoadSceneJson(ArScene());
  EXPECT_EQ(ARSession::state(), State::CheckingAvailability);
  // The availability check takes 0.2 seconds by default, so 0.25 lands just after it. Another 0.35
  // seconds, 0.6 in total, is enough to reach tracking.
  StepSeconds(0.25);
  EXPECT_EQ(ARSession::state(), State::SessionInitializing);
  StepSeconds(0.35);
  EXPECT_EQ(ARSession::state(), State::SessionTracking);
  // The state changes with no step in between. It falls back to Ready, not None, because the
  // device's availability is already known.
  Find("Session")->SetActive(false);
  EXPECT_EQ(ARSession::state(), State::Ready);
  Find("Session")->SetActive(true);
  // A reactivated session goes straight to initializing and does not repeat the check.
  EXPECT_EQ(ARSession::state(), State::SessionInitializing);
}

TEST_F(ArTest, ProfilesDecideAvailabilityInstallAndLaterStates) {
  struct Case {
    const char* profile;
    std::vector<std::pair<double, State>> timeline;  // seconds after load, state
    bool install;
  };
  // In the case that installs, Install() is called at 0.25 s and takes 1 s, so it is still running
  // at 1.1 and over at 1.25, which leaves time to reach tracking by 1.6. The case before it never
  // calls Install() and therefore stays at NeedsInstall. The last one samples before, between and
  // after its scripted changes at 2 and 3 s.
  const Case cases[] = {
      {R"({"ar": {"supported": false}})",
       {{0.1, State::CheckingAvailability}, {0.3, State::Unsupported}},
       false},
      {R"({"ar": {"needsInstall": true}})",
       {{0.3, State::NeedsInstall}, {2.0, State::NeedsInstall}},
       false},
      {R"({"ar": {"needsInstall": true, "installSeconds": 1}})",
       {{0.3, State::Installing}, {1.1, State::Installing}, {1.6, State::SessionTracking}},
       true},
      {R"({"ar": {"states": [{"t": 2, "state": "SessionInitializing"}, {"t": 3, "state": "SessionTracking"}]}})",
       {{1.0, State::SessionTracking},
        {2.5, State::SessionInitializing},
        {3.5, State::SessionTracking}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    // All cases run in one fixture, so the device and the clock have to be returned to their
    // starting state by hand. Otherwise a case would start from its predecessor's state and time.
    SimDevice::Get().Reset();
    ASSERT_TRUE(UseProfile(c.profile));
    engine.time() = Time{};
    LoadSceneJson(ArScene());
    DevicePromise<State> answer;
    if (c.install) {
      // The wait lets the 0.2 s check finish, so the need to install is known when Install() is
      // called.
      StepSeconds(0.25);
      answer = ARSession::Install();
    }
    // Seconds already stepped since the load. Timeline entries are absolute times, so each step
    // covers only the difference: with an install, the entry at 0.3 steps 0.3 - 0.25 = 0.05.
    double at = c.install ? 0.25 : 0.0;
    for (const auto& [t, state] : c.timeline) {
      StepSeconds(t - at);
      at = t;
      // Comparing names instead of enum values makes a failure print readable states.
      EXPECT_EQ(ARSessionStateName(ARSession::state()), ARSessionStateName(state)) << "at " << t;
    }
    if (c.install) {
      ASSERT_TRUE(answer.Done());
      EXPECT_NE(answer.Value(), State::NeedsInstall);
    }
  }
}

TEST_F(ArTest, AvailabilityCheckAnswersLater) {
  // Asked before any scene is loaded: the state changes at once, but the promise stays open until
  // time is stepped.
  DevicePromise<State> answer = ARSession::CheckAvailability();
  EXPECT_FALSE(answer.Done());
  EXPECT_EQ(ARSession::state(), State::CheckingAvailability);
  // This scene has no ARSession, so the check runs without one and ends at Ready instead of going
  // on to initialize.
  LoadSceneJson(R"({"scene": "Empty", "objects": []})");
  StepSeconds(0.3);
  ASSERT_TRUE(answer.Done());
  EXPECT_EQ(answer.Value(), State::Ready);
}

TEST_F(ArTest, PlanesArriveOverTimeOnlyWhileTheManagerIsEnabled) {
  LoadSceneJson(ArScene("", /*managerEnabled=*/false));
  std::vector<ARPlanesChangedEventArgs> events;
  Planes().SubscribePlanesChanged([&](const ARPlanesChangedEventArgs& e) { events.push_back(e); });
  // Three seconds is longer than the default room needs to show all its planes, so the silence
  // comes from the disabled manager.
  StepSeconds(3);
  EXPECT_TRUE(events.empty());
  Planes().SetEnabled(true);
  StepSeconds(1.0);
  // The default room: a floor, then two walls, all within a second.
  ASSERT_EQ(Planes().trackables().size(), 3u);
  // The planes arrive in separate events, one each, which is why added[0] is the plane looked at
  // below.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].added[0].alignment, PlaneAlignment::HorizontalUp);
  EXPECT_EQ(events[1].added[0].alignment, PlaneAlignment::Vertical);
  // The first wall faces back along -z, towards a viewer who looks along +z.
  EXPECT_NEAR(Dot(events[1].added[0].normal(), Vec3::Back()), 1.0f, 1e-5f);
  // Each found plane is drawn as a quad under the manager.
  EXPECT_NE(Find("Origin/ARPlane floor"), nullptr);
}

TEST_F(ArTest, PlanesUpdateAndGoAway) {
  // The profile's times count from the start of detection at 0.2 s: the table is added at 0.3,
  // updated at 0.7 and removed at 1.2. The first step ends at 0.9, between update and removal, and
  // the second at 1.9, after the removal.
  ASSERT_TRUE(UseProfile(R"({"ar": {"initializingSeconds": 0, "planes": [
    {"name": "table", "center": [0, 0.7, 1], "extent": [1, 0.6], "t": 0.1,
     "updates": [{"t": 0.5, "center": [0, 0.7, 1.2], "extent": [1.5, 0.8]}], "removeAt": 1}]}})"));
  LoadSceneJson(ArScene());
  std::vector<std::string> seen;
  Planes().SubscribePlanesChanged([&](const ARPlanesChangedEventArgs& e) {
    for (const ARPlane& p : e.added) seen.push_back("added " + p.name);
    for (const ARPlane& p : e.updated) seen.push_back("updated " + p.name);
    for (const ARPlane& p : e.removed) seen.push_back("removed " + p.name);
  });
  StepSeconds(0.9);  // detection runs from 0.2 s, when the check is done
  ASSERT_EQ(Planes().trackables().size(), 1u);
  // `extents` holds half sizes, so the updated extent of 1.5 reads as 0.75.
  EXPECT_FLOAT_EQ(Planes().trackables()[0].extents.x, 0.75f);
  EXPECT_FLOAT_EQ(Planes().trackables()[0].center.z, 1.2f);
  StepSeconds(1.0);
  EXPECT_TRUE(Planes().trackables().empty());
  EXPECT_EQ(seen, (std::vector<std::string>{"added table", "updated table", "removed table"}));
}

TEST_F(ArTest, RayCastsFromTheScreenHitPlanesNearestFirst) {
  ASSERT_TRUE(UseProfile(R"({"ar": {"camera": {"position": [0, 1.4, -1], "euler": [30, 0, 0]}}})"));
  LoadSceneJson(ArScene());
  StepSeconds(1.5);
  const auto& rc = ComponentOn<ARRaycastManager>("Origin");
  // The centre of the screen gives a ray straight along the camera's forward axis, which keeps the
  // expected distances easy to derive.
  const Vec2 centre = engine.input().screenSize() * 0.5f;
  std::vector<ARRaycastHit> hits;
  ASSERT_TRUE(rc.Raycast(centre, hits));
  ASSERT_EQ(hits.size(), 1u);  // the floor; the wall ahead is hit below its extent
  // From a height of 1.4, looking 30 degrees down, the ray meets the floor after 1.4 / sin(30) =
  // 2.8.
  EXPECT_NEAR(hits[0].distance, 2.8f, 1e-3f);
  EXPECT_NEAR(hits[0].position.y, 0.0f, 1e-4f);
  // Asking for Planes also accepts hits on a plane's unbounded extension, so the wall now counts,
  // behind the floor. The vector still holds the earlier hit when passed in and has 2 entries
  // afterwards, not 3: a cast replaces old results.
  ASSERT_TRUE(rc.Raycast(centre, hits, TrackableType::Planes));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_LT(hits[0].distance, hits[1].distance);
  EXPECT_EQ(hits[1].hitType, TrackableType::PlaneWithinInfinity);
}

TEST_F(ArTest, TheCameraMovesLikeAPhone) {
  LoadSceneJson(ArScene());
  engine.input().SetKey("w", true);
  StepFrames(60);
  const Vec3 p = Find("Origin/Camera")->transform().Position();
  // One frame of walking covers 1.5 / 60 = 0.025, so the tolerance allows about two frames of
  // difference.
  EXPECT_NEAR(p.z, -1.0f + 1.5f, 0.05f);  // walked a second at 1.5 m/s, facing +z
  EXPECT_NEAR(p.y, 1.4f, 1e-4f);
}

TEST_F(ArTest, BadProfilesNameTheFileAndTheField) {
  struct Case {
    const char* profile;
    const char* field;
  };
  // Each profile has one mistake, and the expected text is the path to it, with array indexes.
  // Misspelt members such as "plane" and "pos" count as mistakes too, so they are reported instead
  // of being ignored.
  const Case cases[] = {
      {R"({"ar": {"planes": [{"alignment": "Sideways"}]}})", "ar.planes[0].alignment"},
      {R"({"ar": {"planes": [{"center": [1, 2]}]}})", "ar.planes[0].center"},
      {R"({"ar": {"planes": [{"extent": [0, 1]}]}})", "ar.planes[0].extent"},
      {R"({"ar": {"checkSeconds": -1}})", "ar.checkSeconds"},
      {R"({"ar": {"states": [{"t": 1, "state": "Flying"}]}})", "ar.states[0].state"},
      {R"({"ar": {"plane": []}})", "ar.plane"},
      {R"({"ar": {"camera": {"pos": [0, 1, 0]}}})", "ar.camera.pos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    // No scene is needed. UseProfile returns the error whether parsing or configuring the device
    // refused the profile.
    Status s = UseProfile(c.profile);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("dev.json"), std::string::npos) << s.error();
    EXPECT_NE(s.error().find(c.field), std::string::npos) << s.error();
  }
}

}  // namespace
}  // namespace morvelle::testing
