// The realtime cloud tree, as the game's components use it.
//
//   DatabaseReference root = CloudDatabase::DefaultInstance().RootReference();
//   root.Child("users").Child(userID).SetRawJsonValue(userJson);          // fire and forget
//   DataRequest read = root.Child("tickets").Child("position1").Child("isActive").GetValue();
//   co_await read.WaitCompleted();                                         // in a routine
//   ListenerId id = positionRef.Child("isActive").AddValueChanged(
//       [this](const ValueChangedEvent& e) { ... }, this);                 // tied to a component
//   positionRef.Child("isActive").RemoveValueChanged(id);
//
// Threads: everything here is main-thread only, and every callback (listeners, write and
// compare-and-set outcomes) and every completed read happens on the main thread inside
// CloudDatabase::Drain, which the frame loop calls once per frame (AttachCloudToFrameLoop).
// No call blocks: the network is worked on threads of the backend. A callback never runs
// inside the call that asked for it.
//
// Values keep their JSON types exactly: the boolean true and the text "True" are different
// values, and a listener sees whichever was written. Keys are literal (see cloud_path.h), and
// every path lives in one of the tree's areas ("users", "tickets").
//
// Backends: embedded (in memory, or a SQLite file in the data folder: the game plays offline)
// and networked (NATS JetStream key-value; see nats_backend.h). Which one runs is chosen from
// the application settings (cloud_services.h). Until one is installed, DefaultInstance() is a
// process-wide in-memory tree, so components never need a server to run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clouddb/backend.h"
#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/cloud_value.h"
#include "platform/core/object.h"
#include "platform/core/result.h"
#include "platform/core/routine.h"

namespace morvelle {

struct CloudCore;

/// Why a read, a listener or a write failed.
struct DatabaseError {
  std::string message;
};

/// A value of the tree at one path, as read or as a listener saw it.
class DataSnapshot {
 public:
  DataSnapshot() = default;
  DataSnapshot(CloudPath path, CloudValue value)
      : path_(std::move(path)), value_(std::move(value)) {}

  /// False when nothing is stored at the path.
  bool Exists() const { return !value_.is_null(); }
  /// The value with its JSON type; null when absent.
  const CloudValue& Value() const { return value_; }
  /// The value's text form (TextForm): "True"/"False" for a boolean, a text as itself.
  std::optional<std::string> ValueText() const { return TextForm(value_); }
  /// The last key of the path ("" at the root).
  const std::string& Key() const;
  const CloudPath& Segments() const { return path_; }
  std::string Path() const { return DisplayPath(path_); }
  /// The part of this value under one more key.
  DataSnapshot Child(std::string_view key) const;

 private:
  CloudPath path_;
  CloudValue value_;
};

/// A read once: polled from a routine (`co_await request.WaitCompleted()`), completed on the
/// main thread during a drain. Copies share one result.
class DataRequest {
 public:
  DataRequest();

  bool IsCompleted() const { return state_->completed; }
  /// Completed with an error (refused, unreachable, a bad path); Snapshot() is then empty.
  bool IsFaulted() const { return state_->completed && state_->error.has_value(); }
  /// The error's message; "" unless faulted.
  const std::string& ErrorMessage() const;
  /// What was read; empty until completed.
  const DataSnapshot& Snapshot() const { return state_->snapshot; }
  /// A wait for routines that ends once the request has completed.
  WaitUntil WaitCompleted() const;

 private:
  friend struct CloudCore;
  struct State {
    bool completed = false;
    std::optional<DatabaseError> error;
    DataSnapshot snapshot;
  };
  std::shared_ptr<State> state_;
};

/// One call of a value-changed listener: either an error or a snapshot.
struct ValueChangedEvent {
  /// Set when the listener failed (refused by the server, a bad path); it is then not called
  /// again, and `snapshot` is empty.
  std::optional<DatabaseError> error;
  DataSnapshot snapshot;
};
using ValueChangedHandler = std::function<void(const ValueChangedEvent&)>;

/// Names one listener, for RemoveValueChanged. Zero is "none".
struct ListenerId {
  uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  bool operator==(const ListenerId&) const = default;
};

/// How a compare-and-set ended.
struct CompareAndSetResult {
  std::optional<DatabaseError> error;  ///< set: nothing was compared or written
  bool committed = false;              ///< the value matched and the new one was written
  DataSnapshot current;                ///< the value at the path afterwards
};

using WriteCallback = std::function<void(const Status&)>;
using CompareAndSetCallback = std::function<void(const CompareAndSetResult&)>;

/// A path of one database. Cheap to copy; made from RootReference() and Child(). Using a
/// reference whose database is gone logs an error and does nothing.
class DatabaseReference {
 public:
  /// Refers to nothing; every operation logs an error.
  DatabaseReference() = default;

