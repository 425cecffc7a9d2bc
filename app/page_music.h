// The game's music in the browser page, made by the same synthesiser as the
// desktop build's WAV files (app/music_synth.h) instead of being downloaded:
// a song is made when a scene first plays it, a few notes each frame within a
// small time budget, so no frame stalls. Its clip plays while it is being made
// (the synthesiser runs far faster than the song plays), and is kept for when
// the song comes round again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/music_synth.h"
#include "frontend/mixer.h"
#include "platform/core/result.h"

namespace morvelle {

class PageMusic {
 public:
  /// The clip of the song made for `file`, started now if new; an error for a file no song is.
  Result<std::shared_ptr<const frontend::MixClip>> Clip(const std::string& file);
  /// Goes on making the songs asked for, for about `budgetMs` of this frame (at least one note).
  void Work(double budgetMs);
  /// Songs made so far, each with the time its making took.
  struct Made {
    std::string file;
    double seconds = 0;  ///< of music
    double ms = 0;       ///< of work
    int frames = 0;      ///< it was spread over
  };
  const std::vector<Made>& made() const { return made_; }

 private:
  struct Making {
    std::shared_ptr<frontend::MixClip> clip;
    std::unique_ptr<music::SongRenderer> renderer;
    Made figures;
  };
  std::vector<Making> making_;
  std::vector<std::pair<std::string, std::shared_ptr<const frontend::MixClip>>> songs_;
  std::vector<Made> made_;
};

}  // namespace morvelle
