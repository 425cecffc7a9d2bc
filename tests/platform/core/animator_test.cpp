// The animator model: parameters, damping, trigger transitions and cross-fades.
#include "platform/anim/animator.h"

#include <gtest/gtest.h>

#include "tests/platform/core/core_fixture.h"

namespace morvelle::testing {
namespace {

// Each test starts from a freshly loaded Hero whose fade lengths are known, so the frame counts
// below can be worked out from the scene text.
class AnimatorModel : public CoreFixture {
 protected:
  void SetUp() override {
    // The default state is deliberately not the first one listed, so reading "Run" shows that
    // defaultState was used. Jump has a duration and Die has none, which covers both the fading
    // and the immediate transition. HookRecorder puts OnAnimatorMove calls in the journal.
    LoadSceneJson(R"({"objects": [{"name": "Hero", "components": [
      {"type": "Animator", "states": ["Idle", "Run", "Jump", "Die"], "defaultState": "Run",
       "transitions": [{"trigger": "Jump", "to": "Jump", "duration": 0.25},
                       {"trigger": "Die", "to": "Die"}]},
      {"type": "HookRecorder"}]}]})");
    // Null if the object or its Animator is not found; the tests use it unchecked.
    anim = Get<Animator>("Hero");
  }
  Animator* anim = nullptr;
};

TEST_F(AnimatorModel, ParametersReadBackAndUnknownOnesReadAsZero) {
  anim->SetBool("Grounded", true);
  anim->SetInteger("Lane", -1);
  anim->SetFloat("Speed", 2.5f);
  EXPECT_TRUE(anim->GetBool("Grounded"));
  EXPECT_EQ(anim->GetInteger("Lane"), -1);
  EXPECT_FLOAT_EQ(anim->GetFloat("Speed"), 2.5f);
  EXPECT_FALSE(anim->GetBool("Nope"));
  EXPECT_EQ(anim->GetInteger("Nope"), 0);
  EXPECT_EQ(anim->GetFloat("Nope"), 0.0f);

  // Setting twice before any frame runs counts two sets, and a single reset clears the flag.
  anim->SetTrigger("Wave");
  anim->SetTrigger("Wave");
  EXPECT_TRUE(anim->IsTriggerSet("Wave"));
  EXPECT_EQ(anim->TriggerCount("Wave"), 2);
  anim->ResetTrigger("Wave");
  EXPECT_FALSE(anim->IsTriggerSet("Wave"));
  StepFrames(1);
  EXPECT_EQ(anim->CurrentState(), "Run") << "a trigger with no transition changes nothing";
}

TEST_F(AnimatorModel, DampedFloatsApproachTheTargetWithoutOvershoot) {
  const float dt = 1.0f / 60.0f;
  float prev = 0.0f;
  // 30 steps of 1/60 s make 0.5 s, five times the 0.1 s damping time. The value must rise strictly
  // on each step.
  for (int i = 0; i < 30; ++i) {
    anim->SetFloat("Speed", 1.0f, 0.1f, dt);
    const float v = anim->GetFloat("Speed");
    EXPECT_GT(v, prev);
    EXPECT_LE(v, 1.0f);
    prev = v;
  }
  EXPECT_NEAR(prev, 1.0f, 0.01f) << "well there after five damping times";
  // One step is only a sixth of the damping time, so the value must still be above half.
  anim->SetFloat("Speed", 0.0f, 0.1f, dt);
  EXPECT_LT(anim->GetFloat("Speed"), 1.0f);
  EXPECT_GT(anim->GetFloat("Speed"), 0.5f) << "damping carries on from where it was";
  anim->SetFloat("Speed", 0.0f, 0.0f, dt);
  EXPECT_EQ(anim->GetFloat("Speed"), 0.0f) << "no damping time: at once";
}

TEST_F(AnimatorModel, ATriggerCrossFadesToItsStateAndIsConsumed) {
  EXPECT_EQ(anim->CurrentState(), "Run");
  anim->SetTrigger("Jump");
  StepFrames(1);
  EXPECT_FALSE(anim->IsTriggerSet("Jump"));
  EXPECT_EQ(anim->FadingTo(), "Jump");
  EXPECT_EQ(anim->CurrentState(), "Run");
  StepFrames(13);  // 0.233 s of the 0.25 s fade
  EXPECT_EQ(anim->CurrentState(), "Run");
  // 16 frames in all, about 0.267 s, which passes 0.25 s without resting on rounding at exactly 15
  // frames.
  StepFrames(2);
  EXPECT_EQ(anim->CurrentState(), "Jump");
  EXPECT_EQ(anim->FadingTo(), "");
  // The default state is not part of the history, only the state entered since.
  EXPECT_EQ(anim->History(), (std::vector<std::string>{"Jump"}));

  anim->SetTrigger("Die");
  StepFrames(1);
  EXPECT_EQ(anim->CurrentState(), "Die") << "a transition without a duration is immediate";
}

TEST_F(AnimatorModel, CrossFadeAndPlayFromCode) {
  anim->CrossFade("Idle", 0.5f);
  StepSeconds(0.25);
  EXPECT_EQ(anim->FadingTo(), "Idle");
  // Checked without stepping a frame, since Play takes effect within the call.
  anim->Play("Jump");
  EXPECT_EQ(anim->CurrentState(), "Jump");
  EXPECT_EQ(anim->FadingTo(), "") << "playing cancels the fade";
  StepSeconds(1);
  EXPECT_EQ(anim->CurrentState(), "Jump");
  EXPECT_NEAR(anim->StateTime(), 1.0f, 1e-3f);

  anim->speed = 2.0f;
  anim->CrossFade("Idle", 0.5f);
  // 0.3 s at speed 2 advances the fade by 0.6 s, past its 0.5 s; at speed 1 it would still be
  // running.
  StepSeconds(0.3);
  EXPECT_EQ(anim->CurrentState(), "Idle") << "speed 2 runs the fade in half the time";
}

TEST_F(AnimatorModel, EvaluationFollowsGameTimeAndOnlyWhileEnabled) {
  anim->CrossFade("Idle", 0.1f);
  // One unscaled second would finish the 0.1 s fade ten times over.
  engine.time().timeScale = 0.0f;
  StepSeconds(1);
  EXPECT_EQ(anim->FadingTo(), "Idle") << "paused";
  engine.time().timeScale = 1.0f;

  anim->SetEnabled(false);
  // Empties the journal so that both counts below start from here.
  journal.Take();
  StepSeconds(1);
  EXPECT_EQ(anim->FadingTo(), "Idle");
  EXPECT_EQ(journal.Count("Hero.OnAnimatorMove"), 0);
  anim->SetEnabled(true);
  // Seven frames are about 0.117 s, just past the fade, with one OnAnimatorMove for each.
  StepFrames(7);
  EXPECT_EQ(anim->CurrentState(), "Idle");
  EXPECT_EQ(journal.Count("Hero.OnAnimatorMove"), 7);
}

TEST_F(AnimatorModel, ABadTransitionIsALoadError) {
  // The transition has no "to", and the error must name the property at fault.
  Status s = TryLoadSceneJson(R"({"objects": [{"name": "Hero", "components": [
    {"type": "Animator", "transitions": [{"trigger": "Jump"}]}]}]})");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("\"transitions\""), std::string::npos) << s.error();
}

}  // namespace
}  // namespace morvelle::testing
