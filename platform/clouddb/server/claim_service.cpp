#include "platform/clouddb/server/claim_service.h"

#include <fmt/format.h>
#include <nats/nats.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/clouddb/change_feed.h"
#include "platform/clouddb/claims.h"
#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/server/provisioning.h"
#include "platform/clouddb/server/served_subscription.h"
#include "platform/device/device_id.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetryPause = std::chrono::milliseconds(50);
// How long one claim is retried while the server cannot decide it (a cluster electing a new
// leader takes a few seconds); the device asks again meanwhile, with the same claim id.
constexpr auto kDecidePatience = std::chrono::seconds(15);
constexpr auto kDevicesFresh = std::chrono::seconds(2);
constexpr auto kDevicesRereadAtMost = std::chrono::milliseconds(100);
constexpr auto kWatchPoll = std::chrono::milliseconds(200);
// A round whose switch is still active this long after its record arrived lost its winner's
// copy before the switch write: any copy finishes it.
constexpr auto kUnfinishedAfter = std::chrono::seconds(1);
constexpr auto kReconcileEvery = std::chrono::milliseconds(500);

const char* Header(natsMsg* m, const char* name) {
  const char* v = nullptr;
  return natsMsgHeader_Get(m, name, &v) == NATS_OK ? v : nullptr;
}

bool Transient(natsStatus s) {
  return s == NATS_TIMEOUT || s == NATS_NO_RESPONDERS || s == NATS_CONNECTION_CLOSED ||
         s == NATS_CONNECTION_DISCONNECTED || s == NATS_IO_ERROR || s == NATS_STALE_CONNECTION ||
         s == NATS_NOT_YET_CONNECTED || s == NATS_ILLEGAL_STATE;
}

std::string Answer(ClaimResult result, std::string_view message = {}) {
  CloudValue a;
  a["result"] = std::string(ClaimResultName(result));
  a["message"] = std::string(message);
  return ToJsonText(a);
}

CloudValue ParseValue(const char* data, int len) {
  const std::string_view text(data, static_cast<size_t>(len));
  CloudValue v = CloudValue::parse(text, nullptr, false);
  if (v.is_discarded()) v = CloudValue(std::string(text));
  return v;
}

