// GeospatialController: the single controller of the geospatial scene. It
// shows the privacy prompt until the player has accepted it once, then the
// AR view; starts the location service; checks AR availability (installing
// the AR service when needed), the camera permission and VPS at the phone's
// position; switches the session to geospatial mode and follows the
// localisation every frame (localised while the session tracks, the location
// service runs, the earth tracks, the yaw accuracy is at most 25 degrees and
// the horizontal accuracy at most 20 metres; giving up after 180 seconds);
// quits 3 seconds after a fatal reason, or at once on Escape (back).
//
// Once localised, a tap places an anchor of the chosen type (geospatial,
// terrain or rooftop) on drawn streetscape geometry, a plane or a feature
// point; at most 20 anchors are live or resolving at once. Anchors placed by
// taps are kept in the anchor history ("PersistentGeospatialAnchors") and
// restored at the first localisation after the controller is enabled.
//
// Hooks: OnCreate, OnEnable, Tick, OnDisable; routines StartLocationService,
// AvailabilityCheck and one per anchor resolution. Needs (scene data): the AR
// components (session origin, session, extensions, earth, anchor and
// streetscape geometry managers), the UI screens and controls below.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "geo/geospatial_anchor_history.h"
#include "platform/ar/ar_anchors.h"
#include "platform/ar/ar_camera.h"
#include "platform/ar/ar_earth.h"
#include "platform/ar/ar_raycast.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/ar_streetscape.h"
#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/object.h"
#include "platform/core/scene_data.h"
#include "platform/render/material.h"
#include "platform/ui/ui.h"
#include "session/prefs_keys.h"

namespace morvelle {

class ComponentRegistry;

class GeospatialController : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  // --- Scene-configured references ---
  Ref<ARSessionOrigin> SessionOrigin;
  Ref<ARSession> Session;
  Ref<ARAnchorManager> AnchorManager;
  Ref<ARRaycastManager> RaycastManager;
  Ref<AREarthManager> EarthManager;
  Ref<ARStreetscapeGeometryManager> StreetscapeGeometryManager;
  Ref<morvelle::ARExtensions> ARExtensions;
  std::vector<MaterialRef> StreetscapeGeometryMaterialBuilding;
  MaterialRef StreetscapeGeometryMaterialTerrain;
  TemplateRef GeospatialPrefab;
  TemplateRef TerrainPrefab;
  Ref<GameObject> PrivacyPromptCanvas;
  Ref<GameObject> VPSCheckCanvas;
  Ref<GameObject> ARViewCanvas;
  Ref<Button> ClearAllButton;
  Ref<Toggle> GeometryToggle;
  Ref<Button> AnchorSettingButton;
  Ref<GameObject> AnchorSettingPanel;
  Ref<Toggle> GeospatialAnchorToggle;
  Ref<Toggle> TerrainAnchorToggle;
  Ref<Toggle> RooftopAnchorToggle;
  Ref<GameObject> InfoPanel;
  Ref<Text> InfoText;
  Ref<Text> SnackBarText;
  Ref<Text> DebugText;

  // --- Constants ---
  static constexpr const char* _localizingMessage = "Localizing your device to set anchor.";
  static constexpr const char* _localizationInitializingMessage =
      "Initializing Geospatial functionalities.";
  static constexpr const char* _localizationInstructionMessage =
      "Point your camera at buildings, stores, and signs near you.";
  static constexpr const char* _localizationFailureMessage =
      "Localization not possible.\nClose and open the app to restart the session.";
  static constexpr const char* _localizationSuccessMessage = "Localization completed.";
  static constexpr float _timeoutSeconds = 180.0f;
  static constexpr float _errorDisplaySeconds = 3.0f;
  static constexpr const char* _hasDisplayedPrivacyPromptKey =
      prefs_keys::kHasDisplayedGeospatialPrivacyPrompt;
  static constexpr const char* _persistentGeospatialAnchorsStorageKey =
      prefs_keys::kPersistentGeospatialAnchors;
  static constexpr int _storageLimit = 20;
  static constexpr double _orientationYawAccuracyThreshold = 25.0;
  static constexpr double _horizontalAccuracyThreshold = 20.0;
  /// Longest wait for the answer to a permission request, in seconds.
  static constexpr double kPermissionTimeoutSeconds = 10.0;

  // --- Hooks ---
  void OnCreate() override;
  void OnEnable() override;
  void Tick() override;
  void OnDisable() override;

  // --- Bound to the UI in scene data ---
  void OnGetStartedClicked();
  void OnLearnMoreClicked();
  void OnContinueClicked();
  void OnClearAllClicked();

