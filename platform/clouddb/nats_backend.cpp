#include "platform/clouddb/nats_backend.h"

#include <fmt/format.h>
#include <nats/nats.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/clouddb/change_feed.h"
#include "platform/core/json_file.h"
#include "platform/core/log.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxAttempts = 32;  // read-change-write rounds lost to other writers
// A revision no document reaches: a publish expecting it can only be answered as a duplicate.
constexpr uint64_t kProbeRevision = uint64_t{1} << 62;
constexpr auto kWatchPoll = std::chrono::milliseconds(200);

bool Transient(natsStatus s) {
  return s == NATS_TIMEOUT || s == NATS_NO_RESPONDERS || s == NATS_CONNECTION_CLOSED ||
         s == NATS_CONNECTION_DISCONNECTED || s == NATS_IO_ERROR || s == NATS_STALE_CONNECTION ||
         s == NATS_NOT_YET_CONNECTED || s == NATS_ILLEGAL_STATE || s == NATS_SLOW_CONSUMER;
}

std::string LastErrorText(natsStatus s) {
  natsStatus last = NATS_OK;
  const char* text = nats_GetLastError(&last);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(natsStatus_GetText(s));
}

// A stored value: its JSON, or (written by another tool) the text it holds.
CloudValue ParseStored(const char* data, int len) {
  const std::string_view text(data != nullptr ? data : "", static_cast<size_t>(std::max(len, 0)));
  Result<CloudValue> v = ParseOrderedJson(text, "stored value");
  if (!v) return CloudValue(std::string(text));
  return std::move(v.value());
}

const char* Header(natsMsg* m, const char* name) {
  const char* v = nullptr;
  return natsMsgHeader_Get(m, name, &v) == NATS_OK ? v : nullptr;
}

// A watch needs the stream's name looked up, its info, and a consumer made on it.
bool WatchDenied(const NatsConnection& conn, uint64_t mark, const std::string& bucket) {
  return conn.DeniedSince(mark, "CONSUMER.CREATE.KV_" + bucket) ||
         conn.DeniedSince(mark, "STREAM.INFO.KV_" + bucket) ||
         conn.DeniedSince(mark, "STREAM.NAMES");
}

}  // namespace

std::string CloudBucketName(std::string_view prefix, std::string_view area) {
  return fmt::format("{}_{}", prefix, area);
}

// --- Queued work ---------------------------------------------------------------------------

struct NatsBackend::Op {
  bool isWrite = true;
  CloudWrite write;
  std::function<void(CloudWriteOutcome)> writeDone;
  int attempt = 0;         // read-change-write round; part of the id the server sees
  bool uncertain = false;  // the last publish of this attempt may have landed
  std::string waitingFor;  // why the last try did not go through
  std::optional<Clock::time_point> waitingSince;
  bool waitLogged = false;

  CloudLocation where;  // reads
  CloudPath path;
  std::function<void(Result<CloudValue>)> readDone;
  Clock::time_point deadline;
};

struct NatsBackend::WatchTask {
  uint64_t id = 0;
  CloudLocation where;
  std::string filter;
  CloudWatchEvents* events = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::thread thread;
  // Only this task's thread touches its watcher: the library resets a watch's consumer on its
  // own threads after a reconnection, and stopping a watcher from elsewhere meanwhile races
  // with that reset inside the library. The thread sees `stop` within one poll.
};

// The worker's dealings with the server. Runs on the worker thread only.
struct NatsBackend::Detail {
  enum class Outcome { Ok, Duplicate, Conflict, Missing, Denied, Transient, Failed };

  struct Entry {
    Outcome outcome = Outcome::Failed;
    CloudValue value;       // null when missing or deleted
    uint64_t revision = 0;  // of the key's last message (a deletion too); 0: never written
    std::string msgId;      // the id the last message was sent with
    std::string error;
  };

  NatsBackend& self;
  NatsConnection& conn;

  std::string Subject(const CloudWrite& w) const {
    return fmt::format("$KV.{}.{}", self.BucketOf(w.where.area), w.where.key);
  }

