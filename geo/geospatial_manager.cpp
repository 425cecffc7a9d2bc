/*
 * Two paths run side by side here. OnEnable launches a routine that settles the permission, takes
 * a hold on the location service and waits for its start-up to finish; OnDisable cancels the
 * routine and drops the hold. Tick works in development builds once the AR session is initialising
 * or tracking: it switches on geospatial mode where supported, then passes states and pose through
 * StatusText to the label. Tick reads the location status only to display it, so it does not wait
 * for the routine.
 */
#include "geo/geospatial_manager.h"

#include <fmt/format.h>

#include <iterator>

#include "platform/ar/ar_session.h"
#include "platform/ar/ar_types.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/device/device_promise.h"
#include "platform/device/location_service.h"
#include "platform/device/permissions.h"

namespace morvelle {

void GeospatialManager::OnCreate() { engine().settings().targetFrameRate = 60; }

void GeospatialManager::OnEnable() {
  locationServiceLauncher = StartRoutine(StartLocationService());
}

Routine GeospatialManager::StartLocationService() {
  // Stays set through both the permission wait and the service start-up; each way out of the
  // routine clears it, and OnDisable does so for a routine stopped half-way.
  waitingForLocationService = true;
  if (!Permissions::HasUserAuthorizedPermission(kFineLocationPermission)) {
    Log::Info("Requesting the fine location permission.");
    DevicePromise<PermissionAnswer> answer =
        Permissions::RequestUserPermission(kFineLocationPermission);
    // Waits for the player's answer rather than a fixed pause, and gives up after the
    // time-out so that a dialog left open does not hold the routine for ever. Whatever the
    // answer, the service is started: a refusal shows as its Failed status.
    const double giveUpAt = time().time + permissionTimeoutSeconds;
    // With the default time-out of 30, a request made at game time 12 is given up at 42.
    co_await AnsweredBy(answer, time(), giveUpAt);
  }
  // Leaves before Start, so there is no hold to give back on this path.
  if (!LocationService::isEnabledByUser()) {
    waitingForLocationService = false;
    co_return;
  }
  Log::Info("Starting location service.");
  LocationService::Start(this, 10.0f, 10.0f);
  while (LocationService::status() == LocationServiceStatus::Initializing) co_await NextFrame{};
  // Cleared before the status is examined, so success and failure both end the wait.
  waitingForLocationService = false;
  const LocationServiceStatus status = LocationService::status();
  // A running service keeps this component's hold until OnDisable releases it.
  if (status == LocationServiceStatus::Running) co_return;
  Log::Info(fmt::format("Location service ended with {} status {}", 0,
                        LocationServiceStatusName(status)));
  // Start has already taken a hold, so a start-up that ended in some other status must release it
  // here.
  LocationService::Stop(this);
}

void GeospatialManager::OnDisable() {
  // The routine has to stop before the service does: one still waiting for the permission answer
  // could otherwise resume later and call Start after the Stop below.
  if (locationServiceLauncher) StopRoutine(locationServiceLauncher);
  locationServiceLauncher = RoutineId{};
  waitingForLocationService = false;
  Log::Info("Stopping location services.");
  // Gives back only this component's hold: another user of the service keeps it.
  LocationService::Stop(this);
}

void GeospatialManager::Tick() {
  // This guards the whole tick, the switch to geospatial mode as well as the status text.
  if (!engine().settings().isDevelopmentBuild) return;
  const AREarthManager* earth = earthManager.get();
  if (earth == nullptr) {
    if (!warnedNoEarthManager_) {
      warnedNoEarthManager_ = true;
      Log::Warning(Describe() + ": no earthManager is set; the localisation status is not shown");
    }
    return;
  }
  const ARSessionState session = ARSession::state();
  // In the other session states the tick ends here and the label keeps the text it last received.
  if (session != ARSessionState::SessionInitializing &&
      session != ARSessionState::SessionTracking) {
    return;
  }

  // The question is put again on each tick that gets this far, so an Unknown answer simply leaves
  // the decision to a later frame.
  switch (earth->IsGeospatialModeSupported(GeospatialMode::Enabled)) {
    case FeatureSupported::Supported:
      if (ARExtensions* ext = arExtensions.get(); ext == nullptr) {
        if (!warnedNoExtensions_) {
          warnedNoExtensions_ = true;
          Log::Warning(Describe() +
                       ": no arExtensions is set; geospatial mode cannot be switched on");
        }
      } else if (ext->geospatialMode == GeospatialMode::Disabled) {
        // Written only while the mode is Disabled, so the two assignments are not repeated every
        // frame, and streetscape geometry changes only together with the geospatial mode.
        ext->geospatialMode = GeospatialMode::Enabled;
        ext->streetscapeGeometryMode = StreetscapeGeometryMode::Enabled;
      }
      break;
    case FeatureSupported::Unsupported:
      Log::Info("The Geospatial API is not supported by this device.");
      break;
    case FeatureSupported::Unknown:
      break;
  }

  // The camera pose is read only while the Earth is enabled and tracking. Otherwise a default pose
  // stands in, so the numbers shown mean something only when EarthTrackingState reads as tracking.
  const GeospatialPose pose = earth->earthState() == EarthState::Enabled &&
                                      earth->earthTrackingState() == TrackingState::Tracking
                                  ? earth->CameraGeospatialPose()
                                  : GeospatialPose{};
  const FeatureSupported support = earth->IsGeospatialModeSupported(GeospatialMode::Enabled);
  Text* label = geospatialStatusText.get();
  // Checked this late so that a missing label suppresses only the text, not the mode switch above.
  if (label == nullptr) return;
  label->text =
      StatusText(ARSessionStateName(session), LocationServiceStatusName(LocationService::status()),
                 support, earth->earthState(), earth->earthTrackingState(), pose);
}

// Depends on its arguments alone, so it can be called without a session or a device. The pieces
// are appended to one string in display order.
std::string GeospatialManager::StatusText(std::string_view sessionState,
                                          std::string_view locationStatus, FeatureSupported support,
                                          EarthState earthState, TrackingState tracking,
                                          const GeospatialPose& pose) {
  const Quat& q = pose.EunRotation;
  std::string text;
  fmt::format_to(std::back_inserter(text), "SessionState: {}\n", sessionState);
  fmt::format_to(std::back_inserter(text), "LocationServiceStatus: {}\n", locationStatus);
  fmt::format_to(std::back_inserter(text), "FeatureSupported: {}\n", NameOf(support));
  fmt::format_to(std::back_inserter(text), "EarthState: {}\n", NameOf(earthState));
  fmt::format_to(std::back_inserter(text), "EarthTrackingState: {}\n", NameOf(tracking));
  // Six decimals of a degree of latitude resolve about 0.1 m on the ground, while two are enough
  // for the altitude in metres: 12.5 prints as 12.500000 here and as 12.50 under ALT.
  fmt::format_to(std::back_inserter(text), "  LAT/LNG: {:.6f}, {:.6f}\n", pose.Latitude,
                 pose.Longitude);
  fmt::format_to(std::back_inserter(text), "  HorizontalAcc: {:.6f}\n", pose.HorizontalAccuracy);
  fmt::format_to(std::back_inserter(text), "  ALT: {:.2f}\n", pose.Altitude);
  fmt::format_to(std::back_inserter(text), "  VerticalAcc: {:.2f}\n", pose.VerticalAccuracy);
  fmt::format_to(std::back_inserter(text), "  EunRotation: ({:.2f}, {:.2f}, {:.2f}, {:.2f})\n", q.x,
                 q.y, q.z, q.w);
  // The last piece carries no line break, so the label does not end in an empty line.
  fmt::format_to(std::back_inserter(text), "  OrientationYawAcc: {:.2f}",
                 pose.OrientationYawAccuracy);
  return text;
}

// The strings are the names by which scene data reaches the fields, so renaming one cuts off
// scenes that use the old name. The waiting flag and the routine id are run-time state and stay
// out.
void GeospatialManager::Register(ComponentRegistry& registry) {
  registry.Register<GeospatialManager>("GeospatialManager")
      .Field("geospatialStatusText", &GeospatialManager::geospatialStatusText)
      .Field("earthManager", &GeospatialManager::earthManager)
      .Field("arExtensions", &GeospatialManager::arExtensions)
      .Field("permissionTimeoutSeconds", &GeospatialManager::permissionTimeoutSeconds);
}

}  // namespace morvelle
