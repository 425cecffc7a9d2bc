// Scheduled calls by name: Invoke, InvokeRepeating, CancelInvoke.
#include <gtest/gtest.h>

#include "platform/core/scene.h"
#include "tests/platform/core/core_fixture.h"

namespace morvelle::testing {
namespace {

// Loads objects A and B, each with a HookRecorder, so a test can schedule calls on A, step time
// and then count journal entries such as "A.Ping". B is there to show that a name or a cancel on
// one component leaves the other's calls alone.
class ScheduledCall : public CoreFixture {
 protected:
  void SetUp() override {
    LoadSceneJson(R"({"objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                  {"name": "B", "components": [{"type": "HookRecorder"}]}]})");
    a = Get<HookRecorder>("A");
    // Drops whatever loading the scene recorded, so each test counts its own calls from zero.
    journal.Take();
  }
  /// Frames (at 60 fps) in which "A.<name>" was recorded, counted from now.
  std::vector<int> FramesCalled(const std::string& name, int frames) {
    std::vector<int> out;
    for (int f = 1; f <= frames; ++f) {
      // Emptied before each step, so Count sees a single frame; a call made twice in frame 6 is
      // listed as 6, 6. On return the journal still holds the last frame's entries.
      journal.Take();
      StepFrames(1);
      for (int n = journal.Count("A." + name); n > 0; --n) out.push_back(f);
    }
    return out;
  }
  HookRecorder* a = nullptr;
};

TEST_F(ScheduledCall, InvokeCallsOnceAfterThatMuchGameTime) {
  // At half speed a 1/60 s frame advances game time by 1/120 s, so 0.25 s comes due in frame 30,
  // not frame 15.
  engine.time().timeScale = 0.5f;
  a->Invoke("Ping", 0.25);
  EXPECT_TRUE(a->IsInvoking("Ping"));
  EXPECT_EQ(FramesCalled("Ping", 60), (std::vector<int>{30}));
  EXPECT_FALSE(a->IsInvoking("Ping"));
}

TEST_F(ScheduledCall, InvokeRepeatingCallsAtTheDelayThenEveryRate) {
  a->InvokeRepeating("Ping", 0.5, 0.25);
  // The delay of 0.5 s is 30 frames and the rate of 0.25 s is 15, which gives 30, 45 and 60.
  EXPECT_EQ(FramesCalled("Ping", 61), (std::vector<int>{30, 45, 60}));
  EXPECT_TRUE(a->IsInvoking("Ping"));
}

TEST_F(ScheduledCall, ARateShorterThanAFrameCallsSeveralTimesInOneFrame) {
  a->InvokeRepeating("Ping", 0.0, 0.005);
  // The fifth call, due at 0.020, lies past the frame's end at about 0.0167 and has to wait.
  EXPECT_EQ(FramesCalled("Ping", 1).size(), 4u)
      << "due at 0, 0.005, 0.010, 0.015 of a 1/60 s frame";
}

TEST_F(ScheduledCall, PendingCallsOfOneNameAccumulateAndCancelRemovesThemAll) {
  a->Invoke("Ping", 0.1);
  a->Invoke("Ping", 0.1);
  a->Invoke("Pong", 0.1);
  Get<HookRecorder>("B")->Invoke("Ping", 0.1);
  // A delay of 0.1 s is 6 frames. The second Invoke adds to the first rather than replacing it,
  // hence two entries.
  EXPECT_EQ(FramesCalled("Ping", 6), (std::vector<int>{6, 6}));

  a->Invoke("Ping", 0.1);
  a->InvokeRepeating("Ping", 0.05, 0.05);
  a->Invoke("Pong", 0.1);
  a->CancelInvoke("Ping");
  EXPECT_FALSE(a->IsInvoking("Ping"));
  EXPECT_TRUE(a->IsInvoking("Pong"));
  // Frame 6 above left A.Pong and B.Ping in the journal; without this they would spoil the counts
  // below.
  journal.Take();
  StepSeconds(0.5);
  EXPECT_EQ(journal.Count("A.Ping"), 0);
  EXPECT_EQ(journal.Count("A.Pong"), 1);
  EXPECT_EQ(journal.Count("B.Ping"), 0) << "B's call came due earlier";
}

