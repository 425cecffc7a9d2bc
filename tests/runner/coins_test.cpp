/*
 * Follows a coin from magnet to money: a pickup switches CoinMagnet on, the detector volume then
 * pulls the coin in, and contact with the bubble removes it and raises
 * GameControlScript::moneyAmount. The tests place objects by hand and step the engine so that
 * physics reports the overlaps. The money count is static and the fixture clears it once per test,
 * so loops that load several scenes reset it themselves. The pull step is also checked alone, on a
 * bare engine.
 */
#include "runner/coins.h"

#include <gtest/gtest.h>

#include "runner/score.h"
#include "tests/runner/runner_fixture.h"

namespace morvelle::testing {
namespace {

class Coins : public RunnerFixture {
 protected:
  // Looked up on every call, so it stays valid after a test loads another scene.
  CoinMagnet& Magnet() { return ComponentOn<CoinMagnet>("Manager"); }
};

TEST_F(Coins, MagnetEndsMagnetTimeAfterTheFirstPickup) {
  for (float scale : {1.0f, 0.5f}) {
    SCOPED_TRACE(scale);
    LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
      {"name": "Manager", "components": [{"type": "CoinMagnet"}]}]})");
    engine.time().timeScale = scale;
    // The magnet lasts five seconds of game time, which is 5 real seconds at full speed and 10 at
    // half speed.
    const double realSeconds = 5.0 / scale;
    Magnet().OnMagnet();
    StepSeconds(realSeconds * 0.4);
    Magnet().OnMagnet();  // two seconds of game time later
    // Brings the total to 0.05 real seconds before the end, 4.95 or 9.95, and the next step
    // crosses it. Had the second pickup restarted the timer, the magnet would last until seven
    // seconds of game time and the last check would fail.
    StepSeconds(realSeconds * 0.6 - 0.05);
    EXPECT_TRUE(Magnet().isMagnet);
    StepSeconds(0.1);
    EXPECT_FALSE(Magnet().isMagnet);
  }
}

// A runner that the test moves (a kinematic body with the pickup volumes)
// and a coin 8 units ahead of it.
constexpr const char* kCoinScene = R"({"scene": "Morvelle_Tunnel", "objects": [
  {"name": "Manager", "components": [{"type": "CoinMagnet"}]},
  {"name": "Cat", "tag": "Player", "components": [{"type": "Rigidbody", "isKinematic": true}],
   "children": [
    {"name": "Bubble", "tag": "Player Bubble", "components": [{"type": "SphereCollider", "radius": 0.6, "isTrigger": true}]},
    {"name": "Detector", "tag": "Coin Detector", "components": [{"type": "SphereCollider", "radius": 5, "isTrigger": true}]}]},
  {"name": "Coin", "position": [1, 0, 8], "components": [{"type": "SphereCollider", "radius": 0.4, "isTrigger": true},
    {"type": "CoinScript", "moveSpeed": 20}, {"type": "CoinMove", "pull": false}, {"type": "RotateCoins"}]}]})";

TEST_F(Coins, DetectorPullsOnlyWhileTheMagnetIsOn) {
  for (bool magnet : {false, true}) {
    SCOPED_TRACE(magnet);
    GameControlScript::moneyAmount = 0;
    LoadSceneJson(kCoinScene);
    if (magnet) Magnet().OnMagnet();
    // The coin is now about 4.12 away, within the detector's reach of 5 + 0.4 but well outside the
    // bubble's 0.6 + 0.4. It can therefore be collected only if it is pulled, and 30 frames at
    // speed 20 allow 10 units of travel.
    Find("Cat")->transform().SetPosition({0, 0, 4});  // the detector now reaches the coin
    StepFrames(30);
    EXPECT_EQ(Find("Coin") == nullptr, magnet);
    EXPECT_EQ(GameControlScript::moneyAmount, magnet ? 1 : 0);
    if (!magnet) {
      EXPECT_EQ(Find("Coin")->transform().Position(), Vec3(1, 0, 8));
    }
  }
}

