// The component lifecycle: hook order, Start timing, activation, destroy and
// hook exceptions.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "platform/core/scene.h"
#include "tests/platform/core/core_fixture.h"

namespace morvelle::testing {
namespace {

using Lifecycle = CoreFixture;

// B's component is disabled but its object is active, so its OnCreate has already run at load.
// Enabling it later therefore starts with OnEnable.
constexpr const char* kTwoRecorders = R"({"objects": [
  {"name": "A", "components": [{"type": "HookRecorder"}]},
  {"name": "B", "components": [{"type": "HookRecorder", "enabled": false}]}
]})";

// OnCreate and OnEnable run during the load itself, while Start waits for the first step and then
// comes ahead of that step's ticks.
TEST_F(Lifecycle, HooksRunInContractOrderAcrossFrames) {
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]}]})");
  EXPECT_EQ(journal.Take(), (Lines{"A.OnCreate", "A.OnEnable"}));

  StepTicks(2);
  EXPECT_EQ(journal.Take(), (Lines{"A.Start", "A.PhysicsTick", "A.Tick", "A.LateTick",  //
                                   "A.PhysicsTick", "A.Tick", "A.LateTick"}));

  // Loading another scene tears the old one down within the call; no further frame is needed for
  // OnDisable and OnDestroy.
  ASSERT_TRUE(engine.LoadSceneFile(SceneFile{"Empty", "empty.json", {}, {}}));
  EXPECT_EQ(journal.Take(), (Lines{"A.OnDisable", "A.OnDestroy"}));
}

TEST_F(Lifecycle, ComponentsOfOnePhaseRunInTheOrderTheyWereEnabled) {
  LoadSceneJson(kTwoRecorders);
  StepTicks(1);
  Get<HookRecorder>("B")->SetEnabled(true);
  // Turning A off and on puts it behind B, which was enabled a moment earlier. A does not get a
  // second Start, while B gets its first.
  Get<HookRecorder>("A")->SetEnabled(false);
  Get<HookRecorder>("A")->SetEnabled(true);
  // Take empties the journal, so this drops the lines of the set-up and leaves the next step's
  // alone.
  journal.Take();
  StepTicks(1);
  EXPECT_EQ(journal.Take(), (Lines{"B.Start", "B.PhysicsTick", "A.PhysicsTick", "B.Tick", "A.Tick",
                                   "B.LateTick", "A.LateTick"}));
}

// When B is enabled from inside a hook of A, B's Start runs before its first
// tick: in the same frame if the frame ticks are still to come, else in the next.
struct EnableCase {
  const char* during;  // hook of A that enables B; "" = between frames
  // For the case between frames this leaves out OnEnable, which is written before the step and
  // dropped.
  Lines firstFrame;    // B's lines in the frame B was enabled in
  Lines nextFrame;
};

// Printed in test names (ctest lists the parameter) as the hook, not as bytes.
void PrintTo(const EnableCase& c, std::ostream* out) {
  *out << (std::string_view(c.during).empty() ? "between frames" : c.during);
}

class LifecycleEnable : public Lifecycle, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(LifecycleEnable, StartRunsBeforeTheFirstTickAfterEnabling) {
  const EnableCase& c = GetParam();
  LoadSceneJson(kTwoRecorders);
  StepTicks(1);
  // Takes a component it does not use so that it can serve both as a journal action and as a
  // direct call.
  auto enableB = [this](Component&) { Get<HookRecorder>("B")->SetEnabled(true); };
  if (std::string_view(c.during).empty()) {
    enableB(*Get<HookRecorder>("A"));
  } else {
    journal.Once(std::string("A.") + c.during, enableB);
  }
  // In the case between frames B is already enabled and its OnEnable line is thrown away here. In
  // the others the hook of A has yet to fire, so OnEnable shows up in the step below.
  journal.Take();
  StepTicks(1);
  EXPECT_EQ(journal.Of("B"), c.firstFrame);
  journal.Take();
  StepTicks(1);
  EXPECT_EQ(journal.Of("B"), c.nextFrame);
}

