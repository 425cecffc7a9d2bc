// `morvelle-synth DIR`: writes the game's music (app/music_synth.h) under DIR
// at build time, as 16-bit mono WAV files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/music_synth.h"

namespace {

// Shifts rather than copying memory, so the bytes go out lowest first on any host, as WAV needs:
// 0x01020304 is written 04 03 02 01.
void Put32(std::ofstream& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
}
void Put16(std::ofstream& out, uint16_t v) {
  out.put(static_cast<char>(v & 0xff));
  out.put(static_cast<char>(v >> 8));
}

bool WriteWav(const std::filesystem::path& file, const std::vector<int16_t>& pcm) {
  std::error_code ec;
  // The error code is ignored because a folder that could not be made shows up as the failed open
  // below.
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const auto bytes = static_cast<uint32_t>(pcm.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out the 8 bytes up to and including itself: 44 header bytes less 8 is 36,
  // plus the samples.
  Put32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, morvelle::music::kSampleRate);
  // Bytes per second, at 2 bytes per mono sample; the next two fields are bytes per sample frame
  // and bits per sample.
  Put32(out, morvelle::music::kSampleRate * 2);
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
  for (const morvelle::music::Song& song : morvelle::music::Songs()) {
    // The first failure ends the run with 1; songs already written stay on disk.
    if (!WriteWav(dir / song.file, morvelle::music::RenderSong(song))) {
      std::cerr << "morvelle-synth: cannot write " << (dir / song.file).string() << '\n';
      return 1;
    }
  }
  return 0;
}
