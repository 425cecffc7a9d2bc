/*
 * Enters the placement, picking, scaling and art component types into the registry by calling each
 * type's own Register, so that a single call covers them and a new type needs its line here.
 */
#include "geo/art_placement.h"

#include "geo/art_gaze.h"
#include "geo/art_pieces.h"
#include "geo/autoplacement.h"
#include "platform/core/registry.h"

namespace morvelle {

void RegisterArtPlacementComponents(ComponentRegistry& registry) {
  Autoplacement::Register(registry);
  ArtDetection::Register(registry);
  TimerScript::Register(registry);
  ArtWorkManager::Register(registry);
  onClickForScaling::Register(registry);
  PinchScaling::Register(registry);
  SpawnManager::Register(registry);
  PlacementManager::Register(registry);
  ArtLookAt::Register(registry);
  ArtDeals::Register(registry);
}

}  // namespace morvelle
