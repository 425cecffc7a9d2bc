// Plays the scene's audio sources through SDL's own audio device with a small
// mixer of ours: the game plays only WAV clips (the music it makes at build
// time and the scenes' own clips), so no codec library is loaded. Each source
// that starts playing (its play count moves on while it plays) gets a voice;
// a source that stops, is disabled or goes away has its voice stopped. Clip
// files are looked up in the sound folders in order and converted once to the
// device's format. With no audio device, or a clip file missing or unreadable
// (logged once), it plays nothing and carries on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/object.h"

namespace morvelle {
class AudioSource;
class Scene;
}  // namespace morvelle

namespace morvelle::frontend {

/// A clip in the mixer's format: interleaved 16-bit stereo at the device's rate.
struct MixClip {
  std::vector<int16_t> samples;
  size_t frames() const { return samples.size() / 2; }
};

/// The voices the audio thread mixes; shared with it under the device's lock.
class Mixer {
 public:
  static constexpr int kVoices = 32;
  /// Starts a clip on a free voice (or the oldest); returns its voice id (> 0).
  uint64_t Play(std::shared_ptr<const MixClip> clip, bool loop, float volume);
  void Stop(uint64_t voice);
  void SetVolume(uint64_t voice, float volume);
  bool Playing(uint64_t voice) const;
  void StopAll();
  /// Sums every voice into `out` (interleaved stereo frames), clipped.
  void Mix(int16_t* out, size_t frames);
  bool paused = false;

 private:
  struct Voice {
    std::shared_ptr<const MixClip> clip;
    size_t position = 0;  // in frames
    bool loop = false;
    float volume = 1.0f;
    uint64_t id = 0;
  };
  Voice voices_[kVoices];
  uint64_t nextId_ = 1;
  std::vector<int32_t> sum_;
};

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
  std::shared_ptr<const MixClip> ClipFor(const std::string& file);
  static void Callback(void* self, uint8_t* stream, int bytes);

  struct Playing {
    Ref<AudioSource> source;
    uint64_t voice = 0;
    int playCount = 0;
  };
  std::vector<std::filesystem::path> soundDirs_;
  uint32_t device_ = 0;
  int rate_ = 44100;
  Mixer mixer_;
  std::map<const AudioSource*, Playing> playing_;
  std::map<std::string, std::shared_ptr<const MixClip>> clips_;  // null: could not be loaded
};

}  // namespace morvelle::frontend
