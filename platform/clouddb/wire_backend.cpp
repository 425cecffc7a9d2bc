/*
 * Carries cloud reads, writes and watches over one wire client as key-value requests to a
 * JetStream server. Write and Read only queue an Op; RunFront runs the queue from the front, one
 * at a time, and StepWrite or StepRead works on it until Finish or FinishRead pops it, while Retry
 * leaves it in front for a later try. Watches run beside the queue: Start subscribes, Sync reads
 * the current values, and Apply merges both by revision. Results leave through post_. BeforeDrain
 * must be called regularly, since it drives all of this.
 */
#include "platform/clouddb/wire_backend.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "platform/clouddb/change_feed.h"
#include "platform/clouddb/prize_protocol.h"
#include "platform/core/json_file.h"
#include "platform/core/log.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxAttempts = 32;  // read-change-write rounds lost to other writers
// A revision no document reaches: a publish expecting it can only be answered as a duplicate.
constexpr uint64_t kProbeRevision = uint64_t{1} << 62;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr uint64_t kOnceBit = uint64_t{1} << 63;  // ids of the short watches of reads
constexpr int kWrongLastSequence = 10071;         // the server's error code of a lost race

// Takes the whole text as a decimal number or nothing: "12a", an empty text and a value too large
// for 64 bits give nullopt, so a damaged revision is not mistaken for a smaller one.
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

}  // namespace

// A queued write or read; isWrite tells which half of the fields counts. The queue holds it by
// pointer, so references kept by callbacks stay good while others are added, until it is popped.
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

// The state of one watch, or of one read above documents. Callbacks keep its id and look it up in
// watches_ again, because the watch may be gone when an answer comes.
struct WireBackend::WatchState {
  uint64_t id = 0;
  CloudLocation where;
  std::string bucket;
  std::string filter;   // the stored key, or a pattern ending in ".>"
  std::string subject;  // where the bucket republishes the changes of the filter's keys
  CloudWatchEvents* events = nullptr;
  bool once = false;  // a read above documents: every current value once, then it ends
  CloudDocuments gathered;

  uint64_t sid = 0;
  uint64_t round = 0;  // counts syncs; answers for an older one are dropped
  // The client's Generation() at the last subscription; a different value in Tend means the client
  // has reconnected.
  uint64_t generation = 0;
  bool started = false;  // subscribed, the subscription confirmed, reset said
  // Set by the subscription's refusal callback and acted on in the flush callback of Start.
  bool denied = false;
  bool ready = false;
  bool syncing = false;
  size_t waiting = 0;  // reads of the sync still out
  bool syncFailed = false;
  std::unordered_map<std::string, uint64_t> known;  // revision reported, by stored key
  Clock::time_point nextSync;
  Clock::time_point startedAt;  // the last (re)subscription
  size_t rereads = 0;           // of kChangesRereadsAfterStart, done since then
};

struct WireBackend::Detail {
  // Transient puts a queued operation back through Retry, and Conflict makes a write read the
  // document again. Missing is an answer, not an error: the document counts as null with revision
  // 0.
  enum class Outcome { Ok, Duplicate, Conflict, Missing, Denied, Transient, Failed };
  struct Entry {
    Outcome outcome = Outcome::Failed;
    CloudValue value;
    uint64_t revision = 0;
    // The id under which the stored revision was published; StepWrite compares it with AttemptId
    // to recognise its own write.
    std::string msgId;
    std::string error;
  };
  struct Published {
    Outcome outcome = Outcome::Failed;
    std::string error;
  };