  Entry Get(const std::string& area, const std::string& key) {
    const std::string bucket = self.BucketOf(area);
    // The key travels in the subject, which the server's permissions check.
    const std::string subject =
        fmt::format("$JS.API.DIRECT.GET.KV_{}.$KV.{}.{}", bucket, bucket, key);
    const uint64_t mark = conn.DenialMark();
    natsMsg* reply = nullptr;
    const natsStatus s = natsConnection_Request(&reply, conn.raw(), subject.c_str(), nullptr, 0,
                                                conn.requestTimeoutMs());
    Entry e;
    if (s != NATS_OK) {
      if (s == NATS_TIMEOUT && conn.DeniedSince(mark, subject)) {
        e.outcome = Outcome::Denied;
        e.error = "not allowed to read this value";
      } else {
        e.outcome = Transient(s) ? Outcome::Transient : Outcome::Failed;
        e.error = LastErrorText(s);
      }
      return e;
    }
    const char* status = Header(reply, "Status");
    if (status != nullptr && std::strcmp(status, "404") == 0) {
      e.outcome = Outcome::Missing;
    } else if (status != nullptr || natsMsg_IsNoResponders(reply)) {
      // 503: the bucket's stream is not there (yet, or any more).
      e.outcome = natsMsg_IsNoResponders(reply) ? Outcome::Transient : Outcome::Failed;
      const char* description = Header(reply, "Description");
      e.error = fmt::format("the server answered {} {}", status ? status : "503",
                            description ? description : "");
    } else {
      e.outcome = Outcome::Ok;
      if (const char* seq = Header(reply, "Nats-Sequence"))
        e.revision = std::strtoull(seq, nullptr, 10);
      if (const char* id = Header(reply, "Nats-Msg-Id")) e.msgId = id;
      const char* op = Header(reply, "KV-Operation");
      if (op == nullptr) {
        e.value = ParseStored(natsMsg_GetData(reply), natsMsg_GetDataLength(reply));
      }
    }
    natsMsg_Destroy(reply);
    return e;
  }

  struct Published {
    Outcome outcome;
    std::string error;
  };

  // Publishes a document's new value (null: a deletion marker).
  Published Publish(const CloudWrite& w, const CloudValue& document, const std::string& msgId,
                    std::optional<uint64_t> expectRevision) {
    const std::string subject = Subject(w);
    const std::string payload = document.is_null() ? std::string() : ToJsonText(document);
    if (payload.size() > kMaxCloudDocumentBytes) {
      return {Outcome::Failed, fmt::format("the document would be too large ({} bytes, at most {})",
                                           payload.size(), kMaxCloudDocumentBytes)};
    }
    natsMsg* msg = nullptr;
    if (natsMsg_Create(&msg, subject.c_str(), nullptr, payload.data(),
                       static_cast<int>(payload.size())) != NATS_OK) {
      return {Outcome::Failed, "cannot build the message"};
    }
    if (document.is_null()) natsMsgHeader_Set(msg, "KV-Operation", "DEL");
    jsPubOptions po;
    jsPubOptions_Init(&po);
    po.MsgId = msgId.c_str();
    po.MaxWait = conn.requestTimeoutMs();
    if (expectRevision) {
      if (*expectRevision == 0) {
        po.ExpectNoMessage = true;
      } else {
        po.ExpectLastSubjectSeq = *expectRevision;
      }
    }
    const uint64_t mark = conn.DenialMark();
    jsPubAck* ack = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    const natsStatus s = js_PublishMsg(&ack, conn.jetStream(), msg, &po, &jerr);
    natsMsg_Destroy(msg);
    Published p{Outcome::Ok, {}};
    if (s == NATS_OK) {
      if (ack != nullptr && ack->Duplicate) p.outcome = Outcome::Duplicate;
    } else if (jerr == JSStreamWrongLastSequenceErr) {
      p.outcome = Outcome::Conflict;
    } else if (s == NATS_TIMEOUT && conn.DeniedSince(mark, subject)) {
      p = {Outcome::Denied, "not allowed to write this value"};
    } else if (Transient(s)) {
      p = {Outcome::Transient, LastErrorText(s)};
    } else {
      p = {Outcome::Failed, LastErrorText(s)};
    }
    jsPubAck_Destroy(ack);
    return p;
  }

