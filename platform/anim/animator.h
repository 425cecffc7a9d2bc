// The animation controller model: parameters (bool, float with damping, int,
// trigger), named states with play and cross-fade, and trigger transitions
// from scene data. It records what game code set so tests can read it; the
// front end poses models from the current state.
//
// Registered with the scene while enabled; evaluated once per frame after
// routines and scheduled calls, then the object's components get
// OnAnimatorMove.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"

namespace morvelle {

/// Setting `trigger` moves the animator to state `to` (from any state),
/// cross-fading over `duration` seconds, and consumes the trigger.
struct AnimatorTransition {
  std::string trigger;
  std::string to;
  float duration = 0.0f;
};

template <>
struct FieldCodec<AnimatorTransition> {
  static Status Load(AnimatorTransition& out, const Json& j, LoadContext& ctx);
  static Json Save(const AnimatorTransition& t);
};

class Animator : public Component, public AnimationEvaluator {
 public:
  static constexpr uint32_t kTypeBit = type_bits::kAnimator;
  using TypeBitOwner = Animator;
  Animator() { MarkType(kTypeBit); }
  // Scene-configured.
  std::vector<std::string> states;
  std::string defaultState;
  std::vector<AnimatorTransition> transitions;
  bool applyRootMotion = false;
  float speed = 1.0f;
  /// Evaluate in step with physics rather than with frames (a flag the
  /// front end honours; the model evaluates once per frame either way).
  bool animatePhysics = false;

  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;

  // --- Parameters ---
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  void SetFloat(std::string_view name, float value);
  /// Moves the parameter towards `value`, smoothed over `dampTime` seconds.
  void SetFloat(std::string_view name, float value, float dampTime, float deltaTime);
  float GetFloat(std::string_view name) const;
  void SetInteger(std::string_view name, int value);
  int GetInteger(std::string_view name) const;
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  /// Set and not yet consumed by a transition or reset.
  bool IsTriggerSet(std::string_view name) const;
  /// How many times the trigger was set since creation.
  int TriggerCount(std::string_view name) const;

  // --- States ---
  void Play(std::string_view state, float normalizedTime = 0.0f);
  void CrossFade(std::string_view state, float durationSeconds, float normalizedTime = 0.0f);
  /// A cross-fade whose duration is in seconds (as CrossFade here).
  void CrossFadeInFixedTime(std::string_view state, float durationSeconds) {
    CrossFade(state, durationSeconds);
  }
  const std::string& CurrentState() const { return current_; }
  /// Seconds spent in the current state.
  float StateTime() const { return stateTime_; }
  /// The state being faded to, or "" when no cross-fade runs.
  const std::string& FadingTo() const { return fadeTo_; }
  /// The states played or faded to, in order (the most recent few hundred).
  const std::vector<std::string>& History() const { return history_; }

  /// Root motion of the last evaluation (zero in this model unless set).
  Vec3 deltaPosition;
  Quat deltaRotation;
  /// Where root motion puts the object: its pose moved by the deltas.
  Vec3 rootPosition() const;
  Quat rootRotation() const;

  // AnimationEvaluator
  void EvaluateAnimation(float deltaSeconds) override;
  GameObject& AnimatedObject() override { return gameObject(); }

 private:
  struct Param {
    bool b = false;
    float f = 0.0f;
    float velocity = 0.0f;
    int i = 0;
    bool trigger = false;
    int triggerCount = 0;
  };
  Param& At(std::string_view name);
  Param* Find(std::string_view name);
  const Param* Find(std::string_view name) const;
  void Enter(std::string_view state, float normalizedTime);
  void Record(const std::string& state);
  static constexpr size_t kHistoryLimit = 256;

  // A controller has a handful of parameters, set and read by name several
  // times a frame: a linear search beats a tree here.
  std::vector<std::pair<std::string, Param>> params_;
  std::string current_;
  std::string fadeTo_;
  float fadeLeft_ = 0.0f;
  float stateTime_ = 0.0f;
  std::vector<std::string> history_;
};

void RegisterAnimComponents(ComponentRegistry& registry);

}  // namespace morvelle
