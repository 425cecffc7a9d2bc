/*
 * Plays the game's mixer through a script processor node in the page. The constructor makes the
 * object current and joins the audio context; from then on the node calls morvelle_web_audio_mix,
 * which passes to Mix and returns the address of the mixed samples. Sync changes the same mixer
 * from the frame's side, and Load finds the clips it needs.
 */
#include "frontend/web_audio.h"

#include <emscripten/emscripten.h>

#include <functional>
#include <system_error>
#include <utility>

#include "frontend/wav_file.h"

namespace morvelle::frontend {
namespace {

// The exported callback carries no object, so it finds the latest WebAudio here.
WebAudio* current = nullptr;

// clang-format off
// Joins the page's audio context (now, or when the first gesture makes it): a script
// processor node that pulls the mixer and tells the page how loud the last buffer was.
EM_JS(void, morvelle_web_audio_join, (), {
  const sound = window.morvelle && window.morvelle.sound;
  if (!sound) return;
  const join = (context) => {
    if (sound.node) return;
    const node = context.createScriptProcessor(4096, 1, 2);
    node.onaudioprocess = (e) => {
      const out = e.outputBuffer;
      const left = out.getChannelData(0);
      const right = out.getChannelData(1);
      const n = out.length;
      const at = document.hidden ? 0 : _morvelle_web_audio_mix(n, context.sampleRate);
      if (!at) {
        // Address 0 means a hidden page or nothing to mix. The mixer is not run for a hidden page,
        // so its clips do not advance.
        left.fill(0);
        right.fill(0);
        sound.peak = 0;
        return;
      }
      const samples = HEAP16.subarray(at >> 1, (at >> 1) + 2 * n);
      let peak = 0;
      for (let i = 0; i < n; ++i) {
        // Samples are interleaved left and right; dividing by 32768 maps -32768 to -1 and 32767 to
        // just under 1.
        const l = samples[2 * i] / 32768;
        const r = samples[2 * i + 1] / 32768;
        left[i] = l;
        right[i] = r;
        peak = Math.max(peak, Math.abs(l), Math.abs(r));
      }
      sound.frames += n;
      sound.peak = peak;
      if (peak > sound.loudest) sound.loudest = peak;
    };
    node.connect(context.destination);
    sound.node = node;
  };
  if (sound.context) join(sound.context);
  sound.onContext = join;
});

// Clearing onContext stops a context made later from joining, and clearing the node lets a later
// WebAudio join again.
EM_JS(void, morvelle_web_audio_leave, (), {
  const sound = window.morvelle && window.morvelle.sound;
  if (!sound) return;
  sound.onContext = null;
  if (sound.node) sound.node.disconnect();
  sound.node = null;
});
// clang-format on

}  // namespace

WebAudio::WebAudio(std::vector<std::filesystem::path> soundDirs, SceneSound::Loader more)
    : soundDirs_(std::move(soundDirs)),
      more_(std::move(more)),
      sound_([this](const std::string& file) { return Load(file); },
             // One thread: the audio callback never runs while the frame does.
             [this](const std::function<void(Mixer&)>& change) { change(mixer_); }) {
  // Set before joining, so that the node's first callback already finds the object.
  current = this;
  morvelle_web_audio_join();
}

WebAudio::~WebAudio() {
  morvelle_web_audio_leave();
  // A newer object may have taken over; its pointer is left alone.
  if (current == this) current = nullptr;
}

void WebAudio::Sync(const Scene& scene) { sound_.Sync(scene); }

const int16_t* WebAudio::Mix(int frames, int rate) {
  if (frames <= 0) return nullptr;
  mixer_.rate = rate;
  // Two samples a frame: 4096 frames need 8192. Resizing may move the buffer, so an address from
  // an earlier call must not be kept.
  out_.resize(static_cast<size_t>(frames) * 2);
  mixer_.Mix(out_.data(), static_cast<size_t>(frames));
  return out_.data();
}

Result<std::shared_ptr<const MixClip>> WebAudio::Load(const std::string& file) const {
  for (const std::filesystem::path& dir : soundDirs_) {
    const std::filesystem::path path = dir / file;
    std::error_code ec;
    // The error code form reports a missing file as false instead of throwing, and the search goes
    // on.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    Result<std::shared_ptr<MixClip>> clip = ReadWav(path);
    // The first folder holding the file decides: if it cannot be decoded, neither later folders
    // nor more_ are tried.
    if (!clip) return Error{clip.error()};
    return std::shared_ptr<const MixClip>(std::move(clip.value()));
  }
  if (more_) return more_(file);
  return Error{"no such file in the sound folders"};
}

}  // namespace morvelle::frontend

// The page's audio callback (web_audio.cpp's script processor node).
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* morvelle_web_audio_mix(int frames, int rate) {
  return morvelle::frontend::current != nullptr ? morvelle::frontend::current->Mix(frames, rate)
                                                : nullptr;
}
