// Plays the scene's audio sources through SDL_mixer. Each source that starts
// playing (its play count moves on while it plays) gets a channel; a source
// that stops, is disabled or goes away has its channel halted. Clip files are
// looked up in the sound folders in order. With no audio device, or a clip
// file missing or unreadable (logged once), it plays nothing and carries on.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/core/object.h"

struct Mix_Chunk;

namespace morvelle {
class AudioSource;
class Scene;
}  // namespace morvelle

namespace morvelle::frontend {

class AudioPlayer {
 public:
  explicit AudioPlayer(std::vector<std::filesystem::path> soundDirs);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  /// Matches what plays to the scene's sources; once per drawn frame.
  void Sync(const Scene& scene);
  /// Pauses or resumes every channel (the window lost or got the focus).
  void SetPaused(bool paused);
  /// An audio device is open.
  bool open() const { return open_; }

 private:
  Mix_Chunk* ChunkFor(const std::string& file);

  struct Playing {
    Ref<AudioSource> source;
    int channel = -1;
    Mix_Chunk* chunk = nullptr;
    int playCount = 0;
  };
  /// Stops the source's sound unless its channel has moved on to another.
  static void Halt(Playing& p);
  std::vector<std::filesystem::path> soundDirs_;
  bool open_ = false;
  std::map<const AudioSource*, Playing> playing_;
  std::map<std::string, Mix_Chunk*> chunks_;  // null: could not be loaded
};

}  // namespace morvelle::frontend
