// The scene fixture with the game's components registered, the game's scene
// files catalogued and a fresh in-memory prefs store for each test.
#pragma once

#include <memory>

#include "app/game.h"
#include "platform/physics/collider.h"
#include "platform/prefs/prefs.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {

class SessionFixture : public SceneFixture {
 protected:
  SessionFixture() : store_(PrefsStore::InMemory()) {
    RegisterGameComponents(engine.registry());
    Prefs::Install(store_.get());
  }
  ~SessionFixture() override { Prefs::Install(nullptr); }

  void LoadGameScene(const char* name) {
    UseGameScenes();
    Status s = engine.LoadSceneNow(name);
    ASSERT_TRUE(s) << s.error();
  }

  /// A collider to hand to trigger hooks, on an object of its own.
  Collider& SomeCollider() {
    GameObject& o = scene().CreateObject("Visitor");
    return o.AddComponent<Collider>();
  }

 private:
  std::unique_ptr<PrefsStore> store_;
};

}  // namespace morvelle::testing
