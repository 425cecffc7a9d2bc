// Private to platform and app: the engine's start-up, stores and backends.
// Starting the cloud side of the game from its settings: the device identifier, the cloud tree
// and push messages, installed process-wide for the game's components.
//
//   Result<std::unique_ptr<CloudServices>> cloud =
//       StartCloudServices(options.settings.values, settingsFolder, options.dataDir);
//   AttachCloudToFrameLoop(engine);
//
// The settings keys are described in cloud_settings.h.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/database.h"
#include "platform/core/result.h"
#include "platform/messaging/messaging.h"

namespace morvelle {

class Engine;
class NatsConnection;
class WireClient;

/// What StartCloudServices installed. Destroy it after the engine (the scene's components
/// remove their listeners while it unloads); it then gives writes still pending up to a second
/// to reach the server (when online; the rest stay in the outbox) and uninstalls everything.
class CloudServices {
 public:
  ~CloudServices();
  CloudServices(const CloudServices&) = delete;
  CloudServices& operator=(const CloudServices&) = delete;

  const std::string& deviceId() const { return deviceId_; }
  CloudDatabase& database() { return *database_; }
  Messaging& messaging() { return *messaging_; }

 private:
  friend Result<std::unique_ptr<CloudServices>> StartCloudServices(
      const nlohmann::json&, const std::filesystem::path&,
      const std::optional<std::filesystem::path>&);
  CloudServices() = default;

  std::string deviceId_;
  std::shared_ptr<NatsConnection> connection_;
  std::shared_ptr<WireClient> wire_;  // over WebSocket: the tree, claims and push share it
  std::unique_ptr<CloudDatabase> database_;
  std::unique_ptr<Messaging> messaging_;
  std::unique_ptr<ClaimChannel> claims_;  // over NATS; the embedded tree checks in process
};

/// Reads the settings, takes the device identifier of the data folder (made on first use),
/// opens the chosen backends and installs them (Device, CloudDatabase, Messaging, Claims). With no
/// data folder the embedded tree lives in memory and the identifier is made for this run (or taken
/// from the identity file over NATS). Never waits for the network. Fails with a clear message
/// for bad settings, an unreadable identity file, an identity made for another device, or a
/// cloud file held by another game.
Result<std::unique_ptr<CloudServices>> StartCloudServices(
    const nlohmann::json& settings, const std::filesystem::path& settingsDir,
    const std::optional<std::filesystem::path>& dataDir);

/// Drains the installed cloud tree, claims and push messages once per frame, in the input phase, so
/// their callbacks run on the main thread before the frame's ticks.
void AttachCloudToFrameLoop(Engine& engine);

}  // namespace morvelle