  static std::string AttemptId(const Op& op) {
    return fmt::format("{}.{}", op.write.id, op.attempt);
  }

  // Runs one write as far as it goes. Returns false to be called again (after the connection
  // returns); true with *outcome filled when the write is over.
  bool Write(Op& op, CloudWriteOutcome* outcome) {
    CloudWrite& w = op.write;
    const auto fail = [&](std::string message) {
      outcome->status = Error{std::move(message)};
      return true;
    };
    if (w.kind == CloudWrite::Kind::Set && w.where.inner.empty()) {
      // A whole document: replaced, no read needed; a repeat is de-duplicated by its id.
      const Published p = Publish(w, w.value, AttemptId(op), std::nullopt);
      if (p.outcome == Outcome::Transient) {
        op.waitingFor = p.error;
        return false;
      }
      if (p.outcome != Outcome::Ok && p.outcome != Outcome::Duplicate) return fail(p.error);
      outcome->committed = true;
      outcome->current = w.value;
      return true;
    }
    while (op.attempt < kMaxAttempts) {
      const Entry e = Get(w.where.area, w.where.key);
      if (e.outcome == Outcome::Transient) {
        op.waitingFor = e.error;
        return false;
      }
      if (e.outcome == Outcome::Denied || e.outcome == Outcome::Failed) return fail(e.error);
      const CloudValue& document = e.value;
      if (op.uncertain) {
        // The reply to this attempt was lost: did it land?
        bool landed = e.msgId == AttemptId(op);
        if (!landed) {
          const Published probe = Publish(w, w.value, AttemptId(op), kProbeRevision);
          if (probe.outcome == Outcome::Transient) return false;
          landed = probe.outcome == Outcome::Duplicate;
        }
        op.uncertain = false;
        if (landed) {
          outcome->committed = true;
          outcome->current = w.value;
          return true;
        }
        ++op.attempt;
        continue;
      }
      const CloudValue now = ValueInside(document, w.where.inner);
      if (w.kind == CloudWrite::Kind::CompareAndSet && !SameValue(now, w.expected)) {
        outcome->committed = false;
        outcome->current = now;
        return true;
      }
      const CloudValue next = WithValueInside(document, w.where.inner, w.value);
      if (w.kind == CloudWrite::Kind::Set && SameValue(next, document)) {
        outcome->committed = true;  // already so: nothing to send
        outcome->current = w.value;
        return true;
      }
      const Published p = Publish(w, next, AttemptId(op), e.revision);
      switch (p.outcome) {
        case Outcome::Ok:
        case Outcome::Duplicate:
          outcome->committed = true;
          outcome->current = w.value;
          return true;
        case Outcome::Conflict:
          ++op.attempt;  // someone wrote in between: read again
          continue;
        case Outcome::Transient:
          op.uncertain = true;
          op.waitingFor = p.error;
          return false;
        default:
          return fail(p.error);
      }
    }
    return fail("the value kept changing under this write; gave up");
  }

