// Private to platform/ar.
// One east-up-north origin per run: converts between latitude, longitude and
// altitude (WGS84) and the AR world (metres; y up, z north and x east unless
// the origin is turned), so that GPS fixes, anchors and streetscape geometry
// agree with each other.
#pragma once

#include "platform/core/math.h"

namespace morvelle {

/// A position on the Earth: degrees, and metres above the ellipsoid.
struct GeoCoordinate {
  double latitude = 0.0;
  double longitude = 0.0;
  double altitude = 0.0;
};

/// A point of the AR world in double precision (metres).
struct WorldPoint {
  double x = 0.0, y = 0.0, z = 0.0;
  Vec3 ToVec3() const {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  }
  static WorldPoint From(Vec3 v) { return {v.x, v.y, v.z}; }
};

/// The origin of the AR world on the Earth. `headingDegrees` is the true
/// heading of the AR world's +z axis (0: +z points north, +x east).
class GeoOrigin {
 public:
  GeoOrigin() = default;
  GeoOrigin(GeoCoordinate origin, double headingDegrees);

  const GeoCoordinate& coordinate() const { return origin_; }
  double headingDegrees() const { return heading_; }

  /// Where a coordinate lies in the AR world.
  WorldPoint ToWorld(const GeoCoordinate& c) const;
  /// The coordinate of an AR-world point.
  GeoCoordinate ToGeo(const WorldPoint& p) const;
  /// A rotation given in the east-up-north frame, in the AR world, and back.
  Quat EunToWorld(Quat eun) const;
  Quat WorldToEun(Quat world) const;

 private:
  GeoCoordinate origin_;
  double heading_ = 0.0;
  // ECEF of the origin, and the sines and cosines of its latitude and longitude.
  double ox_ = 6378137.0, oy_ = 0.0, oz_ = 0.0;
  double sinLat_ = 0.0, cosLat_ = 1.0, sinLon_ = 0.0, cosLon_ = 1.0;
  double sinHead_ = 0.0, cosHead_ = 1.0;
};

}  // namespace morvelle
