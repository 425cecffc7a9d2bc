// Private to platform/prefs.
// The layout of the store file and the connection settings it is written with. Shared by the
// store and by the benchmark's raw SQLite baseline, so that both write the same way.
#pragma once

namespace morvelle::prefs_schema {

/// PRAGMA user_version of the layout below. A file with a higher number is left untouched.
inline constexpr int kVersion = 1;

/// Run on every connection before its first read. Exclusive locking keeps the file locked
/// against other SQLite users for the connection's lifetime (and lets WAL work without a
/// shared-memory file); a full sync makes every commit durable when it returns.
inline constexpr const char* kLockingPragma = "PRAGMA locking_mode = EXCLUSIVE";
inline constexpr const char* kJournalPragmas =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;";

/// The single table. The CHECK keeps each value in its declared type and range, so a
/// hand-edited row cannot hold what the game could not read back.
inline constexpr const char* kCreateTable = R"sql(
CREATE TABLE prefs (
  key TEXT PRIMARY KEY NOT NULL,
  type TEXT NOT NULL,
  value,
  CHECK ((type = 'int' AND typeof(value) = 'integer'
          AND value BETWEEN -2147483648 AND 2147483647)
      OR (type = 'float' AND typeof(value) IN ('real', 'null'))
      OR (type = 'string' AND typeof(value) = 'text'))
) WITHOUT ROWID
)sql";

inline constexpr const char* kUpsert =
    "INSERT INTO prefs (key, type, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value";
inline constexpr const char* kDelete = "DELETE FROM prefs WHERE key = ?1";
inline constexpr const char* kDeleteAll = "DELETE FROM prefs";
inline constexpr const char* kSelectAll = "SELECT key, type, value FROM prefs";

}  // namespace morvelle::prefs_schema
