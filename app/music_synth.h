// The game's music, made by our own synthesiser, so that the sounds the scenes
// name ship with every build and need no outside files or licences. Each song
// is a short loop of four chords (bass, arpeggio, pad and a light beat)
// repeated for the length its scene file gives it, as 16-bit mono PCM.
// Everything is computed from fixed tables and a seeded random source, so
// every build, native or WebAssembly, makes the same samples.
//
// The desktop build writes the songs as WAV files at build time
// (`morvelle-synth`); the browser page makes them while it plays, a few notes
// a frame, to keep them out of its download.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace morvelle::music {

constexpr int kSampleRate = 22050;

struct Song {
  const char* file;  ///< the file name the scene's clip gives (under the sounds folder)
  double seconds;    ///< the clip's length in its scene file
  double bpm;
  int root;                   ///< MIDI note of the key
  std::array<int, 4> chords;  ///< scale degrees (0-6) of the four chords
  uint32_t seed;
};

/// Every song the synthesiser makes.
std::span<const Song> Songs();
/// The song made for a clip file name ("music/tunnel1.wav"), or null.
const Song* FindSong(std::string_view file);

/// Renders one song a few notes at a time. Samples below `ready()` are final;
/// the result is the same however the work is split.
class SongRenderer {
 public:
  explicit SongRenderer(const Song& song);

  /// Samples in the whole song.
  size_t total() const { return total_; }
  /// Samples of `out` (of `total()` samples) written so far; they never change again.
  size_t ready() const { return ready_; }
  bool done() const { return ready_ == total_; }
  /// Renders up to `notes` more notes into `out` (the same buffer on every call, of
  /// `total()` samples); returns whether the song is complete.
  bool Render(int notes, std::span<int16_t> out);

 private:
  enum class Voice { Pad, Bass, Arpeggio, Thump, Hiss };
  struct Note {
    Voice voice;
    double start, length, frequency;
  };
  void StartBar();
  void Play(const Note& note);
  void Finish(size_t end, std::span<int16_t> out);

  const Song& song_;
  size_t total_;
  double beat_, bar_;
  std::array<int, 8> pattern_{};
  std::vector<double> noise_;
  double barStart_ = 0.0;
  std::vector<Note> notes_;  // of the bar at barStart_, played up to nextNote_
  size_t nextNote_ = 0;
  // The mix of the samples from `ready_` on, not yet final.
  std::vector<double> mix_;
  size_t ready_ = 0;
};

/// A whole song at once.
std::vector<int16_t> RenderSong(const Song& song);

}  // namespace morvelle::music
