// Anchors of the geospatial scene: placement by tap, the limit of 20,
// clear-all, restoring and pruning the history, streetscape geometry.
#include <gtest/gtest.h>

#include "platform/render/camera.h"
#include "platform/render/renderers.h"
#include "tests/geo/geo_fixture.h"

namespace morvelle::testing {
namespace {

using nlohmann::json;

// Drives the geospatial scene through its buttons and through taps, then compares three records of
// the anchors: the live objects, the controller's history and the JSON in Prefs. A stored history
// has to be written before LoadGeoScene, because the controller reads it while loading. Placement
// tests then wait for localisation, choose a type if it is not the default, tap, and step past the
// resolution delay. Terrain and rooftop anchors are pending until that delay ends, while
// geospatial ones are live at once.
class GeospatialAnchors : public GeoFixture {
 protected:
  /// A stored entry `ageSeconds` old.
  static GeospatialAnchorHistory Aged(int64_t ageSeconds, AnchorType type = AnchorType::Geospatial,
                                      double latitude = 50.83553) {
    // Ages count back from the fixed clock, so they do not depend on the day the test runs; a
    // negative age gives a time in the future.
    return GeospatialAnchorHistory({kTestNow.unixSeconds - ageSeconds, 60}, latitude, 4.344585,
                                   70.0, type, Quat::Identity());
  }
  // Writes under the key that Stored() reads, replacing whatever was there.
  static void Store(const std::vector<GeospatialAnchorHistory>& entries) {
    GeospatialAnchorHistoryCollection c{entries};
    Prefs::SetString(GeospatialController::_persistentGeospatialAnchorsStorageKey,
                     WriteHistoryJson(c));
  }
  // Call this once per scene load: choosing a type closes the panel but leaves its flag set, so
  // the next press of the button would only clear the flag. A failed ASSERT here ends this helper,
  // not the test that called it.
  void ChooseType(const char* toggle) {
    ASSERT_TRUE(ComponentOn<Button>("Canvas/ARViewCanvas/AnchorSettingButton").Click());
    ASSERT_TRUE(ComponentOn<Toggle>(
                    (std::string("Canvas/ARViewCanvas/AnchorSettingPanel/") + toggle).c_str())
                    .Change(true));
  }
  int CountObjects(const char* name) {
    int n = 0;
    // Objects already marked for destruction are still visited, so they are left out of the count.
    scene().ForEachObject([&](GameObject& o) { n += o.name() == name && !o.IsDestroying(); });
    return n;
  }
};

TEST_F(GeospatialAnchors, TerrainTapOnAPlaneRecordsOnlyWhenTheResolutionSucceeds) {
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  ChooseType("TerrainAnchorToggle");
  Tap(kGround);
  EXPECT_EQ(LiveAnchors(), 0u);
  EXPECT_EQ(controller->_pendingResolutions, 1);
  // The history gains an entry only with a successful result, so a pending anchor is not restored
  // on the next start.
  EXPECT_TRUE(Stored().history.Collection.empty());  // saved, unchanged
  // Long enough for the default resolution delay to pass.
  StepSeconds(0.6);
  ASSERT_EQ(LiveAnchors(), 1u);
  EXPECT_EQ(Snack(), "1 / 20 Anchor(s) Set!");
  ASSERT_EQ(Stored().history.Collection.size(), 1u);
  EXPECT_EQ(Stored().history.Collection[0].AnchorType, AnchorType::Terrain);
  // On the terrain under the tapped point: the pin every anchor shows, and its content.
  const Transform& t = controller->_anchorObjects[0]->transform();
  EXPECT_NEAR(t.Position().y, 0.0f, 1e-3f);
  // Child 0 is the pin, child 1 the content chosen by the anchor's type.
  ASSERT_EQ(t.ChildCount(), 2);
  EXPECT_EQ(t.GetChild(1)->gameObject().name(), "TerrainContent");
}

TEST_F(GeospatialAnchors, FailedResolutionsSayWhichTypeFailed) {
  // Only rooftop resolutions are made to fail; the other anchor types keep their default outcome.
  UseProfile({{"earth", {{"anchors", {{"rooftop", {{"outcome", "ErrorUnsupportedLocation"}}}}}}}});
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  ChooseType("RooftopAnchorToggle");
  Tap(kGround);
  StepSeconds(0.6);
  EXPECT_EQ(Snack(), "Failed to set a Rooftop anchor!");
  EXPECT_EQ(LiveAnchors(), 0u);
  EXPECT_TRUE(Stored().history.Collection.empty());
}

TEST_F(GeospatialAnchors, PendingResolutionsCountTowardsTheLimitOf20) {
  // The long delay keeps every tap of this test pending: 21 taps of two frames each take well
  // under a second.
  UseProfile({{"earth", {{"anchors", {{"terrain", {{"delay", 30}}}}}}}});
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  ChooseType("TerrainAnchorToggle");
  for (int i = 0; i < 19; ++i) Tap(kGround);
  EXPECT_EQ(controller->_pendingResolutions, 19);
  // At 19 there is room for one more, so the button stays; the 20th request hides it although no
  // anchor is live yet.
  EXPECT_TRUE(Find("Canvas/ARViewCanvas/AnchorSettingButton")->activeSelf());
  Tap(kGround);
  EXPECT_EQ(controller->_pendingResolutions, 20);
  EXPECT_FALSE(Find("Canvas/ARViewCanvas/AnchorSettingButton")->activeSelf());
  Tap(kGround);  // refused
  EXPECT_EQ(controller->_pendingResolutions, 20);
  // The taps lie so close together that one second beyond the 30 s delay covers the last of them
  // too.
  StepSeconds(31);
  EXPECT_EQ(LiveAnchors(), 20u);
  EXPECT_EQ(Snack(), "20 / 20 Anchor(s) Set!");
  // Now the limit is met by live anchors instead of pending ones, and the tap starts no
  // resolution.
  Tap(kGround);
  EXPECT_EQ(controller->_pendingResolutions, 0);
  EXPECT_EQ(Stored().history.Collection.size(), 20u);
}

TEST_F(GeospatialAnchors, ClearAllWinsOverAResolutionUnderWay) {
  // Two seconds leave time to press the button while the rooftop request is still open.
  UseProfile({{"earth", {{"anchors", {{"rooftop", {{"delay", 2}}}}}}}});
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  Tap(kGround);  // a geospatial anchor, live at once
  ChooseType("RooftopAnchorToggle");
  Tap(kGround);
  ASSERT_EQ(LiveAnchors(), 1u);
  ASSERT_TRUE(ComponentOn<Button>("Canvas/ARViewCanvas/ClearAllButton").Click());
  EXPECT_EQ(Snack(), "Anchor(s) cleared!");
  // Steps past the 2 s delay, so the late result has arrived by the checks below. It must add no
  // anchor, no history entry and no message of its own.
  StepSeconds(3);
  EXPECT_EQ(LiveAnchors(), 0u);
  EXPECT_TRUE(controller->_historyCollection.Collection.empty());
  EXPECT_TRUE(Stored().history.Collection.empty());
  // Looks in the scene itself, which would also show an object that the controller's list had
  // lost.
  EXPECT_EQ(CountObjects("Anchor"), 0);
  EXPECT_EQ(Snack(), "Anchor(s) cleared!");
}

TEST_F(GeospatialAnchors, RestoresMixedTypesOnceLocalised) {
  // The terrain entry is stored between the two geospatial ones, so stored order and order of
  // placement differ.
  Store({Aged(60), Aged(120, AnchorType::Terrain), Aged(180, AnchorType::Geospatial, 50.8356)});
  LoadGeoScene();
  // Loading only marks the history for restoring; no anchor is placed before the phone is
  // localised.
  EXPECT_TRUE(controller->_shouldResolvingHistory);
  ASSERT_TRUE(RunUntilLocalized());
  // The helper returns as soon as localisation holds, while the terrain request is still pending,
  // so the message counts two of the three.
  EXPECT_EQ(Snack(), "2 anchor(s) set from history.");
  EXPECT_EQ(LiveAnchors(), 2u);
  StepSeconds(0.6);
  ASSERT_EQ(LiveAnchors(), 3u);
  EXPECT_EQ(Snack(), "3 / 20 Anchor(s) Set!");
  // Each anchor shows the content of its type: the two geospatial ones placed at once, then
  // the terrain one once resolved.
  const char* contents[] = {"GeospatialContent", "GeospatialContent", "TerrainContent"};
  for (size_t i = 0; i < 3; ++i) {
    const Transform& t = controller->_anchorObjects[i]->transform();
    ASSERT_EQ(t.ChildCount(), 2) << i;
    EXPECT_EQ(t.GetChild(1)->gameObject().name(), contents[i]) << i;
  }
  // Restoring does not record the entries again; doing so would give more than three.
  EXPECT_EQ(Stored().history.Collection.size(), 3u);
  EXPECT_TRUE(Find("Canvas/ARViewCanvas/ClearAllButton")->activeSelf());
}

TEST_F(GeospatialAnchors, AGeospatialAnchorStandsWhereItsCoordinateIs) {
  const GeoCoordinate origin = DefaultGeoOrigin();
  // 0.0001 degrees north and east of the origin, 2 metres up.
  Store({GeospatialAnchorHistory(kTestNow, origin.latitude + 0.0001, origin.longitude + 0.0001,
                                 origin.altitude + 2.0, AnchorType::Geospatial, Quat::Identity())});
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  ASSERT_EQ(LiveAnchors(), 1u);
  const Vec3 p = controller->_anchorObjects[0]->transform().Position();
  // A degree of latitude is about 111.2 km, so 0.0001 degrees give 11.12 m. Degrees of longitude
  // shrink with the cosine of the latitude: at about 50.8 degrees the factor is 0.63, which leaves
  // some 7.04 m.
  EXPECT_NEAR(p.z, 11.12f, 0.02f);  // metres north
  EXPECT_NEAR(p.x, 7.04f, 0.02f);   // metres east
  EXPECT_NEAR(p.y, 2.0f, 0.01f);
  // The identity rotation with heading 0 turns 180 degrees about up.
  EXPECT_NEAR(Angle(controller->_anchorObjects[0]->transform().Rotation(),
                    Quat::AngleAxis(180.0f, Vec3::Up())),
              0.0f, 0.01f);
}

TEST_F(GeospatialAnchors, LoadingDropsEntriesADayOldAndKeepsTheRest) {
  // One minute short of a day stays, exactly 24 hours goes, and an entry dated an hour ahead
  // stays.
  Store({Aged(23 * 3600 + 59 * 60), Aged(24 * 3600), Aged(-3600), Aged(0)});
  // The prompt is not accepted here, which shows that reading and pruning do not wait for the AR
  // view.
  LoadGeoScene(false);
  const auto& kept = controller->_historyCollection.Collection;
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].SerializedTime, Aged(23 * 3600 + 59 * 60).SerializedTime);
  EXPECT_EQ(kept[1].SerializedTime, Aged(-3600).SerializedTime);  // order kept, not sorted
  // The pruned list is written back on loading, not just held in memory.
  EXPECT_EQ(Stored().history.Collection.size(), 3u);
}

