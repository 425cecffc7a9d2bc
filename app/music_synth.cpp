#include "app/music_synth.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace morvelle::music {
namespace {

constexpr int kRate = kSampleRate;
constexpr double kPi = 3.14159265358979323846;

// Kept equal to the "length" of the clips in scenes/Morvelle_Tunnel.json.
constexpr std::array<Song, 3> kSongs = {{
    {"music/tunnel1.wav", 94.0, 128.0, 45, {0, 5, 3, 4}, 11},
    {"music/tunnel2.wav", 121.5, 112.0, 50, {0, 3, 4, 3}, 23},
    {"music/tunnel3.wav", 88.0, 140.0, 43, {5, 3, 0, 4}, 37},
}};

constexpr std::array<int, 7> kMinorScale = {0, 2, 3, 5, 7, 8, 10};

double Frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// The note of scale degree `degree` (any integer) above `root`.
int NoteOf(int root, int degree) {
  const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
  const int step = degree - octave * 7;
  return root + 12 * octave + kMinorScale[static_cast<size_t>(step)];
}

struct Random {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double Unit() { return static_cast<double>(Next() % 1000000u) / 1000000.0; }
};

double Square(double phase) { return std::fmod(phase, 1.0) < 0.5 ? 1.0 : -1.0; }
double Triangle(double phase) {
  const double p = std::fmod(phase, 1.0);
  return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
}

double Envelope(double t, double length, double attack, double release) {
  const double a = std::min(1.0, t / attack);
  const double r = std::min(1.0, std::max(0.0, (length - t) / release));
  return a * r;
}

}  // namespace

std::span<const Song> Songs() { return kSongs; }

const Song* FindSong(std::string_view file) {
  for (const Song& song : kSongs) {
    if (file == song.file) return &song;
  }
  return nullptr;
}

SongRenderer::SongRenderer(const Song& song)
    : song_(song),
      total_(static_cast<size_t>(song.seconds * kRate)),
      beat_(60.0 / song.bpm),
      bar_(4.0 * beat_) {
  Random random{song.seed};
  // One arpeggio pattern per song: eight steps over the chord's notes.
  for (int& step : pattern_) step = static_cast<int>(random.Next() % 5);
  noise_.resize(static_cast<size_t>(kRate / 10));
  for (double& n : noise_) n = random.Unit() * 2.0 - 1.0;
  if (total_ > 0) StartBar();
}

// The notes of the bar at barStart_, in the order they are mixed.
void SongRenderer::StartBar() {
  notes_.clear();
  nextNote_ = 0;
  const int barIndex = static_cast<int>(barStart_ / bar_ + 0.5);
  const int degree = song_.chords[static_cast<size_t>(barIndex % 4)];
  const int root = song_.root;
  const std::array<int, 5> chord = {NoteOf(root, degree), NoteOf(root, degree + 2),
                                    NoteOf(root, degree + 4), NoteOf(root, degree + 7),
                                    NoteOf(root, degree + 9)};
  // Pad: the triad, soft, over the whole bar.
  for (int k = 1; k <= 3; ++k) {
    notes_.push_back(
        {Voice::Pad, barStart_, bar_, Frequency(chord[static_cast<size_t>(k - 1)] + 12)});
  }
  // Bass on every beat, the root an octave down.
  for (int b = 0; b < 4; ++b) {
    notes_.push_back({Voice::Bass, barStart_ + b * beat_, beat_ * 0.9, Frequency(chord[0] - 12)});
  }
  // Arpeggio in eighths, from the second time round.
  if (barIndex >= 4) {
    for (int s = 0; s < 8; ++s) {
      const int step = pattern_[static_cast<size_t>(s)];
      notes_.push_back({Voice::Arpeggio, barStart_ + s * beat_ / 2.0, beat_ / 2.0 * 0.8,
                        Frequency(chord[static_cast<size_t>(step)] + 12)});
    }
  }
  // Beat: a thump on one and three, a hiss on the off-beats.
  for (int b = 0; b < 4; ++b) {
    if (b % 2 == 0) notes_.push_back({Voice::Thump, barStart_ + b * beat_, 0.18, 0.0});
    notes_.push_back({Voice::Hiss, barStart_ + (b + 0.5) * beat_, 0.06, 0.0});
  }
}

