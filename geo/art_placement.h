// Registers the AR placement and art components (Autoplacement, ArtDetection,
// TimerScript, ArtWorkManager, onClickForScaling, PinchScaling, SpawnManager,
// PlacementManager, ArtLookAt, ArtDeals).
#pragma once

namespace morvelle {

class ComponentRegistry;

void RegisterArtPlacementComponents(ComponentRegistry& registry);

}  // namespace morvelle