  // --- Bound by the controller itself ---
  void OnGeometryToggled(bool enabled);
  void OnAnchorSettingButtonClicked();
  void OnGeospatialAnchorToggled(bool);
  void OnTerrainAnchorToggled(bool);
  void OnRooftopAnchorToggled(bool);

  // --- Life cycle ---
  void SwitchToARView(bool enable);
  void LifecycleUpdate();
  void ReturnWithReason(const std::string& reason);
  void QuitApplication();
  void UpdateDebugInfo();
  Routine StartLocationService();
  Routine AvailabilityCheck();

  // --- Anchors and history ---
  void PlaceAnchorByScreenTap(Vec2 position);
  GeospatialAnchorHistory CreateHistory(const Pose& pose, AnchorType type) const;
  static Quat CreateRotation(const GeospatialAnchorHistory& history);
  ARAnchor* PlaceARAnchor(const GeospatialAnchorHistory& history, const Pose& pose,
                          TrackableId trackableId);
  ARGeospatialAnchor* PlaceGeospatialAnchor(const GeospatialAnchorHistory& history);
  Routine CheckTerrainPromise(DevicePromise<TerrainAnchorResult> promise,
                              GeospatialAnchorHistory history, bool fromTap);
  Routine CheckRooftopPromise(DevicePromise<RooftopAnchorResult> promise,
                              GeospatialAnchorHistory history, bool fromTap);
  static float GetRooftopAnchorScale(Vec3 anchorPosition, Vec3 cameraPosition);
  void ResolveHistory();
  void LoadGeospatialAnchorHistory();
  void SaveGeospatialAnchorHistory();
  void SetAnchorPanelState(bool state);
  void GetStreetscapeGeometry(const StreetscapeGeometriesChangedEventArgs& report);
  void InstantiateRenderObject(const StreetscapeGeometry& geometry);
  void UpdateRenderObject(const StreetscapeGeometry& geometry);
  void DestroyRenderObject(const StreetscapeGeometry& geometry);
  void DestroyAllRenderObjects();
  std::string GetDisplayStringForAnchorPlacedSuccess() const;
  std::string GetDisplayStringForAnchorPlacedFailure(AnchorType type) const;

  // --- State (read by tests and the inspector) ---
  bool _isInARView = false;
  bool _isReturning = false;
  bool _isLocalizing = false;
  bool _enablingGeospatial = false;
  float _configurePrepareTime = 3.0f;
  float _localizationPassedTime = 0.0f;
  bool _waitingForLocationService = false;
  bool _shouldResolvingHistory = false;
  bool _showAnchorSettingsPanel = false;
  AnchorType _anchorType = AnchorType::Geospatial;
  bool _streetscapeGeometryVisibility = false;
  bool _clearStreetscapeGeometryRenderObjects = false;
  int _buildingMatIndex = 0;
  std::map<TrackableId, Ref<GameObject>, TrackableIdLess> _streetscapegeometryGOs;
  std::vector<StreetscapeGeometry> _addedStreetscapeGeometries;
  std::vector<StreetscapeGeometry> _updatedStreetscapeGeometries;
  std::vector<StreetscapeGeometry> _removedStreetscapeGeometries;
  GeospatialAnchorHistoryCollection _historyCollection;
  std::vector<Ref<GameObject>> _anchorObjects;
  RoutineId _startLocationService;
  RoutineId _asyncCheck;
  /// Terrain and rooftop resolutions under way (they count towards the limit).
  int _pendingResolutions = 0;
  /// Raised by clear-all: a resolution begun before it adds nothing.
  int _clearGeneration = 0;
  /// The availability check is still waiting through the session's
  /// transient states (None, NeedsInstall, Installing).
  bool _checkingAvailability = false;

 private:
  bool LiveOrPendingBelowLimit() const;
  void ShowClearAllWhenAnchors();
  /// Hides the anchor buttons, toggles and panel (while localizing, or leaving the scene).
  void HideAnchorControls();
  void SetActive(const Ref<GameObject>& o, bool value);
  template <class C>
  void SetActive(const Ref<C>& c, bool value);
  void RegisterResolvedAnchor(ARGeospatialAnchor* anchor, const GeospatialAnchorHistory& history,
                              bool fromTap, float scale);

  bool handlersAdded_ = false;
  bool resolvingHistory_ = false;  // inside ResolveHistory
  bool showAllGeometries_ = false;
  int geometrySubscription_ = 0;
};

}  // namespace morvelle
