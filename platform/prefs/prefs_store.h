// Private to platform and app: the engine's start-up, stores and backends.
// The persistent preference store: the device's key-value store of 32-bit ints, 32-bit floats
// and strings, kept in one SQLite file. The live values sit in memory; changes are written back
// in batches (at most about once a second while the game runs), on an explicit Flush and when
// the store is destroyed. A damaged file is moved aside and the store starts empty; a file held
// open by another store (another game, or this one) is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morvelle {

enum class PrefType { Int, Float, String };

/// A stored value; the alternative held is its type.
using PrefValue = std::variant<int32_t, float, std::string>;

/// "int", "float" or "string", as the store file and the command line spell them.
std::string_view PrefTypeName(PrefType type);
/// The type named by PrefTypeName's spelling, or nothing for any other text.
std::optional<PrefType> ParsePrefType(std::string_view name);
PrefType TypeOf(const PrefValue& value);

struct PrefEntry {
  std::string key;
  PrefValue value;
};

/// The store file of an installation's data folder, shared by the game and `morvelle prefs`.
std::filesystem::path PrefsFileIn(const std::filesystem::path& dataDir);

/// Main thread only. Reads never touch the file after Open.
class PrefsStore {
 public:
  /// Why Open failed.
  enum class OpenFailure {
    InUse,       // another store (another game, or this process) holds the file open
    Newer,       // written by a newer layout; left untouched
    Unreadable,  // the file or its folder cannot be read, created, locked or written
  };

  /// Minimum unscaled time between two write-backs made by MaybeWriteBack.
  static constexpr double kWriteBackIntervalSeconds = 1.0;

  /// Opens the store file, creating it and its parent folders when missing. Fails with a clear
  /// message when another store holds the file open ("in use by another running game"), when
  /// the file was written by a newer schema, or when it cannot be read or created at all.
  /// A damaged file (not a database, corrupt pages, foreign schema, rows that do not fit) is
  /// not a failure: it is logged as an error, moved aside to `<file>.damaged-N` (N the first
  /// unused number) and the store opens empty at the original path; DamagedCopy() names it.
  /// The file stays locked for the store's lifetime. On failure, *failure (when given) says why.
  static Result<std::unique_ptr<PrefsStore>> Open(const std::filesystem::path& file,
                                                  OpenFailure* failure = nullptr);
  /// Reads every entry of a store file without writing or locking anything
  /// (for reading a store the user may only read). Fails on a file that is
  /// not a sound store.
  static Result<std::vector<PrefEntry>> ReadOnly(const std::filesystem::path& file);
  /// A store with no file: Flush and write-backs succeed and write nothing.
  static std::unique_ptr<PrefsStore> InMemory();

  /// Writes back pending changes (a failure is logged), then releases the file. If
  /// this store is the one installed in the Prefs facade, the facade falls back to memory.
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  /// The value under key, or 0 / 0.0f / "" when the key is missing or holds another type.
  int32_t GetInt(std::string_view key) const;
  float GetFloat(std::string_view key) const;
  std::string GetString(std::string_view key) const;
  bool HasKey(std::string_view key) const;
  /// The stored value with its type, or nothing for a missing key.
  std::optional<PrefValue> Find(std::string_view key) const;
  /// Every key with its type and value, sorted by key (byte order).
  std::vector<PrefEntry> Entries() const;

  /// Stores the value, replacing any earlier value and type. Setting a key to the value and
  /// type it already holds is not a change.
  void SetInt(std::string_view key, int32_t value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  void Set(std::string_view key, PrefValue value);
  /// Removes the key; a missing key is left as it is.
  void DeleteKey(std::string_view key);
  /// Removes every key.
  void DeleteAll();

  /// Writes every change since the last write-back in one transaction, durable on return.
  /// Does nothing when nothing changed. On failure the error is logged (once per run of
  /// failures), returned, and the changes stay pending for the next attempt.
  Status Flush();
  /// Called once per frame with unscaled seconds: writes back when there are changes and at
  /// least kWriteBackIntervalSeconds passed since the last attempt (or there was none yet).
  void MaybeWriteBack(double nowSeconds);

  bool HasPendingChanges() const { return clearAll_ || !dirty_.empty(); }
  /// Transactions committed to the file by this store since it opened (not counting the
  /// schema set-up of a new file).
  int64_t WriteBackCount() const { return writeBackCount_; }
  /// The store file; empty for an in-memory store.
  const std::filesystem::path& File() const { return file_; }
  /// Where a damaged file found by Open was moved to; empty when the file was sound.
  const std::filesystem::path& DamagedCopy() const { return damagedCopy_; }

 private:
  struct Slot {
    std::optional<PrefValue> value;  // empty: deleted, the deletion not yet written back
    bool dirty = false;
  };
  using Slots = std::map<std::string, Slot, std::less<>>;

  PrefsStore() = default;
  const PrefValue* Live(std::string_view key) const;
  void MarkChanged(Slots::iterator slot);
  Status WriteBack();
  void Close();

  Slots slots_;
  // Slots set or deleted since the last write-back (map iterators stay valid until erased);
  // clearAll_ means every row is deleted before they are written.
  std::vector<Slots::iterator> dirty_;
  bool clearAll_ = false;

  std::filesystem::path file_;
  std::filesystem::path damagedCopy_;
  int lockFd_ = -1;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* removeAll_ = nullptr;

  int64_t writeBackCount_ = 0;
  std::optional<double> lastAttemptSeconds_;
  bool failing_ = false;
};

}  // namespace morvelle