// Enabled during the physics ticks, B has missed that pass but can still start before the frame
// ticks, so it gets Tick and LateTick at once. Enabled during Tick or LateTick, it gets no more
// than OnEnable in that frame: even a LateTick still to come is held back until Start has run.
INSTANTIATE_TEST_SUITE_P(
    Phases, LifecycleEnable,
    ::testing::Values(
        EnableCase{"",
                   {"B.Start", "B.PhysicsTick", "B.Tick", "B.LateTick"},
                   {"B.PhysicsTick", "B.Tick", "B.LateTick"}},
        EnableCase{"PhysicsTick",
                   {"B.OnEnable", "B.Start", "B.Tick", "B.LateTick"},
                   {"B.PhysicsTick", "B.Tick", "B.LateTick"}},
        EnableCase{"Tick", {"B.OnEnable"}, {"B.Start", "B.PhysicsTick", "B.Tick", "B.LateTick"}},
        EnableCase{
            "LateTick", {"B.OnEnable"}, {"B.Start", "B.PhysicsTick", "B.Tick", "B.LateTick"}}),
    [](const auto& info) {
      // Test names may not be empty, so the case without a hook needs a name of its own.
      return std::string_view(info.param.during).empty() ? std::string("BetweenFrames")
                                                         : std::string(info.param.during);
    });

// B turns A off and on again in a phase after A has had its turn: A keeps its
// place for the next frame but gets no second call in this one.
class LifecycleToggle : public Lifecycle, public ::testing::WithParamInterface<const char*> {};

TEST_P(LifecycleToggle, AComponentReEnabledAfterItsTurnIsNotCalledTwice) {
  // A stands before B, so by the time B's hook runs A has had its turn in that phase.
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                {"name": "B", "components": [{"type": "HookRecorder"}]}]})");
  StepTicks(1);
  const std::string hook = GetParam();
  journal.Once("B." + hook, [this](Component&) {
    Get<HookRecorder>("A")->SetEnabled(false);
    Get<HookRecorder>("A")->SetEnabled(true);
  });
  journal.Take();
  StepTicks(1);
  // A pass that simply walked on to newly enabled components would reach A again and count 2.
  EXPECT_EQ(journal.Count("A." + hook), 1) << ::testing::PrintToString(journal.lines);
  journal.Take();
  StepTicks(1);
  // The toggle counts as a fresh enable, so from the next frame on A comes after B in each phase.
  EXPECT_EQ(journal.Take(), (Lines{"B.PhysicsTick", "A.PhysicsTick", "B.Tick", "A.Tick",
                                   "B.LateTick", "A.LateTick"}));
}

INSTANTIATE_TEST_SUITE_P(Phases, LifecycleToggle,
                         ::testing::Values("PhysicsTick", "Tick", "LateTick"));

// Started components that come back inside a pass are called at its end, in
// the order they came back; one that comes and leaves again inside it is not.
TEST_F(Lifecycle, StartedComponentsBackDuringAPassAreCalledAtItsEndUnlessGoneAgain) {
  // All four have run a frame before B, C and D are turned off, so none of them needs a Start when
  // it returns. That is what lets them join the pass already under way.
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                {"name": "B", "components": [{"type": "HookRecorder"}]},
                                {"name": "C", "components": [{"type": "HookRecorder"}]},
                                {"name": "D", "components": [{"type": "HookRecorder"}]}]})");
  StepTicks(1);
  for (const char* name : {"B", "C", "D"}) Get<HookRecorder>(name)->SetEnabled(false);
  journal.Once("A.Tick", [this](Component&) {
    // The order D, C, B is the reverse of the file's, to tell the order of return from the order
    // of creation.
    Get<HookRecorder>("D")->SetEnabled(true);
    Get<HookRecorder>("C")->SetEnabled(true);
    Get<HookRecorder>("C")->SetEnabled(false);
    Get<HookRecorder>("B")->SetEnabled(true);
  });
  journal.Take();
  StepTicks(1);
  // C's enable and disable hooks run at once inside A's Tick, but it is gone again before the pass
  // ends and gets no Tick. D and B follow A in the order they returned.
  EXPECT_EQ(journal.Take(),
            (Lines{"A.PhysicsTick", "A.Tick", "D.OnEnable", "C.OnEnable", "C.OnDisable",
                   "B.OnEnable", "D.Tick", "B.Tick", "A.LateTick", "D.LateTick", "B.LateTick"}));
  // The new order lasts: the next frame keeps D ahead of B in all three phases.
  StepTicks(1);
  EXPECT_EQ(journal.Take(), (Lines{"A.PhysicsTick", "D.PhysicsTick", "B.PhysicsTick", "A.Tick",
                                   "D.Tick", "B.Tick", "A.LateTick", "D.LateTick", "B.LateTick"}));
}

