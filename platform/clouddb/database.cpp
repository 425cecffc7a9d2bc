/*
 * Connects database references to a storage backend: paths are checked against the layout, reads
 * and writes are handed over, and changes are reported to listeners. The shared state is in
 * CloudCore, which the database owns and references hold weakly, so a reference may outlive its
 * database. The backend is given a function that posts to the core's queue, and
 * CloudDatabase::Drain runs what was posted; answers to reads, writes and listeners therefore
 * depend on Drain being called regularly. Listeners on the same document share one backend watch,
 * and each gets its own part of that document.
 */
#include "platform/clouddb/database.h"

#include <fmt/format.h>

#include <exception>
#include <map>
#include <random>
#include <vector>

#include "platform/clouddb/embedded_backend.h"
#include "platform/clouddb/main_queue.h"
#include "platform/core/json_file.h"
#include "platform/core/log.h"

namespace morvelle {

namespace {

// Returns a reference, so the root needs a lasting empty string; otherwise the result lives only
// as long as the path passed in.
const std::string& LastKey(const CloudPath& path) {
  static const std::string kNone;
  return path.empty() ? kNone : path.back();
}

// Each byte gives two digits, so RandomHex(8) is 16 characters long.
std::string RandomHex(size_t bytes) {
  std::random_device device;
  std::string out;
  for (size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", device() & 0xFF);
  return out;
}

// A handler's exception is logged and the drain goes on with the next callback.
template <class F>
void Guarded(std::string_view what, const CloudPath& path, F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    Log::Error(fmt::format("cloud: the {} of {} threw: {}", what, DisplayPath(path), e.what()));
  } catch (...) {
    Log::Error(fmt::format("cloud: the {} of {} threw", what, DisplayPath(path)));
  }
}

}  // namespace

// --- Snapshots and requests ------------------------------------------------------------------

const std::string& DataSnapshot::Key() const { return LastKey(path_); }

// A missing member, or a value that is not an object, gives a snapshot holding null rather than an
// error.
DataSnapshot DataSnapshot::Child(std::string_view key) const {
  CloudPath path = path_;
  path.emplace_back(key);
  return DataSnapshot(std::move(path), ValueInside(value_, {std::string(key)}));
}

DataRequest::DataRequest() : state_(std::make_shared<State>()) {}

const std::string& DataRequest::ErrorMessage() const {
  static const std::string kNone;
  return state_->error ? state_->error->message : kNone;
}

// The condition shares the state itself, so a routine can go on waiting after this DataRequest is
// gone.
WaitUntil DataRequest::WaitCompleted() const {
  return WaitUntil([state = state_] { return state->completed; });
}

// --- The shared state of one database ------------------------------------------------------

struct CloudCore final : CloudWatchEvents {
  // One registered callback. Listeners of one watch may look at different values inside its
  // document, so each keeps its own location and last reported value.
  struct Listener {
    CloudPath path;
    CloudLocation where;
    ValueChangedHandler handler;
    std::weak_ptr<const Object> owner;
    // Tells a listener without an owner from one whose owner has died, since the weak pointer is
    // expired in both cases.
    bool owned = false;
    // Watch ids start at 1, so 0 matches no watch; a listener whose path was refused keeps it.
    uint64_t watch = 0;
    bool reported = false;     // called with a value at least once
    bool reportAgain = false;  // the watch started over: report even an unchanged value
    // Not reset once set: a failed listener gets no further values and stays registered until it
    // is removed.
    bool failed = false;
    CloudValue last;
  };
  // One backend subscription, shared by the listeners of its target. It exists as long as it has
  // listeners: RemoveListener ends it with the last one.
  struct Watch {
    CloudLocation where;
    std::string target;  // area and key, as watchByTarget knows it
    // Holds no nulls: OnWatchDocument erases a document whose value is null.
    CloudDocuments documents;
    std::vector<uint64_t> listeners;  // in the order they were added
    bool ready = false;
    // Kept so that a listener joining later is told of the failure too.
    std::optional<std::string> failure;
  };

