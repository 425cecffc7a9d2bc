/*
 * Keeps the cloud documents and the queue of writes still to be sent in one SQLite file, so that
 * both outlive the process. Open locks and checks the file, and puts an empty one in place of a
 * damaged one, before handing out the object. Documents are saved one transaction per call and
 * loaded grouped by area. A write stays in the outbox from AddToOutbox until RemoveFromOutbox
 * names its id. Loads and saves share one connection and take the same mutex.
 */
#include "platform/clouddb/cloud_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/files.h"
#include "platform/core/json_file.h"
#include "platform/core/log.h"

namespace morvelle {
namespace {

constexpr int kSchemaVersion = 1;

// Runs at every open, hence IF NOT EXISTS. AUTOINCREMENT never reuses a seq, even once the outbox
// has been emptied, so sorting by seq gives the order of adding.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS documents (
  area TEXT NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (area, key)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  path TEXT NOT NULL,
  value TEXT NOT NULL,
  expected TEXT NOT NULL
);
)sql";

// One prepared statement, finalized when its scope ends. It must be gone before sqlite3_close,
// which refuses to close a connection with live statements. Parameters count from 1, columns from
// 0.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  void Bind(int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, because callers pass temporaries that are gone
    // before Step.
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  int Step() { return sqlite3_step(stmt_); }
  std::string Text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
  }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

std::filesystem::path CloudFileIn(const std::filesystem::path& dataDir) {
  return dataDir / "cloud.sqlite";
}

Result<std::unique_ptr<CloudFile>> CloudFile::Open(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  const std::string where = file.string();

  std::unique_ptr<CloudFile> f(new CloudFile());
  f->file_ = file;
  // The file and its journal files live side by side; a link to a file elsewhere would put
  // them apart (and let the link decide where the game writes).
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (std::filesystem::is_symlink(file.string() + suffix, ec)) {
      return Error{file.string() + suffix + ": is a symbolic link; it must be a plain file"};
    }
  }
  // This descriptor holds the lock for the object's whole life; O_CLOEXEC keeps programs started
  // from here from inheriting it. A file created here is empty, which SQLite takes as a new
  // database.
  f->lockFd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (f->lockFd_ < 0) return Error{where + ": cannot be opened: " + std::strerror(errno)};
  if (::flock(f->lockFd_, LOCK_EX | LOCK_NB) != 0) {
    return Error{where + (errno == EWOULDBLOCK
                              ? ": in use by another running game"
                              : ": cannot be locked: " + std::string(std::strerror(errno)))};
  }

  // The first pass takes the file as found; if it proves damaged, the second works on a fresh one,
  // and a failure there is final.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (sqlite3_open_v2(file.c_str(), &f->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
      // SQLite can hand back a connection even when opening fails. Its message is read before the
      // close, and db_ is cleared so the destructor does not close it twice.
      std::string message = f->db_ ? sqlite3_errmsg(f->db_) : "out of memory";
      sqlite3_close(f->db_);
      f->db_ = nullptr;
      return Error{where + ": cannot be opened: " + message};
    }
    sqlite3_busy_timeout(f->db_, 2000);
    // Stays -1 when the file cannot be read as a database, which counts as damage below; a new
    // file reads 0.
    int version = -1;
    {
      Statement v(f->db_, "PRAGMA user_version");
      if (v.ok() && v.Step() == SQLITE_ROW) version = std::stoi(v.Text(0));
    }
    // Checked before anything is written, so that a newer file is neither changed nor taken for a
    // damaged one.
    if (version > kSchemaVersion) {
      return Error{where + ": written by a newer version of the game; left untouched"};
    }
    const bool sound = version >= 0 && f->Exec("PRAGMA journal_mode=WAL") &&
                       f->Exec("PRAGMA synchronous=NORMAL") && f->Exec(kSchema) &&
                       f->Exec(fmt::format("PRAGMA user_version={}", kSchemaVersion).c_str());
    bool checked = false;
    if (sound) {
      // Damaged pages can go unnoticed by the steps above; quick_check answers "ok" when it finds
      // none.
      Statement check(f->db_, "PRAGMA quick_check");
      checked = check.ok() && check.Step() == SQLITE_ROW && check.Text(0) == "ok";
    }
    if (sound && checked) return f;
    if (attempt == 1) break;
    // Damaged: keep it for inspection and start over with an empty file.
    sqlite3_close(f->db_);
    f->db_ = nullptr;
    const std::filesystem::path aside = FirstFreeName(file, ".damaged-");
    std::filesystem::rename(file, aside, ec);
    // These belong to the moved database and must not be applied to the new one.
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file.string() + suffix, ec);
    Log::Error(
        fmt::format("{}: damaged; moved aside to {} and started empty", where, aside.string()));
    ::close(f->lockFd_);
    f->lockFd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f->lockFd_ < 0 || ::flock(f->lockFd_, LOCK_EX | LOCK_NB) != 0) {
      return Error{where + ": cannot be created again after moving the damaged one aside"};
    }
  }
  return Error{where + ": cannot be set up"};
}

CloudFile::~CloudFile() {
  // Closed before the lock goes, so another game cannot get in while SQLite finishes its work on
  // the file.
  if (db_ != nullptr) sqlite3_close(db_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

// Takes no lock itself: callers other than Open already hold mutex_.
Status CloudFile::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    return Error{file_.string() + ": " + text};
  }
  return {};
}