// Components whose classes have only some of the frame hooks: the scene
// lists each only in its phases, and every phase keeps the enable order.
class TickOnly : public Component {
 public:
  // Writes into the journal that HookRecorder shares, so lines of both kinds of component fall
  // into one sequence.
  void Tick() override { HookRecorder::journal->lines.push_back(gameObject().name() + ".Tick"); }
};
// Has no hook of its own, to show that an inherited one is found too.
class TickOnlyChild : public TickOnly {};
class LateOnly : public Component {
 public:
  void LateTick() override {
    HookRecorder::journal->lines.push_back(gameObject().name() + ".LateTick");
  }
};
class PrivateTick : public Component {
  void Tick() override {}
};
// The set of frame hooks is worked out from the class at compile time. An inherited override
// counts, and so does a private one; a class with none gives 0 and so belongs to no phase.
static_assert(FrameHooksOf<HookRecorder>() == frame_hooks::kAll);
static_assert(FrameHooksOf<Probe>() == 0);
static_assert(FrameHooksOf<TickOnlyChild>() == frame_hooks::kTick);
static_assert(FrameHooksOf<PrivateTick>() == frame_hooks::kTick);

TEST_F(Lifecycle, ComponentsWithSomeHooksRunInEnableOrderInEachPhase) {
  // The scene data names this type, so it must be registered before the load. TickOnlyChild is
  // added from code and needs no entry.
  engine.registry().Register<LateOnly>("LateOnly");
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                {"name": "B", "components": [{"type": "LateOnly"}]}]})");
  scene().CreateObject("C").AddComponent<TickOnlyChild>();
  StepTicks(1);
  auto* a = Get<HookRecorder>("A");
  // A was enabled first; this moves it behind B and C, so it comes last in the Tick and LateTick
  // passes alike.
  a->SetEnabled(false);
  a->SetEnabled(true);
  journal.Take();
  StepTicks(1);
  EXPECT_EQ(journal.Take(),
            (Lines{"A.PhysicsTick", "C.Tick", "A.Tick", "B.LateTick", "A.LateTick"}));

  // Leaving and coming back within its own pass: called once, then last.
  journal.Once("A.Tick", [](Component& c) {
    // A leaves and returns while its own Tick is running. It must not be called again at the end
    // of the pass as a component that had not yet had its turn would be.
    c.SetEnabled(false);
    c.SetEnabled(true);
  });
  scene().Find("C")->GetComponent<TickOnlyChild>()->SetEnabled(false);
  StepTicks(1);
  EXPECT_EQ(journal.Count("A.Tick"), 1);
  EXPECT_EQ(journal.Count("C.Tick"), 0);
  journal.Take();
  // C was off while A toggled and returns after it, so the Tick order is now A, then C. B never
  // moved and still has its LateTick before A.
  scene().Find("C")->GetComponent<TickOnlyChild>()->SetEnabled(true);
  StepTicks(1);
  EXPECT_EQ(journal.Take(),
            (Lines{"A.PhysicsTick", "A.Tick", "C.Tick", "B.LateTick", "A.LateTick"}));
}

TEST_F(Lifecycle, StartRunsOnceThoughTheComponentIsEnabledAgain) {
  LoadSceneJson(kTwoRecorders);
  StepTicks(1);
  auto* a = Get<HookRecorder>("A");
  a->SetEnabled(false);
  StepTicks(1);
  a->SetEnabled(true);
  StepTicks(1);
  // Nothing was taken from the journal, so the counts cover the load as well: OnEnable ran once
  // there and once on the return, while Start and OnCreate ran a single time.
  EXPECT_EQ(journal.Count("A.Start"), 1);
  EXPECT_EQ(journal.Count("A.OnEnable"), 2);
  EXPECT_EQ(journal.Count("A.OnCreate"), 1);
}