  // A read: false to be called again when the connection returns.
  bool Read(Op& op, Result<CloudValue>* result) {
    if (!op.where.aboveDocuments) {
      const Entry e = Get(op.where.area, op.where.key);
      if (e.outcome == Outcome::Transient) return false;
      if (e.outcome == Outcome::Denied || e.outcome == Outcome::Failed) {
        *result = Error{e.error};
        return true;
      }
      *result = ValueInside(e.value, op.where.inner);
      return true;
    }
    if (op.where.area == kRepublishedArea) {
      // Every current document below, listed and read one by one: nothing is made on the
      // server for it.
      std::vector<FeedValue> values;
      const FeedRead r = ReadFeedValues(self.FeedOf(op.where), &values);
      if (r == FeedRead::Transient) return false;
      if (r == FeedRead::Denied) {
        *result = Error{"not allowed to read these values"};
        return true;
      }
      CloudDocuments documents;
      for (FeedValue& v : values) {
        Result<CloudPath> path = PathOfStoredKey(v.key);
        if (path && v.put) documents[path.value()] = std::move(v.value);
      }
      *result = ValueAt(documents, op.where, op.path);
      return true;
    }
    // Above documents: every current document below, gathered by a short-lived watch.
    std::string error;
    kvStore* kv = self.Bucket(op.where.area, &error);
    if (kv == nullptr) {
      *result = Error{error};
      return true;
    }
    kvWatchOptions wo;
    kvWatchOptions_Init(&wo);
    wo.IgnoreDeletes = true;
    const uint64_t mark = conn.DenialMark();
    kvWatcher* watcher = nullptr;
    const std::string filter = op.where.key + ".>";
    natsStatus s = kvStore_Watch(&watcher, kv, filter.c_str(), &wo);
    if (s != NATS_OK) {
      if (WatchDenied(conn, mark, self.BucketOf(op.where.area))) {
        *result = Error{"not allowed to read these values"};
        return true;
      }
      if (Transient(s)) return false;
      *result = Error{LastErrorText(s)};
      return true;
    }
    CloudDocuments documents;
    while (true) {
      kvEntry* entry = nullptr;
      s = kvWatcher_Next(&entry, watcher, conn.requestTimeoutMs());
      if (s != NATS_OK) break;
      if (entry == nullptr) break;  // every current value seen
      Result<CloudPath> path = PathOfStoredKey(kvEntry_Key(entry));
      if (path && kvEntry_Operation(entry) == kvOp_Put) {
        documents[path.value()] =
            ParseStored(static_cast<const char*>(kvEntry_Value(entry)), kvEntry_ValueLen(entry));
      }
      kvEntry_Destroy(entry);
    }
    kvWatcher_Destroy(watcher);
    if (s != NATS_OK) {
      if (Transient(s)) return false;
      *result = Error{LastErrorText(s)};
      return true;
    }
    *result = ValueAt(documents, op.where, op.path);
    return true;
  }
};

// --- The backend -----------------------------------------------------------------------------

NatsBackend::NatsBackend(NatsCloudOptions options, Post post)
    : options_(std::move(options)), post_(std::move(post)) {}

Result<std::unique_ptr<NatsBackend>> NatsBackend::Start(NatsCloudOptions options, Post post) {
  if (!options.connection) return Error{"no connection to run on"};
  std::unique_ptr<NatsBackend> b(new NatsBackend(std::move(options), std::move(post)));
  if (b->options_.outbox) {
    Result<std::vector<CloudWrite>> left = b->options_.outbox->LoadOutbox(CloudLayout::Default());
    if (!left) return Error{left.error()};
    for (CloudWrite& w : left.value()) {
      auto op = std::make_unique<Op>();
      op->write = std::move(w);
      b->ops_.push_back(std::move(op));
    }
    b->pendingWrites_ = b->ops_.size();
  }
  b->worker_ = std::thread([raw = b.get()] { raw->RunWorker(); });
  return b;
}

NatsBackend::~NatsBackend() {
  stopping_ = true;
  wake_.notify_all();
  {
    std::lock_guard lock(watchMutex_);
    for (auto& [id, task] : watches_) {
      task->stop = true;
      finishing_.push_back(task);
    }
    watches_.clear();
  }
  if (worker_.joinable()) worker_.join();
  for (auto& task : finishing_) {
    task->stop = true;
    if (task->thread.joinable()) task->thread.join();
  }
  for (auto& [name, bound] : buckets_) kvStore_Destroy(bound.kv);
  for (kvStore* kv : oldBuckets_) kvStore_Destroy(kv);
}

