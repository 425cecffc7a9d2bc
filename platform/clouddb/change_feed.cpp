/*
 * Follows the values of a bucket's keys by joining two sources: changes republished on a plain
 * subject, and reads of what is stored now. Feed::Run subscribes first, then reads everything, and
 * passes both through Apply, where the revision known for a key decides what is news. Reads are
 * repeated after reconnections, after dropped messages and on a timer. Events are called on the
 * thread that runs the feed; a refusal by the server ends it, while other failures are retried.
 * ReadFeedValues makes one pass with the same reading code and no subscription.
 */
#include "platform/clouddb/change_feed.h"

#include <fmt/format.h>
#include <nats/nats.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 200;
constexpr auto kRetrySync = std::chrono::milliseconds(500);

enum class Outcome { Ok, Missing, Transient, Denied };

// Revision, put and value count only when outcome is Ok. A removed key whose removal marker is
// stored is still Ok, with put false and the marker's revision; Missing means the stream has no
// message for the key.
struct Current {
  Outcome outcome = Outcome::Transient;
  uint64_t revision = 0;
  bool put = false;
  CloudValue value;
};

const char* Header(natsMsg* m, const char* name) {
  const char* v = nullptr;
  return natsMsgHeader_Get(m, name, &v) == NATS_OK ? v : nullptr;
}

// Parses without throwing. Text that is not JSON is kept as a string, so a stored True without
// quotes becomes the string "True", while true becomes a boolean. Null data or a negative length
// is read as empty text, which ends as an empty string.
CloudValue ParseStored(const char* data, int len) {
  const std::string_view text(data != nullptr ? data : "", static_cast<size_t>(std::max(len, 0)));
  CloudValue v = CloudValue::parse(text, nullptr, false);
  if (v.is_discarded()) v = CloudValue(std::string(text));
  return v;
}

// The value part of a stored message: a removal carries a KV-Operation header.
void TakeValue(natsMsg* m, Current* c) {
  c->put = Header(m, "KV-Operation") == nullptr;
  if (c->put) c->value = ParseStored(natsMsg_GetData(m), natsMsg_GetDataLength(m));
}

Current ReadCurrent(NatsConnection& conn, const ChangeFeedOptions& o, const std::string& key) {
  Current c;
  const std::string stored = fmt::format("$KV.{}.{}", o.bucket, key);
  natsMsg* m = nullptr;
  if (o.fromLeader) {
    jsCtx* js = conn.jetStream();
    if (js == nullptr) return c;
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = conn.requestTimeoutMs();
    jsErrCode jerr = static_cast<jsErrCode>(0);
    const std::string stream = "KV_" + o.bucket;
    const natsStatus s = js_GetLastMsg(&m, js, stream.c_str(), stored.c_str(), &jo, &jerr);
    if (s != NATS_OK) {
      natsMsg_Destroy(m);
      c.outcome = jerr == JSNoMessageFoundErr ? Outcome::Missing : Outcome::Transient;
      return c;
    }
    c.outcome = Outcome::Ok;
    c.revision = natsMsg_GetSequence(m);
  } else {
    // The key travels in the subject, which the server's permissions check.
    const std::string subject = fmt::format("$JS.API.DIRECT.GET.KV_{}.{}", o.bucket, stored);
    // A refused publish gets no reply: the server reports it separately as an error on the
    // connection, and the request just times out. The mark is taken before the request so that
    // only a refusal arriving after it turns the timeout into Denied.
    const uint64_t mark = conn.DenialMark();
    const natsStatus s = natsConnection_Request(&m, conn.raw(), subject.c_str(), nullptr, 0,
                                                conn.requestTimeoutMs());
    if (s != NATS_OK) {
      c.outcome = s == NATS_TIMEOUT && conn.DeniedSince(mark, subject) ? Outcome::Denied
                                                                       : Outcome::Transient;
      return c;
    }
    const char* status = Header(m, "Status");
    if (natsMsg_IsNoResponders(m) || status != nullptr) {
      c.outcome = status != nullptr && std::strcmp(status, "404") == 0 ? Outcome::Missing
                                                                       : Outcome::Transient;
      natsMsg_Destroy(m);
      return c;
    }
    c.outcome = Outcome::Ok;
    if (const char* seq = Header(m, "Nats-Sequence")) c.revision = std::strtoull(seq, nullptr, 10);
  }
  TakeValue(m, &c);
  natsMsg_Destroy(m);
  return c;
}

bool IsPattern(const std::string& filter) {
  return filter.find('*') != std::string::npos || filter.find('>') != std::string::npos;
}

