/*
 * Turns what the camera points at into a stored choice and a looking flag, and runs a countdown
 * from that flag. ArtDetection writes `isLooking` and TimerScript polls it through the static
 * Instance, which OnCreate sets, so the instance created last is the one read. If the timer ticks
 * before the detector in a frame, it acts on the previous frame's flag.
 */
#include "geo/art_gaze.h"

#include <string>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "session/prefs_keys.h"

namespace morvelle {

Ref<ArtDetection> ArtDetection::Instance;
Ref<TimerScript> TimerScript::Instance;

void ArtDetection::OnCreate() { Instance = this; }

void ArtDetection::Tick() {
  const Camera* cam = fpsCam.get();
  if (cam == nullptr) {
    // Tick runs every frame, so `reported_` limits this error to one line per component.
    if (!reported_) Log::Error(Describe() + ": fpsCam is not set; nothing is looked at");
    reported_ = true;
    return;
  }
  RaycastHit hit;
  const Transform& t = cam->transform();
  if (!Physics::Raycast(scene(), t.Position(), t.Forward(), hit, range, kDefaultRaycastLayers)) {
    return;
  }
  const std::string& name = hit.transform()->gameObject().name();
  Log::Debug(name);
  for (size_t n = 0; n < Arts.size(); ++n) {
    // Whole names are compared, so "Art1" does not match "Art10".
    if (name == "Art" + std::to_string(n)) {
      Prefs::SetInt(prefs_keys::kChoice, static_cast<int32_t>(n));
      choice = static_cast<int>(n);
    }
  }
  // The choice is read back from prefs, so an artwork matched in the loop above passes here in the
  // same frame.
  if (name == "Art" + std::to_string(Prefs::GetInt(prefs_keys::kChoice))) {
    if (timer) timer->SetActive(true);
    isLooking = true;
  } else {
    isLooking = false;
  }
}

void TimerScript::OnCreate() { Instance = this; }

void TimerScript::SetBarAlpha(float alpha) {
  if (timerBar) timerBar->color.a = alpha;
}

void TimerScript::ShowExtend(bool show) {
  // Tick asks for a state every frame; SetActive is called only when that state differs.
  if (extend && extend->activeSelf() != show) extend->SetActive(show);
}

void TimerScript::Start() {
  if (!timerBar) Log::Error(Describe() + ": timerBar is not set");
  if (!extend) Log::Error(Describe() + ": extend is not set");
  ShowExtend(false);
  SetBarAlpha(0.0f);
}

void TimerScript::Tick() {
  const ArtDetection* detection = ArtDetection::Instance.get();
  const bool looking = detection != nullptr && detection->isLooking;
  Log::Debug(looking ? "True" : "False");
  if (looking) {
    SetBarAlpha(0.588f);
    if (timeLeft > 0.0f) {
      ShowExtend(false);
      timeLeft -= time().deltaTime;
      // With `maxTime` 5 and `timeLeft` 2 the bar fills to 0.4. The clamp covers a last step that
      // takes `timeLeft` below zero, and the check avoids dividing by a zero `maxTime`.
      if (timerBar) timerBar->fillAmount = maxTime > 0.0f ? Clamp01(timeLeft / maxTime) : 0.0f;
    } else {
      ShowExtend(true);
      SetBarAlpha(0.0f);
    }
  } else {
    SetBarAlpha(0.0f);
    // Looking away refills the countdown, so separate short looks do not add up.
    timeLeft = maxTime;
    ShowExtend(false);
  }
}

void ArtDetection::Register(ComponentRegistry& registry) {
  registry.Register<ArtDetection>("ArtDetection")
      .Field("range", &ArtDetection::range)
      .Field("fpsCam", &ArtDetection::fpsCam)
      .Field("timer", &ArtDetection::timer)
      .Field("Arts", &ArtDetection::Arts);
}

void TimerScript::Register(ComponentRegistry& registry) {
  registry.Register<TimerScript>("TimerScript")
      .Field("timerBar", &TimerScript::timerBar)
      .Field("maxTime", &TimerScript::maxTime)
      .Field("extend", &TimerScript::extend);
}

}  // namespace morvelle