// OnCreate sees the scene data already applied: plain fields, references to
// objects and components built later in the file, in a scene and in a
// template instantiated during play.
TEST_F(Lifecycle, OnCreateSeesEveryFieldOfTheSceneDataApplied) {
  struct Seen {
    float speed = 0.0f;
    std::string label;
    GameObject* target = nullptr;
    HookRecorder* recorder = nullptr;
  };
  std::map<std::string, Seen> seen;
  auto look = [&seen](Component& c) {
    // The recorder is listed before the Probe and A before B. The look from A's OnCreate therefore
    // finds full data only if all fields and references were applied before the first hook ran.
    const Probe* p = c.GetComponent<Probe>();
    // A failure here leaves just the lambda; the counts of seen checked further down catch the
    // missing entry.
    ASSERT_NE(p, nullptr);
    seen[c.gameObject().name()] = {p->speed, p->label, p->target.get(), p->recorder.get()};
  };
  // The actions must be in place before the load, because OnCreate runs inside it.
  journal.Once("A.OnCreate", look);
  journal.Once("T.OnCreate", look);
  LoadSceneJson(R"({"objects": [
    {"name": "A", "components": [
      {"type": "HookRecorder"},
      {"type": "Probe", "speed": 2.5, "label": "scene", "target": {"ref": "B"}, "recorder": {"ref": "B"}}]},
    {"name": "B", "components": [{"type": "HookRecorder"}]}
  ], "templates": {"T": {"name": "T", "components": [
      {"type": "HookRecorder"},
      {"type": "Probe", "speed": 4, "label": "template", "target": {"ref": "T/Kid"}, "recorder": {"ref": "T/Kid"}}],
    "children": [{"name": "Kid", "components": [{"type": "HookRecorder"}]}]}}})");
  GameObject* b = Find("B");
  ASSERT_EQ(seen.count("A"), 1u);
  EXPECT_EQ(seen["A"].speed, 2.5f);
  EXPECT_EQ(seen["A"].label, "scene");
  EXPECT_EQ(seen["A"].target, b);
  EXPECT_EQ(seen["A"].recorder, b->GetComponent<HookRecorder>());

  GameObject* t = scene().Instantiate(scene().FindTemplate("T"));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(seen.count("T"), 1u);
  EXPECT_EQ(seen["T"].speed, 4.0f);
  EXPECT_EQ(seen["T"].label, "template");
  // The child is taken from the new instance, so the check holds only if the template's references
  // were pointed at the instance's own objects.
  GameObject* kid = &t->transform().GetChild(0)->gameObject();
  EXPECT_EQ(seen["T"].target, kid);
  EXPECT_EQ(seen["T"].recorder, kid->GetComponent<HookRecorder>());
}

// The child is inactive through its parent, though nothing in its own data says so. Both wait
// without a single hook, and neither a tick nor Start reaches them.
TEST_F(Lifecycle, InactiveObjectDefersOnCreateUntilItIsActivated) {
  LoadSceneJson(R"({"objects": [
    {"name": "Sleeper", "active": false, "components": [{"type": "HookRecorder"}],
     "children": [{"name": "Kid", "components": [{"type": "HookRecorder"}]}]}
  ]})");
  StepTicks(2);
  EXPECT_TRUE(journal.lines.empty());
  EXPECT_FALSE(Find("Sleeper/Kid")->activeInHierarchy());

  Find("Sleeper")->SetActive(true);
  // Each object gets its OnCreate and OnEnable together, the parent's pair before the child's, all
  // inside SetActive.
  EXPECT_EQ(journal.Take(),
            (Lines{"Sleeper.OnCreate", "Sleeper.OnEnable", "Kid.OnCreate", "Kid.OnEnable"}));
  StepTicks(1);
  EXPECT_EQ(journal.Of("Kid"), (Lines{"Kid.Start", "Kid.PhysicsTick", "Kid.Tick", "Kid.LateTick"}));
}

