// Private to platform and app: the engine's start-up, stores and backends.
// Start-up of the simulated device: the profile handed to the game is given
// to every service, each reading its own section, and the device clock is tied
// to the frame loop.
#pragma once

#include "platform/core/result.h"
#include "platform/device/device_profile.h"

namespace morvelle {

class Engine;

/// Resets the device, keeps `profile` and lets each service read its section.
/// The first bad field fails the whole profile, with a message naming the file
/// and the field.
Status ConfigureSimulatedDevice(const DeviceProfile& profile);

/// Advances the device clock to the engine's unscaled time at the start of
/// every frame (after input is sampled, and after WalkByArrowKeys), so answers
/// due by then arrive first.
void AttachDeviceToFrameLoop(Engine& engine);

/// Metres a second the arrow keys walk the simulated location.
inline constexpr double kArrowWalkSpeed = 4.0;
/// While a scene uses the location service, the held arrow keys of the input
/// model walk the device north, south, east and west (the same in the window
/// and in a script, so a recorded walk replays).
void WalkByArrowKeys(Engine& engine);

}  // namespace morvelle
