// Private to platform and app: the engine's start-up, stores and backends.
// The cloud server's folder and who may do what on it. Operator code: only `morvelle-admin`
// links it (library morvelle_cloud_server); the game never sets up or provisions anything.
//
// A server folder holds:
//   nats-server.conf      from config/nats-server.conf.in (address, JetStream store, pid file)
//   auth.conf             every identity with its rights, rewritten on each change
//   server.json           the folder's settings (address, bucket prefix)
//   admin-identity.json   the administrator's identity (secret; owner-only)
//   admins/, devices/     one record per identity: its name and public key (no secret)
//   enrolments/           one record per enrolment link not yet used (its temporary key)
//   jetstream/            the server's store
//
// Rights (config/device-permissions.conf.in, config/admin-permissions.conf.in): a device reads
// and writes only its own player record, reads the ticket switches and follows their
// republished changes (change_feed.h; it makes no consumer, and only the claim service changes
// the switches), asks the claim service on its own claim subject, and receives its own
// push messages; an administrator manages the buckets and positions, reads the player records
// and the claim records, sends push messages, and runs the claim service. The buckets refuse
// roll-ups, deletes and purges of the stream, so no client can wipe one.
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
  /// 1: one server (nats-server.conf). 3 (or more): a JetStream cluster on this host, node i
  /// in nats-server-i.conf with its client port port + i - 1 and its route port
  /// routePort + i - 1; every bucket is kept on three nodes.
  int nodes = 1;
  int routePort = 6222;
  /// The WebSocket listener for browsers (0: none); a cluster's node i takes
  /// websocketPort + i - 1. It speaks the same protocol with the same rights as the TCP one.
  int websocketPort = 0;
  /// Where it listens (default: `host`).
  std::string websocketHost;
  /// The operator's certificate and its key (PEM files): the listener speaks TLS (wss://).
  /// Without them it is plain (ws://), which is allowed on a loopback address only.
  std::string tlsCert;
  std::string tlsKey;
  /// The page origins allowed to connect ("https://game.example.org"). Empty: with TLS only
  /// pages of the listener's own origin; plain on loopback (development) any page.
  std::vector<std::string> allowedOrigins;
};

/// True for a loopback address or name ("127.0.0.1", "::1", "localhost").
bool IsLoopbackHost(std::string_view host);

/// The configuration files of a server folder's nodes, in node order.
std::vector<std::filesystem::path> NodeConfigsIn(const std::filesystem::path& serverDir,
                                                 const ServerFolderSettings& settings);
/// How many copies of each bucket the folder's servers keep: 1, or 3 for a cluster.
int ReplicasOf(const ServerFolderSettings& settings);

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
/// Makes a one-time enrolment for a browser installation of `deviceId`: a temporary key whose
/// only right is one request to the enrolment service (enrolment.h), saved (secret included)
/// to `enrolmentFile`, recorded under enrolments/, and auth.conf rewritten. The page that
/// opens it makes a key of its own and registers it; the temporary key is then gone. A newer
/// enrolment of the same device replaces an unused older one.
Result<CloudIdentity> ProvisionEnrolment(const std::filesystem::path& serverDir,
                                         const std::string& deviceId,
                                         const std::filesystem::path& enrolmentFile);

enum class EnrolOutcome {
  Enrolled,    ///< the device now signs in with the key given; the enrolment is gone
  NotPending,  ///< no enrolment of that device is waiting (used already, or revoked)
  BadKey,      ///< not a public key, or the enrolment's own
};
/// Registers `publicKey` as the device's key in place of its pending enrolment and rewrites
/// auth.conf (the caller reloads the server). One at a time under the folder's lock, so of
/// two requests for one enrolment only the first is taken.
Result<EnrolOutcome> CompleteEnrolment(const std::filesystem::path& serverDir,
                                       const std::string& deviceId, const std::string& publicKey);
/// The devices whose enrolment is waiting for its page, by identifier.
Result<std::vector<std::string>> PendingEnrolments(const std::filesystem::path& serverDir);

/// Takes a device's rights away, and its unused enrolment (auth.conf rewritten). Missing
/// devices are an error.
Status RevokeDevice(const std::filesystem::path& serverDir, const std::string& deviceId);
/// Reads every identity record of a server folder (admins/ and devices/); the error names the
/// first damaged one.
Status CheckServerRecords(const std::filesystem::path& serverDir);
/// The devices registered in a server folder, by identifier.
Result<std::vector<std::string>> ProvisionedDevices(const std::filesystem::path& serverDir);

/// Writes auth.conf again from admins/ and devices/, with the rights of this version.
Status RewriteRights(const std::filesystem::path& serverDir);

/// Asks the running servers of the folder (by their pid files) to read their configuration again.
Status ReloadServer(const std::filesystem::path& serverDir);

/// Creates (or brings up to date) the buckets of every area, connected as an administrator:
/// one value per key, rollups, deletes and purges refused, direct gets allowed, duplicates
/// recognised for an hour, and the server's own limits on keys, bytes, value size and watches
/// (tickets: 100,000 keys, 64 MiB, 1 KiB a value, 10,000 watches; users: 1,000,000 keys,
/// 1 GiB, 68 KiB a value, 100 watches).
Status CreateBuckets(NatsConnection& admin, std::string_view bucketPrefix,
                     std::chrono::milliseconds timeout, int replicas = 1);

/// A key of a bucket that is no document of the tree (a bad escape, the wrong depth, another
/// area's name): the tree's readers skip it, so only this shows it.
struct StrayKey {
  std::string bucket;
  std::string key;  ///< as stored
};
/// Every stray key of every bucket, connected as an administrator.
Result<std::vector<StrayKey>> FindStrayKeys(NatsConnection& admin, std::string_view bucketPrefix,
                                            std::chrono::milliseconds timeout);
/// Deletes one key (a delete marker takes its place, as for any deleted key).
Status DeleteStrayKey(NatsConnection& admin, const StrayKey& key);
/// A stored key as it is safe to print: bytes outside printable ASCII as \xNN.
std::string PrintableKey(std::string_view key);

}  // namespace morvelle