  MainQueue queue;
  std::unique_ptr<CloudBackend> backend;
  const CloudLayout& layout = CloudLayout::Default();
  std::map<uint64_t, Listener> listeners;
  std::map<uint64_t, Watch> watches;
  std::map<std::string, uint64_t> watchByTarget;
  uint64_t nextListener = 1;
  uint64_t nextWatch = 1;
  // Makes write ids differ between runs. The counter starts again at 1 in each run, while
  // undelivered writes can outlast a restart, so the number alone could repeat the id of an older
  // write.
  const std::string writePrefix = RandomHex(8);
  uint64_t writeCount = 0;

  ~CloudCore() override {
    // The backend's threads stop before the queue they post to goes away.
    backend.reset();
    queue.Clear();
  }

  CloudBackend::Post Poster() {
    // Captures a bare pointer to the core, so the backend must not post once the core is gone; the
    // destructor stops it first for that reason.
    return [this](std::function<void()> task) { queue.Post(std::move(task)); };
  }

  // Every callback runs in a drain, so even a refusal found at once is posted.
  void Later(std::function<void()> task) { queue.Post(std::move(task)); }

  // --- Writes ---

  void Write(const CloudPath& path, CloudWrite::Kind kind, CloudValue expected, CloudValue value,
             std::function<void(CloudWriteOutcome)> done) {
    Result<CloudLocation> where = layout.Locate(path);
    std::optional<std::string> refusal;
    if (!where) {
      refusal = where.error();
    } else if (where.value().aboveDocuments) {
      refusal = AboveDocumentsMessage(where.value());
    } else if (const size_t bytes = ToJsonText(value).size(); bytes > kMaxCloudDocumentBytes) {
      refusal = fmt::format("the value is too large ({} bytes of JSON, at most {})", bytes,
                            kMaxCloudDocumentBytes);
    }
    // A refused write does not reach the backend. With a callback the caller gets the message in a
    // later drain, as with other outcomes; without one, the log is the only trace.
    if (refusal) {
      Log::Error(fmt::format("cloud: cannot write {}: {}", DisplayPath(path), *refusal));
      if (done) {
        Later([done = std::move(done), message = *refusal] {
          CloudWriteOutcome outcome;
          outcome.status = Error{message};
          done(std::move(outcome));
        });
      }
      return;
    }
    CloudWrite write;
    write.kind = kind;
    write.where = std::move(where.value());
    write.value = std::move(value);
    write.expected = std::move(expected);
    write.id = fmt::format("{}-{}", writePrefix, ++writeCount);
    backend->Write(std::move(write), std::move(done));
  }

  std::string AboveDocumentsMessage(const CloudLocation& where) const {
    const CloudLayout::Area* area = layout.Find(where.area);
    // For a write to "tickets" this tells the caller to write documents 3 keys deep.
    return fmt::format(
        "it holds many documents and is not written as a whole; write each document "
        "({} keys deep) or a value inside one",
        area ? area->documentDepth : 0);
  }

  // --- Reads ---

  static DataRequest Failed(const std::string& message) {
    // Completes the request without the queue, which makes it usable when there is no core.
    DataRequest request;
    request.state_->error = DatabaseError{message};
    request.state_->completed = true;
    return request;
  }

  DataRequest Read(const CloudPath& path) {
    DataRequest request;
    Result<CloudLocation> where = layout.Locate(path);
    if (!where) {
      Log::Error(fmt::format("cloud: cannot read {}: {}", DisplayPath(path), where.error()));
      Later([state = request.state_, message = where.error()] {
        state->error = DatabaseError{message};
        state->completed = true;
      });
      return request;
    }
    // The callback shares the request's state, so the caller may drop the request before the
    // answer comes. completed is set last, once the snapshot or the error is in place.
    backend->Read(where.value(), path, [state = request.state_, path](Result<CloudValue> value) {
      if (value) {
        state->snapshot = DataSnapshot(path, std::move(value.value()));
      } else {
        state->error = DatabaseError{value.error()};
      }
      state->completed = true;
    });
    return request;
  }

