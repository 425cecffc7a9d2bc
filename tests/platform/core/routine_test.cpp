// Waiting routines: waits against the game clock, stopping, and ownership.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/core/scene.h"
#include "tests/platform/core/core_fixture.h"

namespace morvelle::testing {
namespace {

// Sets *flag when the routine's frame is destroyed, however it ends.
struct SetOnExit {
  // Must outlive the routine's frame, since the destructor writes through it.
  bool* flag;
  ~SetOnExit() { *flag = true; }
};

// The routine keeps these pointers across its wait, so their targets must live until it ends.
Routine WaitThenMark(double seconds, int64_t* resumedFrame, const Time* clock) {
  co_await WaitSeconds(seconds);
  *resumedFrame = clock->frameCount;
}

Routine NextFrameThenMark(int64_t* resumedFrame, const Time* clock) {
  co_await NextFrame{};
  *resumedFrame = clock->frameCount;
}

// Counts once when started and once per frame after that, so n frames give n + 1. The guard lives
// in the coroutine frame and goes only with it, as the loop never ends by itself.
Routine Forever(int* resumes, bool* ended) {
  SetOnExit guard{ended};
  for (;;) {
    ++*resumes;
    co_await NextFrame{};
  }
}

class Routines : public CoreFixture {
 protected:
  void SetUp() override {
    LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]}]})");
    owner = Get<HookRecorder>("A");
    // Steps the first frame here, so each test starts with a component that has already ticked
    // once.
    StepFrames(1);
  }
  /// Frames from the start of the routine to the frame it resumed in.
  int64_t FramesUntilResumed(Routine r, int maxFrames = 1000) {
    // -1 stands for "not resumed yet". It is also the result when maxFrames pass without the
    // routine coming back, in which case the routine is still waiting on the owner.
    resumed = -1;
    const int64_t start = engine.time().frameCount;
    owner->StartRoutine(std::move(r));
    for (int i = 0; i < maxFrames && resumed < 0; ++i) StepFrames(1);
    return resumed < 0 ? -1 : resumed - start;
  }
  HookRecorder* owner = nullptr;
  int64_t resumed = -1;
};

TEST_F(Routines, WaitSecondsCountsGameTimeUnderTheTimeScale) {
  struct Case {
    double seconds;
    float timeScale;
    int64_t frames;  // at 60 fps
  };
  // Frames are seconds / timeScale * 60, so 1 s at half speed takes 120. Waits of zero or less
  // still take one frame and never resume at once.
  const Case cases[] = {{1.0, 1.0f, 60},  {1.0, 0.5f, 120}, {1.0, 2.0f, 30},
                        {0.25, 1.0f, 15}, {0.0, 1.0f, 1},   {-1.0, 1.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.seconds << " s at time scale " << c.timeScale);
    engine.time().timeScale = c.timeScale;
    EXPECT_EQ(FramesUntilResumed(WaitThenMark(c.seconds, &resumed, &engine.time())), c.frames);
  }
}

TEST_F(Routines, NextFrameResumesInTheFollowingFrameEvenWhenPaused) {
  EXPECT_EQ(FramesUntilResumed(NextFrameThenMark(&resumed, &engine.time())), 1);
  engine.time().timeScale = 0.0f;
  EXPECT_EQ(FramesUntilResumed(NextFrameThenMark(&resumed, &engine.time())), 1);
}

TEST_F(Routines, TimedWaitsDoNotEndWhilePaused) {
  engine.time().timeScale = 0.0f;
  // 600 paused frames are 10 s of real time against a wait of 0.1 s. The same routine goes on
  // waiting and must finish within 6 frames once time runs again.
  EXPECT_EQ(FramesUntilResumed(WaitThenMark(0.1, &resumed, &engine.time()), 600), -1);
  engine.time().timeScale = 1.0f;
  for (int i = 0; i < 6 && resumed < 0; ++i) StepFrames(1);
  EXPECT_GE(resumed, 0);
}

Routine WaitForFlag(const bool* flag, int* checks, int64_t* resumedFrame, const Time* clock) {
  // The condition captures the pointers by value, so it depends only on what they point to.
  co_await WaitUntil([flag, checks] {
    ++*checks;
    return *flag;
  });
  *resumedFrame = clock->frameCount;
}

