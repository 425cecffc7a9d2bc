// MainMenu: the score board. On start it shows the stored last and best
// runner scores, each truncated toward zero.
//
// Hooks: Start. Needs: two Text labels.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class MainMenu : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<Text> highScoreText;
  Ref<Text> lastScoreText;

  void Start() override;
};

/// A stored score as the game shows it: truncated toward zero, in decimal
/// ("12" for 12.9, "0" for 0.99). Values beyond the integer range show the
/// nearest end of it; a value that is not a number shows 0.
std::string ScoreText(float score);

}  // namespace morvelle
