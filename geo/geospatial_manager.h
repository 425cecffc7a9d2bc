// GeospatialManager: prepares the phone for geospatial localisation. It asks for 60 frames
// per second on creation, obtains the fine-location permission and starts the location
// service when enabled, and in development builds switches the AR extensions to geospatial
// mode (with streetscape geometry) once the device supports it and shows a live status text
// of the session, the location service, the Earth and the camera's geospatial pose.
// Disabling it stops the routine and gives the location service back.
//
// Hooks: OnCreate, OnEnable, Tick, OnDisable; the StartLocationService routine. Needs:
// `earthManager` (without it the tick does nothing) and `arExtensions`;
// `geospatialStatusText` may be absent (then no text is written).
#pragma once

#include <string>
#include <string_view>

#include "platform/ar/ar_earth.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class GeospatialManager : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<Text> geospatialStatusText;
  Ref<AREarthManager> earthManager;
  Ref<ARExtensions> arExtensions;
  /// True from the start of StartLocationService until it has done waiting for the service.
  bool waitingForLocationService = false;
  /// The running StartLocationService routine (none once stopped).
  RoutineId locationServiceLauncher;
  /// How long the routine waits for the permission dialog's answer, in seconds of game
  /// time, before it goes on without one.
  float permissionTimeoutSeconds = 30.0f;

  void OnCreate() override;
  void OnEnable() override;
  void Tick() override;
  void OnDisable() override;

  Routine StartLocationService();

  /// The eleven-piece status text for these values. Numbers are written with a point as
  /// the decimal separator, whatever the process locale.
  static std::string StatusText(std::string_view sessionState, std::string_view locationStatus,
                                FeatureSupported support, EarthState earthState,
                                TrackingState tracking, const GeospatialPose& pose);

 private:
  // Each missing reference is reported once per component, not every frame.
  bool warnedNoEarthManager_ = false;
  bool warnedNoExtensions_ = false;
};

}  // namespace morvelle