TEST_F(GeospatialAnchors, TwentyFiveEntriesStayWholeUntilTheNextSaveKeepsThe20Newest) {
  std::vector<GeospatialAnchorHistory> entries;
  // Ages run from 600 s to 600 + 24 * 60 = 2040 s.
  for (int i = 0; i < 25; ++i) entries.push_back(Aged(600 + i * 60));  // oldest last
  // Puts the oldest entry first and the newest last, so that keeping the first 20 or the last 20
  // without sorting would fail.
  std::swap(entries[0], entries[24]);
  Store(entries);
  LoadGeoScene(false);
  EXPECT_EQ(controller->_historyCollection.Collection.size(), 25u);
  // Loading applies the age limit but not the limit of 20.
  EXPECT_EQ(Stored().history.Collection.size(), 25u);
  controller->SaveGeospatialAnchorHistory();
  const auto saved = Stored().history.Collection;
  ASSERT_EQ(saved.size(), 20u);
  // Saving sorts newest first. The last entry kept is 600 + 19 * 60 = 1740 s old; the five from
  // 1800 s to 2040 s are dropped.
  EXPECT_EQ(saved.front().SerializedTime, Aged(600).SerializedTime);
  EXPECT_EQ(saved.back().SerializedTime, Aged(600 + 19 * 60).SerializedTime);
}

