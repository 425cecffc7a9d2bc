// Plays the scene's audio sources through SDL's own audio device with the
// game's mixer (frontend/mixer.h, matched to the scene by SceneSound): the game
// plays only WAV clips (the music it makes at build time and the scenes' own
// clips), so no codec library is loaded. Clip files are looked up in the sound
// folders in order and converted once to the device's format. With no audio
// device, or a clip file missing or unreadable (logged once), it plays nothing
// and carries on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/mixer.h"
#include "frontend/scene_sound.h"

namespace morvelle {
class Scene;
}  // namespace morvelle

namespace morvelle::frontend {

class AudioPlayer {
 public:
  explicit AudioPlayer(std::vector<std::filesystem::path> soundDirs);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  /// Matches what plays to the scene's sources; once per drawn frame.
  void Sync(const Scene& scene);
  /// Pauses or resumes every voice (the window lost or got the focus).
  void SetPaused(bool paused);
  /// An audio device is open.
  bool open() const { return device_ != 0; }

 private:
  Result<std::shared_ptr<const MixClip>> Load(const std::string& file) const;
  static void Callback(void* self, uint8_t* stream, int bytes);

  std::vector<std::filesystem::path> soundDirs_;
  uint32_t device_ = 0;
  Mixer mixer_;
  SceneSound sound_;
};

}  // namespace morvelle::frontend
