/*
 * Runs the gallery's components in small JSON scenes, then together in the game's own gallery
 * scene. ArtDetection decides from the name of the object in view whether an artwork is being
 * looked at, records its number under "Choice" in Prefs and switches the timer object on, which
 * TimerScript turns into a countdown that reveals "Extend". ArtWorkManager and SpawnManager are
 * tested apart from these: one places an artwork at a slot, the other makes a copy for each new
 * touch. Each test loads its scene first and then steps frames, since the results appear as the
 * engine runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "geo/art_gaze.h"
#include "geo/art_pieces.h"
#include "geo/autoplacement.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"
#include "tests/platform/ar/ar_fixture.h"
#include "tests/support/input_frames.h"

namespace morvelle::testing {
namespace {

// A camera at the origin looking along +z at a box named `target` 3 m
// ahead in front of a plain backdrop, with ArtDetection (five artworks) and
// the gaze timer.
std::string GazeScene(const std::string& target) {
  return R"({"scene": "Gaze", "objects": [
    {"name": "Cam", "components": [{"type": "Camera"}]},
    {"name": ")" +
         target + R"(", "position": [0, 0, 3], "components": [{"type": "BoxCollider"}]},
    {"name": "Backdrop", "position": [0, 0, 6], "components": [{"type": "BoxCollider", "size": [20, 20, 0.1]}]},
    {"name": "A", "components": []},
    {"name": "Detect", "components": [{"type": "ArtDetection", "fpsCam": {"ref": "Cam"},
      "timer": {"ref": "Timer"}, "Arts": [{"ref": "A"}, {"ref": "A"}, {"ref": "A"}, {"ref": "A"}, {"ref": "A"}]}]},
    {"name": "Timer", "active": false, "components": [{"type": "Image", "color": [1, 1, 1, 1]}]},
    {"name": "Extend", "components": []},
    {"name": "Gaze", "components": [{"type": "TimerScript", "timerBar": {"ref": "Timer"}, "extend": {"ref": "Extend"}}]}]})";
}

class Gallery : public ArFixture {
 protected:
  // Prefs live outside the scene and survive a scene load, so a Choice left by one test would
  // change what the next one sees. They are cleared on both sides to keep this fixture's values
  // from other tests too.
  Gallery() { Prefs::DeleteAll(); }
  ~Gallery() override { Prefs::DeleteAll(); }
};

TEST_F(Gallery, ArtworksAreRecognisedByTheirExactNumberedName) {
  struct Case {
    const char* name;
    int storedBefore;
    bool looking;
    int choiceAfter;
  };
  // The scene lists five artworks, so Art7 is not recognised by itself, but it does count as
  // looked at when 7 is already the stored choice. Looking at Art4 replaces a stored 1. A leading
  // zero or a small first letter makes the name a different one, and the choice stays as it was.
  const Case cases[] = {
      {"Art2", 0, true, 2},   {"Art7", 0, false, 0}, {"Art7", 7, true, 7},
      {"Art02", 0, false, 0}, {"art2", 0, false, 0}, {"Art4", 1, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored before the scene loads, so that the components find the value from their first frame
    // on.
    Prefs::SetInt("Choice", c.storedBefore);
    LoadSceneJson(GazeScene(c.name));
    StepFrames(1);
    const auto& d = ComponentOn<ArtDetection>("Detect");
    EXPECT_EQ(d.isLooking, c.looking);
    EXPECT_EQ(Prefs::GetInt("Choice"), c.choiceAfter);
    EXPECT_EQ(Find("Timer")->activeSelf(), c.looking);
    EXPECT_TRUE(log.Contains(LogLevel::Debug, c.name));
  }
}

TEST_F(Gallery, GazeTimerShowsExtendAtOnceFirstThenAfterAFullLook) {
  LoadSceneJson(GazeScene("Art1"));
  StepFrames(1);
  // Looking from the very first frame: the timer starts at 0.
  EXPECT_TRUE(Find("Extend")->activeSelf());
  auto& bar = ComponentOn<Image>("Timer");
  EXPECT_FLOAT_EQ(bar.color.a, 0.0f);
  // Looking away (at the backdrop) reloads the full five seconds.
  Find("Art1")->transform().SetPosition({10, 0, 3});
  StepTicks(1);
  StepFrames(1);
  EXPECT_FALSE(Find("Extend")->activeSelf());
  // The time stays at exactly 5 while the camera sees the backdrop: the countdown runs during a
  // look, not between looks.
  EXPECT_FLOAT_EQ(ComponentOn<TimerScript>("Gaze").timeLeft, 5.0f);
  Find("Art1")->transform().SetPosition({0, 0, 3});
  StepTicks(1);
  // After 4.8 of the 5 seconds about 0.2 are left, 0.04 of the whole, so the bar must be nearly
  // empty yet above zero. The further 0.4 seconds below pass the end with room for the rounding of
  // frame times.
  StepSeconds(4.8);
  EXPECT_FALSE(Find("Extend")->activeSelf());
  EXPECT_NEAR(bar.color.a, 0.588f, 1e-6f);
  EXPECT_LT(bar.fillAmount, 0.1f);
  EXPECT_GT(bar.fillAmount, 0.0f);
  StepSeconds(0.4);
  EXPECT_TRUE(Find("Extend")->activeSelf());
  EXPECT_FLOAT_EQ(bar.color.a, 0.0f);
}

TEST_F(Gallery, ArtWorkManagerPlacesOneArtworkAtASlotOrNamesWhatIsMissing) {
  ExpectErrorLog("no artwork placed");
  std::string slots;
  // Makes eight slots S0 to S7 whose x equals their index, so the artwork's x tells which slot was
  // taken.
  for (int i = 0; i < 8; ++i) {
    slots += std::string(i ? "," : "") + R"({"name": "S)" + std::to_string(i) +
             R"(", "position": [)" + std::to_string(i) + ", 1, 0]}";
  }
  const std::string json =
      R"({"scene": "Slots", "templates": {"ArtA": {"name": "ArtA"}}, "objects": [
    {"name": "Manager", "components": [{"type": "ArtWorkManager", "ArtworkPrefab": [{"template": "ArtA"}]}],
     "children": [)" +
      slots + "]}]}";
  LoadSceneJson(json);
  StepFrames(1);
  Transform& m = Find("Manager")->transform();
  // The eight slots plus the new artwork, which is added as the last child and so has index 8.
  ASSERT_EQ(m.ChildCount(), 9);
  const Transform* art = m.GetChild(8);
  EXPECT_EQ(art->gameObject().name(), "ArtA");
  const float x = art->Position().x;
  // The slot may differ from run to run, but it must be one of the last three, S5 to S7.
  EXPECT_TRUE(x == 5.0f || x == 6.0f || x == 7.0f) << x;

  LoadSceneJson(R"({"scene": "Few", "templates": {"ArtA": {"name": "ArtA"}}, "objects": [
    {"name": "Manager", "components": [{"type": "ArtWorkManager", "ArtworkPrefab": [{"template": "ArtA"}]}],
     "children": [{"name": "S0"}, {"name": "S1"}]},
    {"name": "Empty", "components": [{"type": "ArtWorkManager"}], "children": []}]})");
  StepFrames(1);
  EXPECT_EQ(Find("Manager")->transform().ChildCount(), 2);
  // One error from each manager: "Manager" has just two slots, and "Empty" has neither slots nor a
  // prefab.
  EXPECT_EQ(log.Count(LogLevel::Error, "no artwork placed"), 2);
}

TEST_F(Gallery, EveryNewFirstTouchSpawnsACopyWhereThePlacementManagerIs) {
  ExpectErrorLog("no PlacementManager");
  LoadSceneJson(R"({"scene": "Spawn", "templates": {"Copy": {"name": "Copy"}}, "objects": [
    {"name": "Point", "position": [1, 2, 3], "rotation": [0, 90, 0], "components": [{"type": "PlacementManager"}]},
    {"name": "Spawner", "components": [{"type": "SpawnManager", "objectToSpawn": {"template": "Copy"}}]}]})");
  for (int tap = 0; tap < 3; ++tap) {
    FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Began, {10, 10}); });
    // The finger stays down and moves: one copy on the frame it landed, no more.
    StepFrames(2);
    FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Moved, {20, 10}); });
    // The touch has to end before the next round, so that the next Began is a new finger landing.
    FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Ended, {20, 10}); });
  }
  EXPECT_EQ(ComponentOn<SpawnManager>("Spawner").spawned(), 3);
  const GameObject* copy = scene().Find("Copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_NEAR(copy->transform().Position().z, 3.0f, 1e-5f);
  EXPECT_NEAR(copy->transform().EulerAngles().y, 90.0f, 1e-3f);
  // The copy is a root object: it takes the position and rotation of the placement point without
  // becoming its child, so it would not follow the point later.
  EXPECT_EQ(copy->transform().Parent(), nullptr);

  LoadSceneJson(R"({"scene": "NoPoint", "templates": {"Copy": {"name": "Copy"}}, "objects": [
    {"name": "Spawner", "components": [{"type": "SpawnManager", "objectToSpawn": {"template": "Copy"}}]}]})");
  FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Began, {10, 10}); });
  EXPECT_TRUE(log.Contains(LogLevel::Error, "no PlacementManager"));
  // Holds only if loading the new scene has removed the three copies made above.
  EXPECT_EQ(scene().Find("Copy"), nullptr);
}

TEST_F(Gallery, TheArGalleryScenePlacesGazesAndSpawns) {
  UseGameScenes();
  ASSERT_TRUE(engine.LoadSceneNow("Morvelle_ARGallery"));
  StepSeconds(1.5);
  EXPECT_TRUE(ComponentOn<Autoplacement>("Autoplacement").objectPlaced);
  EXPECT_NE(scene().Find("Easel"), nullptr);
  EXPECT_NE(scene().Find("AR Session Origin/ARPlane floor"), nullptr);
  FrameWithInput(engine, [](Input& in) { in.SetTouch(0, TouchPhase::Began, {960, 200}); });
  EXPECT_EQ(ComponentOn<SpawnManager>("Spawner").spawned(), 1);
  // The error text is printed with the failure, so a broken reference in the game's scene can be
  // told from the test output.
  for (const LogEntry& e : log.Entries()) EXPECT_NE(e.level, LogLevel::Error) << e.text;
}

}  // namespace
}  // namespace morvelle::testing
