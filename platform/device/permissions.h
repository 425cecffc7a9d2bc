// Android runtime permissions, simulated from the device profile's "permissions" section: the
// state at start and the answer a request's dialog gets, later (the fields:
// docs/device-profile.md). Main thread only.
#pragma once

#include <functional>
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

/// A platform that asks the player itself (the browser's own prompt): `answer` is called
/// once, later, on the main thread between frames.
using PermissionAsker = std::function<void(std::function<void(PermissionAnswer)> answer)>;
/// Hands a permission to the platform: it is granted once the platform's prompt granted it,
/// and every request (not yet granted) asks the platform again. The profile's entry no longer
/// applies; the device's resets keep this (it is the real device's permission).
void SetAsker(std::string_view permission, PermissionAsker asker);

/// Reads the "permissions" section (the device set-up calls it).
Status Configure(ProfileReader& section);
/// Every permission granted, no dialog open (the device's reset calls it).
void Reset();

}  // namespace Permissions

}  // namespace morvelle
