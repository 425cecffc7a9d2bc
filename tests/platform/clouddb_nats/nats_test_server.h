// The NATS tests' server: a NatsServerProcess whose failures fail the test, and clients of
// the tree for an administrator and for devices.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clouddb/cloud_file.h"
#include "platform/clouddb/database.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/server/provisioning.h"
#include "tests/platform/clouddb_nats/nats_server_process.h"

namespace morvelle::testing {

/// Drains every database until `done` holds or the time runs out; true when it held.
inline bool PumpUntil(const std::vector<CloudDatabase*>& dbs, const std::function<bool()>& done,
                      std::chrono::milliseconds patience = kPatience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (true) {
    for (CloudDatabase* db : dbs) db->Drain();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class NatsTestServer {
 public:
  /// `websocket`: the server listens for WebSocket clients too (plain, on loopback).
  explicit NatsTestServer(bool websocket = false) : process_(websocket) {}
  int websocketPort() const { return process_.websocketPort(); }
  std::filesystem::path dir() const { return process_.dir(); }
  std::filesystem::path serverDir() const { return process_.serverDir(); }
  std::string url() const { return process_.url(); }
  std::string ReadLog() const { return process_.ReadLog(); }

  void Start() {
    Status s = process_.Start();
    ASSERT_TRUE(s) << s.error();
  }
  void Stop(int signal = SIGTERM) { process_.Stop(signal); }
  void Reload() {
    Status s = process_.Reload();
    ASSERT_TRUE(s) << s.error();
  }

  std::shared_ptr<NatsConnection> Connect(CloudIdentity identity, int requestTimeoutMs = 1000) {
    Result<std::shared_ptr<NatsConnection>> c =
        process_.Connect(std::move(identity), requestTimeoutMs);
    EXPECT_TRUE(c) << c.error();
    return c ? c.value() : nullptr;
  }
  std::shared_ptr<NatsConnection> ConnectAdmin() {
    Result<CloudIdentity> admin = process_.AdminIdentity();
    EXPECT_TRUE(admin) << admin.error();
    return Connect(std::move(admin.value()));
  }

  /// Starts the server and creates the buckets as the administrator.
  void StartWithBuckets() {
    Start();
    std::shared_ptr<NatsConnection> admin = ConnectAdmin();
    Status s = CreateBuckets(*admin, "morvelle", kPatience);
    ASSERT_TRUE(s) << s.error();
  }

  /// Provisions a device and returns its identity file.
  std::filesystem::path Provision(const std::string& deviceId) {
    Result<std::filesystem::path> file = process_.Provision(deviceId);
    EXPECT_TRUE(file) << file.error();
    return file ? file.value() : std::filesystem::path();
  }

 private:
  NatsServerProcess process_;
};

/// One client of the tree over NATS: a device (or the administrator), with its own
/// connection and, when given a data folder, its outbox there.
struct NatsClient {
  std::shared_ptr<NatsConnection> connection;
  std::unique_ptr<CloudDatabase> db;

  DatabaseReference Root() const { return db->RootReference(); }
};

/// How long a request waits in tests that expect the server to refuse: a denied request
/// shows as a time-out, so this is what each refusal costs.
inline constexpr int kRefusalTimeoutMs = 300;

inline NatsClient OpenClient(NatsTestServer& server, CloudIdentity identity,
                             const std::optional<std::filesystem::path>& dataDir = std::nullopt,
                             int readTimeoutMs = 5000, int requestTimeoutMs = 1000) {
  NatsClient c;
  c.connection = server.Connect(std::move(identity), requestTimeoutMs);
  NatsCloudOptions options;
  options.connection = c.connection;
  options.readTimeoutMs = readTimeoutMs;
  if (dataDir) {
    Result<std::unique_ptr<CloudFile>> f = CloudFile::Open(CloudFileIn(*dataDir));
    EXPECT_TRUE(f) << f.error();
    if (f) options.outbox = std::move(f.value());
  }
  c.db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
    Result<std::unique_ptr<NatsBackend>> b =
        NatsBackend::Start(std::move(options), std::move(post));
    EXPECT_TRUE(b) << b.error();
    return std::unique_ptr<CloudBackend>(std::move(b.value()));
  });
  return c;
}

inline NatsClient OpenDevice(NatsTestServer& server, const std::string& deviceId,
                             const std::optional<std::filesystem::path>& dataDir = std::nullopt,
                             int requestTimeoutMs = 1000) {
  Result<CloudIdentity> id = CloudIdentity::Load(server.Provision(deviceId));
  EXPECT_TRUE(id) << id.error();
  return OpenClient(server, std::move(id.value()), dataDir, /*readTimeoutMs=*/5000,
                    requestTimeoutMs);
}

inline NatsClient OpenAdmin(NatsTestServer& server) {
  Result<CloudIdentity> id = CloudIdentity::Load(AdminIdentityFileIn(server.serverDir()));
  EXPECT_TRUE(id) << id.error();
  return OpenClient(server, std::move(id.value()));
}

}  // namespace morvelle::testing
