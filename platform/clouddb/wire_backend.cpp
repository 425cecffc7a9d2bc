#include "platform/clouddb/wire_backend.h"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/core/json_file.h"
#include "platform/core/log.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxAttempts = 32;  // read-change-write rounds lost to other writers
// A revision no document reaches: a publish expecting it can only be answered as a duplicate.
constexpr uint64_t kProbeRevision = uint64_t{1} << 62;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr auto kWatchRetryPause = std::chrono::milliseconds(300);
// The server's heartbeat on an idle watch, and how long a silent one is trusted.
constexpr int64_t kHeartbeatNs = int64_t{5} * 1000 * 1000 * 1000;
constexpr auto kSilentWatch = std::chrono::seconds(16);
constexpr uint64_t kOnceBit = uint64_t{1} << 63;  // ids of the short watches of reads
constexpr int kWrongLastSequence = 10071;          // the server's error code of a lost race

std::optional<uint64_t> Number(std::string_view text) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// A stored value: its JSON, or (written by another tool) the text it holds.
CloudValue ParseStored(std::string_view text) {
  Result<CloudValue> v = ParseOrderedJson(text, "stored value");
  if (!v) return CloudValue(std::string(text));
  return std::move(v.value());
}

std::vector<std::string_view> Split(std::string_view s, char by) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    const size_t next = s.find(by, at);
    out.push_back(s.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

// Where a delivered message stands, from its acknowledgement subject.
struct Delivery {
  uint64_t streamSeq = 0;
  uint64_t consumerSeq = 0;
  uint64_t pending = 0;
};

std::optional<Delivery> ParseDelivery(std::string_view reply) {
  const std::vector<std::string_view> t = Split(reply, '.');
  if (t.size() < 9 || t[0] != "$JS" || t[1] != "ACK") return std::nullopt;
  // $JS.ACK.<stream>.<consumer>.<delivered>.<sseq>.<cseq>.<time>.<pending>, or the longer form
  // with a domain and an account hash after ACK (and a token at the end).
  const size_t base = t.size() == 9 ? 5 : 7;
  if (t.size() != 9 && t.size() < 11) return std::nullopt;
  const std::optional<uint64_t> sseq = Number(t[base]);
  const std::optional<uint64_t> cseq = Number(t[base + 1]);
  const std::optional<uint64_t> pending = Number(t[base + 3]);
  if (!sseq || !cseq || !pending) return std::nullopt;
  return Delivery{*sseq, *cseq, *pending};
}

bool Transient(WireReply::Outcome o) {
  return o == WireReply::Outcome::Timeout || o == WireReply::Outcome::Offline ||
         o == WireReply::Outcome::NoResponders;
}

}  // namespace

struct WireBackend::Op {
  bool isWrite = true;
  CloudWrite write;
  std::function<void(CloudWriteOutcome)> writeDone;
  int attempt = 0;         // read-change-write round; part of the id the server sees
  bool uncertain = false;  // the last publish of this attempt may have landed
  std::string waitingFor;
  std::optional<Clock::time_point> waitingSince;
  bool waitLogged = false;
  Clock::time_point notBefore;

  CloudLocation where;  // reads
  CloudPath path;
  std::function<void(Result<CloudValue>)> readDone;
  Clock::time_point deadline;
};

struct WireBackend::WatchState {
  uint64_t id = 0;
  CloudLocation where;
  std::string bucket;
  std::string filter;  // the subject filter of the consumer
  CloudWatchEvents* events = nullptr;
  bool once = false;  // a read above documents: every current document, then it ends
  CloudDocuments gathered;

  uint64_t sid = 0;
  uint64_t round = 0;  // counts consumers made; answers for an older one are dropped
  uint64_t generation = 0;
  uint64_t lastStreamSeq = 0;
  uint64_t nextConsumerSeq = 1;
  bool ready = false;
  bool creating = false;
  bool missingSaid = false;
  Clock::time_point lastHeard;
  Clock::time_point retryAt;
};

