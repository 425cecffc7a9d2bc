/*
 * Fills in renderer and audio source behaviour and registers both, with the camera, under the
 * names that fields and methods go by. Clip fields resolve by name through the asset cache, so
 * fields naming the same clip share one AudioClip. Play and Stop only change a flag and a counter;
 * no sound is produced here.
 */
#include "platform/render/renderers.h"

#include "platform/render/camera.h"

namespace morvelle {

void MeshRenderer::SetSharedMaterial(MaterialRef m) {
  // An empty list gets one slot first, or the loop would have nothing to fill. A list of three
  // keeps its length and all three slots share m.
  if (sharedMaterials.empty()) sharedMaterials.resize(1);
  for (MaterialRef& slot : sharedMaterials) slot = m;
}

Status FieldCodec<AudioClipRef>::Load(AudioClipRef& out, const Json& j, LoadContext& ctx) {
  if (j.is_null()) {
    out = nullptr;
    return {};
  }
  if (!j.is_string()) return detail::TypeError(j, "an audio clip name");
  const std::string name = j.get<std::string>();
  if (ctx.assets != nullptr) {
    if (AudioClipRef cached = ctx.assets->Cached<AudioClip>("audioClips", name)) {
      out = cached;
      return {};
    }
    if (const Json* desc = ctx.assets->Find("audioClips", name)) {
      // The order matters: the object test comes before the member lookups, and "length" must be
      // present before it is indexed, since operator[] on a const object requires the key to
      // exist.
      if (!desc->is_object() || !desc->contains("length") || !FitsFloat((*desc)["length"]) ||
          (*desc)["length"].get<float>() < 0.0f ||
          (desc->contains("file") && !(*desc)["file"].is_string())) {
        return Error{"audio clip \"" + name +
                     "\" needs a \"length\" of 0 or more seconds (and a \"file\" that is a text)"};
      }
      auto clip = std::make_shared<AudioClip>();
      clip->name = name;
      // "file" is optional; without it the clip has an empty file name and just its length.
      clip->file = desc->value("file", std::string());
      clip->length = (*desc)["length"].get<float>();
      ctx.assets->Store("audioClips", name, clip);
      out = clip;
      return {};
    }
  }
  return Error{"no audio clip named \"" + name + "\" in the scene's assets"};
}

Json FieldCodec<AudioClipRef>::Save(const AudioClipRef& c) {
  if (!c) return nullptr;
  return c->name;
}

void AudioSource::OnEnable() {
  // Runs at every enable, not just the first. The clip test keeps a source without a clip from
  // raising the play count.
  if (playOnAwake && clip) Play();
}

void AudioSource::Play() {
  // Without a clip the source ends up not playing, yet the call is still counted. Calling Play
  // again while playing changes only the count.
  playing_ = clip != nullptr;
  ++playCount_;
}

void AudioSource::Stop() { playing_ = false; }

void RegisterRenderComponents(ComponentRegistry& registry) {
  registry.Register<MeshRenderer>("MeshRenderer")
      .Field("mesh", &MeshRenderer::mesh)
      .Field("materials", &MeshRenderer::sharedMaterials);
  registry.Register<SkinnedMeshRenderer>("SkinnedMeshRenderer")
      .Field("mesh", &SkinnedMeshRenderer::mesh)
      .Field("materials", &SkinnedMeshRenderer::sharedMaterials);
  registry.Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip)
      .Field("volume", &AudioSource::volume)
      .Field("loop", &AudioSource::loop)
      .Field("playOnAwake", &AudioSource::playOnAwake)
      .Method("Play", &AudioSource::Play)
      .Method("Stop", &AudioSource::Stop);
  registry.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("backgroundColor", &Camera::backgroundColor);
}

}  // namespace morvelle
