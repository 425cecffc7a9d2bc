/*
 * Checks when and whether a scene change happens, reached from three sides: a direct call on
 * LevelLoader, a portal's trigger hook called by hand, and an avatar walking into a portal under
 * physics. The timed tests load a scene, set off the change and then step frames by hand. On the
 * fading path the Start trigger fires at once and the switch follows after the loader's Timer, so
 * some checks look at the frame just before the switch too.
 */
#include <gtest/gtest.h>

#include "platform/anim/animator.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/ui.h"
#include "session/level_loader.h"
#include "session/portals.h"
#include "tests/session/session_fixture.h"

namespace morvelle::testing {
namespace {

class Transition : public SessionFixture {};

// The wait runs on scaled time: at half speed, 120 frames of 1/60 s make 2 real seconds but only 1
// s of game time, which is the Timer. After 119 frames about 0.992 s has passed, so the old scene
// must still be active.
TEST_F(Transition, FadeOfOneSecondAtHalfSpeedTakesTwoRealSeconds) {
  LoadGameScene("Morvelle_MainRoom");
  engine.time().timeScale = 0.5f;
  StepFrames(1);
  LevelLoader& loader = ComponentOn<LevelLoader>("LevelLoader");
  ASSERT_EQ(loader.Timer, 1.0f);
  loader.LoadNextScene("Morvelle_Tunnel");
  EXPECT_EQ(ComponentOn<Animator>("LevelLoader/Crossfade").TriggerCount("Start"), 1);

  StepFrames(119);  // 1.983 s of real time
  EXPECT_EQ(engine.ActiveSceneName(), "Morvelle_MainRoom");
  StepFrames(1);  // 2 s
  EXPECT_EQ(engine.ActiveSceneName(), "Morvelle_Tunnel");
}

TEST_F(Transition, InstanceIsTheLastLoaderCreatedAndEmptyOnceItsSceneIsGone) {
  LoadGameScene("Morvelle_MainRoom");
  LevelLoader* first = &ComponentOn<LevelLoader>("LevelLoader");
  EXPECT_EQ(LevelLoader::Instance.get(), first);

  GameObject& other = scene().CreateObject("SecondLoader");
  LevelLoader& second = other.AddComponent<LevelLoader>();
  EXPECT_EQ(LevelLoader::Instance.get(), &second);

  // The tunnel scene has no loader of its own, so nothing takes the place of the destroyed ones
  // and Instance must read as empty.
  ASSERT_TRUE(engine.LoadSceneNow("Morvelle_Tunnel"));
  EXPECT_FALSE(LevelLoader::Instance);
}

TEST_F(Transition, MissingOverlayStillLoadsAfterTheWait) {
  LoadGameScene("Morvelle_MainRoom");
  LevelLoader& loader = ComponentOn<LevelLoader>("LevelLoader");
  loader.transition = nullptr;
  loader.Timer = 0.5f;
  loader.LoadNextScene("Morvelle_Webview");
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "no transition animator"));
  StepSeconds(0.5);
  EXPECT_EQ(engine.ActiveSceneName(), "Morvelle_Webview");
}

class Portal : public SessionFixture {};

struct PortalCase {
  const char* scene;
  const char* portal;
  const char* loads;
  int framesUntilLoaded;  // at 60 fps with the scene's Timer of 1 s
};

