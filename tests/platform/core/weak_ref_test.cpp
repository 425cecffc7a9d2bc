// Weak handles: Refs to objects and components read as empty once their
// target is removed (end of the frame of a destroy, or a scene load).
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/scene.h"
#include "tests/platform/core/core_fixture.h"
#include "tests/support/temp_dir.h"

namespace morvelle::testing {
namespace {

using WeakRef = CoreFixture;

// Holder comes before Thing, so its references point ahead to objects listed later. One leads to
// Thing and one to a component on its child, so destroying Thing must empty both.
constexpr const char* kPair = R"({"scene": "Pair", "objects": [
  {"name": "Holder", "components": [{"type": "Probe", "target": {"ref": "Thing"}, "recorder": {"ref": "Thing/Kid"}}]},
  {"name": "Thing", "children": [{"name": "Kid", "components": [{"type": "HookRecorder"}]}]}
]})";

TEST_F(WeakRef, RefsFromSceneDataEmptyWhenTheTargetIsDestroyed) {
  LoadSceneJson(kPair);
  Probe* holder = Get<Probe>("Holder");
  ASSERT_TRUE(holder->target);
  ASSERT_TRUE(holder->recorder);
  Ref<Component> asBase = holder->recorder;  // converts like a pointer
  scene().Destroy(*holder->target);
  EXPECT_TRUE(holder->target) << "the object lives until the end of the frame";
  StepTicks(1);
  EXPECT_FALSE(holder->target);
  EXPECT_FALSE(holder->recorder) << "a child of the destroyed object goes with it";
  EXPECT_FALSE(asBase);
  EXPECT_TRUE(holder->target == nullptr);
}

TEST_F(WeakRef, RefToADestroyedComponentEmptiesWhileItsObjectStays) {
  LoadSceneJson(kPair);
  Ref<HookRecorder> kid = Get<HookRecorder>("Thing/Kid");
  Ref<GameObject> kidObject = Find("Thing/Kid");
  // Destroys the component alone, so the handle to its object must not empty with it.
  scene().Destroy(*kid);
  StepTicks(1);
  EXPECT_FALSE(kid);
  EXPECT_TRUE(kidObject);
}

// A process-wide "Instance" field: the last one created wins and nothing
// clears it; a destroyed one reads as empty.
struct Singleton : HookRecorder {
  static inline Ref<Singleton> Instance;
  void OnCreate() override { Instance = this; }
};

TEST_F(WeakRef, AProcessWideInstanceReadsAsEmptyAfterASceneLoad) {
  // The scene file below names this type, so it must be registered before that scene is loaded.
  engine.registry().Register<Singleton>("Singleton");
  TempDir dir;
  // The stream is a temporary and closes at the end of the statement, so the file is fully written
  // before the catalog reads the directory.
  std::ofstream(dir / "One.json")
      << R"({"scene": "One", "objects": [{"name": "S", "components": [{"type": "Singleton"}]}]})";
  std::ofstream(dir / "Two.json") << R"({"scene": "Two", "objects": [{"name": "Plain"}]})";
  ASSERT_TRUE(engine.catalog().AddDirectory(dir.path()));

  ASSERT_TRUE(engine.LoadSceneNow("One"));
  Ref<GameObject> s = Find("S");
  ASSERT_TRUE(Singleton::Instance);
  // A raw pointer, used just to compare while S still exists; it does not empty as a Ref does.
  Singleton* first = Singleton::Instance.get();
  scene().CreateObject("S2").AddComponent<Singleton>();
  EXPECT_NE(Singleton::Instance.get(), first) << "the last one created wins";
  StepTicks(1);

  ASSERT_TRUE(engine.LoadSceneNow("Two"));
  // Instance pointed at S2, made in code, and `s` at an object from the file. The load empties
  // both without another tick.
  EXPECT_FALSE(Singleton::Instance);
  EXPECT_FALSE(s);

  engine.LoadScene("Two");
  StepTicks(1);
  EXPECT_FALSE(Singleton::Instance);
  // The static outlives this test, so it is reset by hand.
  Singleton::Instance = nullptr;
}

TEST_F(WeakRef, RefsSurviveAFailedSceneLoad) {
  LoadSceneJson(kPair);
  Ref<GameObject> thing = Find("Thing");
  // The unknown type "Nope" makes the load fail, and the scene already in place must stay, with
  // its handles still valid.
  EXPECT_FALSE(
      TryLoadSceneJson(R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})"));
  EXPECT_TRUE(thing);
}

TEST_F(WeakRef, FindingADestroyedObjectFailsOnlyAfterTheFrame) {
  LoadSceneJson(kPair);
  scene().Destroy(*Find("Thing"));
  // Kid goes with its parent Thing, but until the frame ends a search by its bare name still finds
  // it.
  EXPECT_NE(scene().Find("Kid"), nullptr);
  StepTicks(1);
  EXPECT_EQ(scene().Find("Kid"), nullptr);
  EXPECT_EQ(scene().Find("Thing/Kid"), nullptr);
  // Of Holder, Thing and Kid, just Holder is left.
  EXPECT_EQ(scene().ObjectCount(), 1u);
}

}  // namespace
}  // namespace morvelle::testing