  // A write with id 7 in round 2 publishes as 7.2. Resending within a round keeps the id, so the
  // server can recognise the repeat; a new round gets a new id.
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
          // A missing bucket (no responders) counts as transient, just like silence: a write waits
          // until the bucket is there, and a read of one document keeps trying until its deadline.
          if (!r.ok()) {
            e.outcome =
                r.outcome == WireReply::Outcome::Denied ? Outcome::Denied : Outcome::Transient;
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
          // A direct get answers with the stored message itself (status 0 here) or with a bare
          // status: 404 when the key has no message, 408 worth another try, anything else final.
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
            // A deleted key still has a last message, its marker. The entry is then Ok with a null
            // value and the marker's revision, and a later write must expect that revision, not 0.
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
    // A payload of exactly kMaxCloudDocumentBytes still passes. On this path done runs before
    // Publish returns and may already have destroyed the op that w belongs to, so w must not be
    // used after it.
    if (payload.size() > kMaxCloudDocumentBytes) {
      done({Outcome::Failed, fmt::format("the document would be too large ({} bytes, at most {})",
                                         payload.size(), kMaxCloudDocumentBytes)});
      return;
    }
    WireHeaders h;
    h.Add("Nats-Msg-Id", msgId);
    if (document.is_null()) h.Add("KV-Operation", "DEL");
    // The server takes the publish only if the key's newest message still has this sequence. 0
    // means that there must be none yet, so of two clients creating the same document only one
    // succeeds.
    if (expectRevision)
      h.Add("Nats-Expected-Last-Subject-Sequence", std::to_string(*expectRevision));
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
          // Parsed without exceptions: broken text gives a discarded value, which is no object and
          // so ends as Failed below.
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

  // Runs the front write from its beginning. It is entered again after each Retry and each lost
  // race, so it relies only on what op keeps between tries (attempt, uncertain). The callbacks
  // hold b and op by reference and must test alive first, since an answer may come after the
  // backend is gone.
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
        // attempt stays 0 on this path, so each resend carries the same id. If the first publish
        // landed and only its answer was lost, the repeat comes back as Duplicate and counts as
        // committed.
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
    // attempt starts at 0, so rounds 0 to 31 run and the write fails on reaching 32. Lost races
    // and publishes found not to have landed use up a round; waiting for the server does not.
    if (op.attempt >= kMaxAttempts)
      return fail("the value kept changing under this write; gave up");
    Get(b, w.where.area, w.where.key, [&b, &op, alive, fail, committed](Entry e) {
      if (alive.expired()) return;
      CloudWrite& w = op.write;
      if (e.outcome == Outcome::Transient) return Retry(b, op, e.error);
      if (e.outcome == Outcome::Denied || e.outcome == Outcome::Failed) return fail(e.error);
      // Without this check a compare-and-set could deny its own success: a change from 5 to 6
      // lands, its answer is lost, and the next read finds 6 where 5 was expected.
      if (op.uncertain) {
        // The answer to this attempt was lost: did it land?
        if (e.msgId == AttemptId(op)) {
          op.uncertain = false;
          return committed();
        }
        // The newest message is not ours, but ours may lie beneath a later one. Sending the id
        // again settles it: Duplicate means it landed. Otherwise the unreachable revision keeps
        // the probe itself from being stored, and a new round begins.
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
      // A mismatch is a normal result, not an error: the status stays good, committed is false,
      // and current gives the value that was found.
      if (w.kind == CloudWrite::Kind::CompareAndSet && !SameValue(now, w.expected)) {
        CloudWriteOutcome o;
        o.committed = false;
        o.current = now;
        return Finish(b, std::move(o));
      }
      // Documents are stored whole, so the new part is set into the document just read, and the
      // revision from that same read guards the publish. If another writer changed a different
      // part in the meantime, the publish is refused and that change is not overwritten.
      const CloudValue next = WithValueInside(e.value, w.where.inner, w.value);
      // Only a plain set may skip a publish that would change nothing. A compare-and-set still
      // publishes, so that the server confirms the compared value is the newest.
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
                    // The publish may or may not have been stored, and the next StepWrite must
                    // find out before it changes anything. attempt must not move here, because the
                    // lost publish is looked up by its id.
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
        // A missing document arrives here as null, so reading it is no error.
        FinishRead(b, ValueInside(e.value, op.where.inner));
      });
      return;
    }
    // Above documents: every current document below, listed and read one by one.
    auto w = std::make_unique<WatchState>();
    // The top bit keeps these ids apart from the callers' watch ids, as long as those stay below
    // 2^63. busy_ stays set until SyncDone or Failed ends the read, so there is at most one such
    // watch at a time.
    w->id = kOnceBit | ++b.nextOnceId_;
    w->once = true;
    w->where = op.where;
    w->bucket = b.BucketOf(op.where.area);
    w->filter = op.where.key + ".>";
    w->started = true;
    w->sid = 0;
    // Taken before the move: the map takes over the pointer, and the object itself stays in place.
    WatchState& ref = *w;
    b.watches_[w->id] = std::move(w);
    Sync(b, ref);
  }