TEST_F(ScheduledCall, CancelInvokeWithoutANameRemovesEveryCallOfTheComponent) {
  a->Invoke("Ping", 0.1);
  a->InvokeRepeating("Pong", 0.1, 0.1);
  Get<HookRecorder>("B")->Invoke("Ping", 0.1);
  a->CancelInvoke();
  StepSeconds(0.5);
  EXPECT_EQ(journal.Count("A.Ping") + journal.Count("A.Pong"), 0);
  EXPECT_EQ(journal.Count("B.Ping"), 1);
}

TEST_F(ScheduledCall, ARepeatingCallCanCancelItself) {
  // The cancel comes from inside the running call, so it must stop the next repeat too; otherwise
  // a second at this rate would bring about ten calls.
  journal.actions["A.Ping"] = [](Component& c) { c.CancelInvoke("Ping"); };
  a->InvokeRepeating("Ping", 0.1, 0.1);
  StepSeconds(1);
  EXPECT_EQ(journal.Count("A.Ping"), 1);
}

TEST_F(ScheduledCall, ACallThatSchedulesItselfAgainRunsNextFrame) {
  // With no delay the new call is due at once. It must still wait a frame, or the first step would
  // never finish.
  journal.actions["A.Ping"] = [](Component& c) { c.Invoke("Ping", 0.0); };
  a->Invoke("Ping", 0.0);
  EXPECT_EQ(FramesCalled("Ping", 3), (std::vector<int>{1, 2, 3}));
  a->CancelInvoke("Ping");
}

TEST_F(ScheduledCall, CallsEndWithTheirComponent) {
  a->InvokeRepeating("Ping", 0.1, 0.1);
  scene().Destroy(*a);
  StepSeconds(1);
  EXPECT_EQ(journal.Count("A.Ping"), 0);
  EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
}

TEST_F(ScheduledCall, NamesThatCannotBeCalledLogAnErrorAndScheduleNothing) {
  ExpectErrorLog("(Unregistered) has no operation \"Ping\"");
  for (const char* name : {"Nope", "Takes"}) {
    SCOPED_TRACE(name);
    ExpectErrorLog(std::string("A (HookRecorder) has no operation \"") + name + "\"");
    // Cleared for each name, so the checks below cannot be met by the line logged for the name
    // before.
    log.Clear();
    a->Invoke(name, 0.1);
    EXPECT_FALSE(a->IsInvoking(name));
    EXPECT_TRUE(log.Contains(LogLevel::Error, std::string("A (HookRecorder)")));
    EXPECT_TRUE(log.Contains(LogLevel::Error, std::string("\"") + name + "\""));
  }
  // A component type never registered has no callable names at all.
  struct Unregistered : Component {};
  auto& plain = Find("A")->AddComponent<Unregistered>();
  plain.Invoke("Ping", 0.0);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "(Unregistered) has no operation \"Ping\""));
}

TEST_F(ScheduledCall, ARepeatingCallWithoutARateWarnsAndCallsOnce) {
  // With a rate of zero the next due time would never move on, so the call is made once, after its
  // delay.
  a->InvokeRepeating("Ping", 0.1, 0.0);
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "rate"));
  StepSeconds(1);
  EXPECT_EQ(journal.Count("A.Ping"), 1);
}

TEST_F(ScheduledCall, AnExceptionInACallIsLoggedAndLaterCallsStillRun) {
  ExpectErrorLog("A (HookRecorder).Ping: ping failed");
  journal.actions["A.Ping"] = [](Component&) { throw std::runtime_error("ping failed"); };
  a->Invoke("Ping", 0.1);
  // Due at the same moment as the throwing Ping and scheduled after it, so it shows that one
  // exception does not drop the rest.
  a->Invoke("Pong", 0.1);
  StepSeconds(0.5);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "A (HookRecorder).Ping: ping failed"));
  EXPECT_EQ(journal.Count("A.Pong"), 1);
}

}  // namespace
}  // namespace morvelle::testing
