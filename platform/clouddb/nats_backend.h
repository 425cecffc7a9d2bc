// Private to platform and app: the engine's start-up, stores and backends.
// The networked backend: the tree in NATS JetStream key-value buckets, one bucket per area
// ("<prefix>_users", "<prefix>_tickets"), one key per document (cloud_path.h), the value the
// document's JSON text. A stored value that is not JSON (written by another tool) reads as
// the text it holds.
//
// Reliability:
// - Writes go through one ordered queue on a worker thread, and through the outbox of the
//   cloud file (when there is one) until the server acknowledges them, so that writes made
//   offline, or before the game quit offline, are sent in order once the server is back.
// - Each write carries an id the server de-duplicates on, so a write sent twice (a reply lost
//   with the link) lands once. A value inside a document is changed by read, change and
//   compare-and-set on the document's revision, retried on a race; a whole document is
//   simply replaced. A compare-and-set whose reply was lost finds out whether it landed by
//   asking the server for that id again with a revision that cannot match.
// - Watches of the switches ("tickets") follow the bucket's republished changes and read the
//   current values by direct get (change_feed.h): nothing is made on the server for them. They
//   read every value again after a reconnection, so the latest of every change made meanwhile
//   arrives. Watches of other areas (administrators' tools) are consumers, which resume after
//   a reconnection or a server restart where they stopped. A watch whose connection had to be
//   replaced starts over and reports every current value again.
// - Reads wait for the connection up to the read time-out, then fail.
// - A refusal by the server (permissions) fails the write, read or watch with a message and
//   is not retried.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clouddb/backend.h"
#include "platform/clouddb/change_feed.h"
#include "platform/clouddb/cloud_file.h"
#include "platform/clouddb/nats_connection.h"

typedef struct __kvStore kvStore;

namespace morvelle {

/// The bucket that holds an area: "<prefix>_<area>".
std::string CloudBucketName(std::string_view prefix, std::string_view area);

struct NatsCloudOptions {
  std::shared_ptr<NatsConnection> connection;
  std::string bucketPrefix = "morvelle";
  /// Keeps writes not yet acknowledged across restarts; null keeps them in memory only.
  std::unique_ptr<CloudFile> outbox;
  int readTimeoutMs = 10000;
};

class NatsBackend final : public CloudBackend {
 public:
  /// Starts the worker; writes left in the outbox by an earlier run go first.
  static Result<std::unique_ptr<NatsBackend>> Start(NatsCloudOptions options, Post post);
  /// Stops the worker and the watches (writes not yet sent stay in the outbox).
  ~NatsBackend() override;

  void Write(CloudWrite write, std::function<void(CloudWriteOutcome)> done) override;
  void Read(CloudLocation where, CloudPath path,
            std::function<void(Result<CloudValue>)> done) override;
  void Watch(uint64_t watchId, CloudLocation where, CloudWatchEvents* events) override;
  void Unwatch(uint64_t watchId) override;
  void AfterDrain() override;
  CloudConnection Connection() const override;
  size_t PendingWrites() const override { return pendingWrites_.load(); }

 private:
  struct Op;
  struct WatchTask;
  struct Detail;  // the worker's and watches' code (nats_backend.cpp)
  friend struct Detail;

  NatsBackend(NatsCloudOptions options, Post post);
  void RunWorker();
  void RunWatch(const std::shared_ptr<WatchTask>& task);
  void RunFeedWatch(const std::shared_ptr<WatchTask>& task);
  ChangeFeedOptions FeedOf(const CloudLocation& where) const;
  kvStore* Bucket(const std::string& area, std::string* error);
  std::string BucketOf(const std::string& area) const;

  NatsCloudOptions options_;
  Post post_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> pendingWrites_{0};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Op>> ops_;
  std::thread worker_;

  std::mutex watchMutex_;
  std::map<uint64_t, std::shared_ptr<WatchTask>> watches_;
  std::vector<std::shared_ptr<WatchTask>> finishing_;
  std::atomic<size_t> finishingCount_{0};  // lets AfterDrain skip the lock

  std::mutex bucketMutex_;
  struct Bound {
    jsCtx* js;  // the connection's context it was bound with
    kvStore* kv;
  };
  std::map<std::string, Bound> buckets_;
  std::vector<kvStore*> oldBuckets_;  // bound to a connection since replaced
};

}  // namespace morvelle
