/*
 * Decodes a WAV file held in memory into a clip of 16-bit samples. ReadWav loads the whole file
 * and hands its bytes to ParseWav, which walks the chunks, remembers the format and converts the
 * first data chunk it meets. Failures come back as errors, to which ReadWav adds the file's name.
 */
#include "frontend/wav_file.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvelle::frontend {
namespace {

// Built byte by byte, so neither alignment nor the machine's byte order matters: 44 AC 00 00 in
// hex gives 44100.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

Result<std::shared_ptr<MixClip>> ParseWav(std::span<const uint8_t> bytes) {
  // The size is tested first, since the two tags are read from the first 12 bytes. The length
  // stored between them is not used.
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
      std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE") {
    return Error{"not a WAV file"};
  }
  int format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const size_t size = Le32(bytes.data() + at + 4);
    const size_t body = at + 8;
    // A chunk that claims more than the file holds is cut short (a file written
    // while streaming may say 0 or too much); only the data chunk may be cut.
    const size_t available = std::min(size, bytes.size() - body);
    if (id == "fmt ") {
      // Only the first 16 bytes are read; a longer format chunk is stepped over by its full size.
      if (available < 16) return Error{"its format chunk is too short"};
      format = Le16(bytes.data() + body);
      channels = Le16(bytes.data() + body + 2);
      rate = Le32(bytes.data() + body + 4);
      bits = Le16(bytes.data() + body + 14);
      haveFormat = true;
    } else if (id == "data") {
      // The samples cannot be decoded without the format, so the order of the two chunks matters.
      if (!haveFormat) return Error{"its data comes before its format"};
      // 1: PCM; 0xFFFE: the extensible header, read as PCM when its bits say 8 or 16.
      if (format != 1 && format != 0xFFFE) {
        return Error{"its samples are compressed (format " + std::to_string(format) +
                     "); only plain PCM WAV is played"};
      }
      if (channels != 1 && channels != 2) {
        return Error{std::to_string(channels) + " channels; only mono or stereo is played"};
      }
      if (bits != 8 && bits != 16) {
        return Error{std::to_string(bits) + "-bit samples; only 8 or 16 bits are played"};
      }
      if (rate < 1000 || rate > 384000) return Error{"a rate of " + std::to_string(rate) + " Hz"};
      auto clip = std::make_shared<MixClip>();
      clip->channels = channels;
      clip->rate = static_cast<int>(rate);
      const size_t width = static_cast<size_t>(bits / 8);
      const size_t frameBytes = width * static_cast<size_t>(channels);
      // Whole frames only: 10 bytes of 16-bit stereo hold 10 / 4 = 2 frames, so 4 samples, and the
      // last 2 bytes are dropped.
      const size_t count = available / frameBytes * static_cast<size_t>(channels);
      clip->samples.resize(count);
      const uint8_t* src = bytes.data() + body;
      for (size_t i = 0; i < count; ++i) {
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        clip->samples[i] = bits == 16 ? static_cast<int16_t>(Le16(src + 2 * i))
                                      : static_cast<int16_t>((src[i] - 128) << 8);
      }
      return clip;
    }
    // Nothing can follow a chunk that reaches the end. Stopping here also keeps the sum below from
    // overflowing where size_t has 32 bits.
    if (size >= bytes.size() - body) break;
    // Chunks are padded to an even size.
    at = body + size + (size & 1);
  }
  return Error{haveFormat ? "it has no samples (no data chunk)" : "it has no format chunk"};
}

Result<std::shared_ptr<MixClip>> ReadWav(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{file.string() + ": cannot be read"};
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // The samples are copied into the clip, so it does not depend on the bytes read here.
  Result<std::shared_ptr<MixClip>> clip = ParseWav(bytes);
  if (!clip) return Error{file.string() + ": " + clip.error()};
  return clip;
}

}  // namespace morvelle::frontend
