// The gallery's gaze: ArtDetection casts a ray from the camera every frame
// and, when it hits an artwork named "Art" plus its number (Art0, Art1, ...;
// exact, case-sensitive), stores that number as the player's choice (prefs
// "Choice") and raises `isLooking`. TimerScript is the gaze timer: while the
// player looks, its bar empties over `maxTime` seconds, then `extend` shows.
// A timer that sees a look in its very first frame finds `timeLeft` at 0 and
// shows `extend` at once; after any frame of not looking a full `maxTime` is
// needed.
//
// Hooks: ArtDetection OnCreate, Tick; TimerScript OnCreate, Start, Tick.
// Needs: `fpsCam` (ArtDetection) and `timerBar`, `extend` (TimerScript) set
// in scene data; a missing one is logged as an error and its step skipped.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/render/camera.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class ArtDetection : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  float range = 100.0f;
  Ref<Camera> fpsCam;
  bool isLooking = false;
  /// Made active when the chosen artwork is hit; never made inactive here.
  Ref<GameObject> timer;
  /// Only the length counts: artworks are numbered 0 to length − 1.
  std::vector<Ref<GameObject>> Arts;
  int choice = 0;

  static Ref<ArtDetection> Instance;

  void OnCreate() override;
  void Tick() override;

 private:
  bool reported_ = false;
};

class TimerScript : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<Image> timerBar;
  float maxTime = 5.0f;
  float timeLeft = 0.0f;
  Ref<GameObject> extend;

  static Ref<TimerScript> Instance;

  void OnCreate() override;
  void Start() override;
  void Tick() override;

 private:
  void SetBarAlpha(float alpha);
  void ShowExtend(bool show);
};

}  // namespace morvelle