std::string NatsBackend::BucketOf(const std::string& area) const {
  return CloudBucketName(options_.bucketPrefix, area);
}

kvStore* NatsBackend::Bucket(const std::string& area, std::string* error) {
  const std::string bucket = BucketOf(area);
  std::lock_guard lock(bucketMutex_);
  NatsConnection& conn = *options_.connection;
  jsCtx* js = conn.jetStream();
  if (const auto it = buckets_.find(bucket); it != buckets_.end()) {
    if (it->second.js == js) return it->second.kv;
    oldBuckets_.push_back(it->second.kv);  // still in use by a watch that is about to restart
    buckets_.erase(it);
  }
  const uint64_t mark = conn.DenialMark();
  kvStore* kv = nullptr;
  const natsStatus s = js_KeyValue(&kv, js, bucket.c_str());
  if (s == NATS_OK) {
    buckets_[bucket] = Bound{js, kv};
    return kv;
  }
  if (s == NATS_NOT_FOUND) {
    *error =
        fmt::format("the server has no bucket \"{}\" (set it up with morvelle-admin init)", bucket);
  } else if (conn.DeniedSince(mark, "STREAM.INFO.KV_" + bucket)) {
    *error = fmt::format("not allowed to use the bucket \"{}\"", bucket);
  } else {
    *error = LastErrorText(s);
  }
  return nullptr;
}

void NatsBackend::Write(CloudWrite write, std::function<void(CloudWriteOutcome)> done) {
  if (options_.outbox) {
    if (Status s = options_.outbox->AddToOutbox(write); !s) {
      Log::Error(
          "cloud: cannot keep the write in the outbox (it is sent, but would be lost if "
          "the game stops before): " +
          s.error());
    }
  }
  auto op = std::make_unique<Op>();
  op->write = std::move(write);
  op->writeDone = std::move(done);
  ++pendingWrites_;
  {
    std::lock_guard lock(mutex_);
    ops_.push_back(std::move(op));
  }
  wake_.notify_all();
}

void NatsBackend::Read(CloudLocation where, CloudPath path,
                       std::function<void(Result<CloudValue>)> done) {
  auto op = std::make_unique<Op>();
  op->isWrite = false;
  op->where = std::move(where);
  op->path = std::move(path);
  op->readDone = std::move(done);
  op->deadline = Clock::now() + std::chrono::milliseconds(options_.readTimeoutMs);
  {
    std::lock_guard lock(mutex_);
    ops_.push_back(std::move(op));
  }
  wake_.notify_all();
}

void NatsBackend::RunWorker() {
  NatsConnection& conn = *options_.connection;
  Detail detail{*this, conn};
  const auto finishRead = [this](std::unique_ptr<Op> op, Result<CloudValue> result) {
    post_([done = std::move(op->readDone), result = std::move(result)]() mutable {
      done(std::move(result));
    });
  };
  while (!stopping_) {
    Op* op = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !ops_.empty(); });
      if (stopping_) return;
      // Reads that waited too long for the connection fail; writes wait on.
      for (auto it = ops_.begin(); it != ops_.end();) {
        if (!(*it)->isWrite && Clock::now() >= (*it)->deadline) {
          std::unique_ptr<Op> expired = std::move(*it);
          it = ops_.erase(it);
          finishRead(std::move(expired), Error{"the cloud server cannot be reached"});
        } else {
          ++it;
        }
      }
      if (ops_.empty()) continue;
      op = ops_.front().get();
    }
    if (!conn.WaitOnline(std::chrono::milliseconds(100))) continue;

    bool over = false;
    CloudWriteOutcome outcome;
    Result<CloudValue> read = CloudValue();
    if (op->isWrite) {
      over = detail.Write(*op, &outcome);
    } else {
      over = detail.Read(*op, &read);
    }
    if (!over) {
      // Not through while online: the server is up but not serving (a bucket missing, the
      // store still starting). Said once per write after a while, then retried.
      if (op->isWrite) {
        if (!op->waitingSince) op->waitingSince = Clock::now();
        if (!op->waitLogged && Clock::now() - *op->waitingSince > std::chrono::seconds(10)) {
          op->waitLogged = true;
          conn.QueueLog(LogLevel::Warning,
                        fmt::format("cloud: a write to {} is waiting for the server: {}",
                                    DisplayPath(op->write.where.document), op->waitingFor));
        }
      }
      // Wait a little so that a server that is up but not serving is not hammered.
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_.load(); });
      continue;
    }
    std::unique_ptr<Op> done;
    {
      std::lock_guard lock(mutex_);
      done = std::move(ops_.front());
      ops_.pop_front();
    }
    if (!done->isWrite) {
      finishRead(std::move(done), std::move(read));
      continue;
    }
    if (options_.outbox) {
      if (Status s = options_.outbox->RemoveFromOutbox(done->write.id); !s) {
        conn.QueueLog(LogLevel::Warning, "cloud: " + s.error());
      }
    }
    --pendingWrites_;
    if (done->writeDone) {
      post_([cb = std::move(done->writeDone), outcome = std::move(outcome)]() mutable {
        cb(std::move(outcome));
      });
    } else if (!outcome.status) {
      // Written by an earlier run: nobody is waiting for the outcome.
      conn.QueueLog(LogLevel::Warning,
                    fmt::format("cloud: a write kept from an earlier run failed: {}",
                                outcome.status.error()));
    }
  }
}