// With no OnCreate there is nothing to undo, so neither OnDisable nor OnDestroy runs.
TEST_F(Lifecycle, ObjectsNeverActivatedAreDestroyedWithoutHooks) {
  LoadSceneJson(
      R"({"objects": [{"name": "Sleeper", "active": false, "components": [{"type": "HookRecorder"}]}]})");
  scene().Destroy(*Find("Sleeper"));
  StepTicks(1);
  EXPECT_EQ(Find("Sleeper"), nullptr);
  EXPECT_TRUE(journal.lines.empty());
}

// Has no end of its own; it goes on until its component's routines are stopped. The counter must
// outlive it.
Routine CountFrames(int* frames) {
  for (;;) {
    ++*frames;
    co_await NextFrame{};
  }
}

TEST_F(Lifecycle, DeactivatingRunsOnDisableAndStopsRoutines) {
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}],
    "children": [{"name": "Kid", "components": [{"type": "HookRecorder"}]}]}]})");
  int frames = 0;
  Get<HookRecorder>("A/Kid")->StartRoutine(CountFrames(&frames));
  StepTicks(3);
  // StartRoutine already runs the body up to its first wait, which counts 1; the three frames add
  // 3.
  EXPECT_EQ(frames, 4);
  journal.Take();

  Find("A")->SetActive(false);
  // OnDisable runs within the call, parent before child, without waiting for the end of the frame.
  EXPECT_EQ(journal.Take(), (Lines{"A.OnDisable", "Kid.OnDisable"}));
  StepTicks(3);
  Find("A")->SetActive(true);
  StepTicks(3);
  EXPECT_EQ(frames, 4) << "a deactivated object's routines stay stopped";
  // The journal was emptied after the first three frames, so these counts cover the time since the
  // return: enabled again and ticking, but not started again.
  EXPECT_EQ(journal.Count("Kid.OnEnable"), 1);
  EXPECT_EQ(journal.Count("Kid.Start"), 0);
  EXPECT_EQ(journal.Count("Kid.Tick"), 3);
}

TEST_F(Lifecycle, DestroyRunsOnDisableThenOnDestroyAtTheEndOfTheFrame) {
  LoadSceneJson(R"({"objects": [
    {"name": "A", "components": [{"type": "HookRecorder"}],
     "children": [{"name": "Kid", "components": [{"type": "HookRecorder"}]}]},
    {"name": "B", "components": [{"type": "HookRecorder"}]}
  ]})");
  StepTicks(1);
  // A Ref turns false once its object is gone, so it can be tested after the destroy where a plain
  // pointer could not.
  Ref<GameObject> a = Find("A");
  Ref<HookRecorder> kid = Get<HookRecorder>("A/Kid");
  journal.Once("A.Tick", [this](Component& c) { scene().Destroy(c.gameObject()); });
  bool seenLate = false;
  journal.Once("B.LateTick", [&](Component&) {
    seenLate = true;
    // The destroy was asked for in A's Tick, and B's LateTick comes later in the same frame: A is
    // marked but still there.
    EXPECT_EQ(scene().Find("A"), a.get()) << "still findable until the end of the frame";
    EXPECT_TRUE(a->IsDestroying());
  });
  journal.Take();
  StepTicks(1);
  EXPECT_TRUE(seenLate);
  // A and its child keep their LateTick in this frame. At its end OnDisable goes through the whole
  // tree before the first OnDestroy, so no object is destroyed while another in the tree is still
  // enabled.
  EXPECT_EQ(journal.Take(),
            (Lines{"A.PhysicsTick", "Kid.PhysicsTick", "B.PhysicsTick", "A.Tick", "Kid.Tick",
                   "B.Tick", "A.LateTick", "Kid.LateTick", "B.LateTick", "A.OnDisable",
                   "Kid.OnDisable", "A.OnDestroy", "Kid.OnDestroy"}));
  EXPECT_FALSE(a);
  EXPECT_FALSE(kid);
  EXPECT_EQ(Find("A"), nullptr);
  EXPECT_EQ(scene().Roots().size(), 1u);
}

