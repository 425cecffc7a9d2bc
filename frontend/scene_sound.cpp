/*
 * Compares the scene's audio sources with a table of one entry per source on each Sync and sends
 * the mixer the starts, stops and volumes that follow. The play count kept in an entry tells a new
 * start from a sound still running. The voice number in it, 0 for none, is what later stops and
 * volume changes address.
 */
#include "frontend/scene_sound.h"

#include <set>
#include <utility>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/render/renderers.h"

namespace morvelle::frontend {

SceneSound::SceneSound(Loader loader, MixerAccess access)
    : loader_(std::move(loader)), access_(std::move(access)) {}

std::shared_ptr<const MixClip> SceneSound::ClipFor(const std::string& file) {
  if (auto it = clips_.find(file); it != clips_.end()) return it->second;
  std::shared_ptr<const MixClip> clip;
  Result<std::shared_ptr<const MixClip>> loaded = loader_(file);
  if (loaded) {
    clip = std::move(loaded.value());
  } else {
    Log::Warning("front end: cannot play \"" + file + "\": " + loaded.error());
  }
  clips_[file] = clip;
  return clip;
}

void SceneSound::Sync(const Scene& scene) {
  std::set<const AudioSource*> seen;
  for (AudioSource* source : scene.FindObjectsOfType<AudioSource>()) {
    seen.insert(source);
    Playing& p = playing_[source];
    // A new entry holds no source and is filled here with count 0, so a source already at count 1
    // starts a voice below.
    if (p.source.get() != source) p = Playing{source, 0, 0};
    const bool wanted = source->isActiveAndEnabled() && source->isPlaying();
    if (!wanted) {
      if (p.voice != 0) access_([&](Mixer& m) { m.Stop(p.voice); });
      p.voice = 0;
      // The count is taken over while silent too: a source going from 2 to 3 while disabled starts
      // nothing when enabled again.
      p.playCount = source->playCount();
      continue;
    }
    if (source->playCount() != p.playCount) {
      p.playCount = source->playCount();
      if (p.voice != 0) access_([&](Mixer& m) { m.Stop(p.voice); });
      p.voice = 0;
      std::shared_ptr<const MixClip> clip =
          source->clip
              ? ClipFor(source->clip->file.empty() ? source->clip->name : source->clip->file)
              : nullptr;
      if (clip) {
        // access_ must run the change before it returns: the lambda refers to locals, and the
        // volume step below reads p.voice.
        access_([&](Mixer& m) { p.voice = m.Play(std::move(clip), source->loop, source->volume); });
      }
    }
    if (p.voice != 0) access_([&](Mixer& m) { m.SetVolume(p.voice, source->volume); });
  }
  for (auto it = playing_.begin(); it != playing_.end();) {
    if (seen.count(it->first) > 0 && it->second.source.get() == it->first) {
      ++it;
      continue;
    }
    if (it->second.voice != 0) access_([&](Mixer& m) { m.Stop(it->second.voice); });
    it = playing_.erase(it);
  }
}

}  // namespace morvelle::frontend
