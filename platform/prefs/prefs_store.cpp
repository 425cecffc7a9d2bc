/*
 * Keeps preferences as typed values in memory and mirrors them to a SQLite file. Open resolves the
 * path, takes a lock, has Load check and read the file whole, and sets a damaged file aside to
 * start afresh. Getters then answer from slots_ alone, while setters and deletes change slots_ and
 * queue the touched slots in dirty_ or raise clearAll_. Flush, called directly or through
 * MaybeWriteBack, has WriteBack put the queue into one transaction and empties it after a
 * successful commit. Without a database connection the same code works as a plain in-memory store.
 */
#include "platform/prefs/prefs_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/prefs_schema.h"

namespace morvelle {
namespace {

namespace fs = std::filesystem;

// Side files that can hold part of a store's content and so must travel with it. "-shm" is absent
// because SQLite can rebuild it from the WAL.
constexpr std::string_view kSidecarSuffixes[] = {"-wal", "-journal"};

// SQLite leaves a null handle when it cannot allocate a connection, hence the fallback text. Take
// the message before another call on the connection replaces it.
std::string SqliteMessage(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

bool IsDamageCode(int rc) {
  // Extended codes carry their primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff gives 11, SQLITE_CORRUPT. Comparing the full code would miss such variants, and Open
  // would refuse the file instead of setting it aside.
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Status Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Error{SqliteMessage(db)};
  }
  return {};
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

/// Resets a cached statement when leaving the scope, whatever happened.
class ResetOnExit {
 public:
  // Create the guard before binding: values bound with SQLITE_STATIC point into memory the
  // statement does not own, and the destructor drops those pointers on early returns too.
  explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~ResetOnExit() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

// The view points into SQLite's buffer and ends with the next step, reset or finalize, so callers
// copy what they keep. The text is fetched before its size because the fetch may convert the
// value; using the size keeps embedded zero bytes.
std::string_view ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  return text ? std::string_view(text, static_cast<size_t>(size)) : std::string_view();
}

std::string_view StorageClassName(int sqliteType) {
  switch (sqliteType) {
    case SQLITE_INTEGER:
      return "an integer";
    case SQLITE_FLOAT:
      return "a real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "a blob";
    default:
      return "null";
  }
}

// A file's new name is durable only once its directory is synced. This is best effort: a failure
// is ignored, since the file itself is already usable.
void SyncDirectory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

fs::path WithSuffix(const fs::path& file, std::string_view suffix) {
  fs::path result = file;
  result += std::string(suffix);
  return result;
}

/// Takes the advisory lock beside the store. flock locks belong to the open file description,
/// so a second open in this process is refused just like one from another process, and the
/// kernel drops the lock when the holder exits or crashes.
Result<int> LockStore(const fs::path& file, bool& inUse) {
  // The lock sits on a separate file because MoveAside renames the store itself; a lock on the
  // store would move away with the damaged copy.
  const fs::path lockFile = WithSuffix(file, ".lock");
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    return Error{
        fmt::format("cannot open the lock file {}: {}", lockFile.string(), std::strerror(errno))};
  }
  int rc;
  do {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of blocking the game; a
    // signal merely repeats the attempt.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      inUse = true;
      return Error{fmt::format("the store {} is in use by another running game", file.string())};
    }
    return Error{fmt::format("cannot lock the store {}: {}", file.string(), std::strerror(error))};
  }
  // The caller now owns the descriptor, and closing it releases the lock.
  return fd;
}

/// Moves a damaged store file, with the journal files that belong to it, to the first free
/// `<file>.damaged-N`. Nothing that already exists is overwritten. The caller holds the lock.
Result<fs::path> MoveAside(const fs::path& file) {
  std::error_code ec;
  {
    // A candidate counts as taken if its journals exist, even without a main file; otherwise the
    // renames below could overwrite a journal kept from an earlier copy.
    const fs::path aside = FirstFreeName(file, ".damaged-", [](const fs::path& candidate) {
      std::error_code e;
      bool taken = fs::exists(candidate, e);
      for (const auto suffix : kSidecarSuffixes) {
        taken = taken || fs::exists(WithSuffix(candidate, suffix), e);
      }
      return taken;
    });
    fs::rename(file, aside, ec);
    if (ec) return Error{fmt::format("cannot move it to {}: {}", aside.string(), ec.message())};
    // A journal left beside the new empty file would be replayed into it: move it along.
    for (const auto suffix : kSidecarSuffixes) {
      const fs::path sidecar = WithSuffix(file, suffix);
      if (!fs::exists(sidecar, ec)) continue;
      // The suffix goes after the whole new name, as in "prefs.sqlite.damaged-N-wal", which is
      // where SQLite looks for the journal when the copy is opened.
      fs::rename(sidecar, WithSuffix(aside, suffix), ec);
      if (ec) return Error{fmt::format("cannot move {} aside: {}", sidecar.string(), ec.message())};
    }
    fs::remove(WithSuffix(file, "-shm"), ec);
    SyncDirectory(file.parent_path());
    return aside;
  }
}

/// What reading a store file gave.
struct Loaded {
  enum class Outcome { Ok, Damaged, Failed };
  Outcome outcome = Outcome::Failed;
  std::string reason;  // why it is damaged or failed
  bool newer = false;  // failed because a newer layout wrote it
  // Set only for Ok, and then the receiver must close it; the other outcomes have already closed
  // the connection.
  sqlite3* db = nullptr;
  std::map<std::string, PrefValue, std::less<>> values;
};

Loaded Failed(sqlite3* db, std::string reason) {
  // close_v2 accepts a null handle and also a connection with unfinalized statements, which it
  // keeps alive until the last one is finalized. Load relies on this, as its Statement locals are
  // destroyed after this call.
  sqlite3_close_v2(db);
  return {Loaded::Outcome::Failed, std::move(reason), false, nullptr, {}};
}

Loaded Damaged(sqlite3* db, std::string reason) {
  sqlite3_close_v2(db);
  return {Loaded::Outcome::Damaged, std::move(reason), false, nullptr, {}};
}

/// A failed SQLite call during the read: damage when SQLite says the file is corrupt or not
/// a database, otherwise an outside failure (I/O, permissions, another program's lock).
Loaded FromSqliteError(sqlite3* db, int rc, const fs::path& file) {
  // The message is copied into a string before Damaged closes the connection it comes from.
  if (IsDamageCode(rc)) return Damaged(db, SqliteMessage(db));
  return Failed(db, fmt::format("cannot read the store {}: {}", file.string(), SqliteMessage(db)));
}

/// Reads one row into values; false with a reason when the row is not one the game wrote.
bool ReadRow(sqlite3_stmt* stmt, std::map<std::string, PrefValue, std::less<>>& values,
             std::string& reason) {
  if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) {
    reason = fmt::format("a key is stored as {}", StorageClassName(sqlite3_column_type(stmt, 0)));
    return false;
  }
  std::string key(ColumnText(stmt, 0));
  const std::string_view typeName = ColumnText(stmt, 1);
  const int storage = sqlite3_column_type(stmt, 2);
  const auto type = ParsePrefType(typeName);
  const auto misfit = [&] {
    reason = fmt::format("key \"{}\" has type \"{}\" but holds {}", key, typeName,
                         StorageClassName(storage));
    return false;
  };
  // An unknown type name, such as "bool", is treated like a value that does not fit its type.
  if (!type) return misfit();
  switch (*type) {
    case PrefType::Int: {
      if (storage != SQLITE_INTEGER) return misfit();
      const int64_t value = sqlite3_column_int64(stmt, 2);
      // Checked in 64 bits before narrowing: 2147483648 is reported here, whereas a cast would
      // turn it into -2147483648.
      if (value < std::numeric_limits<int32_t>::min() ||
          value > std::numeric_limits<int32_t>::max()) {
        reason = fmt::format("key \"{}\" holds {}, outside the 32-bit range", key, value);
        return false;
      }
      values.emplace(std::move(key), static_cast<int32_t>(value));
      return true;
    }
    case PrefType::Float: {
      // NaN cannot be stored as a real, so it is written as null.
      if (storage == SQLITE_NULL) {
        values.emplace(std::move(key), std::numeric_limits<float>::quiet_NaN());
        return true;
      }
      if (storage != SQLITE_FLOAT) return misfit();
      const double value = sqlite3_column_double(stmt, 2);
      // Infinities pass and stay infinite. A finite 1e39 is refused because it exceeds the float
      // maximum of about 3.4e38, and converting it would be undefined behaviour.
      if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        reason = fmt::format("key \"{}\" holds {}, outside the float range", key, value);
        return false;
      }
      values.emplace(std::move(key), static_cast<float>(value));
      return true;
    }
    case PrefType::String:
      if (storage != SQLITE_TEXT) return misfit();
      values.emplace(std::move(key), std::string(ColumnText(stmt, 2)));
      return true;
  }
  return misfit();
}

