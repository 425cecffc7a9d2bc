#include "frontend/audio_player.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

}  // namespace

uint64_t Mixer::Play(std::shared_ptr<const MixClip> clip, bool loop, float volume) {
  Voice* chosen = nullptr;
  for (Voice& v : voices_) {
    if (!v.clip) {
      chosen = &v;
      break;
    }
    if (chosen == nullptr || v.id < chosen->id) chosen = &v;  // else the oldest
  }
  *chosen = Voice{std::move(clip), 0, loop, volume, nextId_++};
  return chosen->id;
}

void Mixer::Stop(uint64_t voice) {
  for (Voice& v : voices_) {
    if (v.id == voice && v.clip) v = Voice{};
  }
}

void Mixer::SetVolume(uint64_t voice, float volume) {
  for (Voice& v : voices_) {
    if (v.id == voice) v.volume = volume;
  }
}

bool Mixer::Playing(uint64_t voice) const {
  return std::any_of(std::begin(voices_), std::end(voices_),
                     [&](const Voice& v) { return v.id == voice && v.clip; });
}

void Mixer::StopAll() {
  for (Voice& v : voices_) v = Voice{};
}

void Mixer::Mix(int16_t* out, size_t frames) {
  constexpr size_t kChunk = 256;
  int32_t sum[kChunk * 2];
  while (frames > 0) {
    const size_t n = std::min(frames, kChunk);
    std::fill_n(sum, n * 2, 0);
    if (!paused) {
      for (Voice& v : voices_) {
        if (!v.clip) continue;
        const auto gain = static_cast<int32_t>(Clamp01(v.volume) * 256.0f);
        const size_t total = v.clip->frames();
        for (size_t f = 0; f < n && v.clip;) {
          if (v.position >= total) {
            if (!v.loop || total == 0) {
              v = Voice{};
              break;
            }
            v.position = 0;
          }
          const size_t run = std::min(n - f, total - v.position);
          const int16_t* src = v.clip->samples.data() + v.position * 2;
          for (size_t i = 0; i < run * 2; ++i) sum[f * 2 + i] += src[i] * gain / 256;
          f += run;
          v.position += run;
        }
      }
    }
    for (size_t i = 0; i < n * 2; ++i) {
      out[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i], -32768, 32767));
    }
    out += n * 2;
    frames -= n;
  }
}

AudioPlayer::AudioPlayer(std::vector<std::filesystem::path> soundDirs)
    : soundDirs_(std::move(soundDirs)) {
  const auto openDevice = [this] {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = rate_;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &AudioPlayer::Callback;
    want.userdata = this;
    // SDL converts to whatever the device takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    return true;
  };
  const char* chosen = SDL_getenv("SDL_AUDIODRIVER");
  if (chosen != nullptr && *chosen != '\0') {
    openDevice();
  } else {
    // SDL's drivers one by one, leaving out those that cannot play to a
    // device (or, for ALSA, have none), so that no device means one line.
    for (int i = 0; i < SDL_GetNumAudioDrivers() && device_ == 0; ++i) {
      const std::string name = SDL_GetAudioDriver(i);
      // sndio on Linux plays through ALSA too.
      if (name == "disk" || name == "dummy" ||
          ((name == "alsa" || name == "sndio") && !AlsaHasCard())) {
        continue;
      }
      setenv("SDL_AUDIODRIVER", name.c_str(), 1);
      openDevice();
    }
    unsetenv("SDL_AUDIODRIVER");
  }
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

AudioPlayer::~AudioPlayer() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioPlayer::Callback(void* self, uint8_t* stream, int bytes) {
  auto& player = *static_cast<AudioPlayer*>(self);
  player.mixer_.Mix(reinterpret_cast<int16_t*>(stream),
                    static_cast<size_t>(bytes) / (2 * sizeof(int16_t)));
}

std::shared_ptr<const MixClip> AudioPlayer::ClipFor(const std::string& file) {
  if (auto it = clips_.find(file); it != clips_.end()) return it->second;
  std::shared_ptr<MixClip> clip;
  std::string tried;
  for (const std::filesystem::path& dir : soundDirs_) {
    const std::filesystem::path path = dir / file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(path.string().c_str(), &spec, &data, &length) == nullptr) {
      tried = path.string() + ": " + SDL_GetError();
      break;
    }
    SDL_AudioCVT cvt{};
    const int built =
        SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 2, rate_);
    if (built < 0) {
      tried = path.string() + ": " + SDL_GetError();
      SDL_FreeWAV(data);
      break;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length) *
                               static_cast<size_t>(std::max(1, cvt.len_mult)));
    std::memcpy(bytes.data(), data, length);
    SDL_FreeWAV(data);
    size_t converted = length;
    if (built > 0) {
      cvt.buf = bytes.data();
      cvt.len = static_cast<int>(length);
      if (SDL_ConvertAudio(&cvt) != 0) {
        tried = path.string() + ": " + SDL_GetError();
        break;
      }
      converted = static_cast<size_t>(cvt.len_cvt);
    }
    clip = std::make_shared<MixClip>();
    clip->samples.resize(converted / sizeof(int16_t));
    std::memcpy(clip->samples.data(), bytes.data(), clip->samples.size() * sizeof(int16_t));
    break;
  }
  if (!clip) {
    Log::Warning("front end: cannot play \"" + file +
                 "\": " + (tried.empty() ? "no such file in the sound folders" : tried));
  }
  clips_[file] = clip;
  return clip;
}

void AudioPlayer::Sync(const Scene& scene) {
  if (device_ == 0) return;
  std::set<const AudioSource*> seen;
  SDL_LockAudioDevice(device_);
  for (AudioSource* source : scene.FindObjectsOfType<AudioSource>()) {
    seen.insert(source);
    Playing& p = playing_[source];
    if (p.source.get() != source) p = Playing{source, 0, 0};
    const bool wanted = source->isActiveAndEnabled() && source->isPlaying();
    if (!wanted) {
      mixer_.Stop(p.voice);
      p.voice = 0;
      p.playCount = source->playCount();
      continue;
    }
    if (source->playCount() != p.playCount) {
      p.playCount = source->playCount();
      mixer_.Stop(p.voice);
      p.voice = 0;
      // Loading a clip reads a file: not while the audio thread waits.
      SDL_UnlockAudioDevice(device_);
      std::shared_ptr<const MixClip> clip =
          ClipFor(source->clip->file.empty() ? source->clip->name : source->clip->file);
      SDL_LockAudioDevice(device_);
      if (clip) p.voice = mixer_.Play(std::move(clip), source->loop, source->volume);
    }
    if (p.voice != 0) mixer_.SetVolume(p.voice, source->volume);
  }
  for (auto it = playing_.begin(); it != playing_.end();) {
    if (seen.count(it->first) > 0 && it->second.source.get() == it->first) {
      ++it;
      continue;
    }
    mixer_.Stop(it->second.voice);
    it = playing_.erase(it);
  }
  SDL_UnlockAudioDevice(device_);
}

void AudioPlayer::SetPaused(bool paused) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  mixer_.paused = paused;
  SDL_UnlockAudioDevice(device_);
}

}  // namespace morvelle::frontend
