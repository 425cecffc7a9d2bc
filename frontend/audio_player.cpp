/*
 * Opens a 16-bit stereo output through SDL and fills it from a mixer that SDL's audio thread calls
 * back into. The scene side works through sound_, which is given Load to turn WAV files into clips
 * and a wrapper that changes the mixer under the device lock. If no device opens, device_ stays 0
 * and syncing and pausing do nothing.
 */
#include "frontend/audio_player.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace morvelle::frontend {

namespace {

// Whether ALSA has a sound card: without one, opening its default device
// writes pages of library messages to standard error.
bool AlsaHasCard() {
  std::ifstream cards("/proc/asound/cards");
  std::string first;
  // A missing or empty list counts as no card, the same as the line that says so.
  return cards && std::getline(cards, first) && first.find("no soundcards") == std::string::npos;
}

}  // namespace

AudioPlayer::AudioPlayer(std::vector<std::filesystem::path> soundDirs)
    : soundDirs_(std::move(soundDirs)),
      sound_([this](const std::string& file) { return Load(file); },
             [this](const std::function<void(Mixer&)>& change) {
               // Callback reads the mixer on SDL's audio thread; holding the device lock keeps it
               // out while voices change.
               SDL_LockAudioDevice(device_);
               change(mixer_);
               SDL_UnlockAudioDevice(device_);
             }) {
  // A failed open also shuts the audio subsystem down again, because SDL picks its driver when the
  // subsystem starts: the next attempt can then use another one.
  const auto openDevice = [this] {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = mixer_.rate;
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
  // A driver named in the environment is the one tried, with no fallback to others; an empty value
  // counts as unset.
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
    // The variable served to steer the attempts above. Removing it keeps the choice from being
    // inherited by programs started later.
    unsetenv("SDL_AUDIODRIVER");
  }
  // SDL opens a device paused, so the callback starts here, once the members it uses are built.
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

AudioPlayer::~AudioPlayer() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioPlayer::Callback(void* self, uint8_t* stream, int bytes) {
  auto& player = *static_cast<AudioPlayer*>(self);
  // The mixer counts stereo frames of 4 bytes: a 4096-byte buffer is 1024 frames.
  player.mixer_.Mix(reinterpret_cast<int16_t*>(stream),
                    static_cast<size_t>(bytes) / (2 * sizeof(int16_t)));
}

Result<std::shared_ptr<const MixClip>> AudioPlayer::Load(const std::string& file) const {
  std::shared_ptr<MixClip> clip;
  std::string tried;
  // The first folder that has the file decides. If that file cannot be read or converted, the
  // search ends with its error instead of trying later folders.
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
    const int built = SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS,
                                        2, mixer_.rate);
    if (built < 0) {
      tried = path.string() + ": " + SDL_GetError();
      SDL_FreeWAV(data);
      break;
    }
    // SDL converts in place, so the buffer needs room for the largest intermediate size. For
    // example, 1000 bytes of 8-bit mono at the mixer's rate end up as 4000 bytes of 16-bit stereo.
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
      // The converted length can be smaller than the buffer, so the clip is sized from it, not
      // from the buffer.
      converted = static_cast<size_t>(cvt.len_cvt);
    }
    clip = std::make_shared<MixClip>();
    clip->channels = 2;
    clip->rate = mixer_.rate;
    clip->samples.resize(converted / sizeof(int16_t));
    std::memcpy(clip->samples.data(), bytes.data(), clip->samples.size() * sizeof(int16_t));
    break;
  }
  if (!clip) return Error{tried.empty() ? "no such file in the sound folders" : tried};
  return std::shared_ptr<const MixClip>(std::move(clip));
}

void AudioPlayer::Sync(const Scene& scene) {
  if (device_ != 0) sound_.Sync(scene);
}

void AudioPlayer::SetPaused(bool paused) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  mixer_.paused = paused;
  SDL_UnlockAudioDevice(device_);
}

}  // namespace morvelle::frontend