/// Opens the file and reads it whole, telling a sound store from a damaged one. A new or
/// empty file gets the schema. On Ok the connection is ready for writing.
Loaded Load(const fs::path& file) {
  sqlite3* db = nullptr;
  // CREATE lets a missing file take the same route as an empty one. NOMUTEX drops SQLite's own
  // locking, so the connection must not be used by two threads at once.
  int rc = sqlite3_open_v2(
      file.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
      nullptr);
  if (rc != SQLITE_OK) {
    return Failed(db,
                  fmt::format("cannot open the store {}: {}", file.string(), SqliteMessage(db)));
  }
  sqlite3_extended_result_codes(db, 1);
  // A crafted file must not run anything beyond plain reads and writes of its table.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (Status s = Exec(db, prefs_schema::kLockingPragma); !s) {
    return Failed(db, fmt::format("cannot open the store {}: {}", file.string(), s.error()));
  }

  // The first read: a file that is not a database fails here.
  sqlite3_stmt* raw = nullptr;
  rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr);
  // A failed prepare sets raw to null, so the wrapper then owns nothing; this also makes it
  // possible to reuse raw for the later statements.
  Statement check(raw);
  if (rc != SQLITE_OK) return FromSqliteError(db, rc, file);
  std::string checkResult;
  while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
    // A sound file yields the single row "ok", a damaged one a row for each problem. The first is
    // enough for the message, but stepping goes on so that a read error still shows in rc.
    if (checkResult.empty()) checkResult = ColumnText(check.get(), 0);
  }
  if (rc != SQLITE_DONE) return FromSqliteError(db, rc, file);
  if (checkResult != "ok") return Damaged(db, fmt::format("integrity check: {}", checkResult));
  check.reset();

  // Fetches the layout version, the number of schema objects and whether a table named prefs
  // exists, the three facts the checks below decide on.
  rc = sqlite3_prepare_v2(db,
                          "SELECT (SELECT user_version FROM pragma_user_version), "
                          "(SELECT count(*) FROM sqlite_schema), "
                          "(SELECT count(*) FROM sqlite_schema "
                          " WHERE type = 'table' AND name = 'prefs')",
                          -1, &raw, nullptr);
  Statement schema(raw);
  if (rc != SQLITE_OK) return FromSqliteError(db, rc, file);
  rc = sqlite3_step(schema.get());
  if (rc != SQLITE_ROW) return FromSqliteError(db, rc, file);
  const int64_t version = sqlite3_column_int64(schema.get(), 0);
  const int64_t objects = sqlite3_column_int64(schema.get(), 1);
  const int64_t prefsTables = sqlite3_column_int64(schema.get(), 2);
  schema.reset();

  // Tested before the layout checks, because a later layout may differ in its tables and would
  // otherwise be called damaged and moved aside.
  if (version > prefs_schema::kVersion) {
    Loaded newer = Failed(db, fmt::format("the store {} was written by a newer version of the "
                                          "game (layout {}, this one reads up to {}); it was "
                                          "left untouched",
                                          file.string(), version, prefs_schema::kVersion));
    newer.newer = true;
    return newer;
  }
  // A zero-length file also reads as version 0 with no objects. Version 0 with objects belongs to
  // some other database and falls through to the layout check.
  if (version == 0 && objects == 0) {
    // New (or empty) file: give it the schema in one transaction.
    Status s = Exec(db, prefs_schema::kJournalPragmas);
    if (s) s = Exec(db, "BEGIN IMMEDIATE");
    if (s) s = Exec(db, prefs_schema::kCreateTable);
    if (s) s = Exec(db, fmt::format("PRAGMA user_version = {}", prefs_schema::kVersion).c_str());
    if (s) s = Exec(db, "COMMIT");
    if (!s) {
      return Failed(db, fmt::format("cannot create the store {}: {}", file.string(), s.error()));
    }
    return {Loaded::Outcome::Ok, {}, false, db, {}};
  }
  // A WITHOUT ROWID table has no separate schema entry for its primary key, so a proper store has
  // exactly one object. An index added by hand makes objects 2 and the file counts as damaged.
  if (version != prefs_schema::kVersion || objects != 1 || prefsTables != 1) {
    return Damaged(db, fmt::format("not a prefs store layout (version {}, {} schema objects)",
                                   version, objects));
  }

  rc = sqlite3_prepare_v2(db, prefs_schema::kSelectAll, -1, &raw, nullptr);
  Statement select(raw);
  if (rc != SQLITE_OK) {
    // The table exists, so a failed prepare means its columns are not ours.
    if ((rc & 0xff) == SQLITE_ERROR) return Damaged(db, SqliteMessage(db));
    return FromSqliteError(db, rc, file);
  }
  Loaded loaded{Loaded::Outcome::Ok, {}, false, db, {}};
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    std::string reason;
    // One bad row condemns the whole file and drops the rows read so far, so the game never runs
    // on a partial set of values.
    if (!ReadRow(select.get(), loaded.values, reason)) return Damaged(db, std::move(reason));
  }
  if (rc != SQLITE_DONE) return FromSqliteError(db, rc, file);
  select.reset();

  // Left until the contents are accepted, so a file refused above keeps its journal mode. The
  // synchronous setting belongs to the connection and must be given on each open.
  if (Status s = Exec(db, prefs_schema::kJournalPragmas); !s) {
    return Failed(db, fmt::format("cannot open the store {}: {}", file.string(), s.error()));
  }
  return loaded;
}

