// The cloud server's folder and who may do what on it.
//
// A server folder holds:
//   nats-server.conf      from config/nats-server.conf.in (address, JetStream store, pid file)
//   auth.conf             every identity with its rights, rewritten on each change
//   server.json           the folder's settings (address, bucket prefix)
//   admin-identity.json   the administrator's identity (secret; owner-only)
//   admins/, devices/     one record per identity: its name and public key (no secret)
//   jetstream/            the server's store
//
// Rights (config/device-permissions.conf.in, config/admin-permissions.conf.in): a device reads
// and writes only its own player record, reads and watches the ticket switches (only the claim
// service changes them), asks the claim service on its own claim subject, and receives its own
// push messages; an administrator manages the buckets and positions, reads the player records
// and the claim records, sends push messages, and runs the claim service. The buckets refuse roll-ups, deletes and purges
// of the stream, so no client can wipe one.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clouddb/identity.h"
#include "platform/core/result.h"

namespace morvelle {

class NatsConnection;

struct ServerFolderSettings {
  std::string host = "127.0.0.1";
  int port = 4222;
  std::string bucketPrefix = "morvelle";
};

/// Checks a bucket prefix: 1 to 32 letters, digits, "_" or "-".
Status CheckBucketPrefix(std::string_view prefix);

/// The subject prefix of push messages for a bucket prefix ("morvelle.push").
std::string PushSubjectPrefix(std::string_view bucketPrefix);

/// The subject prefix of claim requests ("morvelle.claim"); a device asks on PREFIX.<device>.
std::string ClaimSubjectPrefix(std::string_view bucketPrefix);

/// The administrator's identity file in a server folder.
std::filesystem::path AdminIdentityFileIn(const std::filesystem::path& serverDir);

/// Makes a server folder with a new administrator identity. Refuses a folder that already
/// holds a server configuration.
Status SetUpServerFolder(const std::filesystem::path& serverDir,
                         const ServerFolderSettings& settings);
/// Reads server.json of a server folder.
Result<ServerFolderSettings> ReadServerFolder(const std::filesystem::path& serverDir);

/// Registers a device: makes its identity, saves it (secret included) to `identityFile`, records
/// its public key and rewrites auth.conf. A device registered before gets a new key, and its
/// old key stops working at the server's next reload.
Result<CloudIdentity> ProvisionDevice(const std::filesystem::path& serverDir,
                                      const std::string& deviceId,
                                      const std::filesystem::path& identityFile);
/// Takes a device's rights away (auth.conf rewritten). Missing devices are an error.
Status RevokeDevice(const std::filesystem::path& serverDir, const std::string& deviceId);
/// The devices registered in a server folder, by identifier.
Result<std::vector<std::string>> ProvisionedDevices(const std::filesystem::path& serverDir);

/// Asks the running server of the folder (by its pid file) to read its configuration again.
Status ReloadServer(const std::filesystem::path& serverDir);

/// Creates (or brings up to date) the buckets of every area, connected as an administrator:
/// one value per key, rollups, deletes and purges refused, direct gets allowed, duplicates
/// recognised for an hour.
Status CreateBuckets(NatsConnection& admin, std::string_view bucketPrefix,
                     std::chrono::milliseconds timeout);

}  // namespace morvelle
