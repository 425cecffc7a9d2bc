#include "geo/geo_platform.h"

#include "platform/device/location_service.h"
#include "platform/device/permissions.h"
#include "platform/device/web_page.h"

namespace morvelle {

std::string_view NameOf(GeoLocationStatus v) {
  switch (v) {
    case GeoLocationStatus::Stopped:
      return "Stopped";
    case GeoLocationStatus::Initializing:
      return "Initializing";
    case GeoLocationStatus::Running:
      return "Running";
    case GeoLocationStatus::Failed:
      return "Failed";
  }
  return "?";
}

namespace geo_platform {

// The scene's requests go to the simulated phone's own services, so the
// profile's permission answers and location timeline reach it as they reach
// the prize hunt.

bool HasPermission(std::string_view permission) {
  return Permissions::HasUserAuthorizedPermission(permission);
}

DevicePromise<PermissionAnswer> RequestPermission(std::string_view permission) {
  return Permissions::RequestUserPermission(permission);
}

bool LocationEnabledByUser() { return LocationService::isEnabledByUser(); }

void StartLocation(const void* user, float desiredAccuracyMetres, float updateDistanceMetres) {
  LocationService::Start(user, desiredAccuracyMetres, updateDistanceMetres);
}

void StopLocation(const void* user) { LocationService::Stop(user); }

GeoLocationStatus LocationStatus() {
  return static_cast<GeoLocationStatus>(static_cast<int>(LocationService::status()));
}

void LastFix(float& latitude, float& longitude) {
  const LocationInfo fix = LocationService::lastData();
  latitude = fix.latitude;
  longitude = fix.longitude;
}

void OpenUrl(const std::string& url) { WebPage::Open(url); }

}  // namespace geo_platform
}  // namespace morvelle