bool SameValue(const PrefValue& a, const PrefValue& b) {
  // Values of different types differ even when numerically equal, so int 1 replaces float 1.0. The
  // check also guarantees that the std::get below finds a float.
  if (a.index() != b.index()) return false;
  // Compare float bits: NaN equals itself and -0 differs from 0, as they are stored.
  if (const float* f = std::get_if<float>(&a)) {
    // 0.0f is 0x00000000 and -0.0f is 0x80000000, so they differ here although == calls them
    // equal. Under ==, setting NaN again would count as a change each time.
    return std::bit_cast<uint32_t>(*f) == std::bit_cast<uint32_t>(std::get<float>(b));
  }
  return a == b;
}

}  // namespace

// These names are stored in the type column and spelled out in the table's CHECK, so changing one
// makes existing rows unreadable and new writes fail.
std::string_view PrefTypeName(PrefType type) {
  switch (type) {
    case PrefType::Int:
      return "int";
    case PrefType::Float:
      return "float";
    case PrefType::String:
      return "string";
  }
  return "int";
}

std::optional<PrefType> ParsePrefType(std::string_view name) {
  // Searching through PrefTypeName keeps the two directions in step. The match is exact: "Int"
  // gives nullopt.
  for (const PrefType type : {PrefType::Int, PrefType::Float, PrefType::String}) {
    if (PrefTypeName(type) == name) return type;
  }
  return std::nullopt;
}

