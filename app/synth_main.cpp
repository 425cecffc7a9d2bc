// `morvelle-synth DIR`: makes the game's music at build time, so that the
// sounds the scenes name ship with every build and need no outside files or
// licences. Each song is a short loop of four chords (bass, arpeggio, pad and
// a light beat) repeated for the length its scene file gives it, written as
// 16-bit mono WAV. Everything is computed from fixed tables and a seeded
// random source, so every build makes the same bytes.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Song {
  const char* file;  ///< under DIR; the scene's clip names it
  double seconds;    ///< the clip's length in its scene file
  double bpm;
  int root;                   ///< MIDI note of the key
  std::array<int, 4> chords;  ///< scale degrees (0-6) of the four chords
  uint32_t seed;
};

// Kept equal to the "length" of the clips in scenes/Morvelle_Tunnel.json.
constexpr std::array<Song, 3> kSongs = {{
    {"music/tunnel1.wav", 94.0, 128.0, 45, {0, 5, 3, 4}, 11},
    {"music/tunnel2.wav", 121.5, 112.0, 50, {0, 3, 4, 3}, 23},
    {"music/tunnel3.wav", 88.0, 140.0, 43, {5, 3, 0, 4}, 37},
}};

constexpr std::array<int, 7> kMinorScale = {0, 2, 3, 5, 7, 8, 10};

double Frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// The note of scale degree `degree` (any integer) above `root`.
int Note(int root, int degree) {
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

std::vector<int16_t> Render(const Song& song) {
  const auto total = static_cast<size_t>(song.seconds * kRate);
  std::vector<double> mix(total, 0.0);
  const double beat = 60.0 / song.bpm;
  const double bar = 4.0 * beat;
  Random random{song.seed};
  // One arpeggio pattern per song: eight steps over the chord's notes.
  std::array<int, 8> pattern{};
  for (int& step : pattern) step = static_cast<int>(random.Next() % 5);
  std::vector<double> noise(static_cast<size_t>(kRate / 10));
  for (double& n : noise) n = random.Unit() * 2.0 - 1.0;

  const auto add = [&](double start, double length, auto voice) {
    const auto from = static_cast<size_t>(start * kRate);
    const auto count = static_cast<size_t>(length * kRate);
    for (size_t i = 0; i < count && from + i < total; ++i) {
      const double t = static_cast<double>(i) / kRate;
      mix[from + i] += voice(t, length);
    }
  };
  const auto envelope = [](double t, double length, double attack, double release) {
    const double a = std::min(1.0, t / attack);
    const double r = std::min(1.0, std::max(0.0, (length - t) / release));
    return a * r;
  };

  for (double barStart = 0.0; barStart < song.seconds; barStart += bar) {
    const int barIndex = static_cast<int>(barStart / bar + 0.5);
    const int degree = song.chords[static_cast<size_t>(barIndex % 4)];
    const std::array<int, 5> chord = {Note(song.root, degree), Note(song.root, degree + 2),
                                      Note(song.root, degree + 4), Note(song.root, degree + 7),
                                      Note(song.root, degree + 9)};
    // Pad: the triad, soft, over the whole bar.
    for (int k = 1; k <= 3; ++k) {
      const double f = Frequency(chord[static_cast<size_t>(k - 1)] + 12);
      add(barStart, bar, [&, f](double t, double len) {
        return 0.05 * envelope(t, len, 0.3, 0.3) * std::sin(2.0 * kPi * f * t);
      });
    }
    // Bass on every beat, the root an octave down.
    for (int b = 0; b < 4; ++b) {
      const double f = Frequency(chord[0] - 12);
      add(barStart + b * beat, beat * 0.9, [f, &envelope](double t, double len) {
        return 0.22 * envelope(t, len, 0.005, 0.05) * Triangle(f * t);
      });
    }
    // Arpeggio in eighths, from the second time round.
    if (barIndex >= 4) {
      for (int s = 0; s < 8; ++s) {
        const double f =
            Frequency(chord[static_cast<size_t>(pattern[static_cast<size_t>(s)])] + 12);
        add(barStart + s * beat / 2.0, beat / 2.0 * 0.8, [f, &envelope](double t, double len) {
          return 0.06 * envelope(t, len, 0.003, 0.08) * Square(f * t);
        });
      }
    }
    // Beat: a thump on one and three, a hiss on the off-beats.
    for (int b = 0; b < 4; ++b) {
      if (b % 2 == 0) {
        add(barStart + b * beat, 0.18, [](double t, double) {
          const double f = 110.0 * std::exp(-t * 18.0) + 45.0;
          return 0.35 * std::exp(-t * 14.0) * std::sin(2.0 * kPi * f * t);
        });
      }
      add(barStart + (b + 0.5) * beat, 0.06, [&noise](double t, double) {
        const auto i = static_cast<size_t>(t * kRate) % noise.size();
        return 0.08 * std::exp(-t * 60.0) * noise[i];
      });
    }
  }

  std::vector<int16_t> pcm(total);
  const auto fade = static_cast<size_t>(0.5 * kRate);
  for (size_t i = 0; i < total; ++i) {
    double v = std::tanh(mix[i] * 1.2);
    if (i < fade) v *= static_cast<double>(i) / fade;
    if (total - i < fade) v *= static_cast<double>(total - i) / fade;
    pcm[i] = static_cast<int16_t>(std::lround(v * 30000.0));
  }
  return pcm;
}

void Put32(std::ofstream& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
}
void Put16(std::ofstream& out, uint16_t v) {
  out.put(static_cast<char>(v & 0xff));
  out.put(static_cast<char>(v >> 8));
}

bool WriteWav(const std::filesystem::path& file, const std::vector<int16_t>& pcm) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const auto bytes = static_cast<uint32_t>(pcm.size() * 2);
  out.write("RIFF", 4);
  Put32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, kRate);
  Put32(out, kRate * 2);
  Put16(out, 2);
  Put16(out, 16);
  out.write("data", 4);
  Put32(out, bytes);
  for (int16_t s : pcm) Put16(out, static_cast<uint16_t>(s));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: morvelle-synth DIR   (writes the game's music under DIR)\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  for (const Song& song : kSongs) {
    if (!WriteWav(dir / song.file, Render(song))) {
      std::cerr << "morvelle-synth: cannot write " << (dir / song.file).string() << '\n';
      return 1;
    }
  }
  return 0;
}
