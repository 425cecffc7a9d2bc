// Sound in the browser page: the game's mixer (frontend/mixer.h), matched to the
// scene's audio sources as on the desktop (SceneSound), played through Web
// Audio. Browsers let a page play sound only after a gesture: the page
// (index.html, `morvelle.sound`) makes the audio context on the first tap or
// key, and the mixer joins it then, so nothing plays before. A script
// processor node pulls the mixer on the page's thread (the build has one
// thread); a hidden page suspends the context and mixes nothing, as its clock
// stops.
//
// Clip files are looked up as WAV files in the sound folders of the packed
// data, then asked of `more` (the music the page makes). One at a time: the
// page's audio callback reaches it process-wide.
#pragma once

#include <filesystem>
#include <vector>

#include "frontend/mixer.h"
#include "frontend/scene_sound.h"

namespace morvelle {
class Scene;
}

namespace morvelle::frontend {

class WebAudio {
 public:
  WebAudio(std::vector<std::filesystem::path> soundDirs, SceneSound::Loader more);
  ~WebAudio();
  WebAudio(const WebAudio&) = delete;
  WebAudio& operator=(const WebAudio&) = delete;

  /// Matches what plays to the scene's sources; once per frame.
  void Sync(const Scene& scene);

  /// The page's audio callback: `frames` stereo frames mixed at `rate`; valid until the next call.
  const int16_t* Mix(int frames, int rate);

 private:
  Result<std::shared_ptr<const MixClip>> Load(const std::string& file) const;

  std::vector<std::filesystem::path> soundDirs_;
  SceneSound::Loader more_;
  Mixer mixer_;
  SceneSound sound_;
  std::vector<int16_t> out_;
};

}  // namespace morvelle::frontend
