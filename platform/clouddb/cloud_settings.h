// Private to platform and app: the engine's start-up, stores and backends.
// The application settings of the cloud, from the --settings file:
//
//   "cloud": {
//     "backend": "embedded" | "nats",   default "embedded": the tree stays on this device
//     "url": "nats://127.0.0.1:4222",    nats: the server (no user or password in it)
//     "credentials": "FILE",             nats: this installation's identity file (made by
//                                        `morvelle-admin provision-device`); default
//                                        cloud-identity.json in the data folder
//     "bucketPrefix": "morvelle",        nats: the buckets are <prefix>_users, <prefix>_tickets
//     "requestTimeoutMs": 2000,          nats: how long one request waits for the server
//     "readTimeoutMs": 10000             nats: how long a read waits for the connection
//   },
//   "messaging": {
//     "backend": "embedded" | "nats"     default: "nats" when the cloud is, else "embedded";
//   }                                    over NATS it uses the cloud's server and identity
//
// Relative file names are taken from the settings file's folder.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/core/result.h"

namespace morvelle {

struct CloudSettings {
  enum class Backend { Embedded, Nats };

  Backend backend = Backend::Embedded;
  std::string url;
  std::optional<std::filesystem::path> credentials;  ///< absolute once parsed
  std::string bucketPrefix = "morvelle";
  int requestTimeoutMs = 2000;
  int readTimeoutMs = 10000;
  Backend messaging = Backend::Embedded;
};

/// Reads the "cloud" and "messaging" members of the settings (both optional). Errors name
/// the setting; unknown keys are logged as warnings. `baseDir` resolves relative file names.
Result<CloudSettings> ParseCloudSettings(const nlohmann::json& settings,
                                         const std::filesystem::path& baseDir);

}  // namespace morvelle