  // Leaves the op at the front and clears busy_, so that RunFront steps it again once 100 ms have
  // passed. Writes are retried this way without limit; a read is ended by its deadline.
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

  // Ends the front write with its final outcome, good or bad. The op is destroyed in here, so
  // callers must not touch op or its write after this call.
  static void Finish(WireBackend& b, CloudWriteOutcome outcome) {
    std::unique_ptr<Op> done = std::move(b.ops_.front());
    b.ops_.pop_front();
    b.busy_ = false;
    // The kept copy may go only now: removed earlier, a write still under way would be lost if the
    // program stopped. A failed write is removed as well, so the next run does not send it again.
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
    // Deadlines are checked before the connection state, so reads also run out while offline,
    // wherever they stand in the queue. A running operation has returned above, so a request
    // already out is not cut short.
    const Clock::time_point now = Clock::now();
    // Reads that waited too long for the connection fail; writes wait on.
    for (auto it = b.ops_.begin(); it != b.ops_.end();) {
      if (!(*it)->isWrite && now >= (*it)->deadline) {
        b.post_(
            [cb = std::move((*it)->readDone)] { cb(Error{"the cloud server cannot be reached"}); });
        it = b.ops_.erase(it);
      } else {
        ++it;
      }
    }
    if (b.ops_.empty() || b.client_.State() != CloudConnection::Online) return;
    Op& op = *b.ops_.front();
    // The pause of the front op holds up the whole queue. Passing over it would let a later read
    // or write overtake a write queued before it.
    if (now < op.notBefore) return;
    b.busy_ = true;
    if (op.isWrite) {
      StepWrite(b, op);
    } else {
      StepRead(b, op);
    }
  }

  // --- Watches -------------------------------------------------------------------------------
  //
  // A watch follows the bucket's republished changes (subject "<prefix>.changes.<key>") and
  // reads the current values by direct get: a device makes nothing on the server for it. Of a
  // value read and a value republished the one with the higher revision wins. A republished
  // change is sent once and not kept, so the current values are read again after every
  // reconnection and every half minute in any case; and, since a direct get may be answered
  // by a copy of the stream that lags its leader, again shortly after each (re)subscription.

  static Clock::time_point NextSync(WireBackend& b, WatchState& w) {
    // The early rereads are timed from startedAt, not from the previous read. If reading took so
    // long that the next one is overdue, max makes it due now. When the list is used up, the
    // regular pause takes over.
    if (w.rereads < kChangesRereadsAfterStart.size()) {
      return std::max(Clock::now(), w.startedAt + kChangesRereadsAfterStart[w.rereads++]);
    }
    return Clock::now() +
           ChangesResyncPause(kChangesResyncEvery, static_cast<uint32_t>(b.random_()));
  }

  static void Apply(WireBackend& b, WatchState& w, const std::string& key, uint64_t revision,
                    bool put, CloudValue value) {
    // A key not seen before starts at 0, so its first revision passes. With 12 reported, a slow
    // read bringing 11, or 12 again, is dropped, while 13 is reported; reads and republished
    // changes may thus arrive in any order.
    uint64_t& known = w.known[key];
    if (revision <= known) return;  // older than what was reported already
    known = revision;
    Result<CloudPath> path = PathOfStoredKey(key);
    if (!path) return;  // no document of the tree
    // A read above documents reports nothing here; SyncDone builds its single result from
    // gathered.
    if (w.once) {
      if (put) {
        w.gathered[path.value()] = std::move(value);
      } else {
        w.gathered.erase(path.value());
      }
      return;
    }
    b.post_([events = w.events, id = w.id, path = std::move(path.value()),
             value = put ? std::move(value) : CloudValue()]() mutable {
      events->OnWatchDocument(id, path, std::move(value));
    });
  }

