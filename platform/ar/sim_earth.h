// Private to platform/ar: the simulated backends of the Earth services, read from the device
// profile's "earth" section (origin, support, tracking timeline and accuracies, VPS answers),
// its anchor answers and its street. The public components (AREarthManager, ARAnchorManager,
// ARStreetscapeGeometryManager) answer from them; game code sees only those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ar/ar_anchors.h"
#include "platform/ar/ar_earth.h"
#include "platform/ar/ar_streetscape.h"
#include "platform/ar/ar_types.h"
#include "platform/ar/geo_origin.h"
#include "platform/core/result.h"
#include "platform/device/device_profile.h"

namespace morvelle {

/// The simulated Earth: the run's origin and the profile's answers.
class SimEarth {
 public:
  static SimEarth& Get();

  /// Reads the "earth" section (defaults when absent); the anchor and
  /// streetscape subsections are read by their own services.
  Status Configure(ProfileReader& section);
  /// Back to the defaults (SimDevice::Reset calls it).
  void Reset();

  const GeoOrigin& origin() const { return origin_; }
  FeatureSupported Support() const;
  EarthState State() const;
  TrackingState Tracking() const;
  /// The accuracies now: yaw, horizontal, vertical, heading.
  struct Accuracy {
    double yaw = 0.0, horizontal = 0.0, vertical = 0.0, heading = 0.0;
  };
  Accuracy AccuracyNow() const;
  VpsAvailability vpsAnswer() const { return vpsAnswer_; }
  double vpsDelay() const { return vpsDelay_; }
  /// Device time since the geospatial mode was last switched on, or < 0 while off.
  double SecondsSinceModeOn() const;

  /// One step of the profile's timeline: what holds from `t` on. Fields left
  /// out of a step keep the previous step's value.
  struct Step {
    double t = 0.0;
    TrackingState tracking = TrackingState::Tracking;
    EarthState earthState = EarthState::Enabled;  // applies once the earth is ready
    Accuracy accuracy;
  };

 private:
  SimEarth();
  const Step& StepNow() const;

  GeoOrigin origin_;
  FeatureSupported support_ = FeatureSupported::Supported;
  double supportKnownAt_ = 0.5;
  double readyDelay_ = 1.0;
  std::vector<Step> timeline_;
  VpsAvailability vpsAnswer_ = VpsAvailability::Available;
  double vpsDelay_ = 1.0;
  // When the mode was last seen switched on (device seconds), or < 0.
  mutable double modeOnSince_ = -1.0;
};

/// The profile's answers to anchor requests.
class SimAnchors {
 public:
  static SimAnchors& Get();
  Status Configure(ProfileReader& section);
  void Reset();

  struct Kind {
    double delay = 0.5;
    std::vector<std::string> outcomes{"Success"};
    size_t asked = 0;
    /// The next request's outcome.
    std::string Next();
  };
  Kind terrain, rooftop;
  bool refuseGeospatial = false;
  /// A new anchor id (apart from those of planes and geometry).
  TrackableId NewId() { return {(uint64_t{1} << 41) + nextId++}; }
  uint64_t nextId = 1;

 private:
  SimAnchors();
};

/// The simulated street.
class SimStreet {
 public:
  static SimStreet& Get();
  Status Configure(ProfileReader& section);
  void Reset();

  struct Entry {
    StreetscapeGeometry geometry;
    double appearAt = 0.0;
    double removeAt = 1e300;
  };
  const std::vector<Entry>& entries() const { return entries_; }
  /// Geometries that exist at device time t.
  std::vector<StreetscapeGeometry> At(double t) const;
  /// Height of the ground or of a rooftop under an AR-world point (world y).
  float TerrainHeight(Vec3 world) const;
  float RooftopHeight(Vec3 world) const;
  /// Ray cast against every existing geometry, whether reported or not (what
  /// the camera sees: the feature points of the street). Nearest first.
  static bool Raycast(const std::vector<StreetscapeGeometry>& geometries, const Ray& ray,
                      float maxDistance, std::vector<ARRaycastHit>& hits);

 private:
  SimStreet();
  void Build(bool street, bool terrain, std::vector<Entry> buildings);
  std::vector<Entry> entries_;
};

}  // namespace morvelle
