/*
 * Checks the software mixer by pulling small blocks of 16-bit stereo frames and comparing them
 * sample by sample. Clips are shared with the mixer, voices are addressed by the id that Play
 * returns, and each Mix call moves the voices on, so the expected blocks depend on the calls
 * before them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frontend/mixer.h"

namespace morvelle::frontend {
namespace {

std::shared_ptr<const MixClip> Clip(std::vector<int16_t> stereo) {
  auto clip = std::make_shared<MixClip>();
  clip->samples = std::move(stereo);
  return clip;
}

std::vector<int16_t> Mixed(Mixer& mixer, size_t frames) {
  // The buffer starts at 123, so a sample that Mix leaves unwritten shows up where silence is
  // expected.
  std::vector<int16_t> out(frames * 2, 123);
  mixer.Mix(out.data(), frames);
  return out;
}

TEST(Mixer, SumsVoicesClipsTheSumAndEndsAClipThatDoesNotLoop) {
  Mixer mixer;
  const uint64_t a = mixer.Play(Clip({1000, -1000, 30000, -30000}), false, 1.0f);
  mixer.Play(Clip({500, 500, 30000, -30000, 7, 7}), false, 0.5f);
  // Frame by frame: 1000 + 250 = 1250 and -1000 + 250 = -750; 30000 + 15000 is clipped to 32767;
  // then the first clip has ended and 7 × 0.5 is cut to 3; then silence.
  EXPECT_EQ(Mixed(mixer, 4), (std::vector<int16_t>{1250, -750, 32767, -32768, 3, 3, 0, 0}));
  EXPECT_FALSE(mixer.Playing(a)) << "played out";
  EXPECT_EQ(Mixed(mixer, 1), (std::vector<int16_t>{0, 0})) << "silence, not what was there";
}

TEST(Mixer, ALoopWrapsAndStopsOnlyItsOwnVoice) {
  Mixer mixer;
  const uint64_t loop = mixer.Play(Clip({1, 1, 2, 2}), true, 1.0f);
  // Five frames of a two-frame loop stop after its first frame, so {2, 2} is due next. The pause
  // below must not use it up.
  EXPECT_EQ(Mixed(mixer, 5), (std::vector<int16_t>{1, 1, 2, 2, 1, 1, 2, 2, 1, 1}));
  mixer.Stop(loop + 100);  // some other voice id
  EXPECT_TRUE(mixer.Playing(loop));
  mixer.paused = true;
  EXPECT_EQ(Mixed(mixer, 1), (std::vector<int16_t>{0, 0}));
  mixer.paused = false;
  EXPECT_EQ(Mixed(mixer, 1), (std::vector<int16_t>{2, 2})) << "resumes where it paused";
  mixer.Stop(loop);
  EXPECT_FALSE(mixer.Playing(loop));
}

TEST(Mixer, AFullMixerGivesTheOldestVoiceToANewClip) {
  Mixer mixer;
  std::vector<uint64_t> ids;
  // Looping clips never end by themselves, so each slot is still taken when the extra clip
  // arrives.
  for (int i = 0; i < Mixer::kVoices; ++i) ids.push_back(mixer.Play(Clip({1, 1}), true, 1.0f));
  const uint64_t newest = mixer.Play(Clip({5, 5}), true, 1.0f);
  EXPECT_FALSE(mixer.Playing(ids.front()));
  EXPECT_TRUE(mixer.Playing(ids[1]));
  EXPECT_TRUE(mixer.Playing(newest));
}

TEST(Mixer, AMonoClipAtHalfTheRateIsSpreadOverBothChannelsAndInterpolated) {
  Mixer mixer;
  mixer.rate = 44100;
  auto clip = std::make_shared<MixClip>();
  clip->channels = 1;
  clip->rate = 22050;
  clip->samples = {0, 1000, 2000};
  const uint64_t voice = mixer.Play(clip, false, 1.0f);
  // Each output frame moves half a source frame: 0, 0.5, 1, 1.5 and 2 give 0, 500, 1000, 1500 and
  // 2000. At 2.5 there is no next sample and the last is held; at 3 the clip is over.
  EXPECT_EQ(Mixed(mixer, 7), (std::vector<int16_t>{0, 0, 500, 500, 1000, 1000, 1500, 1500, 2000,
                                                   2000, 2000, 2000, 0, 0}));
  EXPECT_FALSE(mixer.Playing(voice));
}

TEST(Mixer, AVoiceWaitsSilentAtTheEndOfWhatIsReadyAndGoesOnWhenMoreIs) {
  Mixer mixer;
  auto clip = std::make_shared<MixClip>();
  clip->samples = {1, 1, 2, 2, 3, 3, 4, 4};
  // One frame is ready, so the voice plays {1, 1} and holds its place. Raising the count on the
  // shared clip lets it go on from {2, 2}.
  clip->ready = 1;
  const uint64_t voice = mixer.Play(clip, false, 1.0f);
  EXPECT_EQ(Mixed(mixer, 3), (std::vector<int16_t>{1, 1, 0, 0, 0, 0}));
  EXPECT_TRUE(mixer.Playing(voice)) << "still being made, not ended";
  clip->ready = SIZE_MAX;
  EXPECT_EQ(Mixed(mixer, 4), (std::vector<int16_t>{2, 2, 3, 3, 4, 4, 0, 0}));
  EXPECT_FALSE(mixer.Playing(voice));
}

}  // namespace
}  // namespace morvelle::frontend
