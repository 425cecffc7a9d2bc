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

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/identity.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/server/provisioning.h"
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
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "morvelle-test-ports";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::all, ec);
    // Start at a place that differs between processes so that they seldom contend.
    const int span = kLast - kFirst + 2 - count;
    const int offset = static_cast<int>(
        (static_cast<unsigned>(::getpid()) * 7919u + static_cast<unsigned>(++Counter()) * 104729u) %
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

/// Wakes whoever waits on the output of one or more server processes: the outputs of a
/// cluster's nodes share one, so that a test can wait for a line from any node.
struct OutputSignal {
  std::mutex mutex;
  std::condition_variable changed;
};

/// What a server process writes (its log), read from a pipe on a thread of its own so that a
/// test waits for the line it needs (ready, reloaded, a new leader) instead of polling for it.
/// The text of every run of the process is kept, one run after the other.
class ServerOutput {
 public:
  explicit ServerOutput(std::shared_ptr<OutputSignal> signal = std::make_shared<OutputSignal>())
      : signal_(std::move(signal)) {}
  ~ServerOutput() { JoinReader(); }
  ServerOutput(const ServerOutput&) = delete;
  ServerOutput& operator=(const ServerOutput&) = delete;

  /// Before a fork: a new pipe; returns its write end, for the child's output (-1 on failure).
  int OpenForChild() {
    JoinReader();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    return writeFd_;
  }
  /// After the fork, in the parent: reads until the child's output closes (it exited).
  void StartReading() {
    ::close(writeFd_);
    writeFd_ = -1;
    {
      std::lock_guard lock(signal_->mutex);
      open_ = true;
    }
    reader_ = std::thread([this] {
      char buffer[4096];
      while (true) {
        const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(signal_->mutex);
        if (n <= 0) {
          open_ = false;
          signal_->changed.notify_all();
          return;
        }
        text_.append(buffer, static_cast<size_t>(n));
        signal_->changed.notify_all();
      }
    });
  }
  /// When the fork failed: the pipe goes.
  void Abandon() {
    if (writeFd_ >= 0) ::close(writeFd_);
    if (readFd_ >= 0) ::close(readFd_);
    writeFd_ = readFd_ = -1;
  }

  OutputSignal& signal() const { return *signal_; }
  std::string Text() const {
    std::lock_guard lock(signal_->mutex);
    return text_;
  }
  /// How many times `text` came so far.
  size_t Count(const std::string& text) const {
    std::lock_guard lock(signal_->mutex);
    return CountLocked(text);
  }
  /// The same, for a caller that holds the signal's mutex (a condition of WaitForOutput).
  size_t CountLocked(const std::string& text) const {
    size_t n = 0;
    for (size_t at = text_.find(text); at != std::string::npos; at = text_.find(text, at + 1)) ++n;
    return n;
  }
  size_t SizeLocked() const { return text_.size(); }
  /// Waits until `text` came more than `before` times; false when the process closed its
  /// output first (it exited) or the time ran out.
  bool WaitForMore(const std::string& text, size_t before, std::chrono::milliseconds patience) {
    std::unique_lock lock(signal_->mutex);
    signal_->changed.wait_for(lock, patience, [&] { return CountLocked(text) > before || !open_; });
    return CountLocked(text) > before;
  }
  /// Waits until the process closed its output; false when the time ran out first.
  bool WaitClosed(std::chrono::milliseconds patience) {
    std::unique_lock lock(signal_->mutex);
    return signal_->changed.wait_for(lock, patience, [&] { return !open_; });
  }

 private:
  void JoinReader() {
    if (reader_.joinable()) reader_.join();
    if (readFd_ >= 0) ::close(readFd_);
    readFd_ = -1;
  }

  std::shared_ptr<OutputSignal> signal_;
  std::string text_;
  bool open_ = false;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::thread reader_;
};

/// Waits until `done` holds, checked (with the signal's mutex held) each time any output
/// sharing `signal` grows or closes; false when the time ran out first.
template <typename Condition>
bool WaitForOutput(OutputSignal& signal, Condition done, std::chrono::milliseconds patience) {
  std::unique_lock lock(signal.mutex);
  return signal.changed.wait_for(lock, patience, done);
}

/// Starts nats-server with a configuration; its output goes to `output`. The server goes
/// with the test process even when the test crashes. Returns the child's id, or -1.
inline pid_t SpawnNatsServer(const std::string& config, ServerOutput& output) {
  const std::string program = NatsServerProgram();
  const int out = output.OpenForChild();
  if (out < 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    output.Abandon();
    return -1;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(program.c_str(), program.c_str(), "-c", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  output.StartReading();
  return pid;
}

/// Sends `signal` to a server and waits for it to be gone (killing it when it lingers).
inline void StopNatsServer(pid_t pid, int signal, ServerOutput& output) {
  if (pid <= 0) return;
  ::kill(pid, signal);
  if (!output.WaitClosed(kPatience)) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

class NatsServerProcess {
 public:
  /// `websocket`: the server listens for WebSocket clients too (plain, on loopback).
  explicit NatsServerProcess(bool websocket = false) {
    if (websocket) wsPort_ = std::make_unique<HeldLoopbackPort>();
    if (port_.port() == 0 || (wsPort_ && wsPort_->port() == 0)) {
      made_ = Error{"no free loopback port for the test server"};
      return;
    }
    ServerFolderSettings s;
    s.port = port_.port();
    if (wsPort_) s.websocketPort = wsPort_->port();
    made_ = SetUpServerFolder(serverDir(), s);
  }
  ~NatsServerProcess() { Stop(SIGTERM); }
  NatsServerProcess(const NatsServerProcess&) = delete;
  NatsServerProcess& operator=(const NatsServerProcess&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path serverDir() const { return dir_.path() / "server"; }
  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_.port()); }
  /// The WebSocket listener's port (0 without one).
  int websocketPort() const { return wsPort_ ? wsPort_->port() : 0; }
  bool running() const { return pid_ > 0; }

  /// Starts the server and waits until it says it is ready.
  Status Start() {
    if (!made_) return made_;
    if (pid_ > 0) return Error{"already running"};
    const size_t readyBefore = output_.Count("Server is ready");
    pid_ = SpawnNatsServer((serverDir() / "nats-server.conf").string(), output_);
    if (pid_ < 0) return Error{"cannot start nats-server"};
    if (!output_.WaitForMore("Server is ready", readyBefore, kPatience)) {
      const bool exited = output_.WaitClosed(std::chrono::milliseconds(0));
      Stop(SIGKILL);
      if (exited) {
        return Error{"nats-server exited at start (is it installed? scripts/setup); its log:\n" +
                     ReadLog()};
      }
      return Error{"nats-server not ready; its log:\n" + ReadLog()};
    }
    return {};
  }

  /// Stops the server (SIGKILL: as a crash) and waits for it to be gone.
  void Stop(int signal = SIGTERM) {
    StopNatsServer(pid_, signal, output_);
    pid_ = -1;
  }

  /// Reloads the configuration (after provisioning) and waits until the server says so.
  Status Reload() {
    if (pid_ <= 0) return Error{"not running"};
    const size_t before = output_.Count("Reloaded server configuration");
    ::kill(pid_, SIGHUP);
    if (!output_.WaitForMore("Reloaded server configuration", before, kPatience)) {
      return Error{"no reload; log:\n" + ReadLog()};
    }
    return {};
  }

  std::string ReadLog() const { return output_.Text(); }
  size_t CountInLog(const std::string& text) const { return output_.Count(text); }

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
  std::unique_ptr<HeldLoopbackPort> wsPort_;
  ServerOutput output_;
  pid_t pid_ = -1;
  Status made_;
};

}  // namespace morvelle::testing