  /// One key deeper. The key is taken literally: "a/b" is one key, not two.
  DatabaseReference Child(std::string_view key) const;
  /// One key up (the root stays the root).
  DatabaseReference Parent() const;
  const CloudPath& Segments() const { return path_; }
  /// "users/abc", keys escaped as DisplayPath does.
  std::string Path() const { return DisplayPath(path_); }
  /// The last key ("" at the root).
  const std::string& Key() const;

  /// Replaces the value at this path (null removes it). Issued and not awaited; `done`, when
  /// given, runs on the main thread with the outcome. A refused write with no `done` is
  /// logged as a warning.
  void SetValue(CloudValue value, WriteCallback done = {}) const;
  /// Parses `json` and sets the parsed value. Text that is not JSON is logged as an error and
  /// nothing is written (`done` gets the error).
  void SetRawJsonValue(std::string_view json, WriteCallback done = {}) const;
  /// SetValue(null).
  void RemoveValue(WriteCallback done = {}) const { SetValue(nullptr, std::move(done)); }

  /// Reads the value once. The read sees every write issued before it.
  DataRequest GetValue() const;

  /// Adds a listener: called with the current value once it is known, then after every
  /// change of the value at this path (changes made while the connection was down arrive
  /// once it is back); or once with an error. With an owner (a component), it is not called after
  /// the owner is gone and is then removed.
  ListenerId AddValueChanged(ValueChangedHandler handler, const Object* owner = nullptr) const;
  /// Removes a listener; it is not called again, even for changes already received. The id
  /// alone names the listener. Unknown ids are ignored.
  void RemoveValueChanged(ListenerId id) const;

  /// Writes `value` only if the value here equals `expected` (null: nothing there), atomically
  /// against every other client: of two racing compare-and-sets from the same value, exactly
  /// one commits. `done` (optional, skipped once `owner` is gone) gets the outcome.
  void CompareAndSet(CloudValue expected, CloudValue value, CompareAndSetCallback done = {},
                     const Object* owner = nullptr) const;

 private:
  friend class CloudDatabase;
  DatabaseReference(std::weak_ptr<CloudCore> core, CloudPath path)
      : core_(std::move(core)), path_(std::move(path)) {}

  std::weak_ptr<CloudCore> core_;
  CloudPath path_;
};

class CloudDatabase {
 public:
  /// A tree in memory only (tests, the fallback).
  static std::unique_ptr<CloudDatabase> InMemory();
  /// The embedded tree in a SQLite file (created when missing). Refused when another process
  /// holds the file; a damaged file is moved aside (logged) and the tree starts empty.
  static Result<std::unique_ptr<CloudDatabase>> OpenEmbedded(const std::filesystem::path& file);
  /// Runs on a backend made by `make`, which gets the function that posts to the main queue.
  static std::unique_ptr<CloudDatabase> WithBackend(
      const std::function<std::unique_ptr<CloudBackend>(CloudBackend::Post)>& make);

  /// The installed database, or the process-wide in-memory one.
  static CloudDatabase& DefaultInstance();
  /// Makes `db` the default; the caller keeps ownership. nullptr returns to memory.
  static void Install(CloudDatabase* db);
  /// Returns to memory if `db` is the installed one (a database does this when destroyed).
  static void Uninstall(const CloudDatabase* db);

  /// Stops the backend (writes not yet delivered stay in its outbox, where it has one);
  /// callbacks still queued are dropped.
  ~CloudDatabase();
  CloudDatabase(const CloudDatabase&) = delete;
  CloudDatabase& operator=(const CloudDatabase&) = delete;

  DatabaseReference RootReference() const;
  /// The reference of a whole path (each element one literal key).
  DatabaseReference Reference(const CloudPath& path) const;
  void RemoveValueChanged(ListenerId id);

  /// Main thread, once per frame: runs the callbacks and completes the reads that arrived.
  void Drain();

  CloudConnection Connection() const;
  /// Writes issued and not yet applied or refused.
  size_t PendingWrites() const;
  size_t ListenerCount() const;

 private:
  explicit CloudDatabase(std::shared_ptr<CloudCore> core) : core_(std::move(core)) {}
  std::shared_ptr<CloudCore> core_;
};

}  // namespace morvelle