void NatsBackend::Watch(uint64_t watchId, CloudLocation where, CloudWatchEvents* events) {
  auto task = std::make_shared<WatchTask>();
  task->id = watchId;
  task->filter = where.aboveDocuments ? where.key + ".>" : where.key;
  task->where = std::move(where);
  task->events = events;
  std::lock_guard lock(watchMutex_);
  watches_[watchId] = task;
  task->thread = std::thread([this, task] { RunWatch(task); });
}

void NatsBackend::Unwatch(uint64_t watchId) {
  std::lock_guard lock(watchMutex_);
  const auto it = watches_.find(watchId);
  if (it == watches_.end()) return;
  it->second->stop = true;
  // Joined once it has finished (AfterDrain), so the main thread never waits for it.
  finishing_.push_back(it->second);
  ++finishingCount_;
  watches_.erase(it);
}

ChangeFeedOptions NatsBackend::FeedOf(const CloudLocation& where) const {
  ChangeFeedOptions o;
  o.connection = options_.connection.get();
  o.bucket = BucketOf(where.area);
  o.changesPrefix = ChangesSubjectPrefix(options_.bucketPrefix);
  o.filter = where.aboveDocuments ? where.key + ".>" : where.key;
  return o;
}

// A watch of the switches follows the bucket's republished changes: a device makes nothing on
// the server that could outlive it or crowd out others.
void NatsBackend::RunFeedWatch(const std::shared_ptr<WatchTask>& task) {
  const ChangeFeedOptions o = FeedOf(task->where);
  ChangeFeedEvents events;
  const uint64_t id = task->id;
  CloudWatchEvents* const target = task->events;
  events.reset = [this, id, target] { post_([target, id] { target->OnWatchReset(id); }); };
  events.ready = [this, id, target] { post_([target, id] { target->OnWatchReady(id); }); };
  events.entry = [this, id, target](const std::string& key, uint64_t, bool put, CloudValue value) {
    Result<CloudPath> path = PathOfStoredKey(key);
    if (!path) return;  // no document of the tree
    post_([target, id, path = std::move(path.value()),
           value = put ? std::move(value) : CloudValue()]() mutable {
      target->OnWatchDocument(id, path, std::move(value));
    });
  };
  events.denied = [this, id, target](const std::string& message) {
    post_([target, id, message] { target->OnWatchFailed(id, message); });
  };
  // The task's flag is raised as well when the backend stops.
  RunChangeFeed(o, task->stop, events);
  task->finished = true;
}

