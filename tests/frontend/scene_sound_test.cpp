/*
 * Checks how SceneSound turns the state of AudioSource components into voices of a Mixer. A test
 * changes a source, calls Sync with the scene, then mixes a few frames and compares the samples.
 * Mixing moves a playing voice on, so an expected value depends on the mixes before it. The
 * fixture supplies the clip loader and the access to the mixer as lambdas, so no sound files are
 * read.
 */
#include "frontend/scene_sound.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/render/renderers.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::frontend {
namespace {

class SceneSoundTest : public testing::SceneFixture {
 protected:
  SceneSoundTest()
      : sound(
            [this](const std::string& file) -> Result<std::shared_ptr<const MixClip>> {
              // Counted before the name is checked, so failed requests show up in the count too.
              ++loads[file];
              if (file != "a.wav") return Error{"no such file"};
              auto clip = std::make_shared<MixClip>();
              // Three stereo frames with equal channels: the left one reads 1000, 2000, 3000, so a
              // sample also tells the position in the clip.
              clip->samples = {1000, 1000, 2000, 2000, 3000, 3000};
              return std::shared_ptr<const MixClip>(clip);
            },
            [this](const std::function<void(Mixer&)>& change) { change(mixer); }) {}

  void SetUp() override {
    LoadSceneJson(R"({"assets": {"audioClips": {"A": {"file": "a.wav", "length": 1},
      "Gone": {"file": "gone.wav", "length": 1}}}, "objects": [
      {"name": "Music", "components": [{"type": "AudioSource", "clip": "A", "volume": 0.5}]},
      {"name": "Other", "components": [{"type": "AudioSource", "clip": "Gone"}]}]})");
    StepFrames(1);
  }

  // The next `frames` frames out of the mixer, left channel only.
  std::vector<int16_t> Left(size_t frames) {
    std::vector<int16_t> out(frames * 2);
    mixer.Mix(out.data(), frames);
    std::vector<int16_t> left;
    for (size_t i = 0; i < frames; ++i) left.push_back(out[i * 2]);
    return left;
  }

  // The lambdas held by `sound` use both members above it; members are destroyed in reverse order,
  // so these outlive it.
  Mixer mixer;
  std::map<std::string, int> loads;
  SceneSound sound;
};

TEST_F(SceneSoundTest, APlayingSourceGetsAVoiceAtItsVolumeAndAStopOrANewPlayIsFollowed) {
  AudioSource& music = ComponentOn<AudioSource>("Music");
  sound.Sync(scene());
  EXPECT_EQ(Left(1), (std::vector<int16_t>{0})) << "nothing plays before Play";
  music.Play();
  sound.Sync(scene());
  EXPECT_EQ(Left(2), (std::vector<int16_t>{500, 1000}));
  music.volume = 1.0f;
  sound.Sync(scene());
  EXPECT_EQ(Left(1), (std::vector<int16_t>{3000})) << "follows the volume";
  music.Play();
  sound.Sync(scene());
  EXPECT_EQ(Left(1), (std::vector<int16_t>{1000})) << "a new Play starts the clip again";
  music.Stop();
  sound.Sync(scene());
  EXPECT_EQ(Left(1), (std::vector<int16_t>{0}));
  music.Play();
  sound.Sync(scene());
  // The new voice has not been mixed yet, so without this the next sample would be 1000.
  music.gameObject().SetActive(false);
  sound.Sync(scene());
  EXPECT_EQ(Left(1), (std::vector<int16_t>{0})) << "an inactive source is silent";
  EXPECT_EQ(loads["a.wav"], 1) << "a clip is loaded once";
}

TEST_F(SceneSoundTest, AClipThatCannotBeLoadedIsAskedForOnceAndPlaysNothing) {
  AudioSource& other = ComponentOn<AudioSource>("Other");
  for (int i = 0; i < 3; ++i) {
    other.Play();
    sound.Sync(scene());
  }
  EXPECT_EQ(loads["gone.wav"], 1);
  EXPECT_EQ(Left(1), (std::vector<int16_t>{0}));
}

}  // namespace
}  // namespace morvelle::frontend
