// The frame loop: phase order, physics ticks per frame, and the clock.
#include <gtest/gtest.h>

#include "platform/anim/animator.h"
#include "platform/core/scene.h"
#include "tests/platform/core/core_fixture.h"

namespace morvelle::testing {
namespace {

/// Counts physics ticks and remembers the frame time each hook read.
class Clocked : public Component {
 public:
  // The counter runs on for the life of the component, so tests compare differences or a fresh
  // component's count.
  int physicsTicks = 0;
  // Both deltas start at -1, a value no frame gives, so a hook that never ran cannot pass for one
  // that read a zero delta.
  float physicsDelta = -1.0f;
  float tickDelta = -1.0f;
  void PhysicsTick() override {
    ++physicsTicks;
    physicsDelta = time().deltaTime;
    EXPECT_TRUE(time().inPhysicsTick);
  }
  void Tick() override {
    tickDelta = time().deltaTime;
    EXPECT_FALSE(time().inPhysicsTick);
  }
};

class FrameLoop : public CoreFixture {
 protected:
  void SetUp() override {
    LoadSceneJson(R"({"objects": [{"name": "A"}]})");
    // The scene owns the component; this pointer is good until the next scene load.
    clocked = &Find("A")->AddComponent<Clocked>();
  }
  // Returns the ticks of these frames alone, so that cases run one after another can share the
  // counter.
  int TicksOver(int frames, double fps = 60.0) {
    const int before = clocked->physicsTicks;
    StepFrames(frames, fps);
    return clocked->physicsTicks - before;
  }
  Clocked* clocked = nullptr;
};

// Expected ticks are frames / fps * timeScale / step. At half speed 60 frames make 0.5 s of game
// time, and 0.5 / 0.02 is 25. The last case runs 600 frames because a step as long as the frame
// leaves no slack: a rounding error that built up would show as a tick lost or gained.
TEST_F(FrameLoop, PhysicsTicksFollowTheAccumulatedScaledTime) {
  struct Case {
    const char* what;
    float step;
    float timeScale;
    double fps;
    int frames;
    int ticks;
  };
  const Case cases[] = {
      {"60 fps, step 0.02", 0.02f, 1.0f, 60, 60, 50},
      {"30 fps, step 0.02", 0.02f, 1.0f, 30, 30, 50},
      {"144 fps, step 0.02", 0.02f, 1.0f, 144, 144, 50},
      {"half speed", 0.02f, 0.5f, 60, 60, 25},
      {"double speed", 0.02f, 2.0f, 60, 60, 100},
      {"paused", 0.02f, 0.0f, 60, 60, 0},
      {"step 0.01", 0.01f, 1.0f, 60, 60, 100},
      {"step equal to the frame", 1.0f / 60.0f, 1.0f, 60, 600, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.time().fixedDeltaTime = c.step;
    engine.time().timeScale = c.timeScale;
    EXPECT_EQ(TicksOver(c.frames, c.fps), c.ticks);
  }
}

// Three frames at 60 fps make 0.05 s, enough for two steps of 0.02 with 0.01 left over. Three more
// at half speed add 0.025 s, so a physics tick does fall in the second half and physicsDelta is
// read afresh there.
TEST_F(FrameLoop, FrameTimeReadsAsTheStepInsidePhysicsTicks) {
  StepFrames(3);
  EXPECT_FLOAT_EQ(clocked->physicsDelta, 0.02f);
  EXPECT_FLOAT_EQ(clocked->tickDelta, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(engine.time().deltaTime, 1.0f / 60.0f) << "restored after the physics ticks";

  engine.time().timeScale = 0.5f;
  StepFrames(3);
  EXPECT_FLOAT_EQ(clocked->physicsDelta, 0.02f) << "the step is game time: not scaled again";
  EXPECT_FLOAT_EQ(clocked->tickDelta, 0.5f / 60.0f);
}

TEST_F(FrameLoop, ALongFrameIsCappedAndItsPhysicsTicksLimited) {
  const double before = engine.time().time;
  engine.Frame(2.0);
  EXPECT_FLOAT_EQ(engine.time().deltaTime, engine.time().maximumDeltaTime);
  EXPECT_NEAR(engine.time().time - before, engine.time().maximumDeltaTime, 1e-6);
  // The cap holds for scaled time; the unscaled delta still reports the full two seconds.
  EXPECT_FLOAT_EQ(engine.time().unscaledDeltaTime, 2.0f);
  EXPECT_EQ(clocked->physicsTicks, 16) << "1/3 s at 0.02 is 16 ticks";

  engine.time().maxPhysicsTicksPerFrame = 4;
  // A frame at 3 fps lasts 1/3 s and would be worth 16 ticks, but the limit allows 4.
  EXPECT_EQ(TicksOver(1, 3.0), 4);
  // This frame lasts 0.02 s, one step. Had the ticks cut off above been kept as a debt, it would
  // run 4 again.
  EXPECT_EQ(TicksOver(1, 50.0), 1) << "time past the limit is dropped, not owed";
}

TEST_F(FrameLoop, APausedGameKeepsFramesButNotGameTime) {
  engine.time().timeScale = 0.0f;
  const double before = engine.time().time;
  const int64_t frames = engine.time().frameCount;
  StepFrames(10);
  // Exact equality is right here: a scaled delta of zero adds nothing, so no rounding comes in.
  EXPECT_EQ(engine.time().time, before);
  EXPECT_EQ(engine.time().frameCount, frames + 10);
  EXPECT_NEAR(engine.time().unscaledTime, 10.0 / 60.0, 1e-9);
  EXPECT_EQ(clocked->physicsTicks, 0);
  // Zero, not the initial -1, shows that Tick still runs while the game is paused.
  EXPECT_EQ(clocked->tickDelta, 0.0f);
}

// Both settings belong to the engine's clock, not to the scene, so replacing the scene must leave
// them alone.
TEST_F(FrameLoop, TimeScaleAndStepOutliveASceneLoad) {
  engine.time().timeScale = 0.25f;
  engine.time().fixedDeltaTime = 0.01f;
  LoadSceneJson(R"({"objects": []})");
  EXPECT_EQ(engine.time().timeScale, 0.25f);
  EXPECT_EQ(engine.time().fixedDeltaTime, 0.01f);
}

// Each phase appends its name; one frame shows the whole order.
class PhaseProbe : public Component {
 public:
  // Must be set before the first frame, since each hook writes through it unchecked.
  std::vector<std::string>* out = nullptr;
  void PhysicsTick() override { out->push_back("physics tick"); }
  void Tick() override { out->push_back("tick"); }
  void LateTick() override { out->push_back("late tick"); }
  void OnAnimatorMove() override { out->push_back("animator move"); }
  void Scheduled() { out->push_back("scheduled call"); }
  void OnDestroy() override { out->push_back("destroy"); }
};

// Runs up to the co_await when started and writes its line when resumed, which marks the place of
// routines in the frame.
Routine Resumes(std::vector<std::string>* out) {
  co_await NextFrame{};
  out->push_back("routine");
}

// Stands in for the scene's physics and records when the loop calls it, without simulating
// anything.
class Physics : public ScenePhysics {
 public:
  explicit Physics(std::vector<std::string>* out) : out_(out) {}
  void Step(float) override { out_->push_back("physics step"); }
  void DispatchEvents() override { out_->push_back("physics events"); }

 private:
  std::vector<std::string>* out_;
};

TEST_F(FrameLoop, PhasesRunInFrameOrder) {
  std::vector<std::string> out;
  engine.registry().Register<PhaseProbe>("PhaseProbe").Method("Scheduled", &PhaseProbe::Scheduled);
  // Set before the load, as the factory is handed the scene it makes physics for.
  engine.makePhysics = [&out](Scene&) { return std::make_unique<Physics>(&out); };
  engine.sampleInput = [&out] { out.push_back("input"); };
  engine.draw = [&out] { out.push_back("draw"); };
  engine.AddFrameEndHook([&out] { out.push_back("frame end"); });
  LoadSceneJson(R"({"objects": [{"name": "P", "components": [{"type": "Animator"}]}]})");
  auto& probe = Find("P")->AddComponent<PhaseProbe>();
  probe.out = &out;
  // A first frame gets start-up work out of the way; its lines are dropped so that the list below
  // holds exactly one frame.
  StepTicks(1);
  out.clear();
  probe.StartRoutine(Resumes(&out));
  // Even with no delay the call is not made on the spot but waits for its own phase, after the
  // routines.
  probe.Invoke("Scheduled", 0.0);
  // Destroy only marks the object here. Its hooks still run through this frame, and OnDestroy
  // comes after the draw.
  scene().Destroy(*Find("P"));
  StepTicks(1);
  EXPECT_EQ(out,
            (std::vector<std::string>{"input", "physics tick", "physics step", "physics events",
                                      "tick", "routine", "scheduled call", "animator move",
                                      "late tick", "draw", "destroy", "frame end"}));
  // These callbacks refer to the local list and must not outlive it in the engine.
  engine.makePhysics = nullptr;
  engine.sampleInput = nullptr;
  engine.draw = nullptr;
}

TEST_F(FrameLoop, InputEdgesLastOneFrame) {
  engine.sampleInput = [this] {
    // The input arrives in the second of the two frames below, so its edges are still fresh when
    // they are checked. On later frames nothing is set, which leaves the key held and the finger
    // resting.
    if (engine.time().frameCount == 2) {
      engine.input().SetKey("space", true);
      engine.input().SetMouseButton(0, true);
      engine.input().SetTouch(0, TouchPhase::Began, {10, 10});
    }
  };
  StepFrames(2);
  Input& in = engine.input();
  EXPECT_TRUE(in.GetKeyDown("space"));
  EXPECT_TRUE(in.GetMouseButtonDown(0));
  ASSERT_EQ(in.touchCount(), 1);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Began);
  StepFrames(1);
  EXPECT_FALSE(in.GetKeyDown("space"));
  EXPECT_TRUE(in.GetKey("space"));
  EXPECT_FALSE(in.GetMouseButtonDown(0));
  EXPECT_TRUE(in.GetMouseButton(0));
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Stationary);
  engine.sampleInput = nullptr;
}

}  // namespace
}  // namespace morvelle::testing