TEST_F(Routines, WaitUntilResumesInTheFirstFrameItsConditionHolds) {
  bool flag = true;
  int checks = 0;
  EXPECT_EQ(FramesUntilResumed(WaitForFlag(&flag, &checks, &resumed, &engine.time())), 1)
      << "a condition already true still waits for the next frame";
  EXPECT_EQ(checks, 1);

  flag = false;
  checks = 0;
  owner->StartRoutine(WaitForFlag(&flag, &checks, &resumed, &engine.time()));
  // The first part left a frame number here; it has to be cleared before the frames below for the
  // -1 check to mean anything.
  resumed = -1;
  StepFrames(5);
  EXPECT_EQ(resumed, -1);
  // One check per frame and none at the start.
  EXPECT_EQ(checks, 5);
  flag = true;
  StepFrames(1);
  EXPECT_EQ(resumed, engine.time().frameCount);
  StepFrames(3);
  // The sixth check found the flag set; the three frames after it must not call the condition
  // again.
  EXPECT_EQ(checks, 6);
}

TEST_F(Routines, AThrowingConditionIsLoggedAndEndsTheRoutine) {
  ExpectErrorLog("A (HookRecorder).routine condition: bad condition");
  bool ended = false;
  // The pointer is passed as a parameter because parameters are copied into the coroutine frame.
  // Captures would live in the lambda object, a temporary that is gone before the routine resumes.
  owner->StartRoutine([](bool* ended) -> Routine {
    SetOnExit guard{ended};
    co_await WaitUntil([]() -> bool { throw std::runtime_error("bad condition"); });
  }(&ended));
  StepFrames(2);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "A (HookRecorder)"));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "bad condition"));
}

TEST_F(Routines, AThrowingRoutineIsLoggedWithItsComponent) {
  ExpectErrorLog("A (HookRecorder).routine: routine failed");
  owner->StartRoutine([]() -> Routine {
    // Suspends first so that the throw comes during a frame and not inside StartRoutine.
    co_await NextFrame{};
    throw std::runtime_error("routine failed");
  }());
  StepFrames(2);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "A (HookRecorder).routine: routine failed"));
  // One tick from SetUp and two from here: the component keeps ticking after its routine failed.
  EXPECT_EQ(journal.Count("A.Tick"), 3);
}

TEST_F(Routines, RoutinesResumeInTheOrderTheyStarted) {
  std::vector<int> order;
  auto tagger = [](std::vector<int>* out, int id) -> Routine {
    for (;;) {
      co_await NextFrame{};
      out->push_back(id);
    }
  };
  // The ids are out of numeric order, so resuming by id would give a different result from
  // resuming by start.
  for (int id : {3, 1, 2}) owner->StartRoutine(tagger(&order, id));
  StepFrames(2);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 3, 1, 2}));
}

TEST_F(Routines, StopRoutineStopsOnlyThatOne) {
  int a = 0, b = 0;
  bool aEnded = false, bEnded = false;
  const RoutineId ida = owner->StartRoutine(Forever(&a, &aEnded));
  owner->StartRoutine(Forever(&b, &bEnded));
  ASSERT_TRUE(ida);
  StepFrames(2);
  owner->StopRoutine(ida);
  // Stopping destroys the frame at once, without waiting for the next step.
  EXPECT_TRUE(aEnded);
  StepFrames(2);
  // a ran at its start and in two frames; b ran at its start and in all four.
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 5);
  owner->StopRoutine(ida);  // again: nothing happens
  owner->StopAllRoutines();
  EXPECT_TRUE(bEnded);
  StepFrames(1);
  EXPECT_EQ(b, 5);
}

Routine StopsItself(HookRecorder* self, int* resumes, bool* ended) {
  SetOnExit guard{ended};
  for (;;) {
    ++*resumes;
    // The routine is executing when it makes this call, and a coroutine may only be destroyed
    // while suspended. Its frame can therefore go no earlier than the co_await below. The two
    // routines after this one take the same risk by other means.
    if (*resumes == 3) self->StopAllRoutines();
    co_await NextFrame{};
  }
}

Routine DeactivatesItsObject(HookRecorder* self, int* resumes, bool* ended) {
  SetOnExit guard{ended};
  for (;;) {
    ++*resumes;
    if (*resumes == 3) self->gameObject().SetActive(false);
    co_await NextFrame{};
  }
}

