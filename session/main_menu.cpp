/*
 * Reads the two stored scores once at start and writes them to labels as whole numbers; a missing
 * label costs only its own line.
 */
#include "session/main_menu.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/prefs/prefs.h"
#include "session/prefs_keys.h"

namespace morvelle {

std::string ScoreText(float score) {
  // Handled first, because NaN fails both range comparisons below and would reach the integer
  // cast, which is undefined for it.
  if (std::isnan(score)) return "0";
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  const double t = std::trunc(static_cast<double>(score));
  // Clamped before the cast, in double, which holds both int32 limits exactly: 3e9 shows as
  // 2147483647, and -0.5 shows as 0.
  return std::to_string(static_cast<int32_t>(t < kMin ? kMin : (t > kMax ? kMax : t)));
}

void MainMenu::Start() {
  const float last = Prefs::GetFloat(prefs_keys::kLastscore);
  const float high = Prefs::GetFloat(prefs_keys::kHighscore);
  if (Text* label = lastScoreText.get()) {
    label->text = "Lastscore: " + ScoreText(last);
  } else {
    Log::Warning(Describe() + ": lastScoreText is not set");
  }
  if (Text* label = highScoreText.get()) {
    label->text = "Highscore: " + ScoreText(high);
  } else {
    Log::Warning(Describe() + ": highScoreText is not set");
  }
}

void MainMenu::Register(ComponentRegistry& registry) {
  registry.Register<MainMenu>("MainMenu")
      .Field("highScoreText", &MainMenu::highScoreText)
      .Field("lastScoreText", &MainMenu::lastScoreText);
}

}  // namespace morvelle