void SongRenderer::Play(const Note& note) {
  const auto from = static_cast<size_t>(note.start * kRate);
  const auto count = static_cast<size_t>(note.length * kRate);
  // Every note starts at or after its bar, and everything before the bar is final.
  assert(from >= ready_);
  const size_t end = std::min(total_, from + count);
  if (end <= from) return;
  if (mix_.size() < end - ready_) mix_.resize(end - ready_, 0.0);
  double* mix = mix_.data() + (from - ready_);
  const auto add = [&](auto voice) {
    for (size_t i = 0; i < end - from; ++i) {
      const double t = static_cast<double>(i) / kRate;
      mix[i] += voice(t, note.length);
    }
  };
  const double f = note.frequency;
  switch (note.voice) {
    case Voice::Pad:
      add([f](double t, double len) {
        return 0.05 * Envelope(t, len, 0.3, 0.3) * std::sin(2.0 * kPi * f * t);
      });
      break;
    case Voice::Bass:
      add([f](double t, double len) {
        return 0.22 * Envelope(t, len, 0.005, 0.05) * Triangle(f * t);
      });
      break;
    case Voice::Arpeggio:
      add([f](double t, double len) {
        return 0.06 * Envelope(t, len, 0.003, 0.08) * Square(f * t);
      });
      break;
    case Voice::Thump:
      add([](double t, double) {
        const double sweep = 110.0 * std::exp(-t * 18.0) + 45.0;
        return 0.35 * std::exp(-t * 14.0) * std::sin(2.0 * kPi * sweep * t);
      });
      break;
    case Voice::Hiss:
      add([this](double t, double) {
        const auto i = static_cast<size_t>(t * kRate) % noise_.size();
        return 0.08 * std::exp(-t * 60.0) * noise_[i];
      });
      break;
  }
}

// Shapes the mix below `end` into the final samples: soft clipping, half a second's fade
// in and out.
void SongRenderer::Finish(size_t end, std::span<int16_t> out) {
  end = std::min(end, total_);
  if (end <= ready_) return;
  const auto fade = static_cast<size_t>(0.5 * kRate);
  for (size_t i = ready_; i < end; ++i) {
    const size_t k = i - ready_;
    double v = std::tanh((k < mix_.size() ? mix_[k] : 0.0) * 1.2);
    if (i < fade) v *= static_cast<double>(i) / fade;
    if (total_ - i < fade) v *= static_cast<double>(total_ - i) / fade;
    out[i] = static_cast<int16_t>(std::lround(v * 30000.0));
  }
  mix_.erase(mix_.begin(),
             mix_.begin() + static_cast<std::ptrdiff_t>(std::min(mix_.size(), end - ready_)));
  ready_ = end;
}

bool SongRenderer::Render(int notes, std::span<int16_t> out) {
  assert(out.size() >= total_);
  while (!done() && notes > 0) {
    if (nextNote_ < notes_.size()) {
      Play(notes_[nextNote_++]);
      --notes;
      continue;
    }
    // The bar is mixed: no later note reaches before the next bar's first sample.
    barStart_ += bar_;
    if (barStart_ < song_.seconds) {
      Finish(static_cast<size_t>(barStart_ * kRate), out);
      StartBar();
    } else {
      Finish(total_, out);
    }
  }
  return done();
}

std::vector<int16_t> RenderSong(const Song& song) {
  SongRenderer renderer(song);
  std::vector<int16_t> pcm(renderer.total());
  while (!renderer.Render(1 << 30, pcm)) {
  }
  return pcm;
}

}  // namespace morvelle::music