TEST_F(GeospatialAnchors, ADamagedHistoryIsKeptAsideAndNeverOverwritten) {
  const std::string damaged = "{\"Collection\": [ this is not json";
  Prefs::SetString(GeospatialController::_persistentGeospatialAnchorsStorageKey, damaged);
  LoadGeoScene();
  EXPECT_TRUE(controller->_historyCollection.Collection.empty());
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "the anchor history cannot be read"));
  // The unreadable text is copied to a second key, so later saves can use the main key without
  // losing it.
  EXPECT_EQ(Prefs::GetString("PersistentGeospatialAnchors.damaged"), damaged);
  ASSERT_TRUE(RunUntilLocalized());
  Tap(kGround);
  engine.scene().Unload();  // disable saves
  EXPECT_EQ(Stored().history.Collection.size(), 1u);
  EXPECT_EQ(Prefs::GetString("PersistentGeospatialAnchors.damaged"), damaged);
}

TEST_F(GeospatialAnchors, RooftopScaleGrowsWithDistance) {
  // The pairs fit 1 + (distance - 2) / 18 held between 1 and 2: at 11 m that is 1 + 9 / 18 = 1.5,
  // and from 20 m on it stays 2.
  const std::pair<float, float> cases[] = {{1, 1}, {2, 1}, {11, 1.5f}, {20, 2}, {40, 2}};
  for (auto [distance, scale] : cases) {
    EXPECT_FLOAT_EQ(GeospatialController::GetRooftopAnchorScale({0, 0, distance}, {}), scale)
        << distance;
  }
}

