// The run's score and its end, and the coin counter.
//
// Score (on the runner avatar, beside RunnerMovement): grows every physics
// tick by step × level, raises the level (and the runner's speed) each time
// it reaches the doubling threshold, up to maxDifficultyLevel; OnDeath stores
// "Highscore" / "Lastscore" and opens the end menu.
// DeathMenu: hidden on start; ToggleEndMenu shows it with the final score and
// fades its background from black to dark red over one second.
// GameControlScript: the process-wide coin balance `moneyAmount`, read from
// "MoneyAmount" on start and written back (and shown) every frame tick.
//
// Hooks: Score OnCreate / PhysicsTick; DeathMenu Start / Tick;
// GameControlScript OnCreate / Start / Tick.
#pragma once

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class DeathMenu;

class Score : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  float score = 0.0f;
  int difficultyLevel = 1;
  int maxDifficultyLevel = 8;
  int scoreToNextLevel = 10;
  bool isDead = false;
  Ref<Text> scoreText;
  Ref<DeathMenu> deathMenu;

  static Ref<Score> Instance;

  void OnCreate() override { Instance = this; }
  void PhysicsTick() override;

  void LevelUp();
  /// Ends the scoring, stores the scores and opens the end menu. Called again
  /// every late tick after the run ended; each call stores the same values.
  void OnDeath();

 private:
  bool warnedNoMenu_ = false;
};

class DeathMenu : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  static constexpr float kFadeRed = 0.475f;

  Ref<Text> scoreText;
  Ref<Image> backgroundImg;
  bool isShown = false;
  /// Game time since the menu opened.
  float transition = 0.0f;

  void Start() override;
  void Tick() override;

  void ToggleEndMenu(float score);
  /// Loads the active scene again.
  void Restart();
  /// Back to the hub.
  void ToMenu();
};

class GameControlScript : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// The coin balance, shared by every scene of the process.
  static int moneyAmount;
  static Ref<GameControlScript> Instance;

  Ref<Text> moneyText;
  Ref<GameObject> rifle;

  void OnCreate() override { Instance = this; }
  void Start() override;
  void Tick() override;

  /// Loads the tunnel again.
  void restart();
  void gotoShop() {}
};

}  // namespace morvelle
