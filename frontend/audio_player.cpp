#include "frontend/audio_player.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/render/renderers.h"

namespace morvelle::frontend {

namespace {

// Whether ALSA has a sound card: without one, opening its default device
// writes pages of library messages to standard error.
bool AlsaHasCard() {
  std::ifstream cards("/proc/asound/cards");
  std::string first;
  return cards && std::getline(cards, first) && first.find("no soundcards") == std::string::npos;
}

bool OpenMixer() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

}  // namespace

AudioPlayer::AudioPlayer(std::vector<std::filesystem::path> soundDirs)
    : soundDirs_(std::move(soundDirs)) {
  Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3 | MIX_INIT_FLAC | MIX_INIT_OPUS);
  const char* chosen = SDL_getenv("SDL_AUDIODRIVER");
  if (chosen != nullptr && *chosen != '\0') {
    open_ = OpenMixer();
  } else {
    // SDL's drivers one by one, leaving out those that cannot play to a
    // device (or, for ALSA, have none), so that no device means one line.
    for (int i = 0; i < SDL_GetNumAudioDrivers() && !open_; ++i) {
      const std::string name = SDL_GetAudioDriver(i);
      // sndio on Linux plays through ALSA too.
      if (name == "disk" || name == "dummy" ||
          ((name == "alsa" || name == "sndio") && !AlsaHasCard())) {
        continue;
      }
      setenv("SDL_AUDIODRIVER", name.c_str(), 1);
      open_ = OpenMixer();
    }
    unsetenv("SDL_AUDIODRIVER");
  }
  if (!open_) {
    Mix_Quit();
    return;
  }
  Mix_AllocateChannels(32);
}

AudioPlayer::~AudioPlayer() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  for (auto& [file, chunk] : chunks_) {
    if (chunk != nullptr) Mix_FreeChunk(chunk);
  }
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioPlayer::Halt(Playing& p) {
  if (p.channel >= 0 && Mix_Playing(p.channel) != 0 && Mix_GetChunk(p.channel) == p.chunk) {
    Mix_HaltChannel(p.channel);
  }
  p.channel = -1;
}

Mix_Chunk* AudioPlayer::ChunkFor(const std::string& file) {
  if (auto it = chunks_.find(file); it != chunks_.end()) return it->second;
  Mix_Chunk* chunk = nullptr;
  std::string tried;
  for (const std::filesystem::path& dir : soundDirs_) {
    const std::filesystem::path path = dir / file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    chunk = Mix_LoadWAV(path.string().c_str());
    if (chunk == nullptr) tried = path.string() + ": " + Mix_GetError();
    break;
  }
  if (chunk == nullptr) {
    Log::Warning("front end: cannot play \"" + file +
                 "\": " + (tried.empty() ? "no such file in the sound folders" : tried));
  }
  chunks_[file] = chunk;
  return chunk;
}

void AudioPlayer::Sync(const Scene& scene) {
  if (!open_) return;
  std::set<const AudioSource*> seen;
  for (AudioSource* source : scene.FindObjectsOfType<AudioSource>()) {
    seen.insert(source);
    Playing& p = playing_[source];
    if (p.source.get() != source) p = Playing{source, -1, nullptr, 0};
    const bool wanted = source->isActiveAndEnabled() && source->isPlaying();
    if (!wanted) {
      Halt(p);
      p.playCount = source->playCount();
      continue;
    }
    if (source->playCount() != p.playCount) {
      p.playCount = source->playCount();
      Halt(p);
      if (Mix_Chunk* chunk =
              ChunkFor(source->clip->file.empty() ? source->clip->name : source->clip->file)) {
        p.channel = Mix_PlayChannel(-1, chunk, source->loop ? -1 : 0);
        p.chunk = chunk;
      }
    }
    if (p.channel >= 0) {
      Mix_Volume(p.channel,
                 static_cast<int>(std::lround(Clamp01(source->volume) * MIX_MAX_VOLUME)));
    }
  }
  for (auto it = playing_.begin(); it != playing_.end();) {
    if (seen.count(it->first) > 0 && it->second.source.get() == it->first) {
      ++it;
      continue;
    }
    Halt(it->second);
    it = playing_.erase(it);
  }
}

void AudioPlayer::SetPaused(bool paused) {
  if (!open_) return;
  if (paused) {
    Mix_Pause(-1);
  } else {
    Mix_Resume(-1);
  }
}

}  // namespace morvelle::frontend