// The stored keys that match a pattern, from the stream's own list of its subjects.
Outcome ListKeys(NatsConnection& conn, const ChangeFeedOptions& o, std::vector<std::string>* keys) {
  jsCtx* js = conn.jetStream();
  if (js == nullptr) return Outcome::Transient;
  // The prefix is added for the server's filter and cut off again from what it lists: for a bucket
  // b, "$KV.b.tickets.position1.isActive" becomes the key "tickets.position1.isActive".
  const std::string prefix = fmt::format("$KV.{}.", o.bucket);
  const std::string filter = prefix + o.filter;
  jsOptions jo;
  jsOptions_Init(&jo);
  jo.Wait = conn.requestTimeoutMs();
  jo.Stream.Info.SubjectsFilter = filter.c_str();
  const std::string stream = "KV_" + o.bucket;
  const uint64_t mark = conn.DenialMark();
  jsStreamInfo* info = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  const natsStatus s = js_GetStreamInfo(&info, js, stream.c_str(), &jo, &jerr);
  if (s != NATS_OK) {
    jsStreamInfo_Destroy(info);
    return conn.DeniedSince(mark, "STREAM.INFO." + stream) ? Outcome::Denied : Outcome::Transient;
  }
  keys->clear();
  // No subject list means that nothing matches; that is Ok with no keys, so a feed over an empty
  // pattern still becomes ready.
  if (info != nullptr && info->State.Subjects != nullptr) {
    for (int i = 0; i < info->State.Subjects->Count; ++i) {
      const std::string subject = info->State.Subjects->List[i].Subject;
      if (subject.compare(0, prefix.size(), prefix) == 0)
        keys->push_back(subject.substr(prefix.size()));
    }
  }
  jsStreamInfo_Destroy(info);
  return Outcome::Ok;
}

// Reads the current value of every key the filter matches.
template <typename OnValue>
Outcome ReadAll(NatsConnection& conn, const ChangeFeedOptions& o, OnValue onValue) {
  std::vector<std::string> keys;
  if (IsPattern(o.filter)) {
    const Outcome listed = ListKeys(conn, o, &keys);
    if (listed != Outcome::Ok) return listed;
  } else {
    keys.push_back(o.filter);
  }
  for (const std::string& key : keys) {
    const Current c = ReadCurrent(conn, o, key);
    // The first key that cannot be read ends the pass, but onValue has already run for the keys
    // before it. A key that is Missing is skipped and does not fail the pass.
    if (c.outcome == Outcome::Denied || c.outcome == Outcome::Transient) return c.outcome;
    if (c.outcome == Outcome::Ok) onValue(key, c);
  }
  return Outcome::Ok;
}

// Keeps references to the options and events, which must therefore outlive Run. Its own state has
// no lock because only the thread inside Run touches it.
class Feed {
 public:
  Feed(const ChangeFeedOptions& o, const ChangeFeedEvents& events)
      : o_(o), conn_(*o.connection), events_(events) {}

