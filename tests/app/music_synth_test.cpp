/*
 * Renders a song in small steps and at once and expects identical samples, then looks songs up by
 * their clip file.
 */
#include "app/music_synth.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvelle::music {
namespace {

TEST(MusicSynth, ASongMadeAFewNotesAtATimeIsTheSongMadeAtOnce) {
  const Song& song = Songs()[2];
  const std::vector<int16_t> whole = RenderSong(song);
  ASSERT_EQ(whole.size(), static_cast<size_t>(song.seconds * kSampleRate));
  for (int notes : {1, 7}) {
    SCOPED_TRACE(notes);
    SongRenderer renderer(song);
    std::vector<int16_t> pcm(renderer.total(), 0);
    std::vector<int16_t> seen;
    int calls = 0;
    // Render returns true on the call that finishes the song, so that call is not counted and its
    // result is checked by the full comparison below.
    while (!renderer.Render(notes, pcm)) {
      ++calls;
      // What is ready is final: it is already what the whole song has there.
      ASSERT_TRUE(std::equal(
          pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(renderer.ready()), whole.begin()));
    }
    EXPECT_GT(calls, 100) << "spread over many calls";
    EXPECT_EQ(pcm, whole);
  }
}

TEST(MusicSynth, FindsTheSongsByTheirClipFiles) {
  // Addresses are compared, so the lookup must return the list's own entry, and two songs sharing
  // a file would fail.
  for (const Song& song : Songs()) EXPECT_EQ(FindSong(song.file), &song);
  EXPECT_EQ(FindSong("music/none.wav"), nullptr);
}

}  // namespace
}  // namespace morvelle::music