  // --- Listeners ---

  ListenerId AddListener(const CloudPath& path, ValueChangedHandler handler, const Object* owner) {
    const uint64_t id = nextListener++;
    // References into a std::map survive later insertions, so l stays valid while the watch is set
    // up below.
    Listener& l = listeners[id];
    l.path = path;
    l.handler = std::move(handler);
    if (owner != nullptr) {
      // The owner must already be held by a shared_ptr; otherwise this pointer is expired from the
      // start and the listener is removed at its first report.
      l.owner = owner->weak_from_this();
      l.owned = true;
    }
    Result<CloudLocation> where = layout.Locate(path);
    if (!where) {
      Log::Error(fmt::format("cloud: cannot listen to {}: {}", DisplayPath(path), where.error()));
      l.failed = true;
      Later([this, id, message = where.error()] { Fail(id, message); });
      return ListenerId{id};
    }
    l.where = where.value();
    // Listeners on "users"/"abc" and "users"/"abc"/"hasClaimed" both get area "users" and key
    // "users.abc", so they share a watch. Escaped keys hold no line break, which keeps the parts
    // apart, and the ">" marks a watch over many documents.
    const std::string target =
        l.where.area + "\n" + l.where.key + (l.where.aboveDocuments ? "\n>" : "");
    auto found = watchByTarget.find(target);
    if (found == watchByTarget.end()) {
      const uint64_t watchId = nextWatch++;
      Watch& w = watches[watchId];
      w.where = l.where;
      // The watch covers the whole document; Report picks out each listener's part with the
      // listener's own inner keys.
      w.where.inner.clear();
      w.target = target;
      w.listeners.push_back(id);
      l.watch = watchId;
      watchByTarget.emplace(target, watchId);
      // Called last, so an event finds the watch and its listener registered even if it were
      // raised during this call.
      backend->Watch(watchId, w.where, this);
    } else {
      Watch& w = watches.at(found->second);
      w.listeners.push_back(id);
      l.watch = found->second;
      // A watch already running reports its current value to the newcomer.
      if (w.failure) {
        // Set now rather than in the queued Fail, so no value can be reported ahead of the
        // failure.
        l.failed = true;
        Later([this, id, message = *w.failure] { Fail(id, message); });
      } else if (w.ready) {
        Later([this, id] { Report(id, false); });  // first report: forced by !reported
      }
    }
    return ListenerId{id};
  }

  void RemoveListener(ListenerId id) {
    const auto it = listeners.find(id.value);
    // An unknown or already removed id is ignored, which lets handlers and owners remove the same
    // listener twice.
    if (it == listeners.end()) return;
    const uint64_t watchId = it->second.watch;
    listeners.erase(it);
    const auto w = watches.find(watchId);
    if (w == watches.end()) return;
    std::erase(w->second.listeners, id.value);
    if (w->second.listeners.empty()) {
      backend->Unwatch(watchId);
      // Uses the target stored in the watch, so it must run before the watch is erased.
      watchByTarget.erase(w->second.target);
      watches.erase(w);
    }
  }

  // False (and the listener removed) when its owner is gone.
  bool OwnerAlive(uint64_t id, Listener& l) {
    // On false the listener has been erased: l and iterators to it are dangling, and callers must
    // return without touching them.
    if (l.owned && l.owner.expired()) {
      RemoveListener(ListenerId{id});
      return false;
    }
    return true;
  }

