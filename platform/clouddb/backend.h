// Private to platform/clouddb.
// What a storage backend of the cloud tree does for CloudDatabase (not for game code).
//
// CloudDatabase checks paths, keeps listeners and requests, and runs every callback on the
// main thread; a backend stores documents and reports back by posting to the main queue.
// Calls into a backend come from the main thread only and never block it; a backend may work
// on threads of its own. Every `done` callback and every WatchEvents call is posted, so it
// runs in CloudDatabase::Drain, never inside the call that started the work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/cloud_value.h"
#include "platform/core/result.h"

namespace morvelle {

/// The backend's link to the server.
enum class CloudConnection {
  Local,       ///< embedded: always available
  Connecting,  ///< never connected yet
  Online,
  Offline,  ///< lost, or not reached at first; writes are kept and sent when it returns
};

/// A change to one document: replace it, change a value inside it, or compare and set.
struct CloudWrite {
  enum class Kind { Set, CompareAndSet };
  Kind kind = Kind::Set;
  CloudLocation where;
  CloudValue value;     ///< the new value at where.inner; null removes it
  CloudValue expected;  ///< CompareAndSet: the value at where.inner that allows the change
  /// Unique and kept for the write's whole life (retries, restarts): the server drops a copy
  /// that arrives twice.
  std::string id;
};

/// How a write ended.
struct CloudWriteOutcome {
  Status status;           ///< failed: refused or impossible; not written
  bool committed = false;  ///< the value was written (for CompareAndSet: the comparison held)
  CloudValue current;      ///< CompareAndSet: the value at where.inner afterwards
};

/// What a watch reports, on the main thread.
class CloudWatchEvents {
 public:
  virtual ~CloudWatchEvents() = default;
  /// The watch starts over (first start, reconnect): documents it reported are forgotten and
  /// every current one follows, then Ready.
  virtual void OnWatchReset(uint64_t watchId) = 0;
  /// A document under the watch has this value now (null: removed).
  virtual void OnWatchDocument(uint64_t watchId, const CloudPath& document, CloudValue value) = 0;
  /// Every current document has been reported; later calls are changes.
  virtual void OnWatchReady(uint64_t watchId) = 0;
  /// The watch cannot go on (refused by the server); no further calls for it.
  virtual void OnWatchFailed(uint64_t watchId, const std::string& message) = 0;
};

class CloudBackend {
 public:
  using Post = std::function<void(std::function<void()>)>;  ///< thread-safe, to the main queue

  virtual ~CloudBackend() = default;

  /// Applies writes in the order they are issued. `done` may be empty.
  virtual void Write(CloudWrite write, std::function<void(CloudWriteOutcome)> done) = 0;
  /// Reads the value at `path` (located at `where`). Reads see every earlier write.
  virtual void Read(CloudLocation where, CloudPath path,
                    std::function<void(Result<CloudValue>)> done) = 0;
  /// Watches the document at `where` (or, above documents, every document below it).
  virtual void Watch(uint64_t watchId, CloudLocation where, CloudWatchEvents* events) = 0;
  /// Ends a watch; nothing more is reported for it.
  virtual void Unwatch(uint64_t watchId) = 0;

  /// Main thread, once per drain, before the queue runs (what it posts runs in this drain).
  virtual void BeforeDrain() {}
  /// Main thread, once per drain, after the queue ran.
  virtual void AfterDrain() {}
  virtual CloudConnection Connection() const = 0;
  /// Writes issued and not yet applied (or refused).
  virtual size_t PendingWrites() const = 0;
};

}  // namespace morvelle
