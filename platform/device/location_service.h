// The device's location service (GPS), simulated from the device profile's "location" section
// (its fields: docs/device-profile.md).
//
// Starts and stops are counted per user (any stable address, usually the component): the
// service runs while at least one user holds it, so one component stopping it does not take
// the location from another. The last fix is reported as 32-bit floats, like a phone's, and
// only moves once the device has moved the update distance of the current start; it is all
// zeros before the first fix. A walk (the device panel, tests) adds an offset in metres to
// the route. Main thread only.
#pragma once

#include <string_view>

#include "platform/core/result.h"
#include "platform/device/device_profile.h"

namespace morvelle {

enum class LocationServiceStatus { Stopped = 0, Initializing = 1, Running = 2, Failed = 3 };

/// "Stopped", "Initializing", "Running", "Failed".
std::string_view LocationServiceStatusName(LocationServiceStatus status);

/// One fix, as a phone reports it.
struct LocationInfo {
  float latitude = 0.0f;            ///< degrees
  float longitude = 0.0f;           ///< degrees
  float horizontalAccuracy = 0.0f;  ///< metres: the accuracy asked for at start
  double timestamp = 0.0;           ///< device seconds of the fix
};

namespace LocationService {

/// Where the default route stands: a few tens of metres from the navigation scene's prizes.
inline constexpr double kDefaultLatitude = 50.83500;
inline constexpr double kDefaultLongitude = 4.34400;

/// The user's location switch.
bool isEnabledByUser();
/// Starts (or keeps) the service for `user`. While it runs, the accuracy and update distance
/// of the latest start apply. A start from Stopped or Failed is Initializing first (and
/// stays so while a fine-location permission dialog waits for its answer); it then ends
/// Failed when the user switch is off, the fine-location permission is not granted, or
/// "failAt" has passed, and Running otherwise.
void Start(const void* user, float desiredAccuracyInMeters = 10.0f,
           float updateDistanceInMeters = 10.0f);
/// Lets `user` go; the service stops when its last user has. Unknown users are ignored.
void Stop(const void* user);
LocationServiceStatus status();
/// The last fix; zeros before the first one, kept after a stop.
LocationInfo lastData();
/// How many users hold the service.
int users();

/// Where the device is now (double precision, before the update distance applies).
void TruePosition(double* latitude, double* longitude);
/// Walks the device: adds metres east and north to the route's position.
void Walk(double eastMetres, double northMetres);

/// The device's own position sensor (the browser's Geolocation): from the first call on,
/// its position replaces the profile's route (the walk still adds to it), and a running
/// service takes a fix from it as from the route. Values out of range are ignored.
void SetSensorPosition(double latitude, double longitude);
/// The sensor failed (permission denied, no position): a starting or running service is
/// Failed, as a phone's is.
void SensorFailed();

/// Reads the "location" section (the device set-up calls it).
Status Configure(ProfileReader& section);
/// Defaults, no users, no fix (the device's reset calls it).
void Reset();

}  // namespace LocationService

}  // namespace morvelle