  void Fail(uint64_t id, const std::string& message) {
    const auto it = listeners.find(id);
    if (it == listeners.end() || !OwnerAlive(id, it->second)) return;
    it->second.failed = true;
    ValueChangedEvent event;
    event.error = DatabaseError{message};
    event.snapshot = DataSnapshot(it->second.path, nullptr);
    // The handler may remove listeners: nothing of `it` is used after the call.
    ValueChangedHandler handler = it->second.handler;
    Guarded("value-changed listener", it->second.path, [&] { handler(event); });
  }

  // Calls the listener with its current value when it changed (or when `force`).
  void Report(uint64_t id, bool force) {
    const auto it = listeners.find(id);
    if (it == listeners.end()) return;
    Listener& l = it->second;
    const auto w = watches.find(l.watch);
    // Until the watch is ready its documents may be incomplete, and a value built from them could
    // lack parts that exist.
    if (l.failed || w == watches.end() || !w->second.ready) return;
    CloudValue value = ValueAt(w->second.documents, l.where, l.path);
    force = force || l.reportAgain || !l.reported;
    // Keeps a change elsewhere in the document quiet: a listener on "users"/"abc"/"hasClaimed" is
    // not called when another member of that user changes.
    if (!force && SameValue(value, l.last)) return;
    if (!OwnerAlive(id, l)) return;
    // The bookkeeping is finished before the handler runs, because the handler may remove this
    // listener and leave l dangling. Handler and path are copied below for the same reason.
    l.reported = true;
    l.reportAgain = false;
    l.last = value;
    ValueChangedEvent event;
    event.snapshot = DataSnapshot(l.path, std::move(value));
    ValueChangedHandler handler = l.handler;
    const CloudPath path = l.path;
    Guarded("value-changed listener", path, [&] { handler(event); });
  }

  void ReportAll(uint64_t watchId) {
    const auto w = watches.find(watchId);
    if (w == watches.end()) return;
    const std::vector<uint64_t> ids = w->second.listeners;  // handlers may change the list
    // Report looks each id up again, so a listener removed by an earlier handler in this round is
    // skipped.
    for (const uint64_t id : ids) Report(id, false);
  }

  // Starts the watch over without calling anyone. Documents gather again until OnWatchReady, which
  // then reports to each listener that has not failed, even if its value is the same as before.
  // The at() lookup holds because RemoveListener takes an id out of both maps' records together.
  void OnWatchReset(uint64_t watchId) override {
    const auto w = watches.find(watchId);
    if (w == watches.end()) return;
    w->second.ready = false;
    w->second.documents.clear();
    for (const uint64_t id : w->second.listeners) listeners.at(id).reportAgain = true;
  }

  void OnWatchDocument(uint64_t watchId, const CloudPath& document, CloudValue value) override {
    const auto w = watches.find(watchId);
    if (w == watches.end()) return;
    if (value.is_null()) {
      w->second.documents.erase(document);
    } else {
      w->second.documents[document] = std::move(value);
    }
    // Before the watch is ready, documents are only collected, so a first load of ten documents
    // leads to one report per listener instead of ten.
    if (w->second.ready) ReportAll(watchId);
  }

  void OnWatchReady(uint64_t watchId) override {
    const auto w = watches.find(watchId);
    if (w == watches.end()) return;
    w->second.ready = true;
    ReportAll(watchId);
  }

