/*
 * Makes songs on request into clips that can be handed out before they are finished. Clip finds a
 * song asked for earlier, or allocates a full-length silent buffer and queues the song; Work
 * renders the song at the front of the queue and moves its ready mark forward until it is done.
 */
#include "app/page_music.h"

#include <emscripten/emscripten.h>

#include <span>

namespace morvelle {

Result<std::shared_ptr<const frontend::MixClip>> PageMusic::Clip(const std::string& file) {
  for (const auto& [name, clip] : songs_) {
    if (name == file) return clip;
  }
  const music::Song* song = music::FindSong(file);
  if (song == nullptr) return Error{"no such file in the sound folders, and no song made for it"};
  Making m;
  m.renderer = std::make_unique<music::SongRenderer>(*song);
  m.clip = std::make_shared<frontend::MixClip>();
  m.clip->channels = 1;
  m.clip->rate = music::kSampleRate;
  // Sized once at full length, so rendering fills it in place and never resizes it under a holder
  // of the clip.
  m.clip->samples.assign(m.renderer->total(), 0);
  m.clip->ready = 0;
  m.figures.file = file;
  m.figures.seconds = song->seconds;
  songs_.emplace_back(file, m.clip);
  // Taken before the move below, which empties m.clip.
  std::shared_ptr<const frontend::MixClip> clip = m.clip;
  making_.push_back(std::move(m));
  return clip;
}

void PageMusic::Work(double budgetMs) {
  const double start = emscripten_get_now();
  const frontend::MixClip* touched = nullptr;
  while (!making_.empty()) {
    Making& m = making_.front();
    // Counts a song once per call, however many notes that call renders.
    if (m.clip.get() != touched) {
      touched = m.clip.get();
      ++m.figures.frames;
    }
    const double from = emscripten_get_now();
    const bool done = m.renderer->Render(1, std::span<int16_t>(m.clip->samples));
    m.clip->ready = m.renderer->ready();
    const double now = emscripten_get_now();
    m.figures.ms += now - from;
    if (done) {
      made_.push_back(m.figures);
      making_.erase(making_.begin());
    }
    if (now - start >= budgetMs) break;
  }
}

}  // namespace morvelle
