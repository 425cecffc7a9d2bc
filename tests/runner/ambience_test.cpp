/*
 * Loads small JSON scenes into the fixture's engine, steps simulated frames or seconds, and then
 * reads component fields, material properties and the log. A scene has to run a frame before its
 * components are checked, and a new load replaces the objects, so references are looked up again
 * after it. Shader keywords, the random generator and input axes live outside the scene, so the
 * tests seed or release them by hand where a case depends on them.
 */
#include "runner/ambience.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/anim/animator.h"
#include "platform/render/material.h"
#include "platform/render/renderers.h"
#include "runner/abilities.h"
#include "runner/world_bender.h"
#include "tests/runner/runner_fixture.h"

namespace morvelle::testing {
namespace {

// The scene name is a parameter because bending depends on it. The limits 0.5 and 0.25 are exact
// in binary, so results can be compared with EXPECT_EQ.
std::string BenderScene(const std::string& sceneName) {
  return R"({"scene": ")" + sceneName +
         R"(", "assets": {"materials": {"Bend": {"shader": "Bending"}}},
    "objects": [{"name": "Bender", "components": [{"type": "WorldBender", "bender": ["Bend"],
      "maxCurve": 0.5, "maxTwist": 0.25}]}]})";
}

class Ambience : public RunnerFixture {};

TEST_F(Ambience, BendingChoicesFollowTheShapeRules) {
  LoadSceneJson(BenderScene("Morvelle_Tunnel"));
  StepFrames(1);
  WorldBender& b = ComponentOn<WorldBender>("Bender");
  EXPECT_TRUE(Shader::IsKeywordEnabled("ENABLE_BENDING"));
  EXPECT_EQ(b.newCurve, 0.0f);  // the first choice is straight
  EXPECT_FALSE(b.starting);
  struct Step {
    int draw;
    float curve, twist;
    bool twistKeyword;
  };
  // The rows form one sequence, not independent cases: each draw acts on the shape the row before
  // left. That is why draw 4 appears twice with different results, so rows cannot be reordered.
  const std::vector<Step> steps = {
      {2, 0.5f, 0, false},   // straight -> curve
      {5, 0.5f, 0, false},   // a twist draw keeps the curve, twist off
      {3, -0.5f, 0, false},  // curve -> other curve
      {0, 0, 0, false},      // straight
      {6, 0, -0.25f, true},  // twist
      {4, 0, 0, true},       // a curve draw first straightens the twist, keyword still on
      {4, -0.5f, 0, false},  // then curves
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.draw);
    b.ApplyDraw(s.draw);
    EXPECT_EQ(b.newCurve, s.curve);
    EXPECT_EQ(b.newTwist, s.twist);
    EXPECT_EQ(Shader::IsKeywordEnabled("ENABLE_TWIST"), s.twistKeyword);
  }
}

TEST_F(Ambience, SeededBendingRepeatsAndEasesTheMaterials) {
  std::vector<float> first;
  for (int run = 0; run < 2; ++run) {
    // Seeded before the load, so that a draw taken while the scene starts also belongs to the
    // repeated sequence.
    engine.random().Seed(7);
    LoadSceneJson(BenderScene("Morvelle_Tunnel"));
    std::vector<float> targets;
    for (int i = 0; i < 12; ++i) {
      StepSeconds(4.0);
      const WorldBender& b = ComponentOn<WorldBender>("Bender");
      // Packs both targets into one number without mixing them up: a curve of 0.5 gives 0.5, while
      // a twist of -0.25 gives -2.5.
      targets.push_back(b.newCurve + 10.0f * b.newTwist);
      const Material& m = *b.bender.front();
      // The default smooth of 100 reaches the target within a frame.
      EXPECT_EQ(m.GetFloat(WorldBender::kCurve), b.newCurve);
      EXPECT_EQ(m.GetFloat(WorldBender::kTwist), b.newTwist);
      EXPECT_EQ(m.GetFloat(WorldBender::kFactor), 0.33f);
    }
    if (run == 0)
      first = targets;
    else
      EXPECT_EQ(targets, first);
  }
}

TEST_F(Ambience, OutsideTheTunnelTheWorldIsFlat) {
  LoadSceneJson(BenderScene("Morvelle_MainRoom"));
  WorldBender& b = ComponentOn<WorldBender>("Bender");
  // A pending curve and a leftover twist on the material make the zeros below meaningful: they
  // pass only if the bender overwrites both.
  b.ApplyDraw(2);
  b.bender.front()->SetFloat(WorldBender::kTwist, 0.3f);
  StepFrames(2);
  const Material& m = *b.bender.front();
  EXPECT_EQ(m.GetFloat(WorldBender::kCurve), 0.0f);
  EXPECT_EQ(m.GetFloat(WorldBender::kTwist), 0.0f);
  EXPECT_EQ(m.GetFloat(WorldBender::kFactor), 1.0f);
}

