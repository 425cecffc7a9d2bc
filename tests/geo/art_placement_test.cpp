/*
 * Tests how Autoplacement puts one object on a detected plane, and how PinchScaling resizes a
 * selected object. Placement feeds simulated planes through a device profile, loads a scene with a
 * rig and a "Placer", steps time and then reads where the prize stands. Pinch selects a statue
 * with onClickForScaling, which stores it in the static PinchScaling::ScaleTransform, and then
 * sends frames with two fingers. Order matters in both: the profile comes before the scene load,
 * and the selection before the touches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geo/art_gaze.h"
#include "geo/art_pieces.h"
#include "geo/autoplacement.h"
#include "platform/core/pointer_event.h"
#include "platform/core/registry.h"
#include "platform/prefs/prefs.h"
#include "tests/platform/ar/ar_fixture.h"
#include "tests/support/input_frames.h"

namespace morvelle::testing {
namespace {

// The rig, an Autoplacement with a "Prize" template, detection on or off.
std::string PlacementScene(bool detect) {
  // The fragment starts with a comma because it continues a list of objects that ArScene has
  // already begun.
  return ArScene(std::string(R"(,
    {"name": "Placer", "components": [{"type": "Autoplacement", "objectToPlacePrefab": {"template": "Prize"},
      "arPlaneManager": {"ref": "Origin"}, "detectPlanes": )") +
                     (detect ? "true" : "false") + "}]}",
                 true, R"({"Prize": {"name": "Prize"}})");
}

class Placement : public ArFixture {
 protected:
  void Load(bool detect) { LoadSceneJson(PlacementScene(detect)); }
  // Counts by exact name, since a placed object carries its template's name. The template itself
  // is not in the scene and is not counted, so 0 means nothing has been placed.
  int Prizes() {
    int n = 0;
    scene().ForEachObject([&n](GameObject& o) { n += o.name() == "Prize" ? 1 : 0; });
    return n;
  }
};

TEST_F(Placement, FirstUpwardPlaneOfAReportTakesTheObjectPushedAwayFromTheCamera) {
  struct Case {
    const char* planes;
    Vec3 expected;
  };
  // The camera stands at (0, 1.4, -1).
  const float k = 1.0f / std::sqrt(20.0f);
  // The push is 1 m along the floor, away from the camera, with the height kept. The table is 2 m
  // to the side and 4 m ahead, a distance of √20, so it moves by (2, 4)/√20 to about (2.447, 0.5,
  // 3.894). Straight below the camera that direction has no length, so the object stays at the
  // centre.
  const Case cases[] = {
      // A wall first, then two upward planes in one report, then a later one.
      {R"([{"name": "wall", "normal": [0, 0, -1], "center": [0, 1, 3], "t": 0.1},
           {"name": "table", "center": [2, 0.5, 3], "t": 0.1},
           {"name": "floor", "center": [0, 0, 0], "t": 0.1},
           {"name": "later", "center": [5, 0, 5], "t": 0.5}])",
       {2.0f + 2.0f * k, 0.5f, 3.0f + 4.0f * k}},
      // Straight below the camera: exactly at the centre.
      {R"([{"center": [0, 0, -1], "t": 0.1}])", {0.0f, 0.0f, -1.0f}},
      // Facing down (a ceiling) is never taken.
      {R"([{"normal": [0, -1, 0], "center": [0, 2.5, 1], "t": 0.1}, {"center": [0, 0, 1], "t": 0.2}])",
       {0.0f, 0.0f, 2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planes);
    SimDevice::Get().Reset();
    // The previous case has already stepped a second. Without a fresh clock, planes due at 0.1 and
    // 0.5 would both be overdue at the start, and their order would no longer be tested.
    engine.time() = Time{};
    ASSERT_TRUE(UseProfile(std::string(R"({"ar": {"initializingSeconds": 0, "planes": )") +
                           c.planes + "}}"));
    Load(true);
    StepSeconds(1.0);
    // One prize although more upward planes may follow: the first placement is final.
    ASSERT_EQ(Prizes(), 1);
    auto& placer = ComponentOn<Autoplacement>("Placer");
    EXPECT_TRUE(placer.objectPlaced);
    const Vec3 p = placer.placedObject()->transform().Position();
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(p.z, c.expected.z, 1e-4f);
  }
}

TEST_F(Placement, NothingIsDetectedUntilSwitchedOnByName) {
  Load(false);
  StepSeconds(2.0);
  EXPECT_FALSE(Planes().enabled());
  EXPECT_TRUE(Planes().trackables().empty());
  EXPECT_EQ(Prizes(), 0);
  // What another subsystem does, knowing only the registered names.
  GameObject* placer = Find("Placer");
  Component* c = nullptr;
  for (const auto& comp : placer->Components()) {
    const ComponentType* type = engine.registry().TypeOf(*comp);
    // The registry may know no type for a component, so the pointer is checked before its name is
    // read.
    if (type != nullptr && type->name == "Autoplacement") c = comp.get();
  }
  ASSERT_NE(c, nullptr);
  // The distance is set before detection is switched on, because the object is placed once and a
  // later change would come too late for it.
  EXPECT_TRUE(CallMethod(*c, "SetDistanceFromPlayer", CallArg{3.0f}));
  EXPECT_TRUE(CallMethod(*c, "SetDetectPlanes", CallArg{true}));
  StepSeconds(1.0);
  EXPECT_EQ(Prizes(), 1);
  // The default floor's centre (0, 0, 1) is 2 m ahead of the camera: 3 m further.
  EXPECT_NEAR(ComponentOn<Autoplacement>("Placer").placedObject()->transform().Position().z, 4.0f,
              1e-4f);
}

TEST_F(Placement, MissingRigPartsAreNamed) {
  ExpectErrorLog("AR session origin");
  ExpectErrorLog("arPlaneManager is not set");
  LoadSceneJson(R"({"scene": "AR", "objects": [
    {"name": "Placer", "components": [{"type": "Autoplacement", "detectPlanes": true}]}]})");
  // Both errors come from the one placer: the scene has no rig, and the placer's own reference is
  // empty.
  StepFrames(2);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "AR session origin"));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "arPlaneManager is not set"));
}

class Pinch : public SceneFixture {
 protected:
  Pinch() { SetUpGame(engine); }
  // Sends both fingers in the same frame. The first is reported as Moved throughout, so the phase
  // of the second alone tells whether the start of the pinch was seen.
  void Touches(TouchPhase second, Vec2 a, Vec2 b) {
    FrameWithInput(engine, [&](Input& in) {
      in.SetTouch(0, TouchPhase::Moved, a);
      in.SetTouch(1, second, b);
    });
  }
};

TEST_F(Pinch, ScalesByTheRatioOfFingerDistancesAndNeverByNothing) {
  struct Case {
    const char* name;
    bool beganSeen;
    Vec2 landAt, moveTo;
    float expectedScale;
  };
  // The new scale is the scale at the start times the current finger distance over the starting
  // one. A starting distance of 0 gives no ratio, so the scale stays 2; closing to 0 stops at
  // 0.02, a hundredth of the start, because a scale of 0 could not be pinched open again.
  const Case cases[] = {
      {"200 to 300 pixels", true, {300, 100}, {400, 100}, 3.0f},  // from scale 2: × 1.5
      {"second finger's start unseen", false, {300, 100}, {400, 100}, 3.0f},  // starts when seen
      {"both fingers on one pixel", true, {100, 100}, {400, 100}, 2.0f},
      {"fingers closing to one pixel", true, {300, 100}, {100, 100}, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading the scene anew brings the statue back to scale 2, and the new statue has to be
    // selected again.
    LoadSceneJson(R"({"scene": "Pinch", "objects": [
      {"name": "Pinch", "components": [{"type": "PinchScaling"}]},
      {"name": "Statue", "scale": [2, 2, 2], "components": [{"type": "onClickForScaling"}]}]})");
    ComponentOn<onClickForScaling>("Statue").OnPointerDown(PointerEventData{});
    EXPECT_EQ(PinchScaling::ScaleTransform.get(), Find("Statue"));
    Touches(c.beganSeen ? TouchPhase::Began : TouchPhase::Moved, {100, 100}, c.landAt);
    Touches(TouchPhase::Moved, {100, 100}, c.moveTo);
    const Vec3 s = Find("Statue")->transform().LocalScale();
    EXPECT_TRUE(std::isfinite(s.x) && s.x > 0.0f);
    EXPECT_NEAR(s.x, c.expectedScale, 1e-4f);
    EXPECT_FLOAT_EQ(s.y, s.x);
    EXPECT_FLOAT_EQ(s.z, s.x);
  }
  // The selection outlives its scene as an empty handle.
  LoadSceneJson(
      R"({"scene": "Other", "objects": [{"name": "Pinch", "components": [{"type": "PinchScaling"}]}]})");
  EXPECT_EQ(PinchScaling::ScaleTransform.get(), nullptr);
  // Nothing is checked after this frame: it passes if PinchScaling gets through a pinch with no
  // object selected.
  Touches(TouchPhase::Moved, {0, 0}, {50, 50});
}

}  // namespace
}  // namespace morvelle::testing