// A text member of a record, or "" (records are written by administrators' tools too, so no
// shape is taken for granted).
std::string TextMember(const CloudValue& record, const char* name) {
  if (!record.is_object()) return {};
  const auto it = record.find(name);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The ids of the writes made for one claim name the device, the claim and the round (":" is in
// none of them), so whoever makes a write (the winner's copy or one finishing its work) sends
// the same message and the server keeps one, while a claim id used again for another position
// or round makes a write of its own, which the server does not take for a repeat.
std::string SwitchWritePrefix(std::string_view device, std::string_view claim,
                              std::string_view position) {
  return fmt::format("claim:{}:{}:{}:r", device, claim, position);
}
std::string SwitchWriteId(std::string_view device, std::string_view claim,
                          std::string_view position, uint64_t round) {
  return fmt::format("{}{}", SwitchWritePrefix(device, claim, position), round);
}
std::string RecordWriteId(std::string_view device, std::string_view claim,
                          std::string_view roundKey) {
  return fmt::format("record:{}:{}:{}", device, claim, roundKey);
}

}  // namespace

struct ClaimService::Core {
  ClaimServiceOptions options;
  std::string ticketsBucket;
  std::string claimsBucket;
  std::atomic<uint64_t> answered{0};
  std::atomic<int> unanswered{0};
  std::atomic<bool> stopping{false};  // a copy going away answers nothing more

  std::mutex devicesMutex;
  std::set<std::string> devices;
  std::optional<Clock::time_point> devicesReadAt;
  std::filesystem::file_time_type devicesFolderTime{};

  // What the two watches have shown so far: the switches and the decided rounds.
  struct Switch {
    bool active = false;
    uint64_t revision = 0;
  };
  struct Round {
    std::string device;
    std::string claim;
    Clock::time_point seenAt;
  };
  std::mutex cacheMutex;
  std::unordered_map<std::string, Switch> switches;          // by position
  std::map<std::pair<std::string, uint64_t>, Round> rounds;  // (position, round)
  std::map<std::pair<std::string, std::string>, std::pair<std::string, uint64_t>>
      byClaim;  // (device, claim) -> round
  std::atomic<bool> switchesReady{false};
  std::atomic<bool> roundsReady{false};

  enum class Outcome { Ok, Missing, Conflict, Transient, Failed };
  struct Entry {
    Outcome outcome = Outcome::Failed;
    CloudValue value;
    uint64_t revision = 0;
    std::string msgId;
    std::string error;
  };

  NatsConnection& conn() { return *options.connection; }

  // Read from the bucket's leader (a direct get may be answered by a node that has not yet
  // applied the latest writes, which could make a fresh position look missing).
  Entry Get(const std::string& bucket, const std::string& key) {
    Entry e;
    jsCtx* js = conn().jetStream();
    if (js == nullptr) {
      e.outcome = Outcome::Transient;
      e.error = "not connected";
      return e;
    }
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = conn().requestTimeoutMs();
    const std::string stream = "KV_" + bucket;
    const std::string subject = fmt::format("$KV.{}.{}", bucket, key);
    natsMsg* msg = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    const natsStatus s = js_GetLastMsg(&msg, js, stream.c_str(), subject.c_str(), &jo, &jerr);
    if (s != NATS_OK) {
      if (jerr == JSNoMessageFoundErr) {
        e.outcome = Outcome::Missing;
      } else {
        natsStatus last = NATS_OK;
        const char* text = nats_GetLastError(&last);
        e.outcome = Transient(s) || jerr != 0 ? Outcome::Transient : Outcome::Failed;
        e.error = text != nullptr && *text != '\0' ? text : natsStatus_GetText(s);
      }
      natsMsg_Destroy(msg);
      return e;
    }
    e.outcome = Outcome::Ok;
    e.revision = natsMsg_GetSequence(msg);
    if (const char* id = Header(msg, "Nats-Msg-Id")) e.msgId = id;
    if (Header(msg, "KV-Operation") != nullptr) {
      e.outcome = Outcome::Missing;  // deleted
    } else {
      e.value = ParseValue(natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
    }
    natsMsg_Destroy(msg);
    return e;
  }

  Outcome Publish(const std::string& bucket, const std::string& key, const std::string& payload,
                  const std::string& msgId, std::optional<uint64_t> expectRevision,
                  std::string* error) {
    const std::string subject = fmt::format("$KV.{}.{}", bucket, key);
    jsPubOptions po;
    jsPubOptions_Init(&po);
    po.MsgId = msgId.c_str();
    po.MaxWait = conn().requestTimeoutMs();
    if (expectRevision) po.ExpectLastSubjectSeq = *expectRevision;
    jsPubAck* ack = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    jsCtx* js = conn().jetStream();
    if (js == nullptr) {
      *error = "not connected";
      return Outcome::Transient;
    }
    const natsStatus s = js_Publish(&ack, js, subject.c_str(), payload.data(),
                                    static_cast<int>(payload.size()), &po, &jerr);
    jsPubAck_Destroy(ack);
    if (s == NATS_OK) return Outcome::Ok;  // a duplicate of our own write is ours too
    if (jerr == JSStreamWrongLastSequenceErr || jerr == JSStreamStoreFailedErr) {
      *error = "the key was written first by another";
      return Outcome::Conflict;
    }
    natsStatus last = NATS_OK;
    const char* text = nats_GetLastError(&last);
    *error = text != nullptr && *text != '\0' ? text : natsStatus_GetText(s);
    // A stream answering with an error of its own (no leader yet, a node away) may take the
    // write a moment later; so may one that timed out.
    return Transient(s) || jerr != 0 ? Outcome::Transient : Outcome::Failed;
  }

  std::filesystem::file_time_type DevicesFolderTime() const {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(options.serverDir / "devices", ec);
    return ec ? std::filesystem::file_time_type{} : t;
  }

  // Under devicesMutex.
  void ReadDevices() {
    devicesFolderTime = DevicesFolderTime();  // before the read: a change during it shows later
    Result<std::vector<std::string>> list = ProvisionedDevices(options.serverDir);
    devicesReadAt = Clock::now();
    if (list) {
      devices = std::set<std::string>(list.value().begin(), list.value().end());
    } else {
      conn().QueueLog(LogLevel::Warning, "claims: cannot read the devices: " + list.error());
    }
  }

  bool Provisioned(const std::string& device) {
    std::lock_guard lock(devicesMutex);
    const auto now = Clock::now();
    const bool stale = !devicesReadAt || now - *devicesReadAt > kDevicesFresh;
    // A device not in the list may have been provisioned since it was read: read it again if
    // the folder changed, or now and then in any case.
    const bool missing = devices.count(device) == 0;
    if (stale || (missing && (now - *devicesReadAt > kDevicesRereadAtMost ||
                              DevicesFolderTime() != devicesFolderTime))) {
      ReadDevices();
    }
    return devices.count(device) != 0;
  }

  /// Keeps the device list fresh off the requests' path (the supervisor calls it).
  void RefreshDevices() {
    std::lock_guard lock(devicesMutex);
    if (devicesReadAt && Clock::now() - *devicesReadAt < kDevicesFresh / 2 &&
        DevicesFolderTime() == devicesFolderTime) {
      return;
    }
    ReadDevices();
  }

  // --- The watches ---

  void OnSwitch(std::string_view key, uint64_t revision, bool put, const CloudValue& value) {
    Result<CloudPath> path = PathOfStoredKey(key);
    if (!path || path.value().size() != 3 || path.value()[0] != "tickets" ||
        path.value()[2] != "isActive") {
      return;
    }
    std::lock_guard lock(cacheMutex);
    Switch& s = switches[path.value()[1]];
    if (revision < s.revision) return;  // a remade watch reports what is known already
    s.revision = revision;
    s.active = put && IsActiveSwitch(value);
  }

  void OnRound(std::string_view key, bool put, const CloudValue& value) {
    Result<CloudPath> path = PathOfStoredKey(key);
    if (!put || !path || path.value().size() != 2 || path.value()[0] != "claims") return;
    std::string position;
    uint64_t round = 0;
    if (!ParseClaimRoundKey(path.value()[1], &position, &round)) return;
    const std::string device = TextMember(value, "device");
    const std::string claim = TextMember(value, "claim");
    if (device.empty() || claim.empty()) return;
    std::lock_guard lock(cacheMutex);
    auto [it, added] = rounds.try_emplace({position, round}, Round{device, claim, Clock::now()});
    if (added) byClaim[{device, claim}] = {position, round};
  }

  // Follows one bucket, reporting every entry, on the calling thread until `stop`; made anew
  // on a replaced connection.
  template <typename OnEntry>
  void Follow(const std::string& bucket, const std::string& filter, std::atomic<bool>& ready,
              const std::atomic<bool>& stop, OnEntry onEntry) {
    while (!stop) {
      if (!conn().WaitOnline(std::chrono::milliseconds(200))) continue;
      natsConnection* const link = conn().raw();
      kvStore* kv = nullptr;
      if (js_KeyValue(&kv, conn().jetStream(), bucket.c_str()) != NATS_OK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      kvWatchOptions wo;
      kvWatchOptions_Init(&wo);
      kvWatcher* watcher = nullptr;
      if (kvStore_Watch(&watcher, kv, filter.c_str(), &wo) != NATS_OK) {
        kvStore_Destroy(kv);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      int failures = 0;
      while (!stop) {
        kvEntry* entry = nullptr;
        const natsStatus n = kvWatcher_Next(&entry, watcher, kWatchPoll.count());
        if (n == NATS_TIMEOUT) {
          if (conn().raw() != link) break;
          continue;
        }
        if (n != NATS_OK) {
          if (conn().raw() != link || conn().Closed()) break;
          if (conn().State() == CloudConnection::Online && ++failures > 25) break;
          std::this_thread::sleep_for(kWatchPoll);
          continue;
        }
        failures = 0;
        if (entry == nullptr) {
          ready = true;  // every current entry has been reported
          continue;
        }
        const bool put = kvEntry_Operation(entry) == kvOp_Put;
        onEntry(std::string_view(kvEntry_Key(entry)), kvEntry_Revision(entry), put,
                put ? ParseValue(static_cast<const char*>(kvEntry_Value(entry)),
                                 kvEntry_ValueLen(entry))
                    : CloudValue());
        kvEntry_Destroy(entry);
      }
      kvWatcher_Destroy(watcher);
      kvStore_Destroy(kv);
    }
  }

  std::optional<Switch> CachedSwitch(const std::string& position) {
    std::lock_guard lock(cacheMutex);
    const auto it = switches.find(position);
    if (it == switches.end()) return std::nullopt;
    return it->second;
  }

  std::optional<std::pair<std::string, uint64_t>> CachedRoundOf(const std::string& device,
                                                                const std::string& claim) {
    std::lock_guard lock(cacheMutex);
    const auto it = byClaim.find({device, claim});
    if (it == byClaim.end()) return std::nullopt;
    return it->second;
  }

  // --- Deciding ---

  std::string RoundKey(const std::string& position, uint64_t round) const {
    return StoredKeyOf({"claims", ClaimRoundKey(position, round)});
  }

  /// Turns a decided round's switch off, unless the switch changed since the round began (an
  /// operator's write after it stands). Whoever calls it writes the same message.
  void FinishRound(const std::string& position, uint64_t round, const std::string& device,
                   const std::string& claim) {
    const std::string switchKey = StoredKeyOf({"tickets", position, "isActive"});
    std::string error;
    const auto end = Clock::now() + kDecidePatience;
    while (Clock::now() < end && !stopping) {
      const Outcome o = Publish(ticketsBucket, switchKey, ToJsonText(CloudValue("False")),
                                SwitchWriteId(device, claim, position, round), round, &error);
      if (o != Outcome::Transient) return;
      std::this_thread::sleep_for(kRetryPause);
    }
    conn().QueueLog(
        LogLevel::Warning,
        fmt::format("claims: the switch of {} could not be turned off: {}", position, error));
  }

  /// Finishes every round whose winner's copy stopped before turning its switch off: at start,
  /// and from time to time after.
  void Reconcile(bool all) {
    struct Unfinished {
      std::string position;
      uint64_t round;
      std::string device, claim;
    };
    std::vector<Unfinished> todo;
    {
      std::lock_guard lock(cacheMutex);
      const auto now = Clock::now();
      for (const auto& [at, r] : rounds) {
        const auto s = switches.find(at.first);
        if (s == switches.end() || !s->second.active || s->second.revision != at.second) continue;
        if (!all && now - r.seenAt < kUnfinishedAfter) continue;
        todo.push_back({at.first, at.second, r.device, r.claim});
      }
    }
    for (const Unfinished& u : todo) FinishRound(u.position, u.round, u.device, u.claim);
  }

  /// Whether the claims bucket keeps its keys write-once (on which every decision rests); nullopt
  /// when the server cannot say now.
  std::optional<bool> ClaimsBucketWriteOnce() {
    jsCtx* js = conn().jetStream();
    if (js == nullptr) return std::nullopt;
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = conn().requestTimeoutMs();
    jsStreamInfo* info = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    const std::string stream = "KV_" + claimsBucket;
    const natsStatus s = js_GetStreamInfo(&info, js, stream.c_str(), &jo, &jerr);
    std::optional<bool> out;
    if (s == NATS_OK && info != nullptr && info->Config != nullptr) {
      out = info->Config->Discard == js_DiscardNew && info->Config->DiscardNewPerSubject &&
            info->Config->MaxMsgsPerSubject == 1;
    } else if (jerr == JSStreamNotFoundErr) {
      out = false;
    }
    jsStreamInfo_Destroy(info);
    return out;
  }

  /// Whether a round of the position after `round` has begun: its switch, read afresh, was
  /// made active again since, or a later round was decided. Nullopt when the server cannot
  /// say now.
  std::optional<bool> LaterRoundBegan(const std::string& position, uint64_t round,
                                      const std::string& switchKey) {
    {
      std::lock_guard lock(cacheMutex);
      const auto later = rounds.upper_bound({position, round});
      if (later != rounds.end() && later->first.first == position) return true;
    }
    const Entry e = Get(ticketsBucket, switchKey);
    if (e.outcome == Outcome::Missing) return false;
    if (e.outcome != Outcome::Ok) return std::nullopt;
    return IsActiveSwitch(e.value) && e.revision > round;
  }

  struct Decision {
    std::string answer;
    // A round this claim won, whose switch is still to be turned off.
    std::optional<uint64_t> won;
    std::string position, claim;
  };

  Decision Handle(const std::string& device, std::string_view body) {
    Decision d;
    if (!IsValidDeviceId(device) || !Provisioned(device)) {
      d.answer = Answer(ClaimResult::Refused, "this device is not provisioned");
      return d;
    }
    const CloudValue request = CloudValue::parse(body, nullptr, false);
    const bool wellFormed = request.is_object() && request.size() == 2 &&
                            request.contains("position") && request["position"].is_string() &&
                            request.contains("claim") && request["claim"].is_string() &&
                            IsPositionKey(request["position"].get<std::string>()) &&
                            IsClaimId(request["claim"].get<std::string>());
    if (!wellFormed) {
      d.answer = Answer(ClaimResult::Refused, "a claim names a position key and a claim id");
      return d;
    }
    d.position = request["position"].get<std::string>();
    d.claim = request["claim"].get<std::string>();
    const std::string& position = d.position;
    const std::string& claim = d.claim;

    const std::string switchKey = StoredKeyOf({"tickets", position, "isActive"});
    // A claim already decided in its favour: a repeat is answered as before, but the id
    // belongs to that position and round, and wins nothing else.
    if (const auto won = CachedRoundOf(device, claim)) {
      if (won->first != position) {
        d.answer = Answer(ClaimResult::Refused, "this claim was made for another position");
        return d;
      }
      const std::optional<bool> later = LaterRoundBegan(position, won->second, switchKey);
      if (!later) return d;  // unanswered: the device asks again
      if (*later) {
        d.answer = Answer(ClaimResult::Refused, "this claim was made for an earlier round");
        return d;
      }
      d.answer = Answer(ClaimResult::Won);
      return d;
    }

    const std::string record = ToJsonText(MakeClaimRecord(device, position, claim));
    std::string error = "the server does not answer";
    const auto end = Clock::now() + kDecidePatience;
    for (int attempt = 0; Clock::now() < end; ++attempt) {
      if (stopping) {
        d.answer.clear();  // unanswered: the device asks again and another copy decides
        return d;
      }
      if (attempt > 1) std::this_thread::sleep_for(kRetryPause);
      // The first try takes the switch as the watch shows it; every later one reads it afresh,
      // and no claim is answered "gone" on the watch's word alone.
      const std::optional<Switch> cached = attempt == 0 ? CachedSwitch(position) : std::nullopt;
      const bool fresh = !cached;
      Switch current;
      std::string lastWriteId;
      if (cached) {
        current = *cached;
      } else {
        const Entry e = Get(ticketsBucket, switchKey);
        if (e.outcome == Outcome::Transient) {
          error = e.error;
          continue;
        }
        if (e.outcome == Outcome::Missing) {
          d.answer = Answer(ClaimResult::Refused, "there is no such position");
          return d;
        }
        if (e.outcome != Outcome::Ok) {
          d.answer = Answer(ClaimResult::Refused, e.error);
          return d;
        }
        current = Switch{IsActiveSwitch(e.value), e.revision};
        lastWriteId = e.msgId;
      }
      if (!current.active) {
        if (!fresh) continue;
        // Turned off for this very claim (its record may not have reached the watch yet).
        const std::string ours = SwitchWritePrefix(device, claim, position);
        d.answer = Answer(lastWriteId.compare(0, ours.size(), ours) == 0 ? ClaimResult::Won
                                                                         : ClaimResult::Gone);
        return d;
      }
      // The round that began with this active value goes to the first record written for it:
      // the server keeps one per key, in the order the cluster agreed on.
      const std::string roundKey = RoundKey(position, current.revision);
      const Outcome o = Publish(claimsBucket, roundKey, record,
                                RecordWriteId(device, claim, roundKey), std::nullopt, &error);
      if (o == Outcome::Failed) {
        d.answer = Answer(ClaimResult::Refused, "the claim could not be recorded: " + error);
        return d;
      }
      if (o != Outcome::Ok) {
        // Refused (someone was first) or unknown (it may have landed): the record says who won.
        const Entry winner = Get(claimsBucket, roundKey);
        if (winner.outcome != Outcome::Ok) continue;  // not readable yet: try again
        const bool ours = TextMember(winner.value, "device") == device &&
                          TextMember(winner.value, "claim") == claim;
        if (!ours) {
          if (!fresh) continue;  // the watch may lag behind a newer round: read the switch
          d.answer = Answer(ClaimResult::Gone);
          return d;
        }
      }
      d.answer = Answer(ClaimResult::Won);
      d.won = current.revision;
      return d;
    }
    d.answer = Answer(ClaimResult::Refused, "the position could not be claimed now: " + error);
    return d;
  }
};

Result<std::unique_ptr<ClaimService>> ClaimService::Start(ClaimServiceOptions options) {
  if (!options.connection) return Error{"the claim service needs a connection"};
  if (Status s = CheckBucketPrefix(options.bucketPrefix); !s) return Error{s.error()};
  if (options.connection->identity().role() != IdentityRole::Admin) {
    return Error{"the claim service runs with an administrator's identity"};
  }
  auto core = std::make_shared<Core>();
  core->ticketsBucket = CloudBucketName(options.bucketPrefix, "tickets");
  core->claimsBucket = CloudBucketName(options.bucketPrefix, "claims");
  core->unanswered = options.unansweredForDrills;
  core->options = std::move(options);
  std::unique_ptr<ClaimService> service(new ClaimService(std::move(core)));
  ClaimService* s = service.get();
  // The switches are followed as devices follow them, by the bucket's republished changes:
  // the service needs no consumer on the bucket, so whatever else is made there cannot stop it.
  s->switchWatch_ = std::thread([s] {
    ChangeFeedOptions o;
    o.connection = s->core_->options.connection.get();
    o.bucket = s->core_->ticketsBucket;
    o.changesPrefix = ChangesSubjectPrefix(s->core_->options.bucketPrefix);
    o.filter = "tickets.*.isActive";
    o.fromLeader = true;
    o.resyncEvery = std::chrono::seconds(5);
    ChangeFeedEvents events;
    events.entry = [s](const std::string& key, uint64_t revision, bool put, CloudValue value) {
      s->core_->OnSwitch(key, revision, put, value);
    };
    events.ready = [s] { s->core_->switchesReady = true; };
    events.denied = [s](const std::string& message) {
      s->core_->conn().QueueLog(LogLevel::Error, "claims: cannot follow the switches: " + message);
    };
    RunChangeFeed(o, s->stop_, events);
  });
  s->roundWatch_ = std::thread([s] {
    s->core_->Follow(s->core_->claimsBucket, "claims.*", s->core_->roundsReady, s->stop_,
                     [s](std::string_view key, uint64_t, bool put, const CloudValue& value) {
                       s->core_->OnRound(key, put, value);
                     });
  });
  s->supervisor_ = std::thread([s] { s->Supervise(); });
  return service;
}

ClaimService::~ClaimService() {
  core_->stopping = true;
  stop_ = true;
  if (supervisor_.joinable()) supervisor_.join();
  Unsubscribe();
  if (switchWatch_.joinable()) switchWatch_.join();
  if (roundWatch_.joinable()) roundWatch_.join();
}

uint64_t ClaimService::Answered() const { return core_->answered.load(); }

void ClaimService::Unsubscribe() {
  if (sub_ == nullptr) return;
  DropServed(&sub_);
  serving_ = false;
}

// Serves once both watches have shown what the buckets hold and every round left unfinished by
// an earlier copy is finished; subscribes again on every replaced connection (the library
// resubscribes after an ordinary reconnection by itself).
void ClaimService::Supervise() {
  const std::string subject = ClaimSubjectPrefix(core_->options.bucketPrefix) + ".*";
  natsConnection* subscribed = nullptr;
  NatsConnection& conn = *core_->options.connection;
  auto lastReconcile = Clock::now();
  bool bucketChecked = false;
  bool bucketComplained = false;
  while (!stop_) {
    if (!conn.WaitOnline(std::chrono::milliseconds(200))) continue;
    if (!bucketChecked) {
      const std::optional<bool> writeOnce = core_->ClaimsBucketWriteOnce();
      bucketChecked = writeOnce.value_or(false);
      if (writeOnce.has_value() && !*writeOnce && !bucketComplained) {
        conn.QueueLog(LogLevel::Error,
                      "claims: the claims bucket is missing or does not keep its keys "
                      "write-once; run `morvelle-admin init` (not serving until then)");
        bucketComplained = true;
      }
      if (!bucketChecked) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        continue;
      }
    }
    if (!core_->switchesReady || !core_->roundsReady) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    natsConnection* nc = conn.raw();
    if (nc == subscribed) {
      core_->RefreshDevices();
      if (Clock::now() - lastReconcile >= kReconcileEvery) {
        core_->Reconcile(/*all=*/false);
        lastReconcile = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    Unsubscribe();
    core_->Reconcile(/*all=*/true);
    core_->RefreshDevices();
    // The handler holds the core until the library's last call for this subscription.
    const auto onMessage = [held = core_](natsConnection* c, natsMsg* msg) {
      Core& core = *held;
      const std::string subjectText = natsMsg_GetSubject(msg);
      const std::string device = subjectText.substr(subjectText.rfind('.') + 1);
      Core::Decision d = core.Handle(
          device,
          std::string_view(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg))));
      const char* reply = natsMsg_GetReply(msg);
      // A drill: the round is decided and nothing more happens, as when a copy stops right
      // after the deciding write.
      if (core.unanswered.load() > 0 && core.unanswered.fetch_sub(1) > 0) {
        reply = nullptr;
        d.won.reset();
      }
      if (reply != nullptr && *reply != '\0' && !d.answer.empty()) {
        natsConnection_Publish(c, reply, d.answer.data(), static_cast<int>(d.answer.size()));
      }
      ++core.answered;
      // The device has its answer; the switch follows (the watchers hide the prize then).
      if (d.won) core.FinishRound(d.position, *d.won, device, d.claim);
      natsMsg_Destroy(msg);
    };
    natsSubscription* sub = SubscribeServed(nc, subject, "morvelle-claims", onMessage);
    if (sub == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    sub_ = sub;
    subscribed = nc;
    {
      std::lock_guard lock(servingMutex_);
      serving_ = true;
    }
    servingChanged_.notify_all();
  }
}

bool ClaimService::WaitServing(std::chrono::milliseconds patience) {
  std::unique_lock lock(servingMutex_);
  return servingChanged_.wait_for(lock, patience, [this] { return serving_.load(); });
}

}  // namespace morvelle