// A spinning coin's place in the physics world keeps the turn it was placed
// with; it must still follow every move, its own and its tile's, so that it is
// picked up in the same frame as a coin that does not spin.
TEST_F(Coins, SpinningCoinsArePickedUpInTheSameFrame) {
  // This scene has no detector, so the magnet cannot move the coin and only the bubble can collect
  // it.
  const char* kTileScene = R"({"scene": "Morvelle_Tunnel", "objects": [
    {"name": "Manager", "components": [{"type": "CoinMagnet"}]},
    {"name": "Cat", "tag": "Player", "components": [{"type": "Rigidbody", "isKinematic": true}],
     "children": [
      {"name": "Bubble", "tag": "Player Bubble", "components": [{"type": "SphereCollider", "radius": 0.6, "isTrigger": true}]}]},
    {"name": "Tile", "position": [0, 0, 12], "children": [
      {"name": "Coin", "position": [1, 0, 0], "components": [{"type": "SphereCollider", "radius": 0.4, "isTrigger": true},
        {"type": "CoinScript"}, {"type": "CoinMove", "pull": false}, {"type": "RotateCoins", "rotationSpeed": %SPIN%}]}]}]})";
  // How the coin reaches the runner: its tile slides towards it, or the coin
  // is carried on its own.
  for (bool carried : {false, true}) {
    int64_t pickedAt[2] = {-1, -1};
    for (int spin = 0; spin < 2; ++spin) {
      SCOPED_TRACE(::testing::Message() << "carried " << carried << ", spinning " << spin);
      GameControlScript::moneyAmount = 0;
      std::string json = kTileScene;
      // Both runs keep the RotateCoins component and differ only in its speed, so a difference in
      // the pickup frame can come only from the turning. The 6 is the length of the placeholder.
      json.replace(json.find("%SPIN%"), 6, spin != 0 ? "200" : "0");
      LoadSceneJson(json);
      ASSERT_NE(Find("Tile/Coin"), nullptr);
      // Stopping at the first pickup also protects the lookup below, since a collected coin can no
      // longer be found. The limit of 120 steps of 0.1 covers the 12 units to the runner.
      for (int f = 0; f < 120 && GameControlScript::moneyAmount == 0; ++f) {
        Transform& moved = carried ? Find("Tile/Coin")->transform() : Find("Tile")->transform();
        moved.SetPosition(moved.Position() + Vec3{0, 0, -0.1f});
        StepFrames(1);
        if (GameControlScript::moneyAmount > 0) pickedAt[spin] = f;
      }
    }
    // Also rules out -1, the mark for a coin never picked up; otherwise two failed runs would
    // compare equal and pass.
    EXPECT_GT(pickedAt[0], 10);
    EXPECT_EQ(pickedAt[1], pickedAt[0]);
  }
}

TEST_F(Coins, TouchingTheBubbleCountsOnce) {
  LoadSceneJson(kCoinScene);
  Find("Cat")->transform().SetPosition({1, 0, 8});
  // The runner stays on the coin's spot for ten frames, so a lasting overlap must not add money
  // again.
  StepFrames(10);
  EXPECT_EQ(Find("Coin"), nullptr);
  EXPECT_EQ(GameControlScript::moneyAmount, 1);
}

TEST_F(Coins, MagnetPickupStartsTheMagnetOnlyForThePlayer) {
  LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
    {"name": "Manager", "components": [{"type": "CoinMagnet"}]},
    {"name": "Cat", "tag": "Untagged", "position": [0, 0, -3], "components": [{"type": "Rigidbody", "isKinematic": true},
      {"type": "SphereCollider", "radius": 0.3}]},
    {"name": "Pickup", "components": [{"type": "SphereCollider", "radius": 0.5, "isTrigger": true}, {"type": "Magnet"}]}]})");
  // The untagged pass comes first, because a magnet switched on by the player would still be
  // running and would hide its result.
  for (const char* tag : {"Untagged", "Player"}) {
    GameObject* cat = Find("Cat");
    cat->SetTag(tag);
    cat->transform().SetPosition({0, 0, 0});
    StepTicks(2);
    EXPECT_EQ(Magnet().isMagnet, std::string(tag) == "Player");
    // Leaving the volume makes the next pass a new entry rather than a change of tag inside an
    // existing overlap.
    cat->transform().SetPosition({0, 0, -3});
    StepTicks(2);
  }
  EXPECT_NE(Find("Pickup"), nullptr);  // the pickup stays
}

TEST(CoinPull, LandsExactlyOnTheRunnerWhenTheStepReaches) {
  Engine engine;
  GameObject& coin = engine.scene().CreateObject("Coin");
  GameObject& cat = engine.scene().CreateObject("Cat");
  cat.transform().SetPosition({0, 0, 10});
  // The step is speed times time: 4 * 0.5 moves the coin 2 units. The second call's 16 * 0.5 = 8
  // equals the distance left, the boundary where it must land on the runner without overshooting.
  PullCoin(coin, cat, 4.0f, 0.5f);
  EXPECT_EQ(coin.transform().Position(), Vec3(0, 0, 2));
  PullCoin(coin, cat, 16.0f, 0.5f);
  EXPECT_EQ(coin.transform().Position(), Vec3(0, 0, 10));
}

}  // namespace
}  // namespace morvelle::testing
