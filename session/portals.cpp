/*
 * Turns trigger entries into scene loads. The fading portals go through the shared LevelLoader,
 * while the arcade portal calls the engine directly and so needs no loader.
 */
#include "session/portals.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "session/level_loader.h"
#include "session/scene_names.h"

namespace morvelle {
namespace {

// The fading portals need a LevelLoader; a scene without one logs and stays.
LevelLoader* LoaderFor(const Component& portal) {
  // Read at each entry rather than cached, so the portal does not depend on being created after
  // the loader.
  LevelLoader* loader = LevelLoader::Instance.get();
  if (loader == nullptr) {
    Log::Error(portal.Describe() + ": there is no LevelLoader to fade out with");
  }
  return loader;
}

}  // namespace

void ChangeScene::OnTriggerEnter(Collider&) {
  if (LevelLoader* loader = LoaderFor(*this)) loader->LoadNextScene(toScene);
}

void GallerieToMainRoom::OnTriggerEnter(Collider&) {
  if (LevelLoader* loader = LoaderFor(*this)) {
    // Started on the loader, not on this portal, which is the same path LoadNextScene takes.
    loader->StartRoutine(loader->TransitionOut(kMainRoomScene));
  }
}

void MainRoomToArcade::OnTriggerEnter(Collider&) { engine().LoadScene(kTunnelScene); }

void ChangeScene::Register(ComponentRegistry& registry) {
  registry.Register<ChangeScene>("ChangeScene").Field("toScene", &ChangeScene::toScene);
}

void GallerieToMainRoom::Register(ComponentRegistry& registry) {
  registry.Register<GallerieToMainRoom>("GallerieToMainRoom");
}

void MainRoomToArcade::Register(ComponentRegistry& registry) {
  registry.Register<MainRoomToArcade>("MainRoomToArcade");
}

}  // namespace morvelle
