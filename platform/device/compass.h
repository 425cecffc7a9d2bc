// The device's compass, simulated from the device profile's "compass" section (its fields:
// docs/device-profile.md).
//
// Like the location service, it runs while at least one user has enabled it. The heading is
// what a phone reports: degrees in [0, 360), or a non-finite value from a fault profile; it
// reads 0 while the compass is off. A turn (the device panel following the view, tests) adds
// to the profile's heading. Main thread only.
#pragma once

#include "platform/core/result.h"
#include "platform/device/device_profile.h"

namespace morvelle::Compass {

/// Switches the compass on for `user`, or lets `user` go.
void SetEnabled(const void* user, bool on);
bool enabled();
/// True heading in degrees (float, as a phone gives it); 0 while off.
float trueHeading();
/// Turns the device by `degrees` (clockwise seen from above).
void Turn(double degrees);
/// Points the device at `degrees`, whatever the profile says (the window's view).
void SetHeading(double degrees);

/// Reads the "compass" section (the device set-up calls it).
Status Configure(ProfileReader& section);
/// Heading 0, still, no users (the device's reset calls it).
void Reset();

}  // namespace morvelle::Compass