TEST_F(Ambience, WaterFallWrapsPastAThousandAndResetsWhenDestroyed) {
  LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "assets": {"materials": {"Water": {}}}, "objects": [
    {"name": "Fall", "components": [{"type": "MeshRenderer", "materials": ["Water"]},
      {"type": "WaterFall", "fallSpeed": 1.2}]}]})");
  StepFrames(1);
  WaterFall& w = ComponentOn<WaterFall>("Fall");
  // One frame adds 1.2 / 60 = 0.02, which takes y to 1000.01, past the wrap at 1000. Floats this
  // large are about 0.00006 apart, hence the tolerance below, which still tells -0.01 from 0.01.
  w.mat->SetTextureOffset("_BaseColorMap", {0.5f, 999.99f});
  StepFrames(1);  // + 0.02
  EXPECT_NEAR(w.mat->GetTextureOffset("_BaseColorMap").y, -0.01f, 1e-3f);
  EXPECT_EQ(w.mat->GetTextureOffset("_BaseColorMap").x, 0.5f);
  // The handle is copied first, because w must not be used once its object is destroyed.
  MaterialRef mat = w.mat;
  scene().Destroy(*Find("Fall"));
  StepFrames(1);
  EXPECT_EQ(mat->GetTextureOffset("_BaseColorMap"), Vec2(0, 0));
}

TEST_F(Ambience, MusicPlaysAClipAfterEveryClipLength) {
  LoadSceneJson(
      R"({"scene": "Morvelle_Tunnel", "assets": {"audioClips": {"A": {"file": "a.ogg", "length": 1},
    "B": {"file": "b.ogg", "length": 1}}}, "objects": [
    {"name": "Music", "components": [{"type": "AudioSource"}, {"type": "RandomMusic", "music": ["A", "B"]}]}]})");
  engine.time().timeScale = 0.5f;
  StepFrames(1);
  const AudioSource& source = ComponentOn<AudioSource>("Music");
  EXPECT_EQ(source.playCount(), 1);
  // At half speed this covers two clip lengths of one second, so the first play becomes three.
  // Counting real time would give five.
  StepSeconds(4.0);  // two seconds of game time
  EXPECT_EQ(source.playCount(), 3);
}

TEST_F(Ambience, RandomColourAndAnimationStart) {
  LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
    {"name": "Cat", "components": [{"type": "SkinnedMeshRenderer"}, {"type": "Animator", "states": ["Idle"],
      "defaultState": "Idle"}, {"type": "RandomAnim"},
      {"type": "RandomColoredMaterial", "renderers": [{"ref": "Cat"}]}]}]})");
  StepFrames(1);
  const Material* m = ComponentOn<SkinnedMeshRenderer>("Cat").sharedMaterial();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->shader, "Standard");
  EXPECT_EQ(m->GetColor().a, 1.0f);
  EXPECT_EQ(ComponentOn<Animator>("Cat").CurrentState(), "Idle");
}

TEST_F(Ambience, DashThrowsSidewaysThenStops) {
  struct Case {
    float h;
    float vx;
  };
  for (const Case& c : {Case{1.0f, 1000.0f / 60.0f}, Case{0.0f, 0.0f}}) {
    SCOPED_TRACE(c.h);
    LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [{"name": "Cat", "components": [
      {"type": "Rigidbody", "useGravity": false}, {"type": "Abilities", "DashDuration": 0.25}]}]})");
    engine.input().SetAxis("Horizontal", c.h);
    engine.input().SetAxis("Dash", 1.0f);
    StepFrames(1);
    // The axis keeps its value until it is set again, so it is released after one frame to make a
    // single press. The 0.3 seconds that follow outlast the dash of 0.25.
    engine.input().SetAxis("Dash", 0.0f);
    EXPECT_NEAR(ComponentOn<Rigidbody>("Cat").velocity().x, c.vx, 1e-3f);
    StepSeconds(0.3);
    EXPECT_EQ(ComponentOn<Rigidbody>("Cat").velocity(), Vec3::Zero());
  }
  // The log spans both loads, and a dash with no sideways input is logged too, although it throws
  // nowhere.
  EXPECT_EQ(log.Count(LogLevel::Info, "Dash"), 2);
}

}  // namespace
}  // namespace morvelle::testing