struct WireBackend::Detail {
  enum class Outcome { Ok, Duplicate, Conflict, Missing, Denied, Transient, Failed };
  struct Entry {
    Outcome outcome = Outcome::Failed;
    CloudValue value;
    uint64_t revision = 0;
    std::string msgId;
    std::string error;
  };
  struct Published {
    Outcome outcome = Outcome::Failed;
    std::string error;
  };

  static std::string AttemptId(const Op& op) {
    return fmt::format("{}.{}", op.write.id, op.attempt);
  }

  static void Get(WireBackend& b, const std::string& area, const std::string& key,
                  std::function<void(Entry)> done) {
    const std::string bucket = b.BucketOf(area);
    // The key travels in the subject, which the server's permissions check.
    b.client_.Request(
        fmt::format("$JS.API.DIRECT.GET.KV_{}.$KV.{}.{}", bucket, bucket, key), {}, "",
        [done = std::move(done), bucket](WireReply r) {
          Entry e;
          if (!r.ok()) {
            e.outcome = r.outcome == WireReply::Outcome::Denied ? Outcome::Denied
                                                                : Outcome::Transient;
            e.error = r.outcome == WireReply::Outcome::Denied
                          ? "not allowed to read this value"
                          : (r.outcome == WireReply::Outcome::NoResponders
                                 ? fmt::format("the server has no bucket \"{}\" (set it up with "
                                               "morvelle-admin init)",
                                               bucket)
                                 : "the cloud server does not answer");
            done(std::move(e));
            return;
          }
          const WireHeaders& h = r.message.headers;
          if (h.status == 404) {
            e.outcome = Outcome::Missing;
          } else if (h.status != 0) {
            e.outcome = h.status == 408 ? Outcome::Transient : Outcome::Failed;
            e.error = fmt::format("the server answered {} {}", h.status, h.description);
          } else {
            e.outcome = Outcome::Ok;
            if (const std::string* seq = h.Find("Nats-Sequence")) {
              e.revision = Number(*seq).value_or(0);
            }
            if (const std::string* id = h.Find("Nats-Msg-Id")) e.msgId = *id;
            if (h.Find("KV-Operation") == nullptr) e.value = ParseStored(r.message.payload);
          }
          done(std::move(e));
        });
  }

  // Publishes a document's new value (null: a deletion marker) and reads the server's answer.
  static void Publish(WireBackend& b, const CloudWrite& w, const CloudValue& document,
                      const std::string& msgId, std::optional<uint64_t> expectRevision,
                      std::function<void(Published)> done) {
    const std::string payload = document.is_null() ? std::string() : ToJsonText(document);
    if (payload.size() > kMaxCloudDocumentBytes) {
      done({Outcome::Failed, fmt::format("the document would be too large ({} bytes, at most {})",
                                         payload.size(), kMaxCloudDocumentBytes)});
      return;
    }
    WireHeaders h;
    h.Add("Nats-Msg-Id", msgId);
    if (document.is_null()) h.Add("KV-Operation", "DEL");
    if (expectRevision) h.Add("Nats-Expected-Last-Subject-Sequence", std::to_string(*expectRevision));
    b.client_.Request(
        fmt::format("$KV.{}.{}", b.BucketOf(w.where.area), w.where.key), std::move(h), payload,
        [done = std::move(done)](WireReply r) {
          if (!r.ok()) {
            if (r.outcome == WireReply::Outcome::Denied) {
              done({Outcome::Denied, "not allowed to write this value"});
            } else {
              done({Outcome::Transient, "the cloud server does not answer"});
            }
            return;
          }
          const nlohmann::json ack = nlohmann::json::parse(r.message.payload, nullptr, false);
          if (!ack.is_object()) {
            done({Outcome::Failed, "the server's answer to a write was not understood"});
            return;
          }
          if (const auto err = ack.find("error"); err != ack.end() && err->is_object()) {
            if (err->value("err_code", 0) == kWrongLastSequence) {
              done({Outcome::Conflict, ""});
            } else {
              done({Outcome::Failed, "the server refused the write: " +
                                         err->value("description", std::string("no reason"))});
            }
            return;
          }
          done({ack.value("duplicate", false) ? Outcome::Duplicate : Outcome::Ok, ""});
        });
  }

