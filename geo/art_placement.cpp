#include "geo/art_placement.h"

#include "geo/art_gaze.h"
#include "geo/art_pieces.h"
#include "geo/autoplacement.h"
#include "platform/core/registry.h"

namespace morvelle {

void RegisterArtPlacementComponents(ComponentRegistry& registry) {
  registry.Register<Autoplacement>("Autoplacement")
      .Field("objectToPlacePrefab", &Autoplacement::objectToPlacePrefab)
      .Field("arPlaneManager", &Autoplacement::arPlaneManager)
      .Field("distanceFromPlayer", &Autoplacement::distanceFromPlayer)
      .Field("detectPlanes", &Autoplacement::detectPlanes)
      .Method("SetDetectPlanes", &Autoplacement::SetDetectPlanes)
      .Method("SetDistanceFromPlayer", &Autoplacement::SetDistanceFromPlayer);
  registry.Register<ArtDetection>("ArtDetection")
      .Field("range", &ArtDetection::range)
      .Field("fpsCam", &ArtDetection::fpsCam)
      .Field("timer", &ArtDetection::timer)
      .Field("Arts", &ArtDetection::Arts);
  registry.Register<TimerScript>("TimerScript")
      .Field("timerBar", &TimerScript::timerBar)
      .Field("maxTime", &TimerScript::maxTime)
      .Field("extend", &TimerScript::extend);
  registry.Register<ArtWorkManager>("ArtWorkManager")
      .Field("ArtworkPrefab", &ArtWorkManager::ArtworkPrefab);
  registry.Register<onClickForScaling>("onClickForScaling");
  registry.Register<PinchScaling>("PinchScaling").Field("wheelStep", &PinchScaling::wheelStep);
  registry.Register<SpawnManager>("SpawnManager")
      .Field("objectToSpawn", &SpawnManager::objectToSpawn);
  registry.Register<PlacementManager>("PlacementManager");
  registry.Register<ArtLookAt>("ArtLookAt");
  registry.Register<ArtDeals>("ArtDeals")
      .Field("player", &ArtDeals::player)
      .Field("art", &ArtDeals::art);
}

}  // namespace morvelle
