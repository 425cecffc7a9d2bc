/*
 * Checks the pieces that build the track ahead of the player: tile streaming, filling a tile's
 * slots, ground tiles laid by a spawner, and spawn points that follow an origin. The Track fixture
 * generates a scene with a chosen number of tile templates and then moves a bare player object
 * along z, one physics tick per move. Tests read the result from the tile list, where the oldest
 * tile comes first and the newest last. Tests of the other components write their own scene and do
 * not use Load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/track_items.h"
#include "runner/track_streamers.h"
#include "tests/runner/runner_fixture.h"

namespace morvelle::testing {
namespace {

class Track : public RunnerFixture {
 protected:
  /// A TileManager over `templates` tile templates and a bare "Player" at z.
  void Load(int templates) {
    // Builds two JSON fragments side by side: the references T0, T1 and so on for the manager, and
    // the template definitions of the same names. The separator is left out before the first
    // entry.
    std::string list, defs;
    for (int i = 0; i < templates; ++i) {
      list += std::string(i ? ", " : "") + R"({"template": "T)" + std::to_string(i) + R"("})";
      defs += std::string(i ? ", " : "") + R"("T)" + std::to_string(i) + R"(": {"name": "T)" +
              std::to_string(i) + R"("})";
    }
    LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
      {"name": "Runner", "tag": "Player"},
      {"name": "Track", "components": [{"type": "TileManager", "tilePrefabs": [)" +
                  list + R"(]}]}],
      "templates": {)" +
                  defs + "}}");
    StepTicks(1);
    tiles = &ComponentOn<TileManager>("Track");
  }
  void RunnerAt(float z) {
    Find("Runner")->transform().SetPosition({0, 0, z});
    StepTicks(1);
  }
  std::vector<float> TileZ() const {
    std::vector<float> z;
    for (const auto& t : tiles->activeTiles) z.push_back(t->transform().Position().z);
    return z;
  }
  // Drops the leading T, which leaves one digit per tile. Callers compare single characters, so
  // this works for up to ten templates.
  std::string TileNames() const {
    std::string s;
    for (const auto& t : tiles->activeTiles) s += t->name().substr(1);
    return s;
  }
  TileManager* tiles = nullptr;
};

TEST_F(Track, LaysFourTilesAndReplacesTheOldestOncePastZFive) {
  Load(3);
  EXPECT_EQ(TileZ(), (std::vector<float>{-20, 0, 20, 40}));
  RunnerAt(5.0f);
  EXPECT_EQ(TileZ(), (std::vector<float>{-20, 0, 20, 40}));
  // The oldest tile lies at -20 and goes once the player is more than 25 past it. Exactly 5 is not
  // enough.
  RunnerAt(5.01f);
  EXPECT_EQ(TileZ(), (std::vector<float>{0, 20, 40, 60}));
  StepFrames(1);  // the destroy is carried out at the end of the frame
  EXPECT_EQ(Find("Track")->transform().ChildCount(), 4);
}

TEST_F(Track, ReplacesOneTilePerPhysicsTick) {
  Load(3);
  // The tiles at -20, 0 and 20 fall due at 5, 25 and 45. They go in three ticks, the first of them
  // inside RunnerAt, and a fourth tick changes nothing because the next one is due at 65.
  RunnerAt(45.01f);  // three tiles behind at once
  EXPECT_EQ(TileZ().back(), 60.0f);
  StepTicks(1);
  EXPECT_EQ(TileZ().back(), 80.0f);
  StepTicks(1);
  EXPECT_EQ(TileZ(), (std::vector<float>{40, 60, 80, 100}));
  StepTicks(1);
  EXPECT_EQ(TileZ().back(), 100.0f);
}

TEST_F(Track, TemplateChoiceNeverRepeats) {
  struct Case {
    int templates;
    const char* names;
  };
  // With one template there is nothing else to choose. With two the order is forced, since the
  // first tile is not T0 and neighbours must differ.
  for (const Case& c : {Case{1, "0000"}, Case{2, "1010"}}) {
    SCOPED_TRACE(c.templates);
    Load(c.templates);
    EXPECT_EQ(TileNames(), c.names);
  }
  Load(3);
  std::string seen = TileNames();
  for (int i = 0; i < 40; ++i) {
    // Each move of 20 passes one more limit and so adds exactly one tile, whose name is the last
    // in the list.
    RunnerAt(5.01f + 20.0f * static_cast<float>(i));
    seen += TileNames().back();
  }
  EXPECT_NE(seen[0], '0');
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << seen;
}

TEST_F(Track, MissingTemplatesAreLoggedAndSurvived) {
  ExpectErrorLog("tile template 0 is missing");
  LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
    {"name": "Runner", "tag": "Player"},
    {"name": "Track", "components": [{"type": "TileManager"}]}]})");
  StepTicks(3);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "tile template 0 is missing"));
  EXPECT_TRUE(ComponentOn<TileManager>("Track").activeTiles.empty());
}

TEST_F(Track, SlotsHoldOneObstacleAndOnePowerUpEach) {
  std::string slots;
  // The z of each child equals its index, so the position of a spawned object tells which slot it
  // took.
  for (int i = 0; i < 11; ++i) {
    slots += std::string(i ? ", " : "") + R"({"name": "C)" + std::to_string(i) +
             R"(", "position": [0, 0, )" + std::to_string(i) + "]}";
  }
  LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
    {"name": "Tile", "position": [0, 0, 100], "components": [
      {"type": "ObstacleManager", "obstaclePrefab": [{"template": "Rock"}, {"template": "Bar"}]},
      {"type": "PowerUpsManager", "powerUpsPrefab": [{"template": "Star"}]}],
     "children": [)" +
                slots + R"(]}],
    "templates": {"Rock": {"name": "Rock"}, "Bar": {"name": "Bar"}, "Star": {"name": "Star"}}})");
  StepFrames(1);
  Transform& tile = Find("Tile")->transform();
  // Eleven slots plus two spawned objects. The obstacle is added before the power-up, so they are
  // children 11 and 12.
  ASSERT_EQ(tile.ChildCount(), 13);
  const Transform* obstacle = tile.GetChild(11);
  const Transform* power = tile.GetChild(12);
  EXPECT_TRUE(obstacle->gameObject().name() == "Rock" || obstacle->gameObject().name() == "Bar");
  EXPECT_EQ(power->gameObject().name(), "Star");
  const float o = obstacle->Position().z - 100.0f, p = power->Position().z - 100.0f;
  // Obstacles use slots 2 to 4 and power-ups 8 to 10, so the two cannot land on the same slot.
  EXPECT_TRUE(o == 2 || o == 3 || o == 4) << o;
  EXPECT_TRUE(p == 8 || p == 9 || p == 10) << p;
}

TEST_F(Track, GroundTileSpawnsNextOnlyWhenThePlayerLeaves) {
  LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
    {"name": "Spawner", "components": [{"type": "GroundSpawner", "groundTile": [{"template": "G"}]}]},
    {"name": "Visitor", "position": [0, 1, 5], "components": [{"type": "Rigidbody", "isKinematic": true},
      {"type": "SphereCollider", "radius": 0.3}]}],
    "templates": {"G": {"name": "G", "components": [{"type": "GroundTile"}, {"type": "BoxCollider",
      "center": [0, 1, 5], "size": [4, 2, 10], "isTrigger": true}], "children": [{"name": "Floor"},
      {"name": "Anchor", "position": [0, 0, 10]}]}}})");
  StepTicks(2);
  EXPECT_TRUE(log.Contains(LogLevel::Info, "START SPAWN"));
  auto tileCount = [&] { return scene().FindObjectsOfType<GroundTile>().size(); };
  ASSERT_EQ(tileCount(), 4u);
  EXPECT_EQ(ComponentOn<GroundSpawner>("Spawner").nextSpawnPoint.z, 40.0f);
  GameObject* visitor = Find("Visitor");
  // The untagged visitor goes first. If its exit laid a tile too, the spawn point would end at 60
  // instead of 50.
  for (const char* tag : {"Untagged", "Player"}) {
    SCOPED_TRACE(tag);
    visitor->SetTag(tag);
    visitor->transform().SetPosition({0, 1, 5});
    // The visitor has to be registered inside the trigger, which spans z 0 to 10, before its move
    // away can count as an exit.
    StepTicks(2);
    visitor->transform().SetPosition({0, 1, -5});  // out of the first tile
    StepTicks(2);
    StepSeconds(1.1);
  }
  // The stranger changed nothing; the player's exit made a fifth tile and took the first.
  EXPECT_EQ(tileCount(), 4u);
  EXPECT_EQ(ComponentOn<GroundSpawner>("Spawner").nextSpawnPoint.z, 50.0f);
}

TEST_F(Track, MovingSpawnPointsShareOneOrigin) {
  LoadSceneJson(R"({"scene": "Morvelle_Tunnel", "objects": [
    {"name": "OriginSpawn", "position": [3, 1, 10]},
    {"name": "A", "position": [5, 2, 4], "components": [{"type": "MovingSpawnPoint"}]},
    {"name": "B", "position": [-5, 0, 1], "components": [{"type": "MovingSpawnPoint"}]}]})");
  StepTicks(1);
  Find("OriginSpawn")->transform().SetPosition({7, 3, 50});
  StepTicks(1);
  // A point's own starting y and z serve as its offset from the origin, and x becomes 0: y is 3 +
  // 2 and z is 50 + 4. Where the origin stood at the start plays no part.
  EXPECT_EQ(Find("A")->transform().Position(), Vec3(0, 5, 54));
  EXPECT_EQ(Find("B")->transform().Position(), Vec3(0, 3, 51));
  EXPECT_EQ(MovingSpawnPoint::lookAt.get(), Find("OriginSpawn"));
}

}  // namespace
}  // namespace morvelle::testing