  static void StepWrite(WireBackend& b, Op& op) {
    CloudWrite& w = op.write;
    const std::weak_ptr<bool> alive = b.alive_;
    const auto fail = [&b](std::string message) {
      CloudWriteOutcome o;
      o.status = Error{std::move(message)};
      Finish(b, std::move(o));
    };
    const auto committed = [&b, &w] {
      CloudWriteOutcome o;
      o.committed = true;
      o.current = w.value;
      Finish(b, std::move(o));
    };
    if (w.kind == CloudWrite::Kind::Set && w.where.inner.empty()) {
      // A whole document: replaced, no read needed; a repeat is de-duplicated by its id.
      Publish(b, w, w.value, AttemptId(op), std::nullopt, [&b, &op, alive](Published p) {
        if (alive.expired()) return;
        if (p.outcome == Outcome::Transient) return Retry(b, op, p.error);
        if (p.outcome != Outcome::Ok && p.outcome != Outcome::Duplicate) {
          CloudWriteOutcome o;
          o.status = Error{p.error};
          return Finish(b, std::move(o));
        }
        CloudWriteOutcome o;
        o.committed = true;
        o.current = op.write.value;
        Finish(b, std::move(o));
      });
      return;
    }
    if (op.attempt >= kMaxAttempts) return fail("the value kept changing under this write; gave up");
    Get(b, w.where.area, w.where.key, [&b, &op, alive, fail, committed](Entry e) {
      if (alive.expired()) return;
      CloudWrite& w = op.write;
      if (e.outcome == Outcome::Transient) return Retry(b, op, e.error);
      if (e.outcome == Outcome::Denied || e.outcome == Outcome::Failed) return fail(e.error);
      if (op.uncertain) {
        // The answer to this attempt was lost: did it land?
        if (e.msgId == AttemptId(op)) {
          op.uncertain = false;
          return committed();
        }
        Publish(b, w, w.value, AttemptId(op), kProbeRevision,
                [&b, &op, alive, committed](Published probe) {
                  if (alive.expired()) return;
                  if (probe.outcome == Outcome::Transient) return Retry(b, op, probe.error);
                  op.uncertain = false;
                  if (probe.outcome == Outcome::Duplicate) return committed();
                  ++op.attempt;
                  StepWrite(b, op);
                });
        return;
      }
      const CloudValue now = ValueInside(e.value, w.where.inner);
      if (w.kind == CloudWrite::Kind::CompareAndSet && !SameValue(now, w.expected)) {
        CloudWriteOutcome o;
        o.committed = false;
        o.current = now;
        return Finish(b, std::move(o));
      }
      const CloudValue next = WithValueInside(e.value, w.where.inner, w.value);
      if (w.kind == CloudWrite::Kind::Set && SameValue(next, e.value)) return committed();
      Publish(b, w, next, AttemptId(op), e.revision,
              [&b, &op, alive, fail, committed](Published p) {
                if (alive.expired()) return;
                switch (p.outcome) {
                  case Outcome::Ok:
                  case Outcome::Duplicate:
                    return committed();
                  case Outcome::Conflict:
                    ++op.attempt;  // someone wrote in between: read again
                    return StepWrite(b, op);
                  case Outcome::Transient:
                    op.uncertain = true;
                    return Retry(b, op, p.error);
                  default:
                    return fail(p.error);
                }
              });
    });
  }

  static void StepRead(WireBackend& b, Op& op) {
    const std::weak_ptr<bool> alive = b.alive_;
    if (!op.where.aboveDocuments) {
      Get(b, op.where.area, op.where.key, [&b, &op, alive](Entry e) {
        if (alive.expired()) return;
        if (e.outcome == Outcome::Transient) return Retry(b, op, e.error);
        if (e.outcome == Outcome::Denied || e.outcome == Outcome::Failed) {
          return FinishRead(b, Error{e.error});
        }
        FinishRead(b, ValueInside(e.value, op.where.inner));
      });
      return;
    }
    // Above documents: every current document below, gathered by a short-lived watch.
    auto w = std::make_unique<WatchState>();
    w->id = kOnceBit | ++b.nextOnceId_;
    w->once = true;
    w->where = op.where;
    w->bucket = b.BucketOf(op.where.area);
    w->filter = fmt::format("$KV.{}.{}.>", w->bucket, op.where.key);
    WatchState& ref = *w;
    b.watches_[w->id] = std::move(w);
    StartConsumer(b, ref, false);
  }

