// The game's own small mixer, shared by the desktop (SDL's audio device) and the
// browser page (Web Audio): voices playing clips of 16-bit PCM, summed into
// interleaved 16-bit stereo at the output's rate. A clip in the output's format
// is copied straight; any other (mono, another rate) is converted as it plays,
// with linear interpolation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvelle::frontend {

/// A clip: interleaved 16-bit samples of one or two channels at `rate`.
struct MixClip {
  std::vector<int16_t> samples;
  int channels = 2;
  int rate = 44100;
  /// Frames ready to play. A clip still being made (the page's music, rendered a
  /// little each frame) has fewer than frames(): a voice that reaches the end of
  /// what is ready waits there, silent, until more is.
  std::atomic<size_t> ready{SIZE_MAX};

  size_t frames() const {
    return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
  }
  size_t playable() const { return std::min(frames(), ready.load()); }
};

/// The voices one output mixes; the caller guards it against the thread that mixes.
class Mixer {
 public:
  static constexpr int kVoices = 32;
  /// Frames per second of the output.
  int rate = 44100;
  /// Silence without moving on (the window lost the focus, the page is hidden).
  bool paused = false;

  /// Starts a clip on a free voice (or the oldest); returns its voice id (> 0).
  uint64_t Play(std::shared_ptr<const MixClip> clip, bool loop, float volume);
  void Stop(uint64_t voice);
  void SetVolume(uint64_t voice, float volume);
  bool Playing(uint64_t voice) const;
  void StopAll();
  /// Sums every voice into `out` (interleaved stereo frames), clipped.
  void Mix(int16_t* out, size_t frames);

 private:
  struct Voice {
    std::shared_ptr<const MixClip> clip;
    size_t position = 0;    // in the clip's frames
    uint32_t fraction = 0;  // of a frame, in 1/2^32, when converting the rate
    bool loop = false;
    float volume = 1.0f;
    uint64_t id = 0;
  };
  // Adds `n` frames of the voice into `sum`; clears the voice when it ends.
  void MixVoice(Voice& v, int32_t* sum, size_t n) const;
  Voice voices_[kVoices];
  uint64_t nextId_ = 1;
};

}  // namespace morvelle::frontend
