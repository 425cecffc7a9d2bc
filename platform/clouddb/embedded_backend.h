// Private to platform and app: the engine's start-up, stores and backends.
// The embedded backend: the tree on this device only, so that the game plays with no server.
// Documents live in memory; with a file, changes are written back once per drain (one
// transaction) and when the backend closes. Listeners are served in process.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/clouddb/backend.h"
#include "platform/clouddb/cloud_file.h"

namespace morvelle {

class EmbeddedBackend final : public CloudBackend {
 public:
  static std::unique_ptr<EmbeddedBackend> InMemory(Post post);
  static Result<std::unique_ptr<EmbeddedBackend>> Open(const std::filesystem::path& file,
                                                       Post post);
  ~EmbeddedBackend() override;

  void Write(CloudWrite write, std::function<void(CloudWriteOutcome)> done) override;
  void Read(CloudLocation where, CloudPath path,
            std::function<void(Result<CloudValue>)> done) override;
  void Watch(uint64_t watchId, CloudLocation where, CloudWatchEvents* events) override;
  void Unwatch(uint64_t watchId) override;
  void AfterDrain() override;
  CloudConnection Connection() const override { return CloudConnection::Local; }
  size_t PendingWrites() const override { return 0; }

 private:
  explicit EmbeddedBackend(Post post) : post_(std::move(post)) {}
  void WriteBack();

  struct WatchEntry {
    CloudLocation where;
    CloudWatchEvents* events;
  };

  Post post_;
  std::unique_ptr<CloudFile> file_;
  std::map<std::string, CloudDocuments> areas_;
  std::map<std::string, std::set<CloudPath>> dirty_;
  std::map<uint64_t, WatchEntry> watches_;
  bool failing_ = false;  // the last write-back failed (logged once per run of failures)
};

}  // namespace morvelle
