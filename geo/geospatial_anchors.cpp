// The anchor half of GeospatialController: placement by tap, terrain and
// rooftop resolutions, the history and the streetscape geometry drawing.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "geo/geospatial_controller.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/device/device_promise.h"
#include "platform/prefs/prefs.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"

namespace morvelle {
namespace {

// Seconds between two moments, later minus earlier.
int64_t SecondsBetween(LocalTime earlier, LocalTime later) {
  // Negative when `later` is really the earlier moment, as for an entry dated in the future.
  return later.unixSeconds - earlier.unixSeconds;
}

// The free backup key for a damaged history: "<key>.damaged", then "-2", "-3"...
std::string FreeBackupKey(const std::string& key) {
  std::string name = key + ".damaged";
  // Stops at the first key not in use, so an earlier backup is not overwritten. With
  // "<key>.damaged" and "<key>.damaged-2" taken, the result is "<key>.damaged-3".
  for (int n = 2; Prefs::HasKey(name); ++n) name = key + ".damaged-" + std::to_string(n);
  return name;
}

}  // namespace

std::string GeospatialController::GetDisplayStringForAnchorPlacedSuccess() const {
  // Counts the anchor objects in the scene and not the history, so anchors still being resolved
  // are not included.
  return fmt::format("{0} / {1} Anchor(s) Set!", _anchorObjects.size(), _storageLimit);
}

std::string GeospatialController::GetDisplayStringForAnchorPlacedFailure(AnchorType type) const {
  return fmt::format("Failed to set a {0} anchor!", NameOf(type));
}

// The route depends on whether streetscape geometry is shown. If so, the tap must hit geometry and
// PlaceARAnchor records the entry itself; if not, planes and feature points count and the entry is
// recorded here. A tap that hits nothing changes nothing.
void GeospatialController::PlaceAnchorByScreenTap(Vec2 position) {
  if (!EarthManager) return;
  if (_streetscapeGeometryVisibility) {
    std::vector<ARRaycastHit> hits;
    if (!RaycastManager || !StreetscapeGeometryManager ||
        !RaycastManager->Raycast(position, hits, TrackableType::Geometry)) {
      return;
    }
    const ARRaycastHit& hit = hits.front();
    if (_anchorType == AnchorType::Rooftop || _anchorType == AnchorType::Terrain) {
      const StreetscapeGeometry* geometry =
          StreetscapeGeometryManager->GetStreetscapeGeometry(hit.trackableId);
      // Rooftop and terrain anchors need geometry that has an entry among the render objects, so a
      // hit on geometry not drawn yet is ignored.
      if (geometry == nullptr || _streetscapegeometryGOs.count(hit.trackableId) == 0) return;
      // These two types get a fixed upright rotation in place of the one the hit reports.
      const Pose pose{hit.position, Quat::LookRotation(Vec3::Right(), Vec3::Up())};
      const GeospatialAnchorHistory history = CreateHistory(pose, _anchorType);
      PlaceARAnchor(history, pose, hit.trackableId);
      return;
    }
    const Pose pose{hit.position, hit.rotation};
    const GeospatialAnchorHistory history = CreateHistory(pose, AnchorType::Geospatial);
    PlaceARAnchor(history, pose, hit.trackableId);
  } else {
    std::vector<ARRaycastHit> hits;
    if (!RaycastManager ||
        !RaycastManager->Raycast(position, hits,
                                 TrackableType::Planes | TrackableType::FeaturePoint)) {
      return;
    }
    const ARRaycastHit& hit = hits.front();
    const GeospatialAnchorHistory history =
        CreateHistory(Pose{hit.position, hit.rotation}, _anchorType);
    // PlaceGeospatialAnchor has no rooftop case and would set the anchor at its recorded altitude,
    // so the rooftop resolution is started from here.
    if (_anchorType == AnchorType::Rooftop) {
      if (!history.IsFinite() || !AnchorManager) {
        if (SnackBarText) SnackBarText->text = GetDisplayStringForAnchorPlacedFailure(_anchorType);
        return;
      }
      // Raised once per started resolution and lowered once by its routine after the answer; a new
      // early exit between the two would leave the count wrong.
      ++_pendingResolutions;
      StartRoutine(CheckRooftopPromise(
          AnchorManager->ResolveAnchorOnRooftopAsync(history.Latitude, history.Longitude, 0.0,
                                                     CreateRotation(history)),
          history, true));
      return;
    }
    // Null means either a failure or a terrain resolution still under way. In the second case
    // RegisterResolvedAnchor adds the entry later, so adding it here as well would store it twice.
    if (PlaceGeospatialAnchor(history) != nullptr) _historyCollection.Collection.push_back(history);
  }
  ShowClearAllWhenAnchors();
  SaveGeospatialAnchorHistory();
}

// Stamps the entry with the present local time, which SaveGeospatialAnchorHistory sorts by and
// LoadGeospatialAnchorHistory expires by.
GeospatialAnchorHistory GeospatialController::CreateHistory(const Pose& pose,
                                                            AnchorType type) const {
  const GeospatialPose g = EarthManager ? EarthManager->Convert(pose) : GeospatialPose{};
  return GeospatialAnchorHistory(LocalClock::Now(), g.Latitude, g.Longitude, g.Altitude, type,
                                 g.EunRotation);
}

Quat GeospatialController::CreateRotation(const GeospatialAnchorHistory& history) {
  // The dot product with identity is just w, so this holds for rotations within about 0.16 degrees
  // of identity, the default of an entry that has none. Such an entry is turned by its Heading
  // instead: 0 gives 180 degrees about the up axis, 90 gives 90.
  if (Dot(history.EunRotation, Quat::Identity()) > 0.999999f) {
    return Quat::AngleAxis(static_cast<float>(180.0 - history.Heading), Vec3::Up());
  }
  return history.EunRotation;
}

// Terrain and rooftop entries only start a resolution and return null, so null does not by itself
// mean failure. Other entries are attached to the geometry at once, recorded and saved.
ARAnchor* GeospatialController::PlaceARAnchor(const GeospatialAnchorHistory& history,
                                              const Pose& pose, TrackableId trackableId) {
  const Quat rotation = CreateRotation(history);
  // Taken now and handed to the routine, because ResolveHistory resets resolvingHistory_ without
  // waiting for the answers; read later, a restored entry would pass for a tap and be added again.
  const bool fromTap = !resolvingHistory_;
  if (history.AnchorType == AnchorType::Terrain || history.AnchorType == AnchorType::Rooftop) {
    if (!history.IsFinite() || !AnchorManager) {
      if (SnackBarText)
        SnackBarText->text = GetDisplayStringForAnchorPlacedFailure(history.AnchorType);
      return nullptr;
    }
    ++_pendingResolutions;
    // Neither resolution is given the recorded Altitude; both calls pass 0.0 after the latitude
    // and longitude.
    if (history.AnchorType == AnchorType::Terrain) {
      StartRoutine(CheckTerrainPromise(AnchorManager->ResolveAnchorOnTerrainAsync(
                                           history.Latitude, history.Longitude, 0.0, rotation),
                                       history, fromTap));
    } else {
      StartRoutine(CheckRooftopPromise(AnchorManager->ResolveAnchorOnRooftopAsync(
                                           history.Latitude, history.Longitude, 0.0, rotation),
                                       history, fromTap));
    }
    return nullptr;
  }

  ARAnchor* anchor = nullptr;
  // The pose is used only here, to attach to the geometry named by trackableId. If that geometry
  // is not known, the anchor stays null and the failure text is shown.
  if (StreetscapeGeometryManager && history.IsFinite()) {
    if (const StreetscapeGeometry* g =
            StreetscapeGeometryManager->GetStreetscapeGeometry(trackableId)) {
      anchor = StreetscapeGeometryManager->AttachAnchor(*g, pose);
    }
  }
  if (anchor == nullptr) {
    if (SnackBarText)
      SnackBarText->text = GetDisplayStringForAnchorPlacedFailure(history.AnchorType);
    return nullptr;
  }
  _anchorObjects.push_back(&anchor->gameObject());
  _historyCollection.Collection.push_back(history);
  ShowClearAllWhenAnchors();
  SaveGeospatialAnchorHistory();
  if (SnackBarText) SnackBarText->text = GetDisplayStringForAnchorPlacedSuccess();
  return anchor;
}

// Returns the anchor only if it is made at once; for terrain it starts a resolution and returns
// null. Unlike PlaceARAnchor, it leaves recording an immediate anchor to the caller, which lets
// ResolveHistory use it for entries already in the collection.
ARGeospatialAnchor* GeospatialController::PlaceGeospatialAnchor(
    const GeospatialAnchorHistory& history) {
  const Quat rotation = CreateRotation(history);
  if (history.AnchorType == AnchorType::Terrain) {
    if (!history.IsFinite() || !AnchorManager) {
      if (SnackBarText)
        SnackBarText->text = GetDisplayStringForAnchorPlacedFailure(history.AnchorType);
      return nullptr;
    }
    ++_pendingResolutions;
    StartRoutine(CheckTerrainPromise(AnchorManager->ResolveAnchorOnTerrainAsync(
                                         history.Latitude, history.Longitude, 0.0, rotation),
                                     history, !resolvingHistory_));
    return nullptr;
  }
  ARGeospatialAnchor* anchor = AnchorManager
                                   ? AnchorManager->AddAnchor(history.Latitude, history.Longitude,
                                                              history.Altitude, rotation)
                                   : nullptr;
  if (anchor == nullptr) {
    if (SnackBarText)
      SnackBarText->text = GetDisplayStringForAnchorPlacedFailure(history.AnchorType);
    return nullptr;
  }
  GameObject& object = anchor->gameObject();
  scene().Instantiate(
      history.AnchorType == AnchorType::Geospatial ? GeospatialPrefab : TerrainPrefab,
      &object.transform());
  object.SetActive(true);
  _anchorObjects.push_back(&object);
  if (SnackBarText) SnackBarText->text = GetDisplayStringForAnchorPlacedSuccess();
  return anchor;
}

// The common end of terrain and rooftop resolutions: it dresses the anchor, adds it to the objects
// that clear-all destroys, and saves.
void GeospatialController::RegisterResolvedAnchor(ARGeospatialAnchor* anchor,
                                                  const GeospatialAnchorHistory& history,
                                                  bool fromTap, float scale) {
  GameObject& object = anchor->gameObject();
  if (scale != 1.0f) object.transform().SetLocalScale(object.transform().LocalScale() * scale);
  // Rooftop anchors pass through here too and show the same template as terrain ones.
  scene().Instantiate(TerrainPrefab, &object.transform());
  // Hidden like the others while localisation is lost.
  object.SetActive(!_isLocalizing);
  _anchorObjects.push_back(&object);
  // A restored entry is in the collection already; adding it again would double it in the store
  // with every restart.
  if (fromTap) _historyCollection.Collection.push_back(history);
  if (SnackBarText) SnackBarText->text = GetDisplayStringForAnchorPlacedSuccess();
  ShowClearAllWhenAnchors();
  SaveGeospatialAnchorHistory();
}

// The promise and the entry are taken by value because the routine outlives its caller: a
// reference into the collection could dangle once a save sorts or shortens it or a clear empties
// it.
Routine GeospatialController::CheckTerrainPromise(DevicePromise<TerrainAnchorResult> promise,
                                                  GeospatialAnchorHistory history, bool fromTap) {
  // Noted before the wait. OnClearAllClicked raises the counter, so a different value afterwards
  // shows that the player cleared everything in the meantime.
  const int generation = _clearGeneration;
  co_await Answered(promise);
  // Lowered before the generation check, so that a resolution overtaken by a clear is counted out
  // as well.
  --_pendingResolutions;
  const TerrainAnchorResult& result = promise.Value();
  ARGeospatialAnchor* anchor = result.anchor.get();
  if (generation != _clearGeneration) {
    // Cleared while it resolved: clear-all wins.
    if (anchor != nullptr) scene().Destroy(anchor->gameObject());
    co_return;
  }
  if (result.state == TerrainAnchorState::Success && anchor != nullptr) {
    RegisterResolvedAnchor(anchor, history, fromTap, 1.0f);
  } else if (SnackBarText) {
    SnackBarText->text = GetDisplayStringForAnchorPlacedFailure(AnchorType::Terrain);
  }
}

// Follows the same steps as CheckTerrainPromise, but also enlarges the anchor according to its
// distance from the main camera.
Routine GeospatialController::CheckRooftopPromise(DevicePromise<RooftopAnchorResult> promise,
                                                  GeospatialAnchorHistory history, bool fromTap) {
  const int generation = _clearGeneration;
  co_await Answered(promise);
  --_pendingResolutions;
  const RooftopAnchorResult& result = promise.Value();
  ARGeospatialAnchor* anchor = result.anchor.get();
  if (generation != _clearGeneration) {
    if (anchor != nullptr) scene().Destroy(anchor->gameObject());
    co_return;
  }
  if (result.state == RooftopAnchorState::Success && anchor != nullptr) {
    const Camera* camera = Camera::Main(scene());
    // Without a main camera the distance is measured from the world origin, so the anchor still
    // gets a scale between 1 and 2.
    const Vec3 cameraPosition = camera != nullptr ? camera->transform().Position() : Vec3{};
    RegisterResolvedAnchor(anchor, history, fromTap,
                           GetRooftopAnchorScale(anchor->transform().Position(), cameraPosition));
  } else if (SnackBarText) {
    SnackBarText->text = GetDisplayStringForAnchorPlacedFailure(AnchorType::Rooftop);
  }
}

// Grows evenly from 1 at a distance of 2 or less to 2 at 20 or more, so distant rooftop markers
// stay easier to see. At 11 the result is 9 / 18 + 1 = 1.5.
float GeospatialController::GetRooftopAnchorScale(Vec3 anchorPosition, Vec3 cameraPosition) {
  const float d = Clamp(Distance(anchorPosition, cameraPosition), 2.0f, 20.0f);
  return (d - 2.0f) / 18.0f + 1.0f;
}

void GeospatialController::ResolveHistory() {
  if (!_shouldResolvingHistory) return;
  // Cleared before the work so that one request restores the history once; further calls do
  // nothing until the flag is set again.
  _shouldResolvingHistory = false;
  // Entries restored here are in the history already: their resolutions add none.
  resolvingHistory_ = true;
  for (const GeospatialAnchorHistory& history : _historyCollection.Collection) {
    if (history.AnchorType == AnchorType::Terrain || history.AnchorType == AnchorType::Rooftop) {
      // The empty pose and id are placeholders: terrain and rooftop entries are resolved from
      // latitude and longitude alone.
      PlaceARAnchor(history, Pose{Vec3{}, Quat{0, 0, 0, 0}}, TrackableId{});
    } else {
      // The history holds no trackable id, so an anchor first attached to streetscape geometry
      // comes back by its coordinates. The result is ignored because the entry is already
      // recorded.
      PlaceGeospatialAnchor(history);
    }
  }
  resolvingHistory_ = false;
  ShowClearAllWhenAnchors();
  if (SnackBarText)
    SnackBarText->text = fmt::format("{0} anchor(s) set from history.", _anchorObjects.size());
}

// Afterwards the collection holds only readable entries less than a day old or dated in the
// future, or is empty when nothing usable was stored.
void GeospatialController::LoadGeospatialAnchorHistory() {
  _historyCollection = {};
  if (!Prefs::HasKey(_persistentGeospatialAnchorsStorageKey)) return;
  const std::string text = Prefs::GetString(_persistentGeospatialAnchorsStorageKey);
  HistoryRead read = ReadHistoryJson(text);
  if (read.damage) {
    // Kept aside, never replaced by an empty history: the player's anchors
    // may still be recovered from it.
    const std::string backup = FreeBackupKey(_persistentGeospatialAnchorsStorageKey);
    Prefs::SetString(backup, text);
    if (Status s = Prefs::Save(); !s) Log::Warning(Describe() + ": " + s.error());
    Log::Warning(
        fmt::format("{}: the anchor history cannot be read ({}); kept under \"{}\", starting empty",
                    Describe(), *read.damage, backup));
    // Leaves the text under its own key as well, but the next SaveGeospatialAnchorHistory replaces
    // it, which is why the copy had to be made first.
    return;
  }
  for (const std::string& why : read.dropped) {
    Log::Warning(Describe() + ": an anchor history entry was dropped: " + why);
  }
  _historyCollection = std::move(read.history);
  const LocalTime now = LocalClock::Now();
  // Dereferencing CreatedTime() relies on ReadHistoryJson having dropped entries with an
  // unreadable time. An age of 86399 seconds divides to 0 and stays, 86400 divides to 1 and goes,
  // and a negative age never exceeds 0.
  std::erase_if(_historyCollection.Collection, [now](const GeospatialAnchorHistory& e) {
    // Whole days, truncated: a day old or older goes; entries dated in the future stay.
    return SecondsBetween(*e.CreatedTime(), now) / 86400 > 0;
  });
  // Written back at once, so expired and dropped entries leave the store even if no anchor is
  // placed this session.
  Prefs::SetString(_persistentGeospatialAnchorsStorageKey, WriteHistoryJson(_historyCollection));
  if (Status s = Prefs::Save(); !s) Log::Warning(Describe() + ": " + s.error());
}

// Sorts newest first, cuts the list to the storage limit and writes it. The sort has to come
// before the cut, or the entries lost would not be the oldest.
void GeospatialController::SaveGeospatialAnchorHistory() {
  std::vector<GeospatialAnchorHistory>& list = _historyCollection.Collection;
  // Stable, so entries made within the same second keep their order from one save to the next.
  std::stable_sort(list.begin(), list.end(),
                   [](const GeospatialAnchorHistory& a, const GeospatialAnchorHistory& b) {
                     const std::optional<LocalTime> ta = a.CreatedTime(), tb = b.CreatedTime();
                     // An entry whose time cannot be read counts as the oldest possible, so it
                     // sorts last and is the first to be cut.
                     const int64_t sa = ta ? ta->unixSeconds : INT64_MIN,
                                   sb = tb ? tb->unixSeconds : INT64_MIN;
                     return sa > sb;
                   });
  // The guard matters because resize would otherwise pad a short list with default entries. With a
  // limit of 5 and 7 entries, the two oldest go; their objects in the scene are not touched.
  if (list.size() > static_cast<size_t>(_storageLimit)) list.resize(_storageLimit);
  int skipped = 0;
  Prefs::SetString(_persistentGeospatialAnchorsStorageKey,
                   WriteHistoryJson(_historyCollection, &skipped));
  if (skipped > 0)
    Log::Warning(
        fmt::format("{}: {} anchor(s) with no finite pose were not stored", Describe(), skipped));
  if (Status s = Prefs::Save(); !s) Log::Warning(Describe() + ": " + s.error());
}

void GeospatialController::OnClearAllClicked() {
  for (const Ref<GameObject>& o : _anchorObjects) {
    if (GameObject* g = o.get()) scene().Destroy(*g);
  }
  _anchorObjects.clear();
  _historyCollection.Collection.clear();
  // Resolutions under way have no object in the list above, so they cannot be destroyed here.
  // Raising the counter makes their routines destroy the anchor when it arrives.
  ++_clearGeneration;
  if (SnackBarText) SnackBarText->text = "Anchor(s) cleared!";
  if (ClearAllButton) ClearAllButton->gameObject().SetActive(false);
  // Stores the emptied collection; without this the cleared anchors would return with the next
  // load.
  SaveGeospatialAnchorHistory();
}

void GeospatialController::OnAnchorSettingButtonClicked() {
  _showAnchorSettingsPanel = !_showAnchorSettingsPanel;
  SetAnchorPanelState(_showAnchorSettingsPanel);
}

// The panel and the toggles are checked one by one, so a scene that lacks some of them still
// switches the others.
void GeospatialController::SetAnchorPanelState(bool state) {
  if (GameObject* p = AnchorSettingPanel.get()) p->SetActive(state);
  for (const Ref<Toggle>& t : {GeospatialAnchorToggle, TerrainAnchorToggle, RooftopAnchorToggle}) {
    if (Toggle* toggle = t.get()) toggle->gameObject().SetActive(state);
  }
}

void GeospatialController::OnGeospatialAnchorToggled(bool) {
  _anchorType = AnchorType::Geospatial;
  SetAnchorPanelState(false);
}

void GeospatialController::OnTerrainAnchorToggled(bool) {
  _anchorType = AnchorType::Terrain;
  SetAnchorPanelState(false);
}

void GeospatialController::OnRooftopAnchorToggled(bool) {
  _anchorType = AnchorType::Rooftop;
  SetAnchorPanelState(false);
}

// Only sets flags; no render object is created or destroyed in this call.
void GeospatialController::OnGeometryToggled(bool enabled) {
  _streetscapeGeometryVisibility = enabled;
  if (enabled) {
    showAllGeometries_ = true;
  } else {
    _clearStreetscapeGeometryRenderObjects = true;
  }
}

// Each report replaces the three lists instead of extending them, so they describe the latest
// change only.
void GeospatialController::GetStreetscapeGeometry(
    const StreetscapeGeometriesChangedEventArgs& report) {
  _addedStreetscapeGeometries = report.added;
  _updatedStreetscapeGeometries = report.updated;
  _removedStreetscapeGeometries = report.removed;
}

void GeospatialController::InstantiateRenderObject(const StreetscapeGeometry& geometry) {
  // Makes a repeated call for the same geometry harmless: a second object would overwrite the
  // first in the map and leave it in the scene with nothing to destroy it.
  if (!geometry.mesh || _streetscapegeometryGOs.count(geometry.trackableId) > 0) return;
  GameObject& object = scene().CreateObject("StreetscapeGeometryMesh");
  MeshRenderer& renderer = object.AddComponent<MeshRenderer>();
  renderer.mesh = geometry.mesh->primitive;
  if (geometry.streetscapeGeometryType == StreetscapeGeometryType::Building) {
    if (!StreetscapeGeometryMaterialBuilding.empty()) {
      const int count = static_cast<int>(StreetscapeGeometryMaterialBuilding.size());
      // Brings any starting index into range, since % keeps the sign in C++. With 3 materials, -1
      // becomes (-1 + 3) % 3 = 2, and 5 becomes 2.
      _buildingMatIndex = ((_buildingMatIndex % count) + count) % count;
      renderer.SetSharedMaterial(
          StreetscapeGeometryMaterialBuilding[static_cast<size_t>(_buildingMatIndex)]);
      // Moves on so that successive buildings take the materials in turn, starting over after the
      // last.
      _buildingMatIndex = (_buildingMatIndex + 1) % count;
    }
  } else if (StreetscapeGeometryMaterialTerrain) {
    renderer.SetSharedMaterial(StreetscapeGeometryMaterialTerrain);
  }
  object.transform().SetPositionAndRotation(geometry.pose.position, geometry.pose.rotation);
  // The mesh is a primitive of the geometry's size.
  object.transform().SetLocalScale(geometry.mesh->size);
  _streetscapegeometryGOs[geometry.trackableId] = &object;
}

// Moves the existing object and leaves its mesh, material and scale as InstantiateRenderObject set
// them. Geometry that has no render object is ignored.
void GeospatialController::UpdateRenderObject(const StreetscapeGeometry& geometry) {
  const auto it = _streetscapegeometryGOs.find(geometry.trackableId);
  if (it == _streetscapegeometryGOs.end()) return;
  if (GameObject* o = it->second.get()) {
    o->transform().SetPositionAndRotation(geometry.pose.position, geometry.pose.rotation);
  }
}

void GeospatialController::DestroyRenderObject(const StreetscapeGeometry& geometry) {
  const auto it = _streetscapegeometryGOs.find(geometry.trackableId);
  if (it == _streetscapegeometryGOs.end()) return;
  if (GameObject* o = it->second.get()) scene().Destroy(*o);
  // The entry goes even if its object was already gone; a leftover id would keep
  // InstantiateRenderObject from drawing that geometry again.
  _streetscapegeometryGOs.erase(it);
}

void GeospatialController::DestroyAllRenderObjects() {
  for (auto& [id, o] : _streetscapegeometryGOs) {
    if (GameObject* g = o.get()) scene().Destroy(*g);
  }
  // Emptied after the loop, as erasing inside it would invalidate the iteration. With no ids left,
  // every geometry can be drawn afresh, and until then rooftop and terrain taps on geometry are
  // ignored.
  _streetscapegeometryGOs.clear();
}

}  // namespace morvelle