Result<std::vector<std::pair<std::string, CloudDocuments>>> CloudFile::LoadDocuments() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, CloudDocuments>> areas;
  Statement select(db_, "SELECT area, key, value FROM documents ORDER BY area, key");
  if (!select.ok()) return Error{file_.string() + ": " + sqlite3_errmsg(db_)};
  int rc;
  while ((rc = select.Step()) == SQLITE_ROW) {
    const std::string area = select.Text(0);
    Result<CloudPath> path = PathOfStoredKey(select.Text(1));
    Result<CloudValue> value = ParseOrderedJson(select.Text(2), "document");
    if (!path || !value) {
      Log::Warning(fmt::format("{}: skipped a damaged document in area \"{}\"", file_.string(),
                               EscapeCloudKey(area)));
      continue;
    }
    // Rows come sorted by area, so comparing with the last entry is enough: rows in areas a, a, b
    // give two entries, the first with two documents.
    if (areas.empty() || areas.back().first != area) areas.emplace_back(area, CloudDocuments{});
    areas.back().second[std::move(path.value())] = std::move(value.value());
  }
  // The loop also ends on an error, and a partial list must not pass for the whole.
  if (rc != SQLITE_DONE) return Error{file_.string() + ": " + sqlite3_errmsg(db_)};
  return areas;
}

// A null value deletes its document and any other replaces it; the first failure gives up the
// whole batch.
Status CloudFile::SaveDocuments(const std::string& area,
                                const std::vector<std::pair<CloudPath, CloudValue>>& documents) {
  std::lock_guard lock(mutex_);
  if (Status s = Exec("BEGIN IMMEDIATE"); !s) return s;
  Statement upsert(db_, "INSERT OR REPLACE INTO documents(area, key, value) VALUES (?, ?, ?)");
  Statement remove(db_, "DELETE FROM documents WHERE area = ? AND key = ?");
  bool ok = upsert.ok() && remove.ok();
  for (const auto& [path, value] : documents) {
    if (!ok) break;
    Statement& s = value.is_null() ? remove : upsert;
    s.Bind(1, area);
    s.Bind(2, StoredKeyOf(path));
    if (!value.is_null()) s.Bind(3, ToJsonText(value));
    ok = s.Step() == SQLITE_DONE;
    s.Reset();
  }
  if (!ok) {
    // Copied first, since the rollback would overwrite it.
    std::string message = sqlite3_errmsg(db_);
    // The first failure is the one to report; a failed rollback leaves the
    // transaction to SQLite, which rolls it back when the file closes.
    (void)Exec("ROLLBACK");
    return Error{file_.string() + ": " + message};
  }
  return Exec("COMMIT");
}

Result<std::vector<CloudWrite>> CloudFile::LoadOutbox(const CloudLayout& layout) {
  std::lock_guard lock(mutex_);
  std::vector<CloudWrite> writes;
  Statement select(db_, "SELECT id, kind, path, value, expected FROM outbox ORDER BY seq");
  if (!select.ok()) return Error{file_.string() + ": " + sqlite3_errmsg(db_)};
  while (select.Step() == SQLITE_ROW) {
    CloudWrite w;
    w.id = select.Text(0);
    w.kind = select.Text(1) == "cas" ? CloudWrite::Kind::CompareAndSet : CloudWrite::Kind::Set;
    Result<CloudPath> path = PathOfStoredKey(select.Text(2));
    // The stored path is split into document and inner part by the layout given now. A row whose
    // path lies above the documents, or whose values do not parse, is left out of the result.
    Result<CloudLocation> where = path ? layout.Locate(path.value()) : Error{path.error()};
    Result<CloudValue> value = ParseOrderedJson(select.Text(3), "write");
    Result<CloudValue> expected = ParseOrderedJson(select.Text(4), "write");
    if (!where || where.value().aboveDocuments || !value || !expected) {
      Log::Warning(fmt::format("{}: dropped an unsendable cloud write ({})", file_.string(),
                               where ? "damaged value" : where.error()));
      continue;
    }
    w.value = std::move(value.value());
    w.expected = std::move(expected.value());
    w.where = std::move(where.value());
    writes.push_back(std::move(w));
  }
  return writes;
}

Status CloudFile::AddToOutbox(const CloudWrite& write) {
  std::lock_guard lock(mutex_);
  CloudPath path = write.where.document;
  path.insert(path.end(), write.where.inner.begin(), write.where.inner.end());
  // An id already queued is ignored and still counts as success, so adding a write twice queues it
  // once, with its first contents.
  Statement insert(
      db_, "INSERT OR IGNORE INTO outbox(id, kind, path, value, expected) VALUES (?, ?, ?, ?, ?)");
  if (!insert.ok()) return Error{file_.string() + ": " + sqlite3_errmsg(db_)};
  insert.Bind(1, write.id);
  insert.Bind(2, write.kind == CloudWrite::Kind::CompareAndSet ? "cas" : "set");
  insert.Bind(3, StoredKeyOf(path));
  insert.Bind(4, ToJsonText(write.value));
  insert.Bind(5, ToJsonText(write.expected));
  if (insert.Step() != SQLITE_DONE) return Error{file_.string() + ": " + sqlite3_errmsg(db_)};
  return {};
}

Status CloudFile::RemoveFromOutbox(const std::string& writeId) {
  std::lock_guard lock(mutex_);
  Statement remove(db_, "DELETE FROM outbox WHERE id = ?");
  if (!remove.ok()) return Error{file_.string() + ": " + sqlite3_errmsg(db_)};
  remove.Bind(1, writeId);
  // An id that is not queued deletes nothing and still succeeds.
  if (remove.Step() != SQLITE_DONE) return Error{file_.string() + ": " + sqlite3_errmsg(db_)};
  return {};
}

}  // namespace morvelle