Routine DestroysItsObject(HookRecorder* self, int* resumes, bool* ended) {
  SetOnExit guard{ended};
  for (;;) {
    ++*resumes;
    if (*resumes == 3) self->scene().Destroy(self->gameObject());
    co_await NextFrame{};
  }
}

TEST_F(Routines, ARoutineCanEndItselfThroughItsOwnObject) {
  using Maker = Routine (*)(HookRecorder*, int*, bool*);
  struct Case {
    const char* what;
    Maker make;
  };
  const Case cases[] = {{"stops all routines", StopsItself},
                        {"deactivates its object", DeactivatesItsObject},
                        {"destroys its object", DestroysItsObject}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh object, as the previous one left it deactivated or destroyed. The
    // load also replaces the scene that `owner` points into, hence Get below.
    LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]}]})");
    int resumes = 0;
    bool ended = false;
    Get<HookRecorder>("A")->StartRoutine(c.make(Get<HookRecorder>("A"), &resumes, &ended));
    // The count reaches 3 in the second frame, so three more frames are left in which a surviving
    // routine would show up.
    StepFrames(5);
    EXPECT_EQ(resumes, 3);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
  }
}

TEST_F(Routines, RoutinesEndWithTheirComponent) {
  int resumes = 0;
  bool ended = false;
  owner->StartRoutine(Forever(&resumes, &ended));
  scene().Destroy(*owner);
  // Destroy only takes effect within the next frame. The routine still resumes once in it, which
  // makes 2 with the run at its start.
  EXPECT_FALSE(ended);
  StepFrames(1);
  EXPECT_TRUE(ended);
  EXPECT_EQ(resumes, 2);

  LoadSceneJson(R"({"objects": [{"name": "B", "components": [{"type": "HookRecorder"}]}]})");
  ended = false;
  Get<HookRecorder>("B")->StartRoutine(Forever(&resumes, &ended));
  ASSERT_TRUE(engine.LoadSceneFile(SceneFile{"Empty", "empty.json", {}, {}}));
  EXPECT_TRUE(ended) << "a scene load ends the old scene's routines";
}

TEST_F(Routines, ARoutineCannotStartOnAnInactiveObject) {
  int resumes = 0;
  bool ended = false;
  owner->gameObject().SetActive(false);
  // The returned id is false when the start is refused. A routine's body does not run until it is
  // started, so the guard in Forever is never constructed and `ended` stays false.
  EXPECT_FALSE(owner->StartRoutine(Forever(&resumes, &ended)));
  EXPECT_EQ(resumes, 0);
  EXPECT_FALSE(ended) << "a refused routine never runs";
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "A (HookRecorder)"));
}

TEST_F(Routines, ADisabledComponentKeepsItsRoutines) {
  int resumes = 0;
  bool ended = false;
  owner->StartRoutine(Forever(&resumes, &ended));
  owner->SetEnabled(false);
  StepFrames(3);
  // One run at the start plus three frames: disabling stops no routine, unlike deactivating the
  // object.
  EXPECT_EQ(resumes, 4);
  owner->StopAllRoutines();  // before `ended` goes out of scope
  EXPECT_TRUE(ended);
}

Routine Spawner(HookRecorder* self, std::vector<std::string>* out) {
  out->push_back("outer starts");
  // The inner routine runs up to its first co_await inside this call, so its first line is written
  // before the outer one suspends.
  self->StartRoutine([](std::vector<std::string>* out) -> Routine {
    out->push_back("inner starts");
    co_await NextFrame{};
    out->push_back("inner resumes");
  }(out));
  co_await NextFrame{};
  out->push_back("outer resumes");
}

TEST_F(Routines, ARoutineStartedByARoutineRunsAtOnceAndResumesAfterIt) {
  std::vector<std::string> out;
  owner->StartRoutine(Spawner(owner, &out));
  StepFrames(1);
  // The inner routine reached its wait first, yet the outer one resumes first: the order follows
  // when routines were started, not when they began to wait.
  EXPECT_EQ(out, (std::vector<std::string>{"outer starts", "inner starts", "outer resumes",
                                           "inner resumes"}));
}

}  // namespace
}  // namespace morvelle::testing
