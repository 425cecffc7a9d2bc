// The game set up as it runs, with a fresh in-memory cloud tree, simulated
// push messages, a fixed device identifier and a fresh prefs store per test.
#pragma once

#include <memory>

#include "app/game.h"
#include "platform/clouddb/database.h"
#include "platform/device/device_id.h"
#include "platform/messaging/messaging.h"
#include "platform/prefs/prefs.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {

class CloudFixture : public SceneFixture {
 protected:
  CloudFixture()
      : store_(PrefsStore::InMemory()),
        db_(CloudDatabase::InMemory()),
        messaging_(Messaging::Simulated("token-1")) {
    SetUpGame(engine);
    Prefs::Install(store_.get());
    CloudDatabase::Install(db_.get());
    Messaging::Install(messaging_.get());
    Device::InstallUniqueIdentifier("device1");
  }
  ~CloudFixture() override {
    engine.scene().Unload();
    Device::InstallUniqueIdentifier("");
    Messaging::Uninstall(messaging_.get());
    CloudDatabase::Uninstall(db_.get());
    Prefs::Install(nullptr);
  }

  void LoadGameScene(const char* name) {
    UseGameScenes();
    Status s = engine.LoadSceneNow(name);
    ASSERT_TRUE(s) << s.error();
  }

  /// The value at a path of the tree, read as the game reads it.
  CloudValue ReadCloud(std::initializer_list<const char*> path) {
    DatabaseReference ref = db_->RootReference();
    for (const char* key : path) ref = ref.Child(key);
    DataRequest request = ref.GetValue();
    for (int i = 0; i < 10 && !request.IsCompleted(); ++i) db_->Drain();
    EXPECT_TRUE(request.IsCompleted());
    return request.Snapshot().Value();
  }

  CloudDatabase& db() { return *db_; }
  Messaging& messaging() { return *messaging_; }

 private:
  std::unique_ptr<PrefsStore> store_;
  std::unique_ptr<CloudDatabase> db_;
  std::unique_ptr<Messaging> messaging_;
};

}  // namespace morvelle::testing