TEST_F(Lifecycle, DestroyWithADelayWaitsForThatMuchGameTime) {
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]}]})");
  // At half speed 0.5 s of game time takes 60 frames at 60 fps: after 59 the clock has moved about
  // 0.492 s, and the sixtieth reaches 0.5.
  engine.time().timeScale = 0.5f;
  Ref<GameObject> a = Find("A");
  scene().Destroy(*a, 0.5);
  // A delayed destroy does not mark the object until its time has come.
  EXPECT_FALSE(a->IsDestroying());
  StepFrames(59);
  EXPECT_TRUE(a);
  EXPECT_EQ(journal.Count("A.OnDestroy"), 0);
  StepFrames(1);
  EXPECT_FALSE(a);
  EXPECT_EQ(journal.Count("A.OnDestroy"), 1);
}

TEST_F(Lifecycle, DestroyingTwiceRunsOnDestroyOnce) {
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]}]})");
  // The delayed request comes first and is overtaken by the two immediate ones. Stepping 0.5 s
  // carries the clock past its 0.1 s, when the object is long gone, and that must pass without an
  // error.
  scene().Destroy(*Find("A"), 0.1);
  scene().Destroy(*Find("A"));
  scene().Destroy(*Find("A"));
  StepSeconds(0.5);
  EXPECT_EQ(journal.Count("A.OnDestroy"), 1);
  EXPECT_TRUE(Problems().empty());
}

TEST_F(Lifecycle, DestroyingOneComponentLeavesItsObject) {
  LoadSceneJson(
      R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}, {"type": "Probe"}]}]})");
  Ref<HookRecorder> rec = Get<HookRecorder>("A");
  scene().Destroy(*rec);
  // As with whole objects, the component lives on until the end of the frame.
  EXPECT_TRUE(rec);
  StepTicks(1);
  EXPECT_FALSE(rec);
  EXPECT_EQ(journal.Of("A").back(), "A.OnDestroy");
  ASSERT_NE(Find("A"), nullptr);
  // The Probe remains: the object keeps its other components.
  EXPECT_EQ(Find("A")->Components().size(), 1u);
}

// Destroying a component's own object from inside any of its hooks is carried
// out once, at the end of the frame, with no error.
class LifecycleDestroyIn : public Lifecycle, public ::testing::WithParamInterface<const char*> {};

TEST_P(LifecycleDestroyIn, AHookDestroyingItsObjectIsCarriedOutOnce) {
  // Set before the load, since OnCreate and OnEnable already run there.
  journal.Once(std::string("A.") + GetParam(),
               [this](Component& c) { scene().Destroy(c.gameObject()); });
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                {"name": "B", "components": [{"type": "HookRecorder"}]}]})");
  StepTicks(3);
  EXPECT_EQ(Find("A"), nullptr);
  EXPECT_EQ(journal.Count("A.OnDestroy"), 1);
  // Removing A must not make the passes skip its neighbour: B ticks in all three frames.
  EXPECT_EQ(journal.Count("B.Tick"), 3);
  EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
}

INSTANTIATE_TEST_SUITE_P(Hooks, LifecycleDestroyIn,
                         ::testing::Values("OnCreate", "OnEnable", "Start", "PhysicsTick", "Tick",
                                           "LateTick"));

class LifecycleThrowIn : public Lifecycle, public ::testing::WithParamInterface<const char*> {};

TEST_P(LifecycleThrowIn, AHookExceptionIsLoggedWithObjectAndComponentAndTheLoopGoesOn) {
  ExpectErrorLog("A (HookRecorder).");
  const std::string hook = GetParam();
  // Placed before the load so that a throw from OnCreate or OnEnable happens inside it; the load
  // must still bring in B.
  journal.actions["A." + hook] = [](Component&) { throw std::runtime_error("boom"); };
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                {"name": "B", "components": [{"type": "HookRecorder"}]}]})");
  StepTicks(3);
  // Destroying A brings its OnDisable and OnDestroy into play, the two hooks that plain stepping
  // does not reach.
  scene().Destroy(*Find("A"));
  StepTicks(1);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "A (HookRecorder)." + hook + ": boom"))
      << ::testing::PrintToString(Problems());
  // Three frames and one more for the destroy: B misses none of them, whichever hook of A throws.
  EXPECT_EQ(journal.Count("B.Tick"), 4);
  EXPECT_EQ(journal.Count("B.LateTick"), 4);
  // A hook that threw does not spare A its OnDestroy, and a throw from OnDestroy itself does not
  // bring a second call.
  EXPECT_EQ(journal.Count("A.OnDestroy"), 1);
}