  static void Retry(WireBackend& b, Op& op, std::string why) {
    b.busy_ = false;
    op.notBefore = Clock::now() + kRetryPause;
    if (!op.isWrite) return;
    op.waitingFor = std::move(why);
    if (!op.waitingSince) op.waitingSince = Clock::now();
    // Said once per write after a while: the server is up but not serving (a bucket missing).
    if (!op.waitLogged && b.client_.State() == CloudConnection::Online &&
        Clock::now() - *op.waitingSince > std::chrono::seconds(10)) {
      op.waitLogged = true;
      Log::Warning(fmt::format("cloud: a write to {} is waiting for the server: {}",
                               DisplayPath(op.write.where.document), op.waitingFor));
    }
  }

  static void Finish(WireBackend& b, CloudWriteOutcome outcome) {
    std::unique_ptr<Op> done = std::move(b.ops_.front());
    b.ops_.pop_front();
    b.busy_ = false;
    if (b.options_.outbox) {
      if (Status s = b.options_.outbox->RemoveFromOutbox(done->write.id); !s) {
        Log::Warning("cloud: " + s.error());
      }
    }
    --b.pendingWrites_;
    if (done->writeDone) {
      b.post_([cb = std::move(done->writeDone), outcome = std::move(outcome)]() mutable {
        cb(std::move(outcome));
      });
    } else if (!outcome.status) {
      Log::Warning(fmt::format("cloud: a write kept from an earlier run failed: {}",
                               outcome.status.error()));
    }
    RunFront(b);
  }

  static void FinishRead(WireBackend& b, Result<CloudValue> result) {
    std::unique_ptr<Op> done = std::move(b.ops_.front());
    b.ops_.pop_front();
    b.busy_ = false;
    b.post_([cb = std::move(done->readDone), result = std::move(result)]() mutable {
      cb(std::move(result));
    });
    RunFront(b);
  }

  static void RunFront(WireBackend& b) {
    if (b.busy_) return;
    const Clock::time_point now = Clock::now();
    // Reads that waited too long for the connection fail; writes wait on.
    for (auto it = b.ops_.begin(); it != b.ops_.end();) {
      if (!(*it)->isWrite && now >= (*it)->deadline) {
        b.post_([cb = std::move((*it)->readDone)] {
          cb(Error{"the cloud server cannot be reached"});
        });
        it = b.ops_.erase(it);
      } else {
        ++it;
      }
    }
    if (b.ops_.empty() || b.client_.State() != CloudConnection::Online) return;
    Op& op = *b.ops_.front();
    if (now < op.notBefore) return;
    b.busy_ = true;
    if (op.isWrite) {
      StepWrite(b, op);
    } else {
      StepRead(b, op);
    }
  }

  // --- Watches -------------------------------------------------------------------------------

  static void StopConsumer(WireBackend& b, WatchState& w) {
    if (w.sid != 0) b.client_.Unsubscribe(w.sid);
    w.sid = 0;
    w.creating = false;
  }

