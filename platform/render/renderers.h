// Mesh renderers and audio: what a scene object looks and sounds like. The
// front end draws and plays them; game code changes materials and plays clips.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/render/material.h"

namespace morvelle {

/// Draws a primitive mesh ("box", "sphere", "capsule", "cylinder", "plane",
/// "quad") with its materials, scaled by the object's transform.
class MeshRenderer : public Component {
 public:
  std::string mesh = "box";
  /// Shared materials: changing one changes every renderer that uses it.
  std::vector<MaterialRef> sharedMaterials;

  /// The first shared material, or null.
  Material* sharedMaterial() const {
    return sharedMaterials.empty() ? nullptr : sharedMaterials.front().get();
  }
  /// Gives every slot this one material.
  void SetSharedMaterial(MaterialRef m);
};

/// A renderer of an animated (skinned) character; drawn like a mesh renderer.
class SkinnedMeshRenderer : public MeshRenderer {};

/// A sound: a named file and its length.
struct AudioClip {
  std::string name;
  std::string file;
  float length = 0.0f;  ///< seconds
};
using AudioClipRef = std::shared_ptr<AudioClip>;

/// A clip by asset name: "assets": {"audioClips": {"Song1": {"file": "song1.ogg",
/// "length": 92.5}}}.
template <>
struct FieldCodec<AudioClipRef> {
  static Status Load(AudioClipRef& out, const Json& j, LoadContext& ctx);
  static Json Save(const AudioClipRef& c);
};

/// Plays one clip at a time on its object.
class AudioSource : public Component {
 public:
  AudioClipRef clip;
  float volume = 1.0f;
  bool loop = false;
  bool playOnAwake = false;

  void OnEnable() override;
  void Play();
  void Stop();
  bool isPlaying() const { return playing_; }
  /// How many times Play was called (tests, the front end's cue).
  int playCount() const { return playCount_; }

 private:
  bool playing_ = false;
  int playCount_ = 0;
};

void RegisterRenderComponents(ComponentRegistry& registry);

}  // namespace morvelle
