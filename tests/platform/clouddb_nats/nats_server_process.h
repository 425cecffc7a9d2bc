// A nats-server process on loopback with a server folder of its own (made by the provisioning
// code, as `morvelle-admin setup-server` makes it) in a temporary folder. Shared by the NATS
// tests and the benchmarks; every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/identity.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/provisioning.h"
#include "platform/core/result.h"
#include "tests/support/temp_dir.h"

namespace morvelle::testing {

inline constexpr auto kPatience = std::chrono::seconds(10);

/// A loopback TCP port (or `count` consecutive ones) held for this test process alone, as
/// long as the object lives.
///
/// Ports the kernel hands out by itself (its ephemeral range: client connections, binds to
/// port 0) are never used, so no connection of a parallel test can take the port between a
/// server's stop and its restart. Among test processes a port is claimed by an exclusive
/// lock on a file named after it in a folder every test shares; the lock goes with the
/// process, even when it crashes.
class HeldLoopbackPort {
 public:
  explicit HeldLoopbackPort(int count = 1) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "morvelle-test-ports";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::all, ec);
    // Start at a place that differs between processes so that they seldom contend.
    const int span = kLast - kFirst + 2 - count;
    const int offset = static_cast<int>((static_cast<unsigned>(::getpid()) * 7919u +
                                         static_cast<unsigned>(++Counter()) * 104729u) %
                                        static_cast<unsigned>(span));
    for (int i = 0; i < span && port_ == 0; ++i) {
      const int base = kFirst + (offset + i) % span;
      std::vector<int> held;
      for (int port = base; port < base + count; ++port) {
        const std::string lock = (folder / (std::to_string(port) + ".lock")).string();
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) break;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !Bindable(port)) {
          ::close(fd);
          break;
        }
        held.push_back(fd);
      }
      if (static_cast<int>(held.size()) == count) {
        lockFds_ = std::move(held);
        port_ = base;
      } else {
        for (const int fd : held) ::close(fd);
      }
    }
  }
  ~HeldLoopbackPort() {
    for (const int fd : lockFds_) ::close(fd);
  }
  HeldLoopbackPort(const HeldLoopbackPort&) = delete;
  HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

  /// The (first) port, or 0 when none could be had.
  int port() const { return port_; }

 private:
  // Below the kernel's ephemeral range (32768 and up by default) and above the usual
  // well-known services.
  static constexpr int kFirst = 20000;
  static constexpr int kLast = 32000;

  static unsigned& Counter() {
    static unsigned n = 0;
    return n;
  }
  /// True when nothing else listens on the port (another program outside the tests).
  static bool Bindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  int port_ = 0;
  std::vector<int> lockFds_;
};

inline std::string NatsServerProgram() {
  for (const char* p :
       {"/usr/sbin/nats-server", "/usr/bin/nats-server", "/usr/local/bin/nats-server"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "nats-server";
}

class NatsServerProcess {
 public:
  NatsServerProcess() {
    if (port_.port() == 0) {
      made_ = Error{"no free loopback port for the test server"};
      return;
    }
    ServerFolderSettings s;
    s.port = port_.port();
    made_ = SetUpServerFolder(serverDir(), s);
  }
  ~NatsServerProcess() { Stop(SIGTERM); }
  NatsServerProcess(const NatsServerProcess&) = delete;
  NatsServerProcess& operator=(const NatsServerProcess&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path serverDir() const { return dir_.path() / "server"; }
  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_.port()); }
  std::filesystem::path logFile() const { return dir_.path() / "server.log"; }
  bool running() const { return pid_ > 0; }

  /// Starts the server and waits until it says it is ready.
  Status Start() {
    if (!made_) return made_;
    if (pid_ > 0) return Error{"already running"};
    const std::string program = NatsServerProgram();
    const std::string config = (serverDir() / "nats-server.conf").string();
    const std::string log = logFile().string();
    const size_t readyBefore = CountInLog("Server is ready");
    pid_ = ::fork();
    if (pid_ < 0) return Error{"fork failed"};
    if (pid_ == 0) {
      // The server goes with the test even when the test crashes.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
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
        return Error{"nats-server exited at start (is it installed? scripts/setup); its log:\n" +
                     ReadLog()};
      }
      if (std::chrono::steady_clock::now() >= end)
        return Error{"nats-server not ready; its log:\n" + ReadLog()};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }

  /// Stops the server (SIGKILL: as a crash) and waits for it to be gone.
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
  Status Reload() {
    if (pid_ <= 0) return Error{"not running"};
    const size_t before = CountInLog("Reloaded server configuration");
    ::kill(pid_, SIGHUP);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (CountInLog("Reloaded server configuration") == before) {
      if (std::chrono::steady_clock::now() >= end) return Error{"no reload; log:\n" + ReadLog()};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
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

  Result<CloudIdentity> AdminIdentity() const {
    return CloudIdentity::Load(AdminIdentityFileIn(serverDir()));
  }

  /// Provisions a device (reloading the server when it runs); returns its identity file.
  Result<std::filesystem::path> Provision(const std::string& deviceId) {
    const std::filesystem::path file =
        dir_.path() / ("identity-" + EscapeCloudKey(deviceId) + ".json");
    Result<CloudIdentity> id = ProvisionDevice(serverDir(), deviceId, file);
    if (!id) return Error{id.error()};
    if (pid_ > 0) {
      if (Status s = Reload(); !s) return Error{s.error()};
    }
    return file;
  }

  /// A connection with the given identity, not yet online.
  Result<std::shared_ptr<NatsConnection>> Connect(CloudIdentity identity,
                                                  int requestTimeoutMs = 1000) const {
    return NatsConnection::Start(NatsEndpoint{url(), std::move(identity), requestTimeoutMs});
  }

 private:
  TempDir dir_;
  HeldLoopbackPort port_;
  pid_t pid_ = -1;
  Status made_;
};

}  // namespace morvelle::testing
