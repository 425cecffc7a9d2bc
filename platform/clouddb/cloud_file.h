// Private to platform and app: the engine's start-up, stores and backends.
// The cloud file of an installation's data folder (SQLite): the documents of the embedded
// tree, and the outbox of the networked one (writes not yet acknowledged by the server, kept
// across restarts so that nothing written offline is lost). One process at a time: the file
// stays locked while open. Thread-safe: the networked backend's worker removes delivered writes.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clouddb/backend.h"
#include "platform/clouddb/cloud_path.h"
#include "platform/core/result.h"

struct sqlite3;

namespace morvelle {

/// The cloud file inside a data folder.
std::filesystem::path CloudFileIn(const std::filesystem::path& dataDir);

class CloudFile {
 public:
  /// Opens or creates the file. Fails when another process holds it ("in use by another
  /// running game") or it cannot be made; a damaged file is moved aside to `<file>.damaged-N`
  /// (logged) and a new one started.
  static Result<std::unique_ptr<CloudFile>> Open(const std::filesystem::path& file);
  ~CloudFile();
  CloudFile(const CloudFile&) = delete;
  CloudFile& operator=(const CloudFile&) = delete;

  const std::filesystem::path& path() const { return file_; }

  /// Every stored document, by area.
  Result<std::vector<std::pair<std::string, CloudDocuments>>> LoadDocuments();
  /// Stores documents (null: removes them) in one transaction.
  Status SaveDocuments(const std::string& area,
                       const std::vector<std::pair<CloudPath, CloudValue>>& documents);

  /// Writes not yet delivered, oldest first. Rows that no longer make sense (an area since
  /// removed) are logged and dropped.
  Result<std::vector<CloudWrite>> LoadOutbox(const CloudLayout& layout);
  Status AddToOutbox(const CloudWrite& write);
  Status RemoveFromOutbox(const std::string& writeId);

 private:
  CloudFile() = default;
  Status Exec(const char* sql);

  std::mutex mutex_;
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  int lockFd_ = -1;
};

}  // namespace morvelle
