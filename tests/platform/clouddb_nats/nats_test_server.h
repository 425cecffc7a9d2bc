// A real nats-server for one test: its own folder (made by the provisioning code, as
// `morvelle-admin setup-server` makes it), a free loopback port, started and stopped by the
// test, and clients for an administrator and for devices.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clouddb/cloud_file.h"
#include "platform/clouddb/database.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/provisioning.h"
#include "platform/device/device_id.h"
#include "tests/support/temp_dir.h"

namespace morvelle::testing {

inline constexpr auto kPatience = std::chrono::seconds(10);

/// A free TCP port on 127.0.0.1 (the kernel's choice).
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

inline std::string NatsServerProgram() {
  for (const char* p : {"/usr/sbin/nats-server", "/usr/bin/nats-server", "/usr/local/bin/nats-server"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "nats-server";
}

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
  NatsTestServer() {
    port_ = FreeLoopbackPort();
    ServerFolderSettings s;
    s.port = port_;
    Status made = SetUpServerFolder(dir_.path() / "server", s);
    if (!made) ADD_FAILURE() << made.error();
  }
  ~NatsTestServer() { Stop(SIGTERM); }

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path serverDir() const { return dir_.path() / "server"; }
  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path logFile() const { return dir_.path() / "server.log"; }

  /// Starts the server and waits until it is ready.
  void Start() {
    ASSERT_EQ(pid_, -1) << "already running";
    const std::string program = NatsServerProgram();
    const std::string config = (serverDir() / "nats-server.conf").string();
    const std::string log = logFile().string();
    const size_t readyBefore = CountInLog("Server is ready");
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl(program.c_str(), program.c_str(), "-c", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (CountInLog("Server is ready") == readyBefore) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "nats-server exited at start; its log:\n" << ReadLog();
      }
      if (std::chrono::steady_clock::now() >= end) FAIL() << "nats-server not ready; its log:\n" << ReadLog();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  /// Stops the server (SIGKILL: as a crash) and waits for it.
  void Stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }

  /// Reloads the configuration (after provisioning) and waits until the server says so.
  void Reload() {
    const size_t before = CountInLog("Reloaded server configuration");
    ASSERT_GT(pid_, 0);
    ::kill(pid_, SIGHUP);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (CountInLog("Reloaded server configuration") == before) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "no reload; log:\n" << ReadLog();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string ReadLog() const {
    std::ifstream in(logFile());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t CountInLog(const std::string& text) const {
    const std::string log = ReadLog();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  /// A connection with the given identity.
  std::shared_ptr<NatsConnection> Connect(CloudIdentity identity, int requestTimeoutMs = 1000) {
    Result<std::shared_ptr<NatsConnection>> c =
        NatsConnection::Start(NatsEndpoint{url(), std::move(identity), requestTimeoutMs});
    EXPECT_TRUE(c) << c.error();
    return c ? c.value() : nullptr;
  }

  std::shared_ptr<NatsConnection> ConnectAdmin() {
    Result<CloudIdentity> admin = CloudIdentity::Load(AdminIdentityFileIn(serverDir()));
    EXPECT_TRUE(admin) << admin.error();
    return Connect(std::move(admin.value()));
  }

  /// Starts the server, creates the buckets as the administrator.
  void StartWithBuckets() {
    Start();
    std::shared_ptr<NatsConnection> admin = ConnectAdmin();
    Status s = CreateBuckets(*admin, "morvelle", kPatience);
    ASSERT_TRUE(s) << s.error();
  }

  /// Provisions a device (reloading the server when it runs) and returns its identity file.
  std::filesystem::path Provision(const std::string& deviceId) {
    const std::filesystem::path file = dir_.path() / ("identity-" + EscapeCloudKey(deviceId) + ".json");
    Result<CloudIdentity> id = ProvisionDevice(serverDir(), deviceId, file);
    EXPECT_TRUE(id) << id.error();
    if (pid_ > 0) Reload();
    return file;
  }

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

/// One client of the tree over NATS: a device (or the administrator), with its own
/// connection and, when given a data folder, its outbox there.
struct NatsClient {
  std::shared_ptr<NatsConnection> connection;
  std::unique_ptr<CloudDatabase> db;

  DatabaseReference Root() const { return db->RootReference(); }
};

inline NatsClient OpenClient(NatsTestServer& server, CloudIdentity identity,
                             const std::optional<std::filesystem::path>& dataDir = std::nullopt,
                             int readTimeoutMs = 5000) {
  NatsClient c;
  c.connection = server.Connect(std::move(identity));
  NatsCloudOptions options;
  options.connection = c.connection;
  options.readTimeoutMs = readTimeoutMs;
  if (dataDir) {
    Result<std::unique_ptr<CloudFile>> f = CloudFile::Open(CloudFileIn(*dataDir));
    EXPECT_TRUE(f) << f.error();
    if (f) options.outbox = std::move(f.value());
  }
  c.db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
    Result<std::unique_ptr<NatsBackend>> b = NatsBackend::Start(std::move(options), std::move(post));
    EXPECT_TRUE(b) << b.error();
    return std::unique_ptr<CloudBackend>(std::move(b.value()));
  });
  return c;
}

inline NatsClient OpenDevice(NatsTestServer& server, const std::string& deviceId,
                             const std::optional<std::filesystem::path>& dataDir = std::nullopt) {
  Result<CloudIdentity> id = CloudIdentity::Load(server.Provision(deviceId));
  EXPECT_TRUE(id) << id.error();
  return OpenClient(server, std::move(id.value()), dataDir);
}

inline NatsClient OpenAdmin(NatsTestServer& server) {
  Result<CloudIdentity> id = CloudIdentity::Load(AdminIdentityFileIn(server.serverDir()));
  EXPECT_TRUE(id) << id.error();
  return OpenClient(server, std::move(id.value()));
}

}  // namespace morvelle::testing