void NatsBackend::RunWatch(const std::shared_ptr<WatchTask>& task) {
  if (task->where.area == kRepublishedArea) {
    RunFeedWatch(task);
    return;
  }
  NatsConnection& conn = *options_.connection;
  const std::string bucket = BucketOf(task->where.area);
  bool loggedMissing = false;
  while (!task->stop && !stopping_) {
    if (!conn.WaitOnline(std::chrono::milliseconds(200))) continue;
    natsConnection* const link = conn.raw();
    std::string error;
    kvStore* kv = Bucket(task->where.area, &error);
    if (kv == nullptr) {
      if (error.find("not allowed") != std::string::npos) {
        post_([events = task->events, id = task->id, error] { events->OnWatchFailed(id, error); });
        break;
      }
      if (!loggedMissing) conn.QueueLog(LogLevel::Warning, "cloud: " + error);
      loggedMissing = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    kvWatchOptions wo;
    kvWatchOptions_Init(&wo);
    const uint64_t mark = conn.DenialMark();
    kvWatcher* watcher = nullptr;
    const natsStatus s = kvStore_Watch(&watcher, kv, task->filter.c_str(), &wo);
    if (s != NATS_OK) {
      if (WatchDenied(conn, mark, bucket)) {
        post_([events = task->events, id = task->id] {
          events->OnWatchFailed(id, "not allowed to watch this value");
        });
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    // After an ordinary reconnection the library resumes the watch where it stopped, so
    // every change made meanwhile still arrives; only a replaced connection (see
    // NatsConnection::raw) needs a new watch, which then reports every value again.
    post_([events = task->events, id = task->id] { events->OnWatchReset(id); });
    int failures = 0;
    while (!task->stop && !stopping_) {
      kvEntry* entry = nullptr;
      const natsStatus n = kvWatcher_Next(&entry, watcher, kWatchPoll.count());
      if (n == NATS_TIMEOUT) {
        if (conn.raw() != link) break;
        continue;
      }
      if (n != NATS_OK) {
        // The link is down (the library resumes the watch), or the watch is broken for good:
        // after a few seconds of errors while online it is made anew.
        if (conn.raw() != link || conn.Closed()) break;
        if (conn.State() == CloudConnection::Online && ++failures > 25) break;
        std::this_thread::sleep_for(kWatchPoll);
        continue;
      }
      failures = 0;
      if (entry == nullptr) {
        post_([events = task->events, id = task->id] { events->OnWatchReady(id); });
        continue;
      }
      Result<CloudPath> path = PathOfStoredKey(kvEntry_Key(entry));
      if (path) {
        CloudValue value = kvEntry_Operation(entry) == kvOp_Put
                               ? ParseStored(static_cast<const char*>(kvEntry_Value(entry)),
                                             kvEntry_ValueLen(entry))
                               : CloudValue();
        post_([events = task->events, id = task->id, path = std::move(path.value()),
               value = std::move(value)]() mutable {
          events->OnWatchDocument(id, path, std::move(value));
        });
      }
      kvEntry_Destroy(entry);
    }
    // Not while the library may be resetting the watch after a reconnection (see above).
    for (int i = 0;
         i < 50 && !conn.Closed() && conn.raw() == link && conn.State() != CloudConnection::Online;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kvWatcher_Destroy(watcher);
  }
  task->finished = true;
}

void NatsBackend::AfterDrain() {
  options_.connection->FlushLog();
  if (finishingCount_.load(std::memory_order_acquire) == 0) return;
  std::vector<std::shared_ptr<WatchTask>> done;
  {
    std::lock_guard lock(watchMutex_);
    for (auto it = finishing_.begin(); it != finishing_.end();) {
      if ((*it)->finished) {
        done.push_back(std::move(*it));
        it = finishing_.erase(it);
        --finishingCount_;
      } else {
        ++it;
      }
    }
  }
  for (auto& task : done) {
    if (task->thread.joinable()) task->thread.join();
  }
}

CloudConnection NatsBackend::Connection() const { return options_.connection->State(); }

}  // namespace morvelle
