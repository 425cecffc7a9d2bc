/*
 * Turns physics time into a score, and the score into difficulty levels that set the runner's
 * speed. When the run ends, OnDeath freezes Score, saves the results and passes the final value to
 * DeathMenu, which runs its own fade. GameControlScript works apart from both: it loads the coin
 * balance once, then saves and shows it each frame tick.
 */
#include "runner/score.h"

#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/prefs/prefs.h"
#include "runner/runner_movement.h"
#include "session/prefs_keys.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

std::string Truncated(float value) { return std::to_string(static_cast<long long>(value)); }

}  // namespace

Ref<Score> Score::Instance;
int GameControlScript::moneyAmount = 0;
Ref<GameControlScript> GameControlScript::Instance;

void Score::PhysicsTick() {
  if (isDead) return;
  // The threshold is tested before this tick's gain, so a level-up comes one tick after the score
  // reaches it. With the defaults, level 1 earns 1 point per second up to 10, then level 2 earns 2
  // per second up to 20.
  if (score >= static_cast<float>(scoreToNextLevel)) LevelUp();
  score += engine().time().fixedDeltaTime * static_cast<float>(difficultyLevel);
  if (Text* t = scoreText.get()) t->text = Truncated(score);
}

void Score::LevelUp() {
  // The threshold stops doubling at the cap, so once the score passes it PhysicsTick calls this
  // every tick and it returns here.
  if (difficultyLevel == maxDifficultyLevel) return;
  ++difficultyLevel;
  scoreToNextLevel *= 2;
  if (RunnerMovement* runner = GetComponent<RunnerMovement>()) {
    // Built from iniSpeed, not from the current speed, so steps do not pile up: level 2 gives 11 +
    // 2 = 13 by default. During a flight SpeedUpTimeManager::Tick writes its own speed over this
    // one.
    runner->speed = runner->iniSpeed + static_cast<float>(difficultyLevel);
  }
}

void Score::OnDeath() {
  isDead = true;
  // isDead has already stopped PhysicsTick, so repeated calls see the same score and the strict
  // comparison skips a second write.
  if (Prefs::GetFloat(prefs_keys::kHighscore) < score)
    Prefs::SetFloat(prefs_keys::kHighscore, score);
  Prefs::SetFloat(prefs_keys::kLastscore, score);
  if (DeathMenu* menu = deathMenu.get()) {
    menu->ToggleEndMenu(score);
  } else if (!warnedNoMenu_) {
    // Logged once: OnDeath repeats every late tick after the run ended.
    warnedNoMenu_ = true;
    Log::Warning(Describe() + ": no deathMenu, the end menu cannot open");
  }
}

void DeathMenu::Start() { gameObject().SetActive(false); }

void DeathMenu::Tick() {
  if (!isShown) return;
  transition += time().deltaTime;
  const float t = Clamp01(transition);
  if (Image* img = backgroundImg.get()) img->color = Color(kFadeRed * t, 0.0f, 0.0f, 1.0f);
}

// Repeated calls leave transition alone, so the fade goes on instead of starting over.
void DeathMenu::ToggleEndMenu(float score) {
  gameObject().SetActive(true);
  if (Text* t = scoreText.get()) t->text = Truncated(score);
  isShown = true;
}

void DeathMenu::Restart() { engine().LoadScene(engine().ActiveSceneName()); }

void DeathMenu::ToMenu() { engine().LoadScene(kMainRoomScene); }

void GameControlScript::Start() {
  // Must come before the first Tick, which would otherwise save the initial 0 over the stored
  // balance.
  moneyAmount = Prefs::GetInt(prefs_keys::kMoneyAmount);
  if (GameObject* r = rifle.get()) r->SetActive(Prefs::GetInt(prefs_keys::kIsRifleSold) == 1);
}

void GameControlScript::Tick() {
  Prefs::SetInt(prefs_keys::kMoneyAmount, moneyAmount);
  if (Text* t = moneyText.get()) t->text = "Coins: " + std::to_string(moneyAmount);
}

void GameControlScript::restart() { engine().LoadScene(kTunnelScene); }

void Score::Register(ComponentRegistry& registry) {
  registry.Register<Score>("Score")
      .Field("difficultyLevel", &Score::difficultyLevel)
      .Field("maxDifficultyLevel", &Score::maxDifficultyLevel)
      .Field("scoreToNextLevel", &Score::scoreToNextLevel)
      .Field("scoreText", &Score::scoreText)
      .Field("deathMenu", &Score::deathMenu)
      .Method("LevelUp", &Score::LevelUp)
      .Method("OnDeath", &Score::OnDeath);
}

void DeathMenu::Register(ComponentRegistry& registry) {
  registry.Register<DeathMenu>("DeathMenu")
      .Field("scoreText", &DeathMenu::scoreText)
      .Field("backgroundImg", &DeathMenu::backgroundImg)
      .Method("ToggleEndMenu", &DeathMenu::ToggleEndMenu)
      .Method("Restart", &DeathMenu::Restart)
      .Method("ToMenu", &DeathMenu::ToMenu);
}

void GameControlScript::Register(ComponentRegistry& registry) {
  registry.Register<GameControlScript>("GameControlScript")
      .Field("moneyText", &GameControlScript::moneyText)
      .Field("rifle", &GameControlScript::rifle)
      .Method("restart", &GameControlScript::restart)
      .Method("gotoShop", &GameControlScript::gotoShop);
}

}  // namespace morvelle