INSTANTIATE_TEST_SUITE_P(Hooks, LifecycleThrowIn,
                         ::testing::Values("OnCreate", "OnEnable", "Start", "PhysicsTick", "Tick",
                                           "LateTick", "OnDisable", "OnDestroy"));

TEST_F(Lifecycle, ObjectsCreatedWhileTheSceneUnloadsGoWithIt) {
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]}]})");
  // The object is made while its scene is being torn down, after A's own turn has come. Unloading
  // must go on until such latecomers are gone too, or they would be left behind.
  journal.Once("A.OnDestroy",
               [this](Component&) { scene().CreateObject("Late").AddComponent<HookRecorder>(); });
  ASSERT_TRUE(engine.LoadSceneFile(SceneFile{"Empty", "empty.json", {}, {}}));
  EXPECT_EQ(scene().ObjectCount(), 0u);
  // The latecomer gets its hooks in matching pairs but no Start, as no frame runs before it goes.
  EXPECT_EQ(journal.Of("Late"),
            (Lines{"Late.OnCreate", "Late.OnEnable", "Late.OnDisable", "Late.OnDestroy"}));
}

TEST_F(Lifecycle, NothingCanBeAttachedUnderAnObjectBeingRemoved) {
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                {"name": "B", "components": [{"type": "HookRecorder"}]}],
                    "templates": {"Coin": {"name": "Coin"}}})");
  journal.Once("A.OnDestroy", [this](Component& a) {
    // The first attempt moves an existing object and the second makes a new one. Under A, both
    // would be destroyed along with it.
    Find("B")->transform().SetParent(&a.transform());
    scene().Instantiate(scene().FindTemplate("Coin"), &a.transform());
  });
  scene().Destroy(*Find("A"));
  StepTicks(2);
  ASSERT_NE(Find("B"), nullptr) << "B stays, at the root";
  EXPECT_EQ(Find("B")->transform().Parent(), nullptr);
  // The copy is still made, just not under A.
  EXPECT_NE(Find("Coin"), nullptr);
  EXPECT_EQ(journal.Count("B.OnDestroy"), 0);
  // One warning for each of the two refused attempts.
  EXPECT_EQ(log.Count(LogLevel::Warning, "destroyed object \"A\""), 2)
      << ::testing::PrintToString(Problems());
}

TEST_F(Lifecycle, ComponentAddedToAnActiveObjectIsCreatedAtOnce) {
  LoadSceneJson(R"({"objects": [{"name": "A"}]})");
  // The object is active, so OnCreate and OnEnable have run by the time AddComponent returns;
  // Start waits for the next step, as after a load.
  Find("A")->AddComponent<HookRecorder>();
  EXPECT_EQ(journal.Take(), (Lines{"A.OnCreate", "A.OnEnable"}));
  StepTicks(1);
  EXPECT_EQ(journal.Take(), (Lines{"A.Start", "A.PhysicsTick", "A.Tick", "A.LateTick"}));
}

TEST_F(Lifecycle, ReparentingUnderAnInactiveObjectDeactivates) {
  LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                {"name": "Off", "active": false}]})");
  Find("A")->transform().SetParent(&Find("Off")->transform());
  // Being under an inactive parent is enough: the hook runs inside SetParent, though A itself was
  // never set inactive.
  EXPECT_EQ(journal.Of("A").back(), "A.OnDisable");
  EXPECT_FALSE(Find("Off/A")->activeInHierarchy());
  // The way back works alike: at the root nothing holds A inactive, and OnEnable runs without a
  // frame being stepped.
  Find("Off/A")->transform().SetParent(nullptr);
  EXPECT_EQ(journal.Of("A").back(), "A.OnEnable");
}

}  // namespace
}  // namespace morvelle::testing
