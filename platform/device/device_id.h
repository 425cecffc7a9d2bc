// The device's unique identifier: the player's identity towards the cloud. Made once per
// installation from random bytes (never from hardware serials), stored in the data folder and
// read back on every start, so two data folders on one machine are two devices.
//
// Game code reads it through `Device::UniqueIdentifier()`. The application installs the
// identifier of its data folder; until then a process-wide identifier made at first use
// answers (stable for the process, not across runs). Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace morvelle {

/// The identifier file inside a data folder.
std::filesystem::path DeviceIdFileIn(const std::filesystem::path& dataDir);

/// A new identifier: 32 lower-case hex digits of random bytes.
std::string MakeDeviceId();

/// True for text that can serve as an identifier: 1 to 128 letters, digits, "_" or "-".
bool IsValidDeviceId(std::string_view id);

/// The identifier of the installation in `dataDir`, made and stored on first use. A file
/// that does not hold an identifier is moved aside to `device-id.damaged-N` (logged) and a new
/// identifier is made. Fails only when the folder cannot be read or written.
Result<std::string> LoadOrCreateDeviceId(const std::filesystem::path& dataDir);

namespace Device {

/// The installed identifier, or the process-wide one.
const std::string& UniqueIdentifier();
/// Installs an identifier (the application's, from its data folder). An empty text returns
/// to the process-wide one.
void InstallUniqueIdentifier(std::string id);

}  // namespace Device

}  // namespace morvelle