  static void StartConsumer(WireBackend& b, WatchState& w, bool resume) {
    StopConsumer(b, w);
    const uint64_t id = w.id;
    const uint64_t round = ++w.round;
    const std::string inbox = b.client_.NewInbox();
    const std::weak_ptr<bool> alive = b.alive_;
    w.sid = b.client_.Subscribe(inbox, [&b, id, round, alive](const WireOp& m) {
      if (!alive.expired()) OnMessage(b, id, round, m);
    });
    w.generation = b.client_.Generation();
    w.creating = true;
    w.nextConsumerSeq = 1;
    w.lastHeard = Clock::now();
    if (!resume) {
      w.ready = false;
      w.lastStreamSeq = 0;
      w.gathered.clear();
      if (!w.once) b.post_([events = w.events, id] { events->OnWatchReset(id); });
    }
    nlohmann::json config = {{"deliver_subject", inbox},
                             {"ack_policy", "none"},
                             {"filter_subject", w.filter},
                             {"replay_policy", "instant"},
                             {"flow_control", true},
                             {"idle_heartbeat", kHeartbeatNs},
                             {"mem_storage", true},
                             {"num_replicas", 1}};
    if (resume) {
      config["deliver_policy"] = "by_start_sequence";
      config["opt_start_seq"] = w.lastStreamSeq + 1;
    } else {
      config["deliver_policy"] = "last_per_subject";
    }
    const nlohmann::json body = {{"stream_name", "KV_" + w.bucket}, {"config", config}};
    b.client_.Request(
        "$JS.API.CONSUMER.CREATE.KV_" + w.bucket, {}, body.dump(),
        [&b, id, round, alive](WireReply r) {
          if (alive.expired()) return;
          const auto it = b.watches_.find(id);
          if (it == b.watches_.end() || it->second->round != round) return;
          WatchState& w = *it->second;
          w.creating = false;
          if (r.outcome == WireReply::Outcome::Denied) return Failed(b, w, false);
          nlohmann::json info;
          if (r.ok()) info = nlohmann::json::parse(r.message.payload, nullptr, false);
          if (!r.ok() || !info.is_object() || info.contains("error")) {
            if (info.is_object() && info.contains("error") && !w.missingSaid) {
              w.missingSaid = true;
              Log::Warning(fmt::format("cloud: cannot watch the bucket \"{}\": {}", w.bucket,
                                       info["error"].value("description", std::string("refused"))));
            }
            // Not made (offline, the store starting, a bucket missing): made again later.
            StopConsumer(b, w);
            w.retryAt = Clock::now() + kWatchRetryPause;
            return;
          }
          if (info.value("num_pending", uint64_t{0}) == 0 && !w.ready) Ready(b, w);
        });
  }

  static void Failed(WireBackend& b, WatchState& w, bool) {
    StopConsumer(b, w);
    const uint64_t id = w.id;
    if (w.once) {
      b.watches_.erase(id);
      return FinishRead(b, Error{"not allowed to read these values"});
    }
    b.post_([events = w.events, id] { events->OnWatchFailed(id, "not allowed to watch this value"); });
    b.watches_.erase(id);
  }

  static void Ready(WireBackend& b, WatchState& w) {
    w.ready = true;
    const uint64_t id = w.id;
    if (w.once) {
      StopConsumer(b, w);
      Op& op = *b.ops_.front();
      Result<CloudValue> value = ValueAt(w.gathered, op.where, op.path);
      b.watches_.erase(id);
      return FinishRead(b, std::move(value));
    }
    b.post_([events = w.events, id] { events->OnWatchReady(id); });
  }