  static void OnChange(WireBackend& b, uint64_t id, const WireOp& m) {
    const auto it = b.watches_.find(id);
    if (it == b.watches_.end()) return;
    WatchState& w = *it->second;
    const std::string prefix = b.changesPrefix_ + ".";
    const std::string* seq = m.headers.Find("Nats-Sequence");
    // Without its sequence a change cannot be ordered against the values read, so it is dropped
    // and left to a later sync.
    if (!m.subject.starts_with(prefix) || seq == nullptr) return;
    const std::optional<uint64_t> revision = Number(*seq);
    if (!revision) return;
    const bool put = m.headers.Find("KV-Operation") == nullptr;
    // Under the prefix "P.changes." the subject "P.changes.a.b" leaves the stored key "a.b". Sync
    // uses the same form, so both share one entry in known.
    Apply(b, w, m.subject.substr(prefix.size()), *revision, put,
          put ? ParseStored(m.payload) : CloudValue());
  }

  static void Start(WireBackend& b, WatchState& w) {
    const uint64_t id = w.id;
    const std::weak_ptr<bool> alive = b.alive_;
    w.sid = b.client_.Subscribe(
        w.subject,
        [&b, id, alive](const WireOp& m) {
          if (!alive.expired()) OnChange(b, id, m);
        },
        [&b, id, alive] {
          if (alive.expired()) return;
          if (const auto it = b.watches_.find(id); it != b.watches_.end())
            it->second->denied = true;
        });
    w.generation = b.client_.Generation();
    // Once the server holds the subscription (or has refused it), the current values are
    // read: no change can fall between the two.
    w.syncing = true;
    // syncing stays set until this answers, which keeps Tend from subscribing a second time.
    b.client_.Flush([&b, id, alive](bool ok) {
      if (alive.expired()) return;
      const auto it = b.watches_.find(id);
      if (it == b.watches_.end()) return;
      WatchState& w = *it->second;
      w.syncing = false;
      if (w.denied) return Failed(b, w, "not allowed to watch these values");
      // With sid back at 0, Tend subscribes afresh.
      if (!ok) {
        b.client_.Unsubscribe(w.sid);
        w.sid = 0;
        return;
      }
      w.started = true;
      w.startedAt = Clock::now();
      w.rereads = 0;
      // Forgetting the revisions makes the sync report every current value again, as the watcher
      // needs after OnWatchReset. Changes that arrived before this point are covered by that sync
      // too.
      w.known.clear();
      w.ready = false;
      if (!w.once) b.post_([events = w.events, id] { events->OnWatchReset(id); });
      Sync(b, w);
    });
  }

