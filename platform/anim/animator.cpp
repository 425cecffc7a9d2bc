/*
 * Keeps named parameters and a current state, and advances both time and cross-fades once per
 * evaluation. Game code sets parameters at any time; EvaluateAnimation turns set triggers into
 * cross-fades, moves the clock, and completes a fade that has run out. Play changes the state at
 * once, while CrossFade leaves the old state current until the fade ends. The animator is
 * evaluated only while enabled, since enabling and disabling add it to and remove it from the
 * scene.
 */
#include "platform/anim/animator.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"

namespace morvelle {

Status FieldCodec<AnimatorTransition>::Load(AnimatorTransition& out, const Json& j, LoadContext&) {
  if (!j.is_object() || !j.contains("trigger") || !j["trigger"].is_string() || !j.contains("to") ||
      !j["to"].is_string()) {
    return detail::TypeError(j, "{\"trigger\": \"Name\", \"to\": \"State\", \"duration\": s}");
  }
  out.trigger = j["trigger"].get<std::string>();
  out.to = j["to"].get<std::string>();
  // An omitted duration means zero, which CrossFade treats as an immediate Play.
  out.duration = 0.0f;
  if (j.contains("duration")) {
    if (!FitsFloat(j["duration"])) return detail::TypeError(j["duration"], "a number");
    out.duration = j["duration"].get<float>();
  }
  return {};
}

Json FieldCodec<AnimatorTransition>::Save(const AnimatorTransition& t) {
  return Json{{"trigger", t.trigger}, {"to", t.to}, {"duration", t.duration}};
}

void Animator::OnCreate() {
  // A state already set is kept. Otherwise defaultState wins over the first listed state, and with
  // neither the state stays empty; this choice is not recorded in the history.
  if (current_.empty()) {
    current_ = !defaultState.empty() ? defaultState : (states.empty() ? "" : states.front());
  }
}

void Animator::OnEnable() { scene().AddAnimationEvaluator(this); }
void Animator::OnDisable() { scene().RemoveAnimationEvaluator(this); }

// Creates the parameter on first write. The reference points into a vector, so a later At that
// adds a name can invalidate it.
Animator::Param& Animator::At(std::string_view name) {
  for (auto& [key, param] : params_) {
    if (key == name) return param;
  }
  return params_.emplace_back(std::string(name), Param{}).second;
}

// Never creates, so reading an unknown name gives the getter's false or zero and leaves the list
// unchanged.
Animator::Param* Animator::Find(std::string_view name) {
  for (auto& [key, param] : params_) {
    if (key == name) return &param;
  }
  return nullptr;
}

const Animator::Param* Animator::Find(std::string_view name) const {
  return const_cast<Animator*>(this)->Find(name);
}

void Animator::SetBool(std::string_view name, bool value) { At(name).b = value; }
bool Animator::GetBool(std::string_view name) const {
  const Param* p = Find(name);
  return p != nullptr && p->b;
}

void Animator::SetFloat(std::string_view name, float value) {
  Param& p = At(name);
  p.f = value;
  // Drops the speed left by earlier damping, so the next damped call starts from rest.
  p.velocity = 0.0f;
}

void Animator::SetFloat(std::string_view name, float value, float dampTime, float deltaTime) {
  Param& p = At(name);
  if (dampTime <= 0.0f) {
    p.f = value;
    p.velocity = 0.0f;
    return;
  }
  // SmoothDamp keeps its speed in p.velocity between calls, so damping works by calling this
  // repeatedly with each frame's time.
  p.f = SmoothDamp(p.f, value, p.velocity, dampTime, deltaTime);
}

float Animator::GetFloat(std::string_view name) const {
  const Param* p = Find(name);
  return p != nullptr ? p->f : 0.0f;
}

void Animator::SetInteger(std::string_view name, int value) { At(name).i = value; }
int Animator::GetInteger(std::string_view name) const {
  const Param* p = Find(name);
  return p != nullptr ? p->i : 0;
}

void Animator::SetTrigger(std::string_view name) {
  Param& p = At(name);
  p.trigger = true;
  // Two sets before an evaluation count as 2 but fire a transition once.
  ++p.triggerCount;
}

void Animator::ResetTrigger(std::string_view name) { At(name).trigger = false; }

bool Animator::IsTriggerSet(std::string_view name) const {
  const Param* p = Find(name);
  return p != nullptr && p->trigger;
}

int Animator::TriggerCount(std::string_view name) const {
  const Param* p = Find(name);
  return p != nullptr ? p->triggerCount : 0;
}

void Animator::Record(const std::string& state) {
  // The history is for tests and the inspector: a long run keeps the recent part.
  if (history_.size() >= kHistoryLimit) {
    // At 256 entries the oldest 128 go in one block, so the shift is not paid on every later push.
    history_.erase(history_.begin(), history_.begin() + kHistoryLimit / 2);
  }
  history_.push_back(state);
}

void Animator::Enter(std::string_view state, float normalizedTime) {
  current_ = std::string(state);
  stateTime_ = normalizedTime;
  Record(current_);
}

void Animator::Play(std::string_view state, float normalizedTime) {
  // A fade left running would replace this state when it ran out.
  fadeTo_.clear();
  fadeLeft_ = 0.0f;
  Enter(state, normalizedTime);
}

void Animator::CrossFade(std::string_view state, float durationSeconds, float normalizedTime) {
  if (durationSeconds <= 0.0f) {
    Play(state, normalizedTime);
    return;
  }
  fadeTo_ = std::string(state);
  fadeLeft_ = durationSeconds;
  // Recorded when the fade starts; EvaluateAnimation does not record it again on completion. A new
  // fade replaces a running one.
  Record(fadeTo_);
}

Vec3 Animator::rootPosition() const { return transform().Position() + deltaPosition; }
Quat Animator::rootRotation() const {
  // Normalizing keeps rounding in the product from leaving a non-unit rotation.
  return (deltaRotation * transform().Rotation()).Normalized();
}

void Animator::EvaluateAnimation(float deltaSeconds) {
  // Transitions fire in list order, so when several triggers are set all are consumed and the last
  // match decides the target.
  for (const AnimatorTransition& t : transitions) {
    Param* p = Find(t.trigger);
    if (p == nullptr || !p->trigger) continue;
    p->trigger = false;
    CrossFade(t.to, t.duration);
  }
  // Speed scales fades too: at speed 2 and 0.1 s frames, a 0.5 s fade ends on the third
  // evaluation, as 0.3, 0.1, -0.1.
  const float dt = deltaSeconds * speed;
  stateTime_ += dt;
  if (!fadeTo_.empty()) {
    fadeLeft_ -= dt;
    if (fadeLeft_ <= 0.0f) {
      current_ = fadeTo_;
      stateTime_ = 0.0f;
      fadeTo_.clear();
      fadeLeft_ = 0.0f;
    }
  }
  deltaPosition = {};
  deltaRotation = Quat::Identity();
}

void RegisterAnimComponents(ComponentRegistry& registry) {
  registry.Register<Animator>("Animator")
      .Field("states", &Animator::states)
      .Field("defaultState", &Animator::defaultState)
      .Field("transitions", &Animator::transitions)
      .Field("applyRootMotion", &Animator::applyRootMotion)
      .Field("speed", &Animator::speed)
      .Field("animatePhysics", &Animator::animatePhysics);
}

}  // namespace morvelle