  static void OnMessage(WireBackend& b, uint64_t id, uint64_t round, const WireOp& m) {
    const auto it = b.watches_.find(id);
    if (it == b.watches_.end() || it->second->round != round) return;
    WatchState& w = *it->second;
    w.lastHeard = Clock::now();
    if (m.headers.status == 100) {
      // Flow control asks for an answer on its reply subject; a heartbeat may say that the
      // server waits for one that was lost.
      if (!m.reply.empty()) b.client_.Publish(m.reply, "", nullptr, "");
      if (const std::string* stalled = m.headers.Find("Nats-Consumer-Stalled")) {
        b.client_.Publish(*stalled, "", nullptr, "");
      }
      return;
    }
    if (m.headers.status != 0) {
      // The consumer is gone (deleted, the server restarted): made again, after what came.
      StartConsumer(b, w, w.ready && w.lastStreamSeq > 0);
      return;
    }
    const std::optional<Delivery> d = ParseDelivery(m.reply);
    if (!d) return;
    if (d->consumerSeq != w.nextConsumerSeq) {
      // A message was lost on the way: start again after the last one taken.
      StartConsumer(b, w, w.ready && w.lastStreamSeq > 0);
      return;
    }
    ++w.nextConsumerSeq;
    w.lastStreamSeq = d->streamSeq;
    const std::string prefix = "$KV." + w.bucket + ".";
    if (m.subject.starts_with(prefix)) {
      Result<CloudPath> path = PathOfStoredKey(std::string_view(m.subject).substr(prefix.size()));
      if (path) {
        const std::string* op = m.headers.Find("KV-Operation");
        CloudValue value = op == nullptr ? ParseStored(m.payload) : CloudValue();
        if (w.once) {
          if (!value.is_null()) w.gathered[path.value()] = std::move(value);
        } else {
          b.post_([events = w.events, id, path = std::move(path.value()),
                   value = std::move(value)]() mutable {
            events->OnWatchDocument(id, path, std::move(value));
          });
        }
      }
    }
    if (d->pending == 0 && !w.ready) Ready(b, w);
  }
};

WireBackend::WireBackend(WireCloudOptions options, Post post)
    : options_(std::move(options)), post_(std::move(post)), client_(*options_.client) {}

Result<std::unique_ptr<WireBackend>> WireBackend::Start(WireCloudOptions options, Post post) {
  if (options.client == nullptr) return Error{"no connection to run on"};
  std::unique_ptr<WireBackend> b(new WireBackend(std::move(options), std::move(post)));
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
  return b;
}

WireBackend::~WireBackend() {
  *alive_ = false;
  for (auto& [id, w] : watches_) {
    if (w->sid != 0) client_.Unsubscribe(w->sid);
  }
}

std::string WireBackend::BucketOf(const std::string& area) const {
  return fmt::format("{}_{}", options_.bucketPrefix, area);
}

void WireBackend::Write(CloudWrite write, std::function<void(CloudWriteOutcome)> done) {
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
  ops_.push_back(std::move(op));
}

void WireBackend::Read(CloudLocation where, CloudPath path,
                       std::function<void(Result<CloudValue>)> done) {
  auto op = std::make_unique<Op>();
  op->isWrite = false;
  op->where = std::move(where);
  op->path = std::move(path);
  op->readDone = std::move(done);
  op->deadline = Clock::now() + std::chrono::milliseconds(options_.readTimeoutMs);
  ops_.push_back(std::move(op));
}

void WireBackend::Watch(uint64_t watchId, CloudLocation where, CloudWatchEvents* events) {
  auto w = std::make_unique<WatchState>();
  w->id = watchId;
  w->bucket = BucketOf(where.area);
  w->filter = where.aboveDocuments ? fmt::format("$KV.{}.{}.>", w->bucket, where.key)
                                   : fmt::format("$KV.{}.{}", w->bucket, where.key);
  w->where = std::move(where);
  w->events = events;
  watches_[watchId] = std::move(w);
}

void WireBackend::Unwatch(uint64_t watchId) {
  const auto it = watches_.find(watchId);
  if (it == watches_.end()) return;
  Detail::StopConsumer(*this, *it->second);
  watches_.erase(it);
}

void WireBackend::BeforeDrain() {
  client_.Poll();
  if (client_.State() == CloudConnection::Online) {
    const Clock::time_point now = Clock::now();
    std::vector<WatchState*> restart;
    for (auto& [id, w] : watches_) {
      if (w->creating || now < w->retryAt) continue;
      const bool lost = w->sid != 0 && (w->generation != client_.Generation() ||
                                        now - w->lastHeard > kSilentWatch);
      if (w->sid == 0 || lost) restart.push_back(w.get());
    }
    for (WatchState* w : restart) {
      // After a reconnection a watch resumes after the last change it delivered; one that
      // delivered none yet starts over.
      Detail::StartConsumer(*this, *w, !w->once && w->ready && w->lastStreamSeq > 0);
    }
  }
  Detail::RunFront(*this);
}

}  // namespace morvelle