  // Finds the watch's keys, gets each one and counts the answers down to SyncDone. known is kept
  // from sync to sync, so a repeat reports only what is newer.
  static void Sync(WireBackend& b, WatchState& w) {
    const uint64_t id = w.id;
    const uint64_t round = ++w.round;
    const std::weak_ptr<bool> alive = b.alive_;
    w.syncing = true;
    w.syncFailed = false;
    const auto readKeys = [&b, id, round, alive](std::vector<std::string> keys) {
      const auto it = b.watches_.find(id);
      if (it == b.watches_.end() || it->second->round != round) return;
      WatchState& w = *it->second;
      // Set before the requests go out, because each answer counts it down. Without keys no answer
      // would ever come, so the sync ends at once.
      w.waiting = keys.size();
      if (keys.empty()) return SyncDone(b, w);
      for (const std::string& key : keys) {
        Get(b, w.where.area, key, [&b, id, round, alive, key](Entry e) {
          if (alive.expired()) return;
          const auto it = b.watches_.find(id);
          if (it == b.watches_.end() || it->second->round != round) return;
          WatchState& w = *it->second;
          // Failed erases the watch, so the other answers of this sync no longer find it and
          // return.
          if (e.outcome == Outcome::Denied) return Failed(b, w, "not allowed to read these values");
          if (e.outcome == Outcome::Ok) {
            // Worked out before the call, which moves the value away; the order in which arguments
            // are evaluated is not fixed.
            const bool put = !e.value.is_null();
            Apply(b, w, key, e.revision, put, std::move(e.value));
          } else if (e.outcome != Outcome::Missing) {
            w.syncFailed = true;
          }
          // Failed reads count down as well, or the sync would never end.
          if (--w.waiting == 0) SyncDone(b, w);
        });
      }
    };
    if (w.filter.find('>') == std::string::npos) {
      readKeys({w.filter});
      return;
    }
    // The keys that match, from the stream's own list of its subjects.
    const std::string stored = fmt::format("$KV.{}.", w.bucket);
    const nlohmann::json body = {{"subjects_filter", stored + w.filter}};
    b.client_.Request(
        "$JS.API.STREAM.INFO.KV_" + w.bucket, {}, body.dump(),
        [&b, id, round, alive, stored, readKeys](WireReply r) {
          if (alive.expired()) return;
          const auto it = b.watches_.find(id);
          if (it == b.watches_.end() || it->second->round != round) return;
          WatchState& w = *it->second;
          if (r.outcome == WireReply::Outcome::Denied) {
            return Failed(
                b, w,
                w.once ? "not allowed to read these values" : "not allowed to watch these values");
          }
          const nlohmann::json info =
              r.ok() ? nlohmann::json::parse(r.message.payload, nullptr, false) : nlohmann::json();
          if (!info.is_object() || info.contains("error")) {
            w.syncFailed = true;
            w.waiting = 0;
            return SyncDone(b, w);
          }
          std::vector<std::string> keys;
          const nlohmann::json* subjects = nullptr;
          if (const auto state = info.find("state"); state != info.end() && state->is_object()) {
            if (const auto sub = state->find("subjects"); sub != state->end()) subjects = &*sub;
          }
          // An answer that lists no subjects means that no key matches: the list stays empty and
          // the sync completes without values.
          if (subjects != nullptr && subjects->is_object()) {
            for (const auto& [subject, count] : subjects->items()) {
              // In bucket B the subject "$KV.B.a.b" gives the key "a.b".
              if (subject.starts_with(stored)) keys.push_back(subject.substr(stored.size()));
            }
          }
          readKeys(std::move(keys));
        });
  }

  static void SyncDone(WireBackend& b, WatchState& w) {
    w.syncing = false;
    if (w.syncFailed) {
      // A followed watch syncs again after half a second. It does not become ready from a failed
      // sync, and none of the early rereads is used up; values that did arrive have been applied
      // already.
      w.nextSync = Clock::now() + std::chrono::milliseconds(500);
      return;
    }
    if (!w.once) w.nextSync = NextSync(b, w);
    // Readiness is reported once per start; later syncs only pass on newer values.
    if (w.ready) return;
    w.ready = true;
    const uint64_t id = w.id;
    if (w.once) {
      b.client_.Unsubscribe(w.sid);
      // The read that made this watch is still at the front, because busy_ has held the queue. Its
      // value must be built before the erase, which destroys w and gathered.
      Op& op = *b.ops_.front();
      Result<CloudValue> value = ValueAt(w.gathered, op.where, op.path);
      b.watches_.erase(id);
      return FinishRead(b, std::move(value));
    }
    b.post_([events = w.events, id] { events->OnWatchReady(id); });
  }

  static void Failed(WireBackend& b, WatchState& w, std::string message) {
    if (w.sid != 0) b.client_.Unsubscribe(w.sid);
    // Copied out first, since the erase destroys w.
    const uint64_t id = w.id;
    const bool once = w.once;
    CloudWatchEvents* events = w.events;
    b.watches_.erase(id);
    if (once) return FinishRead(b, Error{std::move(message)});
    b.post_([events, id, message] { events->OnWatchFailed(id, message); });
  }