// Holds only while PrefType counts its values in the order of PrefValue's alternatives; reordering
// just one of them would write values under the wrong type name.
PrefType TypeOf(const PrefValue& value) { return static_cast<PrefType>(value.index()); }

std::filesystem::path PrefsFileIn(const std::filesystem::path& dataDir) {
  return dataDir / "prefs.sqlite";
}

Result<std::unique_ptr<PrefsStore>> PrefsStore::Open(const std::filesystem::path& requested,
                                                     OpenFailure* failure) {
  const auto fail = [failure](OpenFailure why, std::string message) {
    // A caller that does not care about the kind of failure may pass null.
    if (failure) *failure = why;
    return Error{std::move(message)};
  };
  std::error_code ec;
  // The store and its journal and lock files live side by side in one folder; a link to a file
  // elsewhere would put them apart (and let the link decide where the game writes).
  for (const char* suffix : {"", "-journal", "-wal", "-shm", ".lock"}) {
    const fs::path part = WithSuffix(requested, suffix);
    // Looks at the link itself, so a link to a missing target is caught too, while a missing file
    // passes.
    if (fs::is_symlink(part, ec)) {
      return fail(
          OpenFailure::Unreadable,
          fmt::format("the store {} is a symbolic link; it must be a plain file", part.string()));
    }
  }
  // One spelling per file, so that every path to it meets the same lock. Only the folder is
  // resolved: the file itself is not a link (checked above).
  const fs::path folder = requested.parent_path().empty() ? fs::path(".") : requested.parent_path();
  // weakly_canonical accepts folders that do not exist yet. With plain folders,
  // "a/../b/prefs.sqlite" and "b/prefs.sqlite" become one path and so share one lock file.
  fs::path file = fs::weakly_canonical(folder, ec) / requested.filename();
  if (ec) file = requested;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    return fail(OpenFailure::Unreadable, fmt::format("cannot create the folder of the store {}: {}",
                                                     file.string(), ec.message()));
  }

  // From here the store owns what is acquired: a later failing return destroys it, and its
  // destructor closes the connection and releases the lock.
  std::unique_ptr<PrefsStore> store(new PrefsStore);
  store->file_ = file;
  bool inUse = false;
  // Must precede Load, which may create the file or replay its journal, and MoveAside, which
  // relies on the lock being held.
  Result<int> lock = LockStore(file, inUse);
  if (!lock) return fail(inUse ? OpenFailure::InUse : OpenFailure::Unreadable, lock.error());
  store->lockFd_ = lock.value();

  // Noted before Load, which creates a missing file.
  const bool existed = fs::exists(file, ec);
  Loaded loaded = Load(file);
  if (loaded.outcome == Loaded::Outcome::Damaged) {
    Result<fs::path> aside = MoveAside(file);
    if (!aside) {
      return fail(OpenFailure::Unreadable,
                  fmt::format("the store {} is damaged ({}) and could not be set aside: {}",
                              file.string(), loaded.reason, aside.error()));
    }
    Log::Error(
        fmt::format("the store {} is damaged ({}); it was moved to {} and an empty "
                    "store was started in its place",
                    file.string(), loaded.reason, aside.value().string()));
    store->damagedCopy_ = aside.value();
    // Tried once more only: the damaged file is out of the way, so this normally creates an empty
    // store. A second Damaged result becomes an error below instead of another move.
    loaded = Load(file);
  }
  if (loaded.outcome != Loaded::Outcome::Ok) {
    return fail(
        loaded.newer ? OpenFailure::Newer : OpenFailure::Unreadable,
        loaded.outcome == Loaded::Outcome::Failed
            ? loaded.reason
            : fmt::format("the new store {} is unreadable: {}", file.string(), loaded.reason));
  }
  // The store takes over the connection here; Load's plain pointer has no other owner.
  store->db_ = loaded.db;
  for (auto& [key, value] : loaded.values) {
    // The source map is already sorted, so the end is the natural insertion hint. These slots are
    // not put in dirty_, because the file holds them already.
    store->slots_.emplace_hint(store->slots_.end(), key, Slot{std::move(value)});
  }
  if (!existed || !store->damagedCopy_.empty()) SyncDirectory(file.parent_path());

  for (auto [sql, slot] : {std::pair{prefs_schema::kUpsert, &store->upsert_},
                           std::pair{prefs_schema::kDelete, &store->remove_},
                           std::pair{prefs_schema::kDeleteAll, &store->removeAll_}}) {
    // PERSISTENT tells SQLite that the statements will live long; WriteBack reuses them until
    // Close finalizes them.
    if (sqlite3_prepare_v3(store->db_, sql, -1, SQLITE_PREPARE_PERSISTENT, slot, nullptr) !=
        SQLITE_OK) {
      return fail(OpenFailure::Unreadable, fmt::format("cannot prepare writes to the store {}: {}",
                                                       file.string(), SqliteMessage(store->db_)));
    }
  }
  return store;
}

