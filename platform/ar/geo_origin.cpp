#include "platform/ar/geo_origin.h"

#include <cmath>

namespace morvelle {
namespace {

constexpr double kA = 6378137.0;            // WGS84 semi-major axis, metres
constexpr double kF = 1.0 / 298.257223563;  // flattening
constexpr double kE2 = kF * (2.0 - kF);     // first eccentricity squared
constexpr double kDeg = 3.14159265358979323846 / 180.0;

void ToEcef(const GeoCoordinate& c, double& x, double& y, double& z) {
  const double lat = c.latitude * kDeg, lon = c.longitude * kDeg;
  const double s = std::sin(lat);
  const double n = kA / std::sqrt(1.0 - kE2 * s * s);
  x = (n + c.altitude) * std::cos(lat) * std::cos(lon);
  y = (n + c.altitude) * std::cos(lat) * std::sin(lon);
  z = (n * (1.0 - kE2) + c.altitude) * s;
}

GeoCoordinate FromEcef(double x, double y, double z) {
  GeoCoordinate c;
  const double p = std::hypot(x, y);
  c.longitude = std::atan2(y, x) / kDeg;
  // Fixed-point iteration on the latitude; converges to well below a
  // millimetre in a few steps anywhere but at the poles' axis.
  double lat = std::atan2(z, p * (1.0 - kE2));
  double alt = 0.0;
  for (int i = 0; i < 8; ++i) {
    const double s = std::sin(lat);
    const double n = kA / std::sqrt(1.0 - kE2 * s * s);
    alt = p / std::cos(lat) - n;
    lat = std::atan2(z, p * (1.0 - kE2 * n / (n + alt)));
  }
  c.latitude = lat / kDeg;
  c.altitude = alt;
  return c;
}

}  // namespace

GeoOrigin::GeoOrigin(GeoCoordinate origin, double headingDegrees)
    : origin_(origin), heading_(headingDegrees) {
  ToEcef(origin_, ox_, oy_, oz_);
  sinLat_ = std::sin(origin_.latitude * kDeg);
  cosLat_ = std::cos(origin_.latitude * kDeg);
  sinLon_ = std::sin(origin_.longitude * kDeg);
  cosLon_ = std::cos(origin_.longitude * kDeg);
  sinHead_ = std::sin(heading_ * kDeg);
  cosHead_ = std::cos(heading_ * kDeg);
}

WorldPoint GeoOrigin::ToWorld(const GeoCoordinate& c) const {
  double x, y, z;
  ToEcef(c, x, y, z);
  const double dx = x - ox_, dy = y - oy_, dz = z - oz_;
  const double east = -sinLon_ * dx + cosLon_ * dy;
  const double north = -sinLat_ * cosLon_ * dx - sinLat_ * sinLon_ * dy + cosLat_ * dz;
  const double up = cosLat_ * cosLon_ * dx + cosLat_ * sinLon_ * dy + sinLat_ * dz;
  // The world's +z points at heading_: turn east/north into the world's x/z.
  return {east * cosHead_ - north * sinHead_, up, east * sinHead_ + north * cosHead_};
}

GeoCoordinate GeoOrigin::ToGeo(const WorldPoint& p) const {
  const double east = p.x * cosHead_ + p.z * sinHead_;
  const double north = -p.x * sinHead_ + p.z * cosHead_;
  const double up = p.y;
  const double dx = -sinLon_ * east - sinLat_ * cosLon_ * north + cosLat_ * cosLon_ * up;
  const double dy = cosLon_ * east - sinLat_ * sinLon_ * north + cosLat_ * sinLon_ * up;
  const double dz = cosLat_ * north + sinLat_ * up;
  return FromEcef(ox_ + dx, oy_ + dy, oz_ + dz);
}

Quat GeoOrigin::EunToWorld(Quat eun) const {
  // A yaw of -heading about up takes the east-up-north frame into the world's.
  return (Quat::AngleAxis(static_cast<float>(-heading_), Vec3::Up()) * eun).Normalized();
}

Quat GeoOrigin::WorldToEun(Quat world) const {
  return (Quat::AngleAxis(static_cast<float>(heading_), Vec3::Up()) * world).Normalized();
}

}  // namespace morvelle