TEST_F(Portal, EachPortalLoadsItsSceneWithOrWithoutTheFade) {
  const PortalCase cases[] = {
      {"Morvelle_MainRoom", "GalleryPortal", "Morvelle_Gallerie", 60},
      {"Morvelle_Gallerie", "MainRoomPortal", "Morvelle_MainRoom", 60},
      {"Morvelle_MainRoom", "ArcadePortal", "Morvelle_Tunnel", 0},
      {"Morvelle_MainRoom", "ParkourPortal", "Morvelle_Parkour", 60},
      {"Morvelle_Parkour", "HubPortal", "Morvelle_MainRoom", 60},
      {"Morvelle_Parkour", "BackPortal", "Morvelle_MainRoom", 60},
  };
  for (const PortalCase& c : cases) {
    SCOPED_TRACE(c.portal);
    LoadGameScene(c.scene);
    StepFrames(1);
    GameObject* portal = Find(c.portal);
    ASSERT_NE(portal, nullptr);
    Collider& visitor = SomeCollider();
    // Calling the hook on the components directly keeps physics out of the test. The inner c is a
    // component and hides the table row for this statement only.
    for (const auto& c : portal->Components()) c->OnTriggerEnter(visitor);
    if (c.framesUntilLoaded > 0) {
      // Stops one frame short, at 59 of 60, to show that the old scene is still active; the shared
      // step below is the 60th frame, or the single one for a row with 0.
      StepFrames(c.framesUntilLoaded - 1);
      EXPECT_EQ(engine.ActiveSceneName(), c.scene);
      EXPECT_EQ(ComponentOn<Animator>("LevelLoader/Crossfade").TriggerCount("Start"), 1);
    }
    StepFrames(1);
    EXPECT_EQ(engine.ActiveSceneName(), c.loads);
  }
}

TEST_F(Portal, EachEntryStartsAnotherFade) {
  LoadGameScene("Morvelle_MainRoom");
  ChangeScene& portal = ComponentOn<ChangeScene>("GalleryPortal");
  portal.OnTriggerEnter(SomeCollider());
  StepFrames(10);
  portal.OnTriggerEnter(SomeCollider());
  EXPECT_EQ(ComponentOn<Animator>("LevelLoader/Crossfade").TriggerCount("Start"), 2);
  // Ten frames into the first wait 50 remain, while the second needs 60, so these 60 frames cover
  // both.
  StepSeconds(1.0);
  EXPECT_EQ(engine.ActiveSceneName(), "Morvelle_Gallerie");
}

TEST_F(Portal, FadingPortalWithoutALoaderLogsAndStays) {
  LoadGameScene("Morvelle_Tunnel");  // no LevelLoader here
  GameObject& o = scene().CreateObject("Portal");
  ChangeScene& portal = o.AddComponent<ChangeScene>();
  portal.toScene = "Morvelle_MainRoom";
  ExpectErrorLog("no LevelLoader");
  portal.OnTriggerEnter(SomeCollider());
  StepSeconds(2.0);
  EXPECT_EQ(engine.ActiveSceneName(), "Morvelle_Tunnel");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "no LevelLoader"));
}

}  // namespace
}  // namespace morvelle::testing

namespace morvelle::testing {
namespace {

// The portals on real physics: the avatar walks into the arcade portal.
class PortalOnPhysics : public SessionFixture {
 protected:
  PortalOnPhysics() { SetUpGame(engine); }
};

TEST_F(PortalOnPhysics, WalkingIntoTheArcadePortalLoadsTheTunnel) {
  LoadGameScene("Morvelle_MainRoom");
  StepFrames(1);
  Rigidbody* body = Find("Cat_Player")->GetComponent<Rigidbody>();
  ASSERT_NE(body, nullptr);
  const Vec3 portal = Find("ArcadePortal")->transform().Position();
  body->SetPosition({portal.x, 0.0f, portal.z - 3.0f});
  Find("Canvas/Joystick")->GetComponent<Joystick>()->SetValue({0, 1});
  // The stick is set once and stays pushed while the avatar covers the 3 units to the portal. The
  // cap of 180 frames, 3 s, makes a walk that never arrives fail at the check below instead of
  // looping for ever.
  for (int i = 0; i < 180 && engine.ActiveSceneName() == "Morvelle_MainRoom"; ++i) StepFrames(1);
  EXPECT_EQ(engine.ActiveSceneName(), "Morvelle_Tunnel");
}

}  // namespace
}  // namespace morvelle::testing