// Takes no lock and sets nothing aside, and it skips the integrity and layout checks: a missing
// table appears as a failed prepare. The first bad row turns the whole result into an error.
// Entries come out sorted by key, as the map holds them.
Result<std::vector<PrefEntry>> PrefsStore::ReadOnly(const std::filesystem::path& file) {
  // Immutable: nothing is written, not even the journal's side files, so a
  // store in a folder the user may only read can still be read.
  const std::string uri = "file:" + file.string() + "?mode=ro&immutable=1";
  sqlite3* db = nullptr;
  // Without the CREATE flag a missing file is an error rather than a new empty store.
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
      SQLITE_OK) {
    const std::string message = SqliteMessage(db);
    sqlite3_close_v2(db);
    return Error{fmt::format("cannot read the store {}: {}", file.string(), message)};
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, prefs_schema::kSelectAll, -1, &raw, nullptr);
  Statement select(raw);
  std::map<std::string, PrefValue, std::less<>> values;
  std::string reason;
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
      if (!ReadRow(select.get(), values, reason)) break;
    }
  }
  // A reason from ReadRow takes precedence: SQLite itself saw no error there, so its message would
  // say nothing useful.
  if (reason.empty() && rc != SQLITE_DONE) reason = SqliteMessage(db);
  select.reset();
  sqlite3_close_v2(db);
  if (!reason.empty()) {
    return Error{fmt::format("cannot read the store {}: {}", file.string(), reason)};
  }
  std::vector<PrefEntry> entries;
  for (auto& [key, value] : values) entries.push_back({key, std::move(value)});
  return entries;
}