  static void Tend(WireBackend& b) {
    if (b.client_.State() != CloudConnection::Online) return;
    const Clock::time_point now = Clock::now();
    // Start and Sync may end in Failed, which erases from watches_, so the loop walks a copy of
    // the ids and looks each one up again.
    std::vector<uint64_t> ids;
    for (const auto& [id, w] : b.watches_) ids.push_back(id);
    for (const uint64_t id : ids) {
      const auto it = b.watches_.find(id);
      if (it == b.watches_.end()) continue;
      WatchState& w = *it->second;
      if (w.syncing) continue;
      if (w.sid == 0) {
        Start(b, w);
        continue;
      }
      if (!w.started) continue;
      if (w.generation != b.client_.Generation()) {
        // Reconnected (the client made the subscription again): what changed meanwhile was
        // not sent, so read again now.
        w.generation = b.client_.Generation();
        w.nextSync = now;
        w.startedAt = now;
        w.rereads = 0;
      }
      if (now >= w.nextSync) Sync(b, w);
    }
  }
};

WireBackend::WireBackend(WireCloudOptions options, Post post)
    : options_(std::move(options)),
      post_(std::move(post)),
      client_(*options_.client),
      // As ChangesSubjectPrefix (change_feed.h) names it; that file needs the C client.
      changesPrefix_(options_.bucketPrefix + ".changes"),
      random_(std::random_device{}()) {}

// Fails when the outbox cannot be read, rather than running without the writes kept there. Those
// enter the queue ahead of anything new, and without a writeDone, so Finish logs their failures.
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

// Operations still queued are dropped without a call to their callbacks. Writes held in an outbox
// stay there for the next Start.
WireBackend::~WireBackend() {
  *alive_ = false;
  for (auto& [id, w] : watches_) {
    if (w->sid != 0) client_.Unsubscribe(w->sid);
  }
  watches_.clear();
}

std::string WireBackend::BucketOf(const std::string& area) const {
  return fmt::format("{}_{}", options_.bucketPrefix, area);
}

void WireBackend::Write(CloudWrite write, std::function<void(CloudWriteOutcome)> done) {
  // Kept before it is queued, so that a stop at any later moment leaves a copy to load, and before
  // write is moved from below.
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
  // Covers the wait in the queue and the pauses between tries alike.
  op->deadline = Clock::now() + std::chrono::milliseconds(options_.readTimeoutMs);
  ops_.push_back(std::move(op));
}

void WireBackend::Watch(uint64_t watchId, CloudLocation where, CloudWatchEvents* events) {
  auto w = std::make_unique<WatchState>();
  w->id = watchId;
  w->bucket = BucketOf(where.area);
  w->filter = where.aboveDocuments ? where.key + ".>" : where.key;
  w->subject = changesPrefix_ + "." + w->filter;
  // Must follow the lines that read where, since it is moved away here.
  w->where = std::move(where);
  w->events = events;
  if (w->where.area != kRepublishedArea) {
    // Only the switches are republished; no device may follow anything else.
    post_([events, watchId] { events->OnWatchFailed(watchId, "not allowed to watch this value"); });
    return;
  }
  // Only recorded, with sid 0; Tend subscribes it once the client is online.
  watches_[watchId] = std::move(w);
}

// Answers still on their way no longer find the id and stop. Events already handed to post_ are
// not called back, so the receiver must stay valid until they have run.
void WireBackend::Unwatch(uint64_t watchId) {
  const auto it = watches_.find(watchId);
  if (it == watches_.end()) return;
  if (it->second->sid != 0) client_.Unsubscribe(it->second->sid);
  watches_.erase(it);
}

// Poll goes first, so that the other two work with the connection state it leaves. Due syncs,
// retries and read deadlines are noticed here, so they can be no more punctual than these calls.
void WireBackend::BeforeDrain() {
  client_.Poll();
  Detail::Tend(*this);
  Detail::RunFront(*this);
}

}  // namespace morvelle
