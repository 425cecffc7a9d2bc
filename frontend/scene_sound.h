// Matches what the mixer plays to the scene's audio sources, for both front
// ends: each source that starts playing (its play count moves on while it
// plays) gets a voice; a source that stops, is disabled or goes away has its
// voice stopped; a voice follows its source's volume. Clips are asked of the
// front end's loader once per file name; a clip that cannot be loaded is
// logged once and plays nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "frontend/mixer.h"
#include "platform/core/object.h"
#include "platform/core/result.h"

namespace morvelle {
class AudioSource;
class Scene;
}  // namespace morvelle

namespace morvelle::frontend {

class SceneSound {
 public:
  /// Loads the clip a scene's clip names by file (its asset name when it has no file).
  using Loader = std::function<Result<std::shared_ptr<const MixClip>>(const std::string& file)>;
  /// Runs `change` on the mixer, guarded against the thread that mixes.
  using MixerAccess = std::function<void(const std::function<void(Mixer&)>& change)>;

  SceneSound(Loader loader, MixerAccess access);

  /// Once per drawn frame; clips are loaded outside the mixer's guard.
  void Sync(const Scene& scene);

 private:
  std::shared_ptr<const MixClip> ClipFor(const std::string& file);

  struct Playing {
    Ref<AudioSource> source;
    uint64_t voice = 0;
    int playCount = 0;
  };
  Loader loader_;
  MixerAccess access_;
  std::map<const AudioSource*, Playing> playing_;
  std::map<std::string, std::shared_ptr<const MixClip>> clips_;  // null: could not be loaded
};

}  // namespace morvelle::frontend
