// ParkourHud: the parkour course's readouts. Every frame it writes the
// player's horizontal speed and its side-flash charges into two labels (the
// crosshair is a plain label in the scene).
//
// Hooks: LateTick (after the controller has moved). Needs: the player's
// WallRunTutorial and the labels, set in scene data; a missing one is
// reported once and its readout skipped.
#pragma once

#include "hub/parkour/wall_run_tutorial.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class ParkourHud : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<WallRunTutorial> player;
  Ref<Text> speedText;
  Ref<Text> flashText;

  void LateTick() override;

 private:
  bool reported_ = false;
};

}  // namespace morvelle
