/*
 * Bends the world by separating the choice of a shape from its display. A scheduled draw only sets
 * the targets newCurve and newTwist and the twist keyword, and Tick then moves each material
 * towards those targets. The two targets are not both nonzero: a change between curve and twist
 * passes through straight.
 */
#include "runner/world_bender.h"

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "session/scene_names.h"

namespace morvelle {

void WorldBender::Start() {
  InvokeRepeating("randomBending", 0.0, curveTime);
  Shader::EnableKeyword("ENABLE_BENDING");
  starting = true;
}

void WorldBender::randomBending() {
  int a = 0;
  if (starting) {
    // The first scheduled call keeps a at 0, which gives a straight world; later calls draw at
    // random.
    starting = false;
  } else {
    a = engine().random().Range(0, 7);
  }
  ApplyDraw(a);
}

void WorldBender::ApplyDraw(int a) {
  if (a == 5 || a == 6) {
    // Tests the target, not the eased value on the materials. If a curve is the target, a twist
    // draw leaves it in place.
    if (newCurve == 0.0f) {
      isTwisting = true;
      newCurve = 0.0f;
      newTwist = a == 5 ? maxTwist : -maxTwist;
      Shader::EnableKeyword("ENABLE_TWIST");
    } else if (isTwisting) {
      Shader::EnableKeyword("ENABLE_TWIST");
    } else {
      // A curved world cannot twist directly.
      newTwist = 0.0f;
      Shader::DisableKeyword("ENABLE_TWIST");
    }
    return;
  }
  if (newTwist != 0.0f) {
    // A twisting world is straightened before it may curve.
    if (isTwisting) {
      // The drawn curve is dropped here and isTwisting stays set. With nonzero maxima, draws 5, 2,
      // 2 give full twist, then straight, then maxCurve.
      newCurve = 0.0f;
      newTwist = 0.0f;
      Shader::EnableKeyword("ENABLE_TWIST");
    } else {
      newTwist = 0.0f;
      Shader::DisableKeyword("ENABLE_TWIST");
    }
    return;
  }
  isTwisting = false;
  // Draws 0 and 1 mean straight, 2 means maxCurve, and both 3 and 4 mean -maxCurve.
  newCurve = a <= 1 ? 0.0f : (a == 2 ? maxCurve : -maxCurve);
  newTwist = 0.0f;
  Shader::DisableKeyword("ENABLE_TWIST");
}

void WorldBender::Tick() {
  const bool tunnel = engine().IsSceneLoaded(kTunnelScene);
  // Share of the remaining gap closed in this frame. With smooth at 100, a frame of 0.02 s gives
  // 2, clamped to 1, so the target is reached at once; the clamp prevents overshooting.
  const float t = Clamp01(smooth * time().deltaTime);
  for (const MaterialRef& m : bender) {
    if (!m) continue;
    float twist = 0.0f;
    if (tunnel) {
      m->SetFloat(kFactor, kTunnelFactor);
      currentCurve = m->GetFloat(kCurve);
      currentTwist = m->GetFloat(kTwist);
      m->SetFloat(kCurve, currentCurve + (newCurve - currentCurve) * t);
      twist = currentTwist + (newTwist - currentTwist) * t;
    } else {
      m->SetFloat(kFactor, 1.0f);
      m->SetFloat(kCurve, 0.0f);
    }
    m->SetFloat(kTwist, twist);
  }
}

void WorldBender::Register(ComponentRegistry& registry) {
  registry.Register<WorldBender>("WorldBender")
      .Field("bender", &WorldBender::bender)
      .Field("maxCurve", &WorldBender::maxCurve)
      .Field("maxTwist", &WorldBender::maxTwist)
      .Field("curveTime", &WorldBender::curveTime)
      .Field("smooth", &WorldBender::smooth)
      .Method("randomBending", &WorldBender::randomBending);
}

}  // namespace morvelle
