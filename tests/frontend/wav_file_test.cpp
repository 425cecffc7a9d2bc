/*
 * Builds small WAV files in memory and checks what ParseWav makes of them. Wav assembles the bytes
 * through the two Put overloads, and each test hands them to ParseWav, in places after cutting
 * bytes off the end. A good file must give a clip with its samples as 16-bit values, and a bad one
 * an error whose text names the reason.
 */
#include "frontend/wav_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelle::frontend {
namespace {

// Writes the low byte first, as WAV stores numbers: Put(out, 22050, 4) appends 0x22 0x56 0x00
// 0x00.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A WAV file: its format chunk, an odd-sized chunk before the data, then the data.
std::vector<uint8_t> Wav(int format, int channels, int rate, int bits,
                         const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  Put(out, "RIFF");
  Put(out, 0, 4);
  Put(out, "WAVEfmt ");
  Put(out, 16, 4);
  Put(out, static_cast<uint32_t>(format), 2);
  Put(out, static_cast<uint32_t>(channels), 2);
  Put(out, static_cast<uint32_t>(rate), 4);
  Put(out, static_cast<uint32_t>(rate * channels * bits / 8), 4);
  Put(out, static_cast<uint32_t>(channels * bits / 8), 2);
  Put(out, static_cast<uint32_t>(bits), 2);
  Put(out, "LIST");
  Put(out, 3, 4);
  Put(out, "abc");
  // Chunks start on even offsets, so a pad byte follows the 3 bytes, and the size field does not
  // count it. A reader that forgets it looks for "data" one byte early.
  out.push_back(0);
  Put(out, "data");
  Put(out, static_cast<uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(WavFile, ReadsSixteenAndEightBitPcm) {
  Result<std::shared_ptr<MixClip>> stereo =
      ParseWav(Wav(1, 2, 22050, 16, {0x10, 0x00, 0xff, 0xff}));
  ASSERT_TRUE(stereo) << stereo.error();
  EXPECT_EQ(stereo.value()->channels, 2);
  EXPECT_EQ(stereo.value()->rate, 22050);
  EXPECT_EQ(stereo.value()->samples, (std::vector<int16_t>{16, -1}));

  Result<std::shared_ptr<MixClip>> mono = ParseWav(Wav(1, 1, 8000, 8, {128, 255, 0}));
  ASSERT_TRUE(mono) << mono.error();
  // Eight-bit samples are unsigned around 128, so each becomes (v - 128) << 8: 255 gives 32512 and
  // 0 gives -32768.
  EXPECT_EQ(mono.value()->samples, (std::vector<int16_t>{0, 127 << 8, -128 << 8}));
}

TEST(WavFile, RefusesWhatItCannotPlayAndSaysWhy) {
  std::vector<uint8_t> truncated = Wav(1, 1, 8000, 16, {});
  // Twenty bytes end just after the format chunk's size field, which promises 16 bytes that are
  // then not there.
  truncated.resize(20);
  const struct {
    std::vector<uint8_t> bytes;
    std::string says;
  } cases[] = {
      {{'R', 'I', 'F', 'F'}, "not a WAV file"},    {Wav(2, 1, 8000, 4, {1, 2}), "compressed"},
      {Wav(1, 6, 8000, 16, {1, 2}), "6 channels"}, {Wav(1, 1, 8000, 24, {1, 2, 3}), "24-bit"},
      {Wav(1, 1, 0, 16, {1, 2}), "rate of 0"},     {truncated, "format chunk is too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    Result<std::shared_ptr<MixClip>> clip = ParseWav(c.bytes);
    ASSERT_FALSE(clip);
    EXPECT_NE(clip.error().find(c.says), std::string::npos) << clip.error();
  }
}

TEST(WavFile, DataCutShortKeepsTheWholeFramesThereAre) {
  std::vector<uint8_t> bytes = Wav(1, 2, 8000, 16, {1, 0, 2, 0, 3, 0, 4, 0});
  // Five of the eight data bytes stay while the header still says 8: one whole 4-byte frame, then
  // a stray byte that must be dropped.
  bytes.resize(bytes.size() - 3);
  Result<std::shared_ptr<MixClip>> clip = ParseWav(bytes);
  ASSERT_TRUE(clip) << clip.error();
  EXPECT_EQ(clip.value()->samples, (std::vector<int16_t>{1, 2}));
}

}  // namespace
}  // namespace morvelle::frontend