  void OnWatchFailed(uint64_t watchId, const std::string& message) override {
    const auto w = watches.find(watchId);
    if (w == watches.end()) return;
    w->second.failure = message;
    w->second.ready = false;
    // Copied because Fail may remove listeners, either for a dead owner or through the handler.
    const std::vector<uint64_t> ids = w->second.listeners;
    for (const uint64_t id : ids) Fail(id, message);
  }
};

// --- References ------------------------------------------------------------------------------

namespace {

// The returned pointer keeps the core alive for the length of the call. On null, SetValue and
// CompareAndSet return without calling done, as there is no drain left to run it in.
std::shared_ptr<CloudCore> Lock(const std::weak_ptr<CloudCore>& core, const CloudPath& path,
                                std::string_view what) {
  std::shared_ptr<CloudCore> c = core.lock();
  if (!c) {
    Log::Error(fmt::format("cloud: cannot {} {}: the reference belongs to no open database", what,
                           DisplayPath(path)));
  }
  return c;
}

// Wraps a write callback for the backend. A failure is logged here only when there is no callback
// to receive it.
std::function<void(CloudWriteOutcome)> ForWrite(WriteCallback done, CloudPath path) {
  return [done = std::move(done), path = std::move(path)](CloudWriteOutcome outcome) {
    if (done) {
      Guarded("write callback", path, [&] { done(outcome.status); });
    } else if (!outcome.status) {
      Log::Warning(fmt::format("cloud: the write to {} failed: {}", DisplayPath(path),
                               outcome.status.error()));
    }
  };
}

}  // namespace

const std::string& DatabaseReference::Key() const { return LastKey(path_); }

// The key is not checked here; a bad path shows up when it is used, through CloudLayout::Locate.
DatabaseReference DatabaseReference::Child(std::string_view key) const {
  CloudPath path = path_;
  path.emplace_back(key);
  return DatabaseReference(core_, std::move(path));
}

// The parent of the root is the root itself.
DatabaseReference DatabaseReference::Parent() const {
  CloudPath path = path_;
  if (!path.empty()) path.pop_back();
  return DatabaseReference(core_, std::move(path));
}

void DatabaseReference::SetValue(CloudValue value, WriteCallback done) const {
  std::shared_ptr<CloudCore> core = Lock(core_, path_, "write");
  if (!core) return;
  core->Write(path_, CloudWrite::Kind::Set, nullptr, std::move(value),
              ForWrite(std::move(done), path_));
}

void DatabaseReference::SetRawJsonValue(std::string_view json, WriteCallback done) const {
  std::shared_ptr<CloudCore> core = Lock(core_, path_, "write");
  if (!core) return;
  Result<CloudValue> value = ParseOrderedJson(json, "the text");
  if (!value) {
    // The text itself is not logged, nor the parser's message (it quotes the text): it
    // may hold what a player typed.
    const std::string message = "the text is not valid JSON";
    Log::Error(fmt::format("cloud: SetRawJsonValue at {}: {}; nothing was written",
                           DisplayPath(path_), message));
    if (done) {
      core->Later([done = std::move(done), message, path = path_] {
        Guarded("write callback", path, [&] { done(Status(Error{message})); });
      });
    }
    return;
  }
  core->Write(path_, CloudWrite::Kind::Set, nullptr, std::move(value.value()),
              ForWrite(std::move(done), path_));
}

DataRequest DatabaseReference::GetValue() const {
  std::shared_ptr<CloudCore> core = core_.lock();
  if (!core) {
    const std::string message = "the reference belongs to no open database";
    Log::Error(fmt::format("cloud: cannot read {}: {}", DisplayPath(path_), message));
    // Completed at once: with no database there is no drain, and a request that never
    // completes would keep a polling routine waiting for ever.
    return CloudCore::Failed(message);
  }
  return core->Read(path_);
}

ListenerId DatabaseReference::AddValueChanged(ValueChangedHandler handler,
                                              const Object* owner) const {
  std::shared_ptr<CloudCore> core = Lock(core_, path_, "listen to");
  if (!core) return {};
  return core->AddListener(path_, std::move(handler), owner);
}

void DatabaseReference::RemoveValueChanged(ListenerId id) const {
  // Components remove their listeners while their scene unloads, which may be after the
  // database closed: nothing to do then.
  if (std::shared_ptr<CloudCore> core = core_.lock()) core->RemoveListener(id);
}

void DatabaseReference::CompareAndSet(CloudValue expected, CloudValue value,
                                      CompareAndSetCallback done, const Object* owner) const {
  std::shared_ptr<CloudCore> core = Lock(core_, path_, "compare and set");
  if (!core) return;
  // Held weakly so that a pending write does not keep the owner alive. If the owner dies first,
  // only the callback is dropped; the write itself still goes ahead.
  std::weak_ptr<const Object> ownerToken;
  if (owner != nullptr) ownerToken = owner->weak_from_this();
  const bool owned = owner != nullptr;
  CloudPath path = path_;
  core->Write(path_, CloudWrite::Kind::CompareAndSet, std::move(expected), std::move(value),
              [done = std::move(done), ownerToken, owned, path](CloudWriteOutcome outcome) {
                if (!done || (owned && ownerToken.expired())) return;
                CompareAndSetResult result;
                if (!outcome.status) result.error = DatabaseError{outcome.status.error()};
                result.committed = outcome.committed;
                result.current = DataSnapshot(path, std::move(outcome.current));
                Guarded("compare-and-set callback", path, [&] { done(result); });
              });
}

// --- The database ------------------------------------------------------------------------------

namespace {
// Not owned: whoever installs a database keeps it alive, and its destructor clears this pointer.
CloudDatabase* installed = nullptr;
}

std::unique_ptr<CloudDatabase> CloudDatabase::WithBackend(
    const std::function<std::unique_ptr<CloudBackend>(CloudBackend::Post)>& make) {
  auto core = std::make_shared<CloudCore>();
  // The core must exist before its backend, because the backend is built with a function that
  // posts to the core's queue.
  core->backend = make(core->Poster());
  return std::unique_ptr<CloudDatabase>(new CloudDatabase(std::move(core)));
}

std::unique_ptr<CloudDatabase> CloudDatabase::InMemory() {
  return WithBackend([](CloudBackend::Post post) { return EmbeddedBackend::InMemory(post); });
}

Result<std::unique_ptr<CloudDatabase>> CloudDatabase::OpenEmbedded(
    const std::filesystem::path& file) {
  auto core = std::make_shared<CloudCore>();
  Result<std::unique_ptr<EmbeddedBackend>> backend = EmbeddedBackend::Open(file, core->Poster());
  // Returning here destroys a core that has no backend yet, which its destructor allows for.
  if (!backend) return Error{backend.error()};
  core->backend = std::move(backend.value());
  return std::unique_ptr<CloudDatabase>(new CloudDatabase(std::move(core)));
}

CloudDatabase& CloudDatabase::DefaultInstance() {
  if (installed != nullptr) return *installed;
  // Made on first use while nothing is installed, then kept until the program ends. References
  // taken from it stay with it, and its data does not move to a database installed later.
  static const std::unique_ptr<CloudDatabase> memory = InMemory();
  return *memory;
}

void CloudDatabase::Install(CloudDatabase* db) { installed = db; }

void CloudDatabase::Uninstall(const CloudDatabase* db) {
  // Compared first, so that destroying some other database leaves the installed one in place.
  if (installed == db) installed = nullptr;
}

CloudDatabase::~CloudDatabase() { Uninstall(this); }

DatabaseReference CloudDatabase::RootReference() const { return DatabaseReference(core_, {}); }

DatabaseReference CloudDatabase::Reference(const CloudPath& path) const {
  return DatabaseReference(core_, path);
}

void CloudDatabase::RemoveValueChanged(ListenerId id) { core_->RemoveListener(id); }

void CloudDatabase::Drain() {
  core_->backend->BeforeDrain();
  // Handlers run inside this call and may add or remove listeners, but must not destroy the
  // database: core_ is used again on the next line.
  core_->queue.Drain();
  core_->backend->AfterDrain();
}

CloudConnection CloudDatabase::Connection() const { return core_->backend->Connection(); }
size_t CloudDatabase::PendingWrites() const { return core_->backend->PendingWrites(); }
// Includes failed listeners, and those whose owner has died but which have not been removed yet.
size_t CloudDatabase::ListenerCount() const { return core_->listeners.size(); }

}  // namespace morvelle
