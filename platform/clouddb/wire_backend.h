// The networked tree over the wire client (wire_client.h), for platforms without the C client
// (the browser). The same buckets, keys, values and guarantees as the desktop's NatsBackend:
//
// - Writes go one at a time in the order issued, through the outbox of the cloud file (when
//   there is one) until the server acknowledges them, so writes made offline are sent once the
//   server is back. Each write carries an id the server de-duplicates on, so one sent twice
//   lands once; a value inside a document is changed by read, change and compare-and-set on
//   the document's revision, retried on a race; a compare-and-set whose answer was lost finds
//   out whether it landed by asking again with a revision that cannot match.
// - Reads see every earlier write; they wait for the connection up to the read time-out.
// - A watch of the switches follows the changes the bucket republishes on plain subjects and
//   reads the current values by direct get (change_feed.h): nothing is made on the server for
//   it. The current values are read again after every reconnection and every half minute, so
//   nothing missed meanwhile stays missed.
// - A refusal by the server (permissions) fails the write, read or watch and is not retried.
//
// Runs on the main thread: the client is polled at the start of each drain of the tree, and
// every outcome is posted to run in that same drain.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "platform/clouddb/backend.h"
#include "platform/clouddb/cloud_file.h"
#include "platform/clouddb/wire_client.h"

namespace morvelle {

struct WireCloudOptions {
  /// The connection, shared with claims and push messages; outlives the backend.
  WireClient* client = nullptr;
  std::string bucketPrefix = "morvelle";
  /// Keeps writes not yet acknowledged across restarts; null keeps them in memory only.
  std::unique_ptr<CloudFile> outbox;
  int readTimeoutMs = 10000;
};

class WireBackend final : public CloudBackend {
 public:
  /// Writes left in the outbox by an earlier run go first.
  static Result<std::unique_ptr<WireBackend>> Start(WireCloudOptions options, Post post);
  ~WireBackend() override;

  void Write(CloudWrite write, std::function<void(CloudWriteOutcome)> done) override;
  void Read(CloudLocation where, CloudPath path,
            std::function<void(Result<CloudValue>)> done) override;
  void Watch(uint64_t watchId, CloudLocation where, CloudWatchEvents* events) override;
  void Unwatch(uint64_t watchId) override;
  void BeforeDrain() override;
  CloudConnection Connection() const override { return options_.client->State(); }
  size_t PendingWrites() const override { return pendingWrites_; }

  struct Op;
  struct WatchState;

 private:
  struct Detail;  // the requests and their answers (wire_backend.cpp)
  friend struct Detail;

  WireBackend(WireCloudOptions options, Post post);
  std::string BucketOf(const std::string& area) const;

  WireCloudOptions options_;
  Post post_;
  WireClient& client_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::deque<std::unique_ptr<Op>> ops_;
  bool busy_ = false;  // the front op has a request in flight
  size_t pendingWrites_ = 0;
  uint64_t nextOnceId_ = 0;
  std::string changesPrefix_;
  std::minstd_rand random_;
  std::map<uint64_t, std::unique_ptr<WatchState>> watches_;
};

}  // namespace morvelle
