// Android runtime permissions, simulated from the device profile's "permissions" section: the
// state at start and the answer a request's dialog gets, later (the fields:
// docs/device-profile.md). Main thread only.
#pragma once

#include <string_view>

#include "platform/core/result.h"
#include "platform/device/device_profile.h"
#include "platform/device/device_promise.h"

namespace morvelle {

inline constexpr std::string_view kFineLocationPermission =
    "android.permission.ACCESS_FINE_LOCATION";
inline constexpr std::string_view kCameraPermission = "android.permission.CAMERA";

enum class PermissionAnswer { Granted, Denied, DeniedAndDontAskAgain };

namespace Permissions {

bool HasUserAuthorizedPermission(std::string_view permission);
/// Opens the permission dialog; the answer arrives later, at the start of a frame. A
/// permission this device does not know is answered Denied at once (logged as a warning).
DevicePromise<PermissionAnswer> RequestUserPermission(std::string_view permission);
/// Dialogs opened so far (tests, the device panel).
int RequestsMade();
/// Whether a dialog for this permission waits for the player's answer.
bool DialogOpen(std::string_view permission);

/// Reads the "permissions" section (the device set-up calls it).
Status Configure(ProfileReader& section);
/// Every permission granted, no dialog open (the device's reset calls it).
void Reset();

}  // namespace Permissions

}  // namespace morvelle
