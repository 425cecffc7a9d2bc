/*
 * Drives small scene effects through the engine's random source and clock. The random material and
 * animation act once in Start, the music schedules its own next call after each clip, and the
 * waterfall moves a texture offset every frame. The materials involved are shared, so a change to
 * one shows on every renderer that uses it.
 */
#include "runner/ambience.h"

#include <memory>

#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace morvelle {

void RandomColoredMaterial::Start() {
  ApplyMaterial(engine().random().ColorHSV(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f), 0);
}

void RandomColoredMaterial::ApplyMaterial(Color color, int) {
  // One material is made per call and handed to all the renderers, so they end up with the same
  // colour. Empty references in the list are passed over.
  auto material = std::make_shared<Material>();
  material->name = "RandomColor";
  material->shader = "Standard";
  material->SetColor("_Color", color);
  for (const Ref<SkinnedMeshRenderer>& r : renderers) {
    if (SkinnedMeshRenderer* renderer = r.get()) renderer->SetSharedMaterial(material);
  }
}

void RandomAnim::Start() {
  Animator* animator = GetComponent<Animator>();
  if (animator == nullptr) {
    Log::Warning(Describe() + ": no Animator to start");
    return;
  }
  // Replays the state the animator is already in, with a random value as the starting point, so
  // copies of one character need not move in step.
  animator->Play(animator->CurrentState(), engine().random().Value());
}

void RandomMusic::PlayNextSong() {
  AudioSource* source = GetComponent<AudioSource>();
  if (source == nullptr || music.empty()) {
    Log::Warning(Describe() + ": needs an AudioSource and at least one clip");
    return;
  }
  // The size is passed as the upper bound, so the index relies on Range leaving that bound out.
  // The same clip may be drawn twice running.
  const AudioClipRef& clip = music[engine().random().Range(0, static_cast<int>(music.size()))];
  if (!clip || clip->length <= 0.0f) {
    // A clip with no length would restart every frame.
    Log::Warning(Describe() + ": a clip without a length; the music stops");
    return;
  }
  source->clip = clip;
  source->Play();
  // The wait equals the clip's length, so a 92.5 second song brings the next call 92.5 seconds
  // later. The text must match the method name given in Register.
  Invoke("PlayNextSong", clip->length);
}

void WaterFall::Start() {
  if (const MeshRenderer* r = GetComponent<MeshRenderer>();
      r != nullptr && !r->sharedMaterials.empty()) {
    mat = r->sharedMaterials.front();
  }
}

void WaterFall::Tick() {
  // Without a MeshRenderer or a material on it, Start leaves mat empty and nothing scrolls.
  if (!mat) return;
  Vec2 offset = mat->GetTextureOffset(offsetMapName);
  offset.y += fallSpeed * time().deltaTime;
  if (offset.y > kWrap) offset.y = kWrap - offset.y;
  mat->SetTextureOffset(offsetMapName, offset);
}

void WaterFall::OnDestroy() {
  // The shared material can outlive this component, so an offset left in it would carry over to
  // its other users.
  if (mat) mat->SetTextureOffset(offsetMapName, {0.0f, 0.0f});
}

void RandomColoredMaterial::Register(ComponentRegistry& registry) {
  registry.Register<RandomColoredMaterial>("RandomColoredMaterial")
      .Field("renderers", &RandomColoredMaterial::renderers);
}

void RandomAnim::Register(ComponentRegistry& registry) {
  registry.Register<RandomAnim>("RandomAnim");
}

void RandomMusic::Register(ComponentRegistry& registry) {
  registry.Register<RandomMusic>("RandomMusic")
      .Field("music", &RandomMusic::music)
      .Method("PlayNextSong", &RandomMusic::PlayNextSong);
}

void WaterFall::Register(ComponentRegistry& registry) {
  registry.Register<WaterFall>("WaterFall")
      .Field("offsetMapName", &WaterFall::offsetMapName)
      .Field("fallSpeed", &WaterFall::fallSpeed);
}

}  // namespace morvelle