TEST_F(GeospatialAnchors, ARooftopAnchorSitsOnTheRoofScaledByItsDistance) {
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  ASSERT_TRUE(ComponentOn<Toggle>("Canvas/ARViewCanvas/GeometryToggle").Change(true));
  // Gives the building meshes time to appear before the tap aims at one.
  StepFrames(2);
  ChooseType("RooftopAnchorToggle");
  Tap({1800, 700});  // the building on the right, seen from the street
  StepSeconds(0.6);
  ASSERT_EQ(LiveAnchors(), 1u);
  const Transform& t = controller->_anchorObjects[0]->transform();
  EXPECT_GT(t.Position().y, 5.0f);  // on a roof, not the street
  const float d = Distance(t.Position(), Camera::Main(scene())->transform().Position());
  EXPECT_FLOAT_EQ(t.LocalScale().x,
                  GeospatialController::GetRooftopAnchorScale(
                      t.Position(), Camera::Main(scene())->transform().Position()));
  // Up to 2 m the scale is a flat 1; a greater distance makes sure the comparison above tests a
  // scale that depends on it.
  EXPECT_GT(d, 2.0f);
}

TEST_F(GeospatialAnchors, AGeospatialTapOnADrawnBuildingRecordsOneEntry) {
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  ASSERT_TRUE(ComponentOn<Toggle>("Canvas/ARViewCanvas/GeometryToggle").Change(true));
  StepFrames(2);
  Tap({1800, 700});
  EXPECT_EQ(LiveAnchors(), 1u);
  // One tap must give one entry in memory and in Prefs, even when it meets a building.
  EXPECT_EQ(controller->_historyCollection.Collection.size(), 1u);
  EXPECT_EQ(Stored().history.Collection.size(), 1u);
  // An empty id would mean an anchor standing free; this one is tied to the geometry it was placed
  // on.
  EXPECT_NE(controller->_anchorObjects[0]->GetComponent<ARAnchor>()->attachedTo, TrackableId{});
}

TEST_F(GeospatialAnchors, ShowingGeometryAgainDrawsEveryLiveGeometry) {
  LoadGeoScene();
  ASSERT_TRUE(RunUntilLocalized());
  const size_t live = controller->StreetscapeGeometryManager->Geometries().size();
  // Without a few geometries the counts below could agree at zero and prove nothing.
  ASSERT_GT(live, 3u);
  Toggle& toggle = ComponentOn<Toggle>("Canvas/ARViewCanvas/GeometryToggle");
  ASSERT_TRUE(toggle.Change(true));
  StepFrames(2);
  EXPECT_EQ(CountObjects("StreetscapeGeometryMesh"), static_cast<int>(live));
  ASSERT_TRUE(toggle.Change(false));
  StepFrames(2);
  EXPECT_EQ(CountObjects("StreetscapeGeometryMesh"), 0);
  // The second showing has to draw geometries that were already known before the toggle went off.
  ASSERT_TRUE(toggle.Change(true));
  StepFrames(2);
  EXPECT_EQ(CountObjects("StreetscapeGeometryMesh"), static_cast<int>(live));
}

TEST_F(GeospatialAnchors, BuildingMaterialsAreUsedInTurn) {
  // The AR view stays closed, and the test hands its own geometries to the controller.
  LoadGeoScene(false);
  auto a = std::make_shared<Material>(), b = std::make_shared<Material>(),
       terrain = std::make_shared<Material>();
  controller->StreetscapeGeometryMaterialBuilding = {a, b};
  controller->StreetscapeGeometryMaterialTerrain = terrain;
  std::vector<const Material*> used;
  for (uint64_t i = 1; i <= 4; ++i) {
    StreetscapeGeometry g;
    // Distinct ids, 901 to 904, give each geometry its own entry in the controller's map.
    g.trackableId = {900 + i};
    g.streetscapeGeometryType =
        i == 3 ? StreetscapeGeometryType::Terrain : StreetscapeGeometryType::Building;
    g.mesh = std::make_shared<StreetscapeMesh>();
    controller->InstantiateRenderObject(g);
    used.push_back(controller->_streetscapegeometryGOs[g.trackableId]
                       ->GetComponent<MeshRenderer>()
                       ->sharedMaterial());
  }
  // Terrain takes no turn in the building list: if it did, the fourth geometry would get b instead
  // of a.
  EXPECT_EQ(used, (std::vector<const Material*>{a.get(), b.get(), terrain.get(), a.get()}));
}

}  // namespace
}  // namespace morvelle::testing
