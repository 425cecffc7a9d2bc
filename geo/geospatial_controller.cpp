/*
 * Runs a geospatial AR scene from the privacy prompt to anchor placing. OnEnable resets the state,
 * binds the controls and loads the anchor history; SwitchToARView then starts two routines, one
 * for the location service and one for the AR, camera permission and VPS checks. Tick does the
 * per-frame work in a fixed order: fatal conditions first, then geospatial mode, earth state,
 * localization, and last geometry and taps. The routines and Tick meet through shared flags:
 * _waitingForLocationService holds back the VPS check, _checkingAvailability makes transient
 * session states acceptable, and _isReturning stops normal work once a fatal reason is shown.
 * OnDisable stops the routines, destroys the live anchors and saves the history, so a later enable
 * can start again.
 */
#include "geo/geospatial_controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/ar/ar_session.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/device/device_promise.h"
#include "platform/device/location_service.h"
#include "platform/device/permissions.h"
#include "platform/device/web_page.h"
#include "platform/prefs/prefs.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"

namespace morvelle {
namespace {

// Android grants both of these at run time, so each is checked and, if needed, requested before
// the feature that depends on it is used.
constexpr const char* kFineLocation = "android.permission.ACCESS_FINE_LOCATION";
constexpr const char* kCamera = "android.permission.CAMERA";

// fmt prints a bool in lower case; this gives the capitalized words used in the debug text.
const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// Formats x, y, z, w with one shared precision, passed to fmt as a nested argument before each
// closing brace. With decimals = 1, (0, 0.7071, 0, 0.7071) becomes "(0.0, 0.7, 0.0, 0.7)".
std::string Rotation(Quat q, int decimals) {
  return fmt::format("({:.{}f}, {:.{}f}, {:.{}f}, {:.{}f})", q.x, decimals, q.y, decimals, q.z,
                     decimals, q.w, decimals);
}

// The pose shown in texts: the camera's while the earth is enabled and
// tracking, else all zero.
GeospatialPose ShownPose(const AREarthManager& earth) {
  // Both tests are needed: an enabled earth may still not be tracking, and then there is no
  // current pose to show.
  if (earth.earthState() == EarthState::Enabled &&
      earth.earthTrackingState() == TrackingState::Tracking) {
    return earth.CameraGeospatialPose();
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

void GeospatialController::OnCreate() {
  // The screen is locked to upright portrait: the other orientations are switched off as well as
  // portrait being selected.
  AppSettings& settings = engine().settings();
  settings.autorotateToLandscapeLeft = false;
  settings.autorotateToLandscapeRight = false;
  settings.autorotateToPortraitUpsideDown = false;
  settings.orientation = ScreenOrientation::Portrait;
  settings.targetFrameRate = 60;
  // A missing reference is only logged here. LifecycleUpdate tests the same three once the AR view
  // is on, and ends the app with a message on screen.
  if (!SessionOrigin) Log::Error(Describe() + ": SessionOrigin is required");
  if (!Session) Log::Error(Describe() + ": Session is required");
  if (!ARExtensions) Log::Error(Describe() + ": ARExtensions is required");
}

// Brings the controller to its starting state, and may run more than once. The history is loaded
// before SwitchToARView, and the geometry subscription comes last because the checks before it can
// return early.
void GeospatialController::OnEnable() {
  // The location service is started only once the player has accepted the
  // privacy prompt (SwitchToARView), never before.
  _isReturning = false;
  _enablingGeospatial = false;
  SetActive(InfoPanel, false);
  HideAnchorControls();
  if (DebugText)
    DebugText->gameObject().SetActive(engine().settings().isDevelopmentBuild && EarthManager);

  // Bound once: bound again on a second enable, two presses of a control
  // would run its handler twice (and two panel toggles cancel out).
  if (!handlersAdded_) {
    handlersAdded_ = true;
    Ref<GeospatialController> self(this);
    auto toggleHandler = [self](void (GeospatialController::*m)(bool)) {
      // The handler holds a Ref and looks the controller up at each call, doing nothing when the
      // lookup gives null. The member pointer m lets one lambda serve the different toggles.
      return [self, m](const CallArg& a) {
        if (GeospatialController* c = self.get()) {
          // A call argument that holds no bool counts as false, so the handler still runs, as if
          // switched off.
          const bool* v = std::get_if<bool>(&a);
          (c->*m)(v != nullptr && *v);
        }
      };
    };
    if (GeometryToggle) {
      GeometryToggle->onValueChanged.AddListener(
          toggleHandler(&GeospatialController::OnGeometryToggled));
    }
    if (AnchorSettingButton) {
      AnchorSettingButton->onClick.AddListener([self] {
        if (GeospatialController* c = self.get()) c->OnAnchorSettingButtonClicked();
      });
    }
    if (GeospatialAnchorToggle) {
      GeospatialAnchorToggle->onValueChanged.AddListener(
          toggleHandler(&GeospatialController::OnGeospatialAnchorToggled));
    }
    if (TerrainAnchorToggle) {
      TerrainAnchorToggle->onValueChanged.AddListener(
          toggleHandler(&GeospatialController::OnTerrainAnchorToggled));
    }
    if (RooftopAnchorToggle) {
      RooftopAnchorToggle->onValueChanged.AddListener(
          toggleHandler(&GeospatialController::OnRooftopAnchorToggled));
    }
  }

  _localizationPassedTime = 0.0f;
  // Starting as localizing makes the first good frame in Tick take the "just localized" branch,
  // which shows the controls and calls ResolveHistory. Starting with false would skip that branch.
  _isLocalizing = true;
  if (SnackBarText) SnackBarText->text = _localizingMessage;

  LoadGeospatialAnchorHistory();
  // Must follow the load, since it is worked out from the loaded collection; an empty history
  // leaves nothing to resolve.
  _shouldResolvingHistory = !_historyCollection.Collection.empty();

  // Only the presence of the key counts, not its value. Without it the privacy prompt is shown and
  // neither routine starts.
  SwitchToARView(Prefs::HasKey(_hasDisplayedPrivacyPromptKey));

  if (!StreetscapeGeometryManager) {
    Log::Warning(
        Describe() +
        ": StreetscapeGeometryManager must be set in the scene to render streetscape geometry");
  }
  // This check and the next return early, so without a building or terrain material no geometry
  // reports are subscribed to. Steps that must run on each enable belong above this point.
  if (StreetscapeGeometryMaterialBuilding.empty()) {
    Log::Warning(Describe() +
                 ": StreetscapeGeometryMaterialBuilding must hold at least one material to render "
                 "streetscape geometry");
    return;
  }
  if (!StreetscapeGeometryMaterialTerrain) {
    Log::Warning(Describe() +
                 ": StreetscapeGeometryMaterialTerrain must be set to render streetscape geometry");
    return;
  }
  // Zero stands for "not subscribed". OnDisable sets it back to zero, so each enable holds at most
  // one subscription.
  if (StreetscapeGeometryManager && geometrySubscription_ == 0) {
    Ref<GeospatialController> self(this);
    geometrySubscription_ = StreetscapeGeometryManager->Subscribe(
        [self](const StreetscapeGeometriesChangedEventArgs& report) {
          if (GeospatialController* c = self.get()) c->GetStreetscapeGeometry(report);
        });
  }
}

// Shows either the AR view or the privacy prompt, never both, and hides the VPS notice in either
// case. Enabling also starts the two routines.
void GeospatialController::SwitchToARView(bool enable) {
  _isInARView = enable;
  SetActive(SessionOrigin, enable);
  SetActive(Session, enable);
  if (ARExtensions) ARExtensions->gameObject().SetActive(enable);
  SetActive(ARViewCanvas, enable);
  SetActive(PrivacyPromptCanvas, !enable);
  SetActive(VPSCheckCanvas, false);
  // The stored ids keep a repeated call from starting a routine twice; OnDisable clears them so
  // that the next enable starts afresh. The location routine goes first because it raises the flag
  // that AvailabilityCheck later waits on.
  if (enable && !_startLocationService) {
    _startLocationService = StartRoutine(StartLocationService());
  }
  if (enable && !_asyncCheck) {
    _asyncCheck = StartRoutine(AvailabilityCheck());
  }
}

// Records the acceptance before opening the AR view. A failed save is only logged, so the player
// can still go on in this run.
void GeospatialController::OnGetStartedClicked() {
  Prefs::SetInt(_hasDisplayedPrivacyPromptKey, 1);
  if (Status s = Prefs::Save(); !s) Log::Warning(Describe() + ": " + s.error());
  SwitchToARView(true);
}

void GeospatialController::OnLearnMoreClicked() {
  const std::string& url = engine().settings().privacyPageUrl;
  if (url.empty()) {
    Log::Warning(Describe() + ": no privacy page is set (the \"privacyPage\" setting)");
    return;
  }
  WebPage::Open(url);
}

void GeospatialController::OnContinueClicked() { SetActive(VPSCheckCanvas, false); }

// Asks for the permission if needed, starts the service and waits until it leaves Initializing.
// Each way out lowers _waitingForLocationService, because AvailabilityCheck loops on that flag and
// would otherwise wait on.
Routine GeospatialController::StartLocationService() {
  _waitingForLocationService = true;
  if (!Permissions::HasUserAuthorizedPermission(kFineLocation)) {
    Log::Info("Requesting the fine location permission.");
    // Waits for the player's answer (or a time-out) rather than a fixed time.
    DevicePromise<PermissionAnswer> answer = Permissions::RequestUserPermission(kFineLocation);
    // The limit is an absolute time: a request made at 42 s is given up at 52 s. Running out of
    // time is not fatal, and the routine goes on to ask whether location is enabled.
    const double giveUpAt = time().time + kPermissionTimeoutSeconds;
    co_await AnsweredBy(answer, time(), giveUpAt);
    if (!answer.Done()) Log::Warning("No answer to the fine location permission request.");
  }
  if (!LocationService::isEnabledByUser()) {
    Log::Info("Location service is disabled by the user.");
    _waitingForLocationService = false;
    co_return;
  }
  Log::Info("Starting location service.");
  LocationService::Start(this, 10.0f, 10.0f);
  while (LocationService::status() == LocationServiceStatus::Initializing) co_await NextFrame{};
  // Lowered whatever the outcome. The waiting routine reads the service status itself to tell
  // success from failure.
  _waitingForLocationService = false;
  const LocationServiceStatus status = LocationService::status();
  if (status == LocationServiceStatus::Running) co_return;
  Log::Warning(
      fmt::format("Location service ended with {} status.", LocationServiceStatusName(status)));
  LocationService::Stop(this);
}

// Runs its steps in order of dependence: AR availability, installation, camera permission,
// location, then VPS at the current position. Failing the camera or location step only ends the
// check with a warning; the app keeps running.
Routine GeospatialController::AvailabilityCheck() {
  // While the check runs, the session's transient states are expected.
  _checkingAvailability = true;
  // A check already under way (the session started one) is waited for too:
  // only its answer tells whether the AR service must be installed.
  const ARSessionState first = ARSession::state();
  if (first == ARSessionState::None || first == ARSessionState::CheckingAvailability) {
    DevicePromise<ARSessionState> check = ARSession::CheckAvailability();
    co_await Answered(check);
  }
  co_await NextFrame{};
  // The state is read again because the check just awaited may have changed it, for example from
  // None to NeedsInstall.
  const ARSessionState second = ARSession::state();
  if (second == ARSessionState::NeedsInstall || second == ARSessionState::Installing) {
    DevicePromise<ARSessionState> install = ARSession::Install();
    co_await Answered(install);
  }
  co_await NextFrame{};
  // From here on LifecycleUpdate treats None, NeedsInstall and Installing as errors, so this must
  // not be lowered before the installation has been answered.
  _checkingAvailability = false;

  if (!Permissions::HasUserAuthorizedPermission(kCamera)) {
    Log::Info("Requesting camera permission.");
    DevicePromise<PermissionAnswer> answer = Permissions::RequestUserPermission(kCamera);
    const double giveUpAt = time().time + kPermissionTimeoutSeconds;
    co_await AnsweredBy(answer, time(), giveUpAt);
  }
  // Asks for the permission itself instead of reading the answer, so a refusal and a time-out are
  // handled alike.
  if (!Permissions::HasUserAuthorizedPermission(kCamera)) {
    Log::Warning("Failed to get the camera permission. VPS availability check isn't available.");
    co_return;
  }
  while (_waitingForLocationService) co_await NextFrame{};
  // The wait above also ends when the service could not start, so the status must be tested before
  // a position is read.
  if (LocationService::status() != LocationServiceStatus::Running) {
    Log::Warning("Location services aren't running. VPS availability check is not available.");
    co_return;
  }
  // The waits above can span many frames, in which Tick may have met a fatal reason; the notice
  // must not appear over that message.
  if (_isReturning || !EarthManager) co_return;
  const LocationInfo fix = LocationService::lastData();
  const float latitude = fix.latitude, longitude = fix.longitude;
  DevicePromise<VpsAvailability> vps = EarthManager->CheckVpsAvailabilityAsync(latitude, longitude);
  co_await Answered(vps);
  const VpsAvailability answer = vps.Value();
  Log::Info(fmt::format("VPS Availability at ({}, {}): {}", latitude, longitude, NameOf(answer)));
  // The notice is shown for any answer other than Available, not just for a definite
  // "unavailable".
  SetActive(VPSCheckCanvas, answer != VpsAvailability::Available);
}

// Each early return leaves the later stages for another frame, so code near the end can rely on a
// supported device, an enabled earth and a session that is initializing or tracking.
void GeospatialController::Tick() {
  if (!_isInARView) return;
  // Comes before the returns below, so the debug text stays current while an error is on screen.
  UpdateDebugInfo();
  LifecycleUpdate();
  // Tested after LifecycleUpdate because that call may have just set it.
  if (_isReturning) return;
  const ARSessionState session = ARSession::state();
  if (session != ARSessionState::SessionInitializing &&
      session != ARSessionState::SessionTracking) {
    return;
  }
  if (!EarthManager || !ARExtensions) return;

  switch (EarthManager->IsGeospatialModeSupported(GeospatialMode::Enabled)) {
    case FeatureSupported::Supported:
      // Disabled means the switch has not been made yet, so this block does not repeat while the
      // mode stays Enabled. Streetscape geometry is switched on along with it.
      if (ARExtensions->geospatialMode == GeospatialMode::Disabled) {
        Log::Info("Geospatial sample switched to GeospatialMode.Enabled.");
        ARExtensions->geospatialMode = GeospatialMode::Enabled;
        ARExtensions->streetscapeGeometryMode = StreetscapeGeometryMode::Enabled;
        _configurePrepareTime = 3.0f;
        _enablingGeospatial = true;
        return;
      }
      break;
    // Support is not known yet: ask again next frame and treat it neither as a yes nor as a
    // failure.
    case FeatureSupported::Unknown:
      return;
    case FeatureSupported::Unsupported:
      ReturnWithReason("The Geospatial API is not supported by this device.");
      return;
  }

  if (_enablingGeospatial) {
    // Gives the new configuration time to take effect before the earth state is judged. With
    // frames of 0.5 s, six frames bring 3.0 down to 0.0, which still waits; the seventh gives -0.5
    // and goes on.
    _configurePrepareTime -= time().deltaTime;
    if (_configurePrepareTime >= 0.0f) return;
    _enablingGeospatial = false;
  }

  const EarthState earthState = EarthManager->earthState();
  // Treated as a passing state with its own message. Other states besides Enabled are reported as
  // errors, yet neither case quits: the state is read again next frame.
  if (earthState == EarthState::ErrorEarthNotReady) {
    if (SnackBarText) SnackBarText->text = _localizationInitializingMessage;
    return;
  }
  if (earthState != EarthState::Enabled) {
    const std::string text = std::string("Geospatial sample encountered an EarthState error: ") +
                             std::string(NameOf(earthState));
    Log::Warning(text);
    if (SnackBarText) SnackBarText->text = text;
    return;
  }

  const bool ready = session == ARSessionState::SessionTracking &&
                     LocationService::status() == LocationServiceStatus::Running;
  const TrackingState tracking = EarthManager->earthTrackingState();
  const GeospatialPose pose =
      tracking == TrackingState::Tracking ? EarthManager->CameraGeospatialPose() : GeospatialPose{};
  // Tracking has to be tested by itself: the empty pose used without it has accuracies of zero,
  // which would pass both limits. Lower accuracy values are better, so a yaw of 12 degrees with a
  // horizontal 21 m is still not localized.
  const bool notLocalized = !ready || tracking != TrackingState::Tracking ||
                            pose.OrientationYawAccuracy > _orientationYawAccuracyThreshold ||
                            pose.HorizontalAccuracy > _horizontalAccuracyThreshold;

  if (notLocalized) {
    // Runs once each time localization is lost. The timer restarts, so the time-out measures one
    // unbroken loss, and the anchors are hidden rather than destroyed so that they can come back.
    if (!_isLocalizing) {
      _isLocalizing = true;
      _localizationPassedTime = 0.0f;
      HideAnchorControls();
      for (const Ref<GameObject>& o : _anchorObjects) SetActive(o, false);
    }
    if (_localizationPassedTime > _timeoutSeconds) {
      Log::Error("Geospatial sample localization timed out.");
      ReturnWithReason(_localizationFailureMessage);
    } else {
      _localizationPassedTime += time().deltaTime;
      if (SnackBarText) SnackBarText->text = _localizationInstructionMessage;
    }
  } else if (_isLocalizing) {
    // Runs once each time localization is gained: it undoes the hiding done on loss. The setting
    // panel and the anchor type toggles stay hidden until the player opens them.
    _isLocalizing = false;
    _localizationPassedTime = 0.0f;
    SetActive(GeometryToggle, true);
    SetActive(AnchorSettingButton, true);
    ShowClearAllWhenAnchors();
    if (SnackBarText) SnackBarText->text = _localizationSuccessMessage;
    for (const Ref<GameObject>& o : _anchorObjects) SetActive(o, true);
    ResolveHistory();
  } else {
    if (_streetscapeGeometryVisibility) {
      // Shown again: every live geometry, not only the latest report's.
      if (showAllGeometries_ && StreetscapeGeometryManager) {
        // Lowered before the loop, so the full pass over the live geometries happens once per
        // request; later frames work from the report lists alone.
        showAllGeometries_ = false;
        for (const StreetscapeGeometry& g : StreetscapeGeometryManager->Geometries()) {
          InstantiateRenderObject(g);
        }
      }
      for (const StreetscapeGeometry& g : _addedStreetscapeGeometries) InstantiateRenderObject(g);
      for (const StreetscapeGeometry& g : _updatedStreetscapeGeometries) {
        // Instantiated before it is updated, so that an updated geometry not yet drawn has an
        // object to update.
        InstantiateRenderObject(g);
        UpdateRenderObject(g);
      }
      for (const StreetscapeGeometry& g : _removedStreetscapeGeometries) DestroyRenderObject(g);
    } else if (_clearStreetscapeGeometryRenderObjects) {
      // Hiding the geometry is a single teardown: the flag is lowered afterwards so that the
      // following frames don't repeat it.
      DestroyAllRenderObjects();
      _clearStreetscapeGeometryRenderObjects = false;
    }

    const Input& input = engine().input();
    // Only the first touch counts, and only in the frame it begins, so holding or dragging a
    // finger places nothing more. Touches on the UI are left to the controls.
    if (input.touchCount() > 0) {
      const Touch& touch = input.GetTouch(0);
      if (touch.phase == TouchPhase::Began && !input.IsPointerOverUi(touch.fingerId) &&
          LiveOrPendingBelowLimit()) {
        PlaceAnchorByScreenTap(touch.position);
      }
    }

    // Judged again every frame, after the tap, so the button goes as soon as the limit is reached
    // and returns when there is room.
    if (LiveOrPendingBelowLimit()) {
      SetActive(AnchorSettingButton, true);
    } else {
      SetActive(AnchorSettingButton, false);
      SetActive(AnchorSettingPanel, false);
      SetActive(GeospatialAnchorToggle, false);
      SetActive(TerrainAnchorToggle, false);
      SetActive(RooftopAnchorToggle, false);
    }
  }

  SetActive(InfoPanel, true);
  if (!InfoText) return;
  // Depends on tracking alone, so the readings also show while they are too inaccurate for
  // localization and the player can watch them improve. Argument {0} is the line break, reused
  // between the entries.
  if (tracking == TrackingState::Tracking) {
    InfoText->text = fmt::format(
        "Latitude/Longitude: {1:.6f}°, {2:.6f}°{0}Horizontal Accuracy: {3:.6f}m{0}Altitude: "
        "{4:.2f}m{0}Vertical Accuracy: {5:.2f}m{0}Eun Rotation: {6}{0}Orientation Yaw Accuracy: "
        "{7:.1f}°",
        "\n", pose.Latitude, pose.Longitude, pose.HorizontalAccuracy, pose.Altitude,
        pose.VerticalAccuracy, Rotation(pose.EunRotation, 1), pose.OrientationYawAccuracy);
  } else {
    InfoText->text = "GEOSPATIAL POSE: not tracking";
  }
}

// Handles the quit key, the screen's sleep setting and the fatal conditions. Tick calls it before
// its own work.
void GeospatialController::LifecycleUpdate() {
  // Stands before the _isReturning test, so the key still quits at once while an error message is
  // counting down.
  if (engine().input().GetKeyUp("escape")) QuitApplication();
  if (_isReturning) return;
  const ARSessionState session = ARSession::state();
  // The screen is kept awake only while the session tracks, since the player may hold the phone up
  // without touching it.
  engine().settings().sleepTimeout = session == ARSessionState::SessionTracking
                                         ? SleepTimeout::NeverSleep
                                         : SleepTimeout::SystemSetting;

  std::string reason;
  const bool transient = session == ARSessionState::None ||
                         session == ARSessionState::NeedsInstall ||
                         session == ARSessionState::Installing;
  const bool fine =
      session == ARSessionState::CheckingAvailability || session == ARSessionState::Ready ||
      session == ARSessionState::SessionInitializing ||
      session == ARSessionState::SessionTracking || (transient && _checkingAvailability);
  // Only the first matching reason is reported: session state, then location service, then missing
  // components. If none matches, the reason stays empty and ReturnWithReason does nothing.
  if (!fine) {
    reason = fmt::format(
        "Geospatial sample encountered an ARSession error state {}.\nPlease restart the app.",
        ARSessionStateName(session));
  } else if (LocationService::status() == LocationServiceStatus::Failed) {
    reason =
        "Geospatial sample failed to start location service.\nPlease restart the app and grant the "
        "fine location permission.";
  } else if (!SessionOrigin || !Session || !ARExtensions) {
    reason = "Geospatial sample failed due to missing AR Components.";
  }
  ReturnWithReason(reason);
}

// Shows a fatal reason and schedules the quit. Setting _isReturning makes LifecycleUpdate and Tick
// return early from then on, so the same condition doesn't schedule another quit each frame.
void GeospatialController::ReturnWithReason(const std::string& reason) {
  if (reason.empty()) return;
  HideAnchorControls();
  SetActive(InfoPanel, false);
  Log::Error(reason);
  if (SnackBarText) SnackBarText->text = reason;
  _isReturning = true;
  // The method is named by a string that matches its entry in Register; renaming one means
  // changing the other.
  Invoke("QuitApplication", _errorDisplaySeconds);
}

void GeospatialController::QuitApplication() { engine().Quit(); }

void GeospatialController::UpdateDebugInfo() {
  // Debug text is built for development builds only, which spares other builds the formatting each
  // frame.
  if (!engine().settings().isDevelopmentBuild || !EarthManager) return;
  const GeospatialPose pose = ShownPose(*EarthManager);
  const FeatureSupported support = EarthManager->IsGeospatialModeSupported(GeospatialMode::Enabled);
  if (!DebugText) return;
  DebugText->text = fmt::format(
      "IsReturning: {}\nIsLocalizing: {}\nSessionState: {}\nLocationServiceStatus: {}\n"
      "FeatureSupported: {}\nEarthState: {}\nEarthTrackingState: {}\n  LAT/LNG: {:.6f}, {:.6f}\n"
      "  HorizontalAcc: {:.6f}\n  ALT: {:.2f}\n  VerticalAcc: {:.2f}\n. EunRotation: {}\n"
      "  OrientationYawAcc: {:.2f}",
      TrueFalse(_isReturning), TrueFalse(_isLocalizing), ARSessionStateName(ARSession::state()),
      LocationServiceStatusName(LocationService::status()), NameOf(support),
      NameOf(EarthManager->earthState()), NameOf(EarthManager->earthTrackingState()), pose.Latitude,
      pose.Longitude, pose.HorizontalAccuracy, pose.Altitude, pose.VerticalAccuracy,
      Rotation(pose.EunRotation, 2), pose.OrientationYawAccuracy);
}

// Stops the routines before clearing what they change, then destroys the anchor objects and saves
// the history.
void GeospatialController::OnDisable() {
  StopRoutine(_asyncCheck);
  _asyncCheck = {};
  StopRoutine(_startLocationService);
  _startLocationService = {};
  // A stopped routine can no longer lower this itself; left raised, it would hide real session
  // errors in LifecycleUpdate.
  _checkingAvailability = false;
  Log::Info("Stop location services.");
  LocationService::Stop(this);
  // Resolutions under way add nothing once the controller is off.
  StopAllRoutines();
  // Stopped resolutions can't count themselves off. Three left over here would take three of the
  // 20 places after the next enable.
  _pendingResolutions = 0;
  ++_clearGeneration;
  for (const Ref<GameObject>& o : _anchorObjects) {
    if (GameObject* g = o.get()) scene().Destroy(*g);
  }
  // Only the live objects go. _historyCollection is left as it is, so the save that follows still
  // writes the entries to be restored later.
  _anchorObjects.clear();
  SaveGeospatialAnchorHistory();
  if (StreetscapeGeometryManager && geometrySubscription_ != 0) {
    StreetscapeGeometryManager->Unsubscribe(geometrySubscription_);
  }
  geometrySubscription_ = 0;
}

// ---------------------------------------------------------------------------
// Helpers

void GeospatialController::HideAnchorControls() {
  SetActive(GeometryToggle, false);
  SetActive(AnchorSettingButton, false);
  SetActive(AnchorSettingPanel, false);
  SetActive(GeospatialAnchorToggle, false);
  SetActive(TerrainAnchorToggle, false);
  SetActive(RooftopAnchorToggle, false);
  SetActive(ClearAllButton, false);
}

// A null reference is ignored, so controls left unset in the scene need no test at the call sites.
void GeospatialController::SetActive(const Ref<GameObject>& o, bool value) {
  if (GameObject* g = o.get()) g->SetActive(value);
}

// Takes a reference to a component and switches the game object it sits on. For a Ref<GameObject>
// the plain overload above is chosen, as C++ prefers a non-template on an equal match.
template <class C>
void GeospatialController::SetActive(const Ref<C>& c, bool value) {
  if (C* p = c.get()) p->gameObject().SetActive(value);
}

// Resolutions under way count as if already placed; otherwise quick taps could start more than the
// limit allows. With 17 live and 2 pending, 19 leaves room for one more; with 18 live and 2
// pending there is none.
bool GeospatialController::LiveOrPendingBelowLimit() const {
  return static_cast<int>(_anchorObjects.size()) + _pendingResolutions < _storageLimit;
}

// Also hides the button when no anchors are left, despite its name.
void GeospatialController::ShowClearAllWhenAnchors() {
  SetActive(ClearAllButton, !_anchorObjects.empty());
}

void GeospatialController::Register(ComponentRegistry& registry) {
  using G = GeospatialController;
  // These strings are the names by which the scene data refers to fields and operations, so
  // changing one breaks scenes that use it even though the code still compiles.
  registry.Register<G>("GeospatialController")
      .Field("SessionOrigin", &G::SessionOrigin)
      .Field("Session", &G::Session)
      .Field("AnchorManager", &G::AnchorManager)
      .Field("RaycastManager", &G::RaycastManager)
      .Field("EarthManager", &G::EarthManager)
      .Field("StreetscapeGeometryManager", &G::StreetscapeGeometryManager)
      .Field("ARExtensions", &G::ARExtensions)
      .Field("StreetscapeGeometryMaterialBuilding", &G::StreetscapeGeometryMaterialBuilding)
      .Field("StreetscapeGeometryMaterialTerrain", &G::StreetscapeGeometryMaterialTerrain)
      .Field("GeospatialPrefab", &G::GeospatialPrefab)
      .Field("TerrainPrefab", &G::TerrainPrefab)
      .Field("PrivacyPromptCanvas", &G::PrivacyPromptCanvas)
      .Field("VPSCheckCanvas", &G::VPSCheckCanvas)
      .Field("ARViewCanvas", &G::ARViewCanvas)
      .Field("ClearAllButton", &G::ClearAllButton)
      .Field("GeometryToggle", &G::GeometryToggle)
      .Field("AnchorSettingButton", &G::AnchorSettingButton)
      .Field("AnchorSettingPanel", &G::AnchorSettingPanel)
      .Field("GeospatialAnchorToggle", &G::GeospatialAnchorToggle)
      .Field("TerrainAnchorToggle", &G::TerrainAnchorToggle)
      .Field("RooftopAnchorToggle", &G::RooftopAnchorToggle)
      .Field("InfoPanel", &G::InfoPanel)
      .Field("InfoText", &G::InfoText)
      .Field("SnackBarText", &G::SnackBarText)
      .Field("DebugText", &G::DebugText)
      .Method("OnGetStartedClicked", &G::OnGetStartedClicked)
      .Method("OnLearnMoreClicked", &G::OnLearnMoreClicked)
      .Method("OnContinueClicked", &G::OnContinueClicked)
      .Method("OnClearAllClicked", &G::OnClearAllClicked)
      .Method("OnGeometryToggled", &G::OnGeometryToggled)
      .Method("OnAnchorSettingButtonClicked", &G::OnAnchorSettingButtonClicked)
      .Method("QuitApplication", &G::QuitApplication);
}

}  // namespace morvelle
