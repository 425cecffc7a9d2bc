/*
 * Adds the playing voices into a 32-bit buffer in blocks of up to 256 frames, then clips each
 * block to 16 bits. Play fills a slot of the voice array, Mix walks that array, and MixVoice
 * advances a voice and empties its slot when the clip ends. A slot without a clip is free, and ids
 * keep rising, so an id whose voice has ended matches nothing.
 */
#include "frontend/mixer.h"

#include <algorithm>

#include "platform/core/math.h"

namespace morvelle::frontend {

uint64_t Mixer::Play(std::shared_ptr<const MixClip> clip, bool loop, float volume) {
  Voice* chosen = nullptr;
  for (Voice& v : voices_) {
    if (!v.clip) {
      chosen = &v;
      break;
    }
    if (chosen == nullptr || v.id < chosen->id) chosen = &v;  // else the oldest
  }
  *chosen = Voice{std::move(clip), 0, 0, loop, volume, nextId_++};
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

void Mixer::MixVoice(Voice& v, int32_t* sum, size_t n) const {
  const MixClip& clip = *v.clip;
  // Volume in 256ths: 0.5 becomes 128, and a sample of 1000 gives 1000 * 128 / 256 = 500.
  const auto gain = static_cast<int32_t>(Clamp01(v.volume) * 256.0f);
  const size_t total = clip.frames();
  const size_t ready = clip.playable();
  const auto channels = static_cast<size_t>(clip.channels);
  // At the end of what is ready: the clip's end (loop or stop), or wait for more.
  const auto atEnd = [&]() {
    if (v.position < ready) return false;
    if (ready < total) return true;
    if (!v.loop || total == 0) {
      v = Voice{};
      return true;
    }
    v.position = 0;
    return false;
  };
  if (clip.rate == rate && channels == 2) {
    for (size_t f = 0; f < n;) {
      // A true result must end the function: the voice may have been cleared, and with it the last
      // hold on the clip still referred to here.
      if (atEnd()) return;
      const size_t run = std::min(n - f, ready - v.position);
      const int16_t* src = clip.samples.data() + v.position * 2;
      for (size_t i = 0; i < run * 2; ++i) sum[f * 2 + i] += src[i] * gain / 256;
      f += run;
      v.position += run;
    }
    return;
  }
  if (channels != 1 && channels != 2) {
    v = Voice{};
    return;
  }
  // Clip frames per output frame, with 32 fractional bits: 22050 played at 44100 gives 0.5, stored
  // as 2^31.
  const auto step = static_cast<uint64_t>((static_cast<uint64_t>(clip.rate) << 32) /
                                          static_cast<uint64_t>(std::max(1, rate)));
  for (size_t f = 0; f < n; ++f) {
    if (atEnd()) return;
    // The next frame: the clip's start when looping, else this one held.
    size_t next = v.position + 1;
    if (next >= ready) next = ready == total && v.loop ? 0 : v.position;
    const int16_t* a = clip.samples.data() + v.position * channels;
    const int16_t* b = clip.samples.data() + next * channels;
    for (size_t c = 0; c < 2; ++c) {
      const size_t k = channels == 1 ? 0 : c;
      // The difference times the fraction needs 64 bits. Halfway from 100 to 200 gives 100 + 50 =
      // 150.
      const int64_t s = a[k] + ((static_cast<int64_t>(b[k] - a[k]) * v.fraction) >> 32);
      sum[f * 2 + c] += static_cast<int32_t>(s) * gain / 256;
    }
    // Whole frames carry into the position: 0.75 + 0.5 moves on by one and keeps 0.25.
    const uint64_t moved = static_cast<uint64_t>(v.fraction) + step;
    v.fraction = static_cast<uint32_t>(moved);
    v.position += static_cast<size_t>(moved >> 32);
  }
}

void Mixer::Mix(int16_t* out, size_t frames) {
  constexpr size_t kChunk = 256;
  int32_t sum[kChunk * 2];
  while (frames > 0) {
    const size_t n = std::min(frames, kChunk);
    std::fill_n(sum, n * 2, 0);
    if (!paused) {
      for (Voice& v : voices_) {
        if (v.clip) MixVoice(v, sum, n);
      }
    }
    for (size_t i = 0; i < n * 2; ++i) {
      // Clipping waits until the voices are summed, so that opposite peaks can cancel first.
      out[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i], -32768, 32767));
    }
    out += n * 2;
    frames -= n;
  }
}

}  // namespace morvelle::frontend
