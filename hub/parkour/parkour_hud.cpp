/*
 * Formats the controller's velocity and flash counters as label text, only reading from the
 * player.
 */
#include "hub/parkour/parkour_hud.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace morvelle {

void ParkourHud::LateTick() {
  WallRunTutorial* p = player.get();
  if (p == nullptr || !speedText || !flashText) {
    if (!reported_) {
      reported_ = true;
      Log::Error(Describe() + " needs the player's WallRunTutorial and both labels");
    }
    // A missing label alone does not end the call, so the other one is still written.
    if (p == nullptr) return;
  }
  if (Text* speed = speedText.get()) {
    const Rigidbody* body = p->rb.get();
    const Vec3 v = body != nullptr ? body->velocity() : Vec3{};
    // Vertical speed is left out: a velocity of (3, 10, 4) shows as 5.0 m/s.
    speed->text = fmt::format("{:.1f} m/s", std::sqrt(v.x * v.x + v.z * v.z));
  }
  if (Text* flash = flashText.get()) {
    flash->text = fmt::format("Flash {} / {}", p->flashesLeft, p->maxFlashesLeft);
  }
}

void ParkourHud::Register(ComponentRegistry& registry) {
  registry.Register<ParkourHud>("ParkourHud")
      .Field("player", &ParkourHud::player)
      .Field("speedText", &ParkourHud::speedText)
      .Field("flashText", &ParkourHud::flashText);
}

}  // namespace morvelle
