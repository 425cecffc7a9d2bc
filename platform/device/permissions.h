// Android runtime permissions, simulated from the device profile's "permissions" section:
//
//   "permissions": {
//     "android.permission.ACCESS_FINE_LOCATION": {"granted": true},
//     "android.permission.CAMERA": {"granted": false, "answer": "deny", "delaySeconds": 2}
//   }
//
// "granted" is the state at start (default true: the scenes play with no profile); "answer"
// is what the user chooses in the dialog a request opens: "grant" (default), "deny", or "never"
// (deny and do not ask again: later requests are answered at once, with no dialog), given
// "delaySeconds" (default 1) of device time after the request. A request for a permission
// already granted is answered Granted at once. Main thread only.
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
