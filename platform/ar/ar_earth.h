// The geospatial (Earth) service of the AR platform and its simulated
// backend: feature support of the geospatial mode, the earth state and
// tracking state, the camera's geospatial pose with its accuracies, the VPS
// availability check and the conversion between AR-world poses and
// geospatial ones. The "earth" section of the device profile drives it (its
// fields: docs/device-profile.md).
//
// Components: ARExtensions (the configuration of the geospatial and
// streetscape geometry modes), AREarthManager (what game code asks).
#pragma once

#include <string>
#include <string_view>

#include "platform/ar/geo_origin.h"
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/result.h"
#include "platform/device/device_profile.h"
#include "platform/device/device_promise.h"

namespace morvelle {

enum class FeatureSupported { Supported = 0, Unknown = 1, Unsupported = 2 };
enum class EarthState {
  Enabled = 0,
  ErrorInternal = -1,
  ErrorGeospatialModeDisabled = -2,
  ErrorNotAuthorized = -3,
  ErrorResourcesExhausted = -4,
  ErrorPackageTooOld = -5,
  ErrorEarthNotReady = -100,
  ErrorSessionNotReady = -101,
};
enum class TrackingState { None = 0, Limited = 1, Tracking = 2 };
enum class GeospatialMode { Disabled = 0, Enabled = 2 };
enum class StreetscapeGeometryMode { Disabled = 0, Enabled = 1 };
enum class VpsAvailability {
  Unknown = 0,
  Available = 1,
  Unavailable = 2,
  ErrorInternal = -1,
  ErrorNetworkConnection = -2,
  ErrorNotAuthorized = -3,
  ErrorResourceExhausted = -4,
};

/// Member names, as the game prints them ("ErrorEarthNotReady").
std::string_view NameOf(FeatureSupported v);
std::string_view NameOf(EarthState v);
std::string_view NameOf(TrackingState v);
std::string_view NameOf(GeospatialMode v);
std::string_view NameOf(StreetscapeGeometryMode v);
std::string_view NameOf(VpsAvailability v);

/// A position and rotation in the AR world.
struct Pose {
  Vec3 position;
  Quat rotation;
};

/// The camera's (or any) pose on the Earth. The all-zero value (quaternion
/// (0, 0, 0, 0) included) stands for "no pose".
struct GeospatialPose {
  double Latitude = 0.0;
  double Longitude = 0.0;
  double Altitude = 0.0;
  double Heading = 0.0;
  double HeadingAccuracy = 0.0;
  double HorizontalAccuracy = 0.0;
  double VerticalAccuracy = 0.0;
  Quat EunRotation{0, 0, 0, 0};
  double OrientationYawAccuracy = 0.0;
};

/// The AR extensions configuration of a scene: which modes the session runs
/// with. The last enabled one is the session's configuration.
class ARExtensions : public Component {
 public:
  GeospatialMode geospatialMode = GeospatialMode::Disabled;
  StreetscapeGeometryMode streetscapeGeometryMode = StreetscapeGeometryMode::Disabled;

  void OnEnable() override;
  void OnDisable() override;

  /// The configuration the session runs with now (none while no extensions
  /// component is enabled).
  static ARExtensions* Active();

 private:
  static Ref<ARExtensions> active_;
};

/// The Earth service of the AR session, as game code sees it.
class AREarthManager : public Component {
 public:
  /// Whether the device can run the given geospatial mode (Unknown at first).
  FeatureSupported IsGeospatialModeSupported(GeospatialMode mode) const;
  EarthState earthState() const;
  TrackingState earthTrackingState() const;
  /// The camera's pose on the Earth; all zero unless the earth is tracking.
  GeospatialPose CameraGeospatialPose() const;
  /// The geospatial pose of an AR-world pose (accuracies zero).
  GeospatialPose Convert(const Pose& worldPose) const;
  /// The AR-world pose of a coordinate and east-up-north rotation.
  Pose Convert(const GeoCoordinate& where, Quat eunRotation) const;
  /// Asks whether VPS works at a coordinate; answered later.
  DevicePromise<VpsAvailability> CheckVpsAvailabilityAsync(double latitude, double longitude) const;
};

/// The run's default place: a street in Brussels, where the default GPS route is.
GeoCoordinate DefaultGeoOrigin();

/// Registers ARExtensions and AREarthManager (and the other AR components of this half).
class ComponentRegistry;
void RegisterEarthComponents(ComponentRegistry& registry);

}  // namespace morvelle
