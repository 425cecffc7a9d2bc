// Private to platform and app: the engine's start-up, stores and backends.
// One client connection to the NATS server, shared by the networked tree and push messages.
//
// Starting never blocks: the connection is made on a thread of its own and is retried for
// ever, and so is every reconnection after the link drops (a server restart, a network
// outage). The client shows its identity by signing the server's challenge; it reads only its
// own reply inboxes. Neither the address nor the identity is ever written to the log.
//
// Threads: the library calls back on its own threads; everything here is thread-safe except
// FlushLog, which writes to the engine log and so runs on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clouddb/backend.h"
#include "platform/clouddb/identity.h"
#include "platform/core/log.h"
#include "platform/core/result.h"

// The C client's types, kept out of the headers of the layers above.
typedef struct __natsConnection natsConnection;
typedef struct __jsCtx jsCtx;
typedef struct __natsOptions natsOptions;

namespace morvelle {

struct NatsEndpoint {
  std::string url;  ///< "nats://host:port"; may not carry a user or password
  CloudIdentity identity;
  int requestTimeoutMs = 2000;  ///< how long one request waits for the server's answer
  int firstContactMs = 3000;    ///< how long the first contact may take before the server
                                ///< counts as unreachable (said once; the tries go on)
};

/// Checks a server address: a nats:// (or tls://) URL with a host and no credentials in it.
Status CheckServerUrl(std::string_view url);

class NatsConnection {
 public:
  /// Starts connecting in the background.
  static Result<std::shared_ptr<NatsConnection>> Start(NatsEndpoint endpoint);
  /// Closes the connection (waking every waiting request) and waits for the library's last
  /// callback.
  ~NatsConnection();
  NatsConnection(const NatsConnection&) = delete;
  NatsConnection& operator=(const NatsConnection&) = delete;

  CloudConnection State() const { return state_.load(); }
  /// Counts connections made: +1 for the first and for every reconnection.
  uint64_t Generation() const { return generation_.load(); }
  /// Blocks the calling (never the main) thread until online, closed, or the timeout.
  bool WaitOnline(std::chrono::milliseconds timeout);
  /// Counts the rounds of tries to reach the server that failed (first contact and
  /// reconnections alike).
  uint64_t FailedTries() const { return failedTries_.load(); }
  /// Blocks the calling (never the main) thread until at least `count` tries have failed,
  /// the connection is closed, or the timeout. True when the count was reached.
  bool WaitFailedTries(uint64_t count, std::chrono::milliseconds timeout);
  /// Blocks the calling (never the main) thread until the server counts as unreachable or
  /// the link is lost (Offline), the connection is closed, or the timeout.
  bool WaitOffline(std::chrono::milliseconds timeout);
  /// Closes the connection for good: requests in flight fail at once, waiters wake.
  void Close();
  bool Closed() const { return closed_.load(); }

  const CloudIdentity& identity() const { return endpoint_.identity; }
  int requestTimeoutMs() const { return endpoint_.requestTimeoutMs; }

  /// A mark to pass to DeniedSince: permission refusals are counted from here.
  uint64_t DenialMark() const;
  /// True when the server refused this client an operation on `subject` (or on a subject
  /// containing it) since `mark`. The server answers a refused request with silence; its
  /// refusal arrives on the side, and this is where it is found.
  bool DeniedSince(uint64_t mark, std::string_view subject) const;

  /// Queues a line for the engine log (any thread).
  void QueueLog(LogLevel level, std::string text);
  /// Writes queued lines to the engine log. Main thread.
  void FlushLog();

  /// The C client's handles, for the backends. Null until the first connection attempt ran.
  /// When the library gives a connection up (it does after some refusals at sign-in), a new
  /// one replaces it: fetch these again after an operation failed; an old pointer stays valid
  /// (closed) until this object goes.
  natsConnection* raw() const { return conn_.load(); }
  jsCtx* jetStream() const { return js_.load(); }

 private:
  explicit NatsConnection(NatsEndpoint endpoint) : endpoint_(std::move(endpoint)) {}
  void Supervise();
  bool Connect();
  void SetOnline(natsConnection* nc);
  void NoteRefusal();
  void NoteUnreachable();  // first contact failed: Offline, said once

  struct Callbacks;  // the library's callbacks (nats_connection.cpp)
  friend struct Callbacks;

 public:
  struct CallbackGuard;  // what the callbacks reach this object through (nats_connection.cpp)

 private:
  CallbackGuard* guard_ = nullptr;

  NatsEndpoint endpoint_;
  natsOptions* options_ = nullptr;
  std::atomic<natsConnection*> conn_{nullptr};
  std::atomic<jsCtx*> js_{nullptr};
  std::atomic<CloudConnection> state_{CloudConnection::Connecting};
  std::atomic<uint64_t> generation_{0};
  std::atomic<uint64_t> failedTries_{0};
  std::atomic<bool> closed_{false};
  std::thread supervisor_;
  std::vector<std::pair<natsConnection*, jsCtx*>> retired_;  // given up by the library

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool libraryClosed_ = false;    // the library's closed callback ran for the current connection
  bool authRefused_ = false;      // logged once per run of refusals
  bool unreachableSaid_ = false;  // "cannot be reached" is logged once per connection
  std::vector<std::pair<uint64_t, std::string>> denials_;
  uint64_t denialCount_ = 0;
  std::vector<LogEntry> log_;
  std::string lastReport_;  // the library's last error report, and when it was logged
  std::chrono::steady_clock::time_point lastReportAt_{};
  uint64_t reportRepeats_ = 0;
  std::atomic<bool> logQueued_{false};  // lets FlushLog skip the lock when nothing is queued
};

}  // namespace morvelle
