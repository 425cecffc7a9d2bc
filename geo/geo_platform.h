// What the geospatial scene asks of the phone beyond the AR platform: the
// runtime permissions, the location service and the web browser. One place, so the controller
// reads as the game's logic and the services behind can change.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/routine.h"
#include "platform/core/time.h"
#include "platform/device/device_promise.h"
#include "platform/device/permissions.h"

namespace morvelle {

class Component;

enum class GeoLocationStatus { Stopped = 0, Initializing = 1, Running = 2, Failed = 3 };

std::string_view NameOf(GeoLocationStatus v);

/// Waits until a device answer has arrived (made by a plain function: a
/// lambda written inside a co_await expression is destroyed twice by GCC 12).
template <class T>
WaitUntil Answered(DevicePromise<T> answer) {
  return WaitUntil([answer] { return answer.Done(); });
}
/// The same, giving up once the game clock reaches `giveUpAt`.
template <class T>
WaitUntil AnsweredBy(DevicePromise<T> answer, const Time& clock, double giveUpAt) {
  return WaitUntil([answer, &clock, giveUpAt] { return answer.Done() || clock.time >= giveUpAt; });
}

namespace geo_platform {

bool HasPermission(std::string_view permission);
/// Asks the player; the answer arrives later (HasPermission tells the outcome).
DevicePromise<PermissionAnswer> RequestPermission(std::string_view permission);

bool LocationEnabledByUser();
/// Started and stopped per user (the controller), so another user keeps it.
void StartLocation(const void* user, float desiredAccuracyMetres, float updateDistanceMetres);
void StopLocation(const void* user);
GeoLocationStatus LocationStatus();
/// The last fix (zeros before any).
void LastFix(float& latitude, float& longitude);

void OpenUrl(const std::string& url);

}  // namespace geo_platform
}  // namespace morvelle