std::unique_ptr<PrefsStore> PrefsStore::InMemory() {
  // With no connection, MarkChanged queues nothing and DeleteKey erases slots at once, so there is
  // nothing to write back.
  return std::unique_ptr<PrefsStore>(new PrefsStore);
}

PrefsStore::~PrefsStore() {
  // Comes first so that Prefs calls no longer reach a store that is being torn down.
  Prefs::Uninstall(this);
  if (HasPendingChanges()) {
    // Calls WriteBack directly because Flush would log that the changes will be written later, and
    // there is no later attempt.
    if (Status status = WriteBack(); !status) {
      Log::Error(status.error() + "; the store is closing, so these changes are lost");
    }
  }
  Close();
}

void PrefsStore::Close() {
  // Statements go before their connection, and the lock is released last, so another opener cannot
  // get in while SQLite is still finishing with the files. Clearing each handle makes a second
  // call harmless.
  for (sqlite3_stmt** stmt : {&upsert_, &remove_, &removeAll_}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

// Treats a tombstone like an absent key. The pointer goes stale when the slot is changed or
// erased, so callers copy from it at once.
const PrefValue* PrefsStore::Live(std::string_view key) const {
  const auto it = slots_.find(key);
  return it == slots_.end() || !it->second.value ? nullptr : &*it->second.value;
}

int32_t PrefsStore::GetInt(std::string_view key) const {
  const PrefValue* value = Live(key);
  // No conversion between types: if the key holds float 2.5, GetInt returns 0 although HasKey is
  // true.
  const int32_t* i = value ? std::get_if<int32_t>(value) : nullptr;
  return i ? *i : 0;
}

float PrefsStore::GetFloat(std::string_view key) const {
  const PrefValue* value = Live(key);
  const float* f = value ? std::get_if<float>(value) : nullptr;
  return f ? *f : 0.0f;
}

std::string PrefsStore::GetString(std::string_view key) const {
  const PrefValue* value = Live(key);
  const std::string* s = value ? std::get_if<std::string>(value) : nullptr;
  return s ? *s : std::string();
}

bool PrefsStore::HasKey(std::string_view key) const { return Live(key) != nullptr; }

std::optional<PrefValue> PrefsStore::Find(std::string_view key) const {
  const PrefValue* value = Live(key);
  if (!value) return std::nullopt;
  return *value;
}

std::vector<PrefEntry> PrefsStore::Entries() const {
  std::vector<PrefEntry> entries;
  // An upper bound, as tombstones are skipped below.
  entries.reserve(slots_.size());
  for (const auto& [key, slot] : slots_) {
    if (slot.value) entries.push_back({key, *slot.value});
  }
  return entries;
}

void PrefsStore::SetInt(std::string_view key, int32_t value) { Set(key, value); }
void PrefsStore::SetFloat(std::string_view key, float value) { Set(key, value); }
void PrefsStore::SetString(std::string_view key, std::string_view value) {
  Set(key, std::string(value));
}

// Setting an equal value leaves the slot as it was and causes no write. A tombstone has no value
// to compare, so setting its key revives it, and the queued entry then writes the new value
// instead of deleting the row.
void PrefsStore::Set(std::string_view key, PrefValue value) {
  auto it = slots_.find(key);
  if (it == slots_.end()) {
    it = slots_.emplace(std::string(key), Slot{std::move(value)}).first;
  } else if (it->second.value && SameValue(*it->second.value, value)) {
    return;
  } else {
    it->second.value = std::move(value);
  }
  MarkChanged(it);
}

void PrefsStore::DeleteKey(std::string_view key) {
  const auto it = slots_.find(key);
  if (it == slots_.end() || !it->second.value) return;
  if (db_ == nullptr) {
    // Without a file there is no row to delete, so the slot can go at once. It is not in dirty_,
    // since MarkChanged ignores stores without a connection.
    slots_.erase(it);
    return;
  }
  // Kept as a tombstone until the deletion reaches the file.
  it->second.value.reset();
  MarkChanged(it);
}

void PrefsStore::DeleteAll() {
  // dirty_ holds iterators into slots_, so both must be emptied together. clearAll_ stands in for
  // the individual deletions, and values set afterwards are queued as usual.
  slots_.clear();
  dirty_.clear();
  clearAll_ = db_ != nullptr;
}

void PrefsStore::MarkChanged(Slots::iterator slot) {
  // The flag keeps a slot from being queued twice: three changes to one key before a flush give
  // one entry, which writes the last value.
  if (db_ == nullptr || slot->second.dirty) return;
  slot->second.dirty = true;
  dirty_.push_back(slot);
}

// Writes the queue in one transaction, so the file gets every change or none. It leaves dirty_ and
// clearAll_ alone; Flush resets them after success, and after a failure the same queue can be
// tried again.
Status PrefsStore::WriteBack() {
  const auto fail = [this](std::string_view what) -> Status {
    // Read before the rollback, which would replace the message.
    const std::string message = SqliteMessage(db_);
    // Autocommit is off only inside a transaction. If BEGIN failed, or SQLite already rolled back
    // by itself, as it may on a full disk, there is nothing to undo.
    if (!sqlite3_get_autocommit(db_)) (void)Exec(db_, "ROLLBACK");
    return Error{
        fmt::format("could not write the store {} ({}): {}", file_.string(), what, message)};
  };

  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail("begin");
  }
  // Must run before the loop, or it would delete the values set after DeleteAll.
  if (clearAll_) {
    ResetOnExit reset(removeAll_);
    if (sqlite3_step(removeAll_) != SQLITE_DONE) return fail("delete all");
  }
  for (const Slots::iterator slot : dirty_) {
    const std::string& key = slot->first;
    if (!slot->second.value) {
      // The table was just emptied in this transaction, so a key set and deleted after DeleteAll
      // needs no statement of its own.
      if (clearAll_) continue;
      ResetOnExit reset(remove_);
      // SQLITE_STATIC avoids a copy; the key stays in its slot until the guard clears the binding.
      sqlite3_bind_text64(remove_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
      if (sqlite3_step(remove_) != SQLITE_DONE) return fail(fmt::format("delete \"{}\"", key));
      continue;
    }
    ResetOnExit reset(upsert_);
    const PrefValue& value = *slot->second.value;
    const std::string_view typeName = PrefTypeName(TypeOf(value));
    sqlite3_bind_text64(upsert_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(upsert_, 2, typeName.data(), typeName.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (const int32_t* i = std::get_if<int32_t>(&value)) {
      sqlite3_bind_int(upsert_, 3, *i);
    } else if (const float* f = std::get_if<float>(&value)) {
      if (std::isnan(*f)) {
        // The table's CHECK allows null for floats, and ReadRow turns it back into NaN.
        sqlite3_bind_null(upsert_, 3);
      } else {
        // Widening float to double is exact, so a finite value returns unchanged when ReadRow
        // narrows it.
        sqlite3_bind_double(upsert_, 3, *f);
      }
    } else {
      const std::string& s = std::get<std::string>(value);
      sqlite3_bind_text64(upsert_, 3, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    if (sqlite3_step(upsert_) != SQLITE_DONE) return fail(fmt::format("write \"{}\"", key));
  }
  // The guards have reset their statements by now, so none is still active to hold up the commit.
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("commit");
  return {};
}

Status PrefsStore::Flush() {
  if (!HasPendingChanges()) return {};
  Status status = WriteBack();
  if (!status) {
    // Logged for the first failure of a run only, so repeated attempts do not flood the log;
    // failing_ also triggers the recovery message below.
    if (!failing_) Log::Error(status.error() + "; the changes are kept and will be written later");
    failing_ = true;
    return status;
  }
  // Only now, with the commit done, may tombstones leave slots_; dropped earlier, a failed
  // deletion would be forgotten and the key would return on the next open. The dirty flags must be
  // cleared too, or MarkChanged would ignore later changes to these slots.
  for (const Slots::iterator slot : dirty_) {
    if (slot->second.value) {
      slot->second.dirty = false;
    } else {
      slots_.erase(slot);
    }
  }
  dirty_.clear();
  clearAll_ = false;
  // Counts successful writes; calls with nothing pending returned earlier.
  ++writeBackCount_;
  if (failing_) {
    Log::Info(fmt::format("the store {} was written again; no change was lost", file_.string()));
    failing_ = false;
  }
  return status;
}

// Writes at once if no attempt was made before, otherwise at most once per interval. Calling Flush
// directly does not move this timer.
void PrefsStore::MaybeWriteBack(double nowSeconds) {
  if (!HasPendingChanges()) return;
  if (lastAttemptSeconds_) {
    const double elapsed = nowSeconds - *lastAttemptSeconds_;
    // A clock that went backwards (a new session clock) counts as time passed.
    if (elapsed >= 0.0 && elapsed < kWriteBackIntervalSeconds) return;
  }
  // Recorded before the result is known, so a failing write also waits a full interval instead of
  // being retried on each call.
  lastAttemptSeconds_ = nowSeconds;
  (void)Flush();
}

}  // namespace morvelle