  void Run(const std::atomic<bool>& stop) {
    const std::string subject = fmt::format("{}.{}", o_.changesPrefix, o_.filter);
    while (!stop) {
      if (!conn_.WaitOnline(std::chrono::milliseconds(kPollMs))) continue;
      // Remembered to notice a replaced connection: the subscription belongs to this link, so the
      // inner loop ends when raw() returns another one, and the outer loop subscribes anew.
      natsConnection* const link = conn_.raw();
      const uint64_t mark = conn_.DenialMark();
      natsSubscription* sub = nullptr;
      natsStatus s = natsConnection_SubscribeSync(&sub, link, subject.c_str());
      // The flush makes sure the server holds the subscription (or has refused it) before the
      // current values are read: no change can fall between the two.
      if (s == NATS_OK) s = natsConnection_FlushTimeout(link, conn_.requestTimeoutMs());
      // Checked before the status, so a refusal ends the feed even if the flush failed as well;
      // otherwise it would be retried forever.
      if (conn_.DeniedSince(mark, subject)) {
        natsSubscription_Destroy(sub);
        if (events_.denied) events_.denied("not allowed to watch these values");
        return;
      }
      if (s != NATS_OK) {
        natsSubscription_Destroy(sub);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        continue;
      }
      // Forgetting the revisions makes the next read report every current value again, which the
      // listener needs after a reset even where nothing changed.
      known_.clear();
      readySaid_ = false;
      if (events_.reset) events_.reset();
      uint64_t generation = conn_.Generation();
      auto nextSync = Clock::now();
      startedAt_ = nextSync;
      rereads_ = 0;
      while (!stop) {
        if (conn_.raw() != link || conn_.Closed()) break;
        // Same link after a reconnection: the library has restored the subscription itself, so
        // there is no reset and known_ stays. The new read then reports only what is newer than
        // before the break.
        if (conn_.Generation() != generation && conn_.State() == CloudConnection::Online) {
          generation = conn_.Generation();  // reconnected: what changed meanwhile was not sent
          nextSync = Clock::now();
          startedAt_ = nextSync;
          rereads_ = 0;
        }
        if (Clock::now() >= nextSync) {
          const Outcome synced = Sync();
          if (synced == Outcome::Denied) {
            natsSubscription_Unsubscribe(sub);
            natsSubscription_Destroy(sub);
            if (events_.denied) events_.denied("not allowed to read these values");
            return;
          }
          nextSync = synced == Outcome::Ok ? NextSync() : Clock::now() + kRetrySync;
        }
        natsMsg* m = nullptr;
        // The short wait also paces the loop: stop, a replaced link and a due read are looked at
        // between waits, so a read may start up to 200 ms late.
        s = natsSubscription_NextMsg(&m, sub, kPollMs);
        if (s == NATS_OK) {
          OnChange(m);
          natsMsg_Destroy(m);
        } else if (s == NATS_SLOW_CONSUMER) {
          nextSync = Clock::now();  // changes were dropped on the way
        } else if (s != NATS_TIMEOUT) {
          std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
      }
      natsSubscription_Unsubscribe(sub);
      natsSubscription_Destroy(sub);
    }
  }

 private:
  // When to read again after a read that succeeded: shortly after a (re)subscription, since a
  // direct get may have been answered by a copy that lags its leader (the leader's answers do
  // not), then periodically.
  Clock::time_point NextSync() {
    // The pauses count from startedAt_, not from the last read; one that has already passed means
    // now. Each successful read uses up one entry, and once they run out the periodic pause takes
    // over.
    if (!o_.fromLeader && rereads_ < kChangesRereadsAfterStart.size()) {
      return std::max(Clock::now(), startedAt_ + kChangesRereadsAfterStart[rereads_++]);
    }
    return Clock::now() + ChangesResyncPause(o_.resyncEvery, static_cast<uint32_t>(random_()));
  }

  void Apply(const std::string& key, const Current& c) {
    uint64_t& known = known_[key];
    // A new key starts at 0, so its first real revision passes. With 7 known, a lagging read of 6
    // and a second copy of 7 are dropped, and 8 is reported.
    if (c.revision <= known) return;  // older than what was reported already
    known = c.revision;
    if (events_.entry) events_.entry(key, c.revision, c.put, c.put ? c.value : CloudValue());
  }

  void OnChange(natsMsg* m) {
    const std::string_view subject = natsMsg_GetSubject(m);
    // The prefix and its dot: "morvelle.changes" has 16 characters, so 17 are skipped and
    // "tickets.position1.isActive" remains.
    const size_t skip = o_.changesPrefix.size() + 1;
    if (subject.size() <= skip) return;
    const char* seq = Header(m, "Nats-Sequence");
    // Without a revision the change cannot be ordered against the reads, so it is left out.
    if (seq == nullptr) return;
    Current c;
    c.revision = std::strtoull(seq, nullptr, 10);
    TakeValue(m, &c);
    Apply(std::string(subject.substr(skip)), c);
  }

  // Reads every current value; Ok once all were read.
  Outcome Sync() {
    const Outcome read =
        ReadAll(conn_, o_, [this](const std::string& key, const Current& c) { Apply(key, c); });
    // Said once per reset, and only after a complete pass; a pass cut short leaves it to a later
    // one.
    if (read == Outcome::Ok && !readySaid_) {
      readySaid_ = true;
      if (events_.ready) events_.ready();
    }
    return read;
  }

  const ChangeFeedOptions& o_;
  NatsConnection& conn_;
  const ChangeFeedEvents& events_;
  std::unordered_map<std::string, uint64_t> known_;
  bool readySaid_ = false;
  Clock::time_point startedAt_;  // the last (re)subscription
  size_t rereads_ = 0;           // of kChangesRereadsAfterStart, done since then
  std::minstd_rand random_{std::random_device{}()};
};

}  // namespace

void RunChangeFeed(const ChangeFeedOptions& options, const std::atomic<bool>& stop,
                   const ChangeFeedEvents& events) {
  Feed(options, events).Run(stop);
}

// Does not retry. After Transient or Denied, values may hold the keys read before the failure, so
// use the list only on Ok.
FeedRead ReadFeedValues(const ChangeFeedOptions& options, std::vector<FeedValue>* values) {
  values->clear();
  const Outcome o =
      ReadAll(*options.connection, options, [values](const std::string& key, const Current& c) {
        values->push_back({key, c.revision, c.put, c.value});
      });
  if (o == Outcome::Denied) return FeedRead::Denied;
  return o == Outcome::Ok ? FeedRead::Ok : FeedRead::Transient;
}

}  // namespace morvelle
