/*
 * Answers claims for positions over NATS: the first device to turn a position's active switch to
 * "False" wins it. A supervisor thread keeps one queue subscription on the current connection; its
 * callback passes each request to Core::Handle, which checks the device and body, looks for an
 * earlier win, and then changes the switch by compare and set on its revision. The win is recorded
 * in a second bucket afterwards. The message id built from device and claim ties retries, repeats
 * and several running copies of the service together. Core is shared with the callback so that it
 * lives as long as the library may still call it.
 */
#include "platform/clouddb/claim_service.h"

#include <fmt/format.h>
#include <nats/nats.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/nats_backend.h"
#include "platform/clouddb/provisioning.h"
#include "platform/device/device_id.h"

namespace morvelle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRounds = 16;  // reads of a switch that others keep changing
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// A known device is served from the list for up to five seconds. An unknown one triggers a new
// read at once, but no sooner than 100 ms after the last, so a run of unknown devices cannot cause
// a directory read per request.
constexpr auto kDevicesFresh = std::chrono::seconds(5);
constexpr auto kDevicesRereadAtMost = std::chrono::milliseconds(100);

const char* Header(natsMsg* m, const char* name) {
  const char* v = nullptr;
  return natsMsgHeader_Get(m, name, &v) == NATS_OK ? v : nullptr;
}

// Failures that may pass with the link. For a publish they leave open whether the write landed, so
// callers must repeat it with the same message id or read again.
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

}  // namespace

// Holds everything a message callback uses. It is owned through shared_ptr by the service and by
// each subscription's closure, so a callback still running after the service is gone finds it
// alive.
struct ClaimService::Core {
  ClaimServiceOptions options;
  std::string ticketsBucket;
  std::string claimsBucket;
  std::atomic<uint64_t> answered{0};
  // How many coming answers to withhold. The callback tests it before subtracting, so it does not
  // keep falling below zero, and then uses the value before the subtraction: with 1 left,
  // fetch_sub returns 1 and that answer is withheld; the next request sees 0 and is answered.
  std::atomic<int> unanswered{0};

  std::mutex devicesMutex;
  std::set<std::string> devices;
  std::optional<Clock::time_point> devicesReadAt;

  enum class Outcome { Ok, Missing, Conflict, Transient, Failed };
  struct Entry {
    Outcome outcome = Outcome::Failed;
    CloudValue value;
    uint64_t revision = 0;
    std::string msgId;
    std::string error;
  };

  NatsConnection& conn() { return *options.connection; }

  // Reads one key by direct get. Unlike the change feed's read, a deleted key counts as Missing
  // here, and the id of the message that wrote the value is kept, since Handle uses it to
  // recognise its own write.
  Entry Get(const std::string& bucket, const std::string& key) {
    const std::string subject =
        fmt::format("$JS.API.DIRECT.GET.KV_{}.$KV.{}.{}", bucket, bucket, key);
    natsMsg* reply = nullptr;
    const natsStatus s = natsConnection_Request(&reply, conn().raw(), subject.c_str(), nullptr, 0,
                                                conn().requestTimeoutMs());
    Entry e;
    if (s != NATS_OK) {
      e.outcome = Transient(s) ? Outcome::Transient : Outcome::Failed;
      e.error = natsStatus_GetText(s);
      return e;
    }
    const char* status = Header(reply, "Status");
    if (status != nullptr && std::strcmp(status, "404") == 0) {
      e.outcome = Outcome::Missing;
    } else if (status != nullptr || natsMsg_IsNoResponders(reply)) {
      e.outcome = Outcome::Transient;
      e.error = fmt::format("the server answered {}", status != nullptr ? status : "503");
    } else {
      e.outcome = Outcome::Ok;
      if (const char* seq = Header(reply, "Nats-Sequence"))
        e.revision = std::strtoull(seq, nullptr, 10);
      if (const char* id = Header(reply, "Nats-Msg-Id")) e.msgId = id;
      if (Header(reply, "KV-Operation") != nullptr) {
        e.outcome = Outcome::Missing;  // deleted
      } else {
        const std::string_view text(natsMsg_GetData(reply),
                                    static_cast<size_t>(natsMsg_GetDataLength(reply)));
        e.value = CloudValue::parse(text, nullptr, false);
        if (e.value.is_discarded()) e.value = CloudValue(std::string(text));
      }
    }
    natsMsg_Destroy(reply);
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
    // With a revision given, the server stores the message only if the subject's last message
    // still has that sequence; otherwise it answers with the error that becomes Conflict below.
    if (expectRevision) po.ExpectLastSubjectSeq = *expectRevision;
    jsPubAck* ack = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    const natsStatus s = js_Publish(&ack, conn().jetStream(), subject.c_str(), payload.data(),
                                    static_cast<int>(payload.size()), &po, &jerr);
    jsPubAck_Destroy(ack);
    if (s == NATS_OK) return Outcome::Ok;  // a duplicate of our own write is ours too
    if (jerr == JSStreamWrongLastSequenceErr) return Outcome::Conflict;
    *error = natsStatus_GetText(s);
    return Transient(s) ? Outcome::Transient : Outcome::Failed;
  }

  bool Provisioned(const std::string& device) {
    std::lock_guard lock(devicesMutex);
    const auto now = Clock::now();
    const bool stale = !devicesReadAt || now - *devicesReadAt > kDevicesFresh;
    const bool mayReread = !devicesReadAt || now - *devicesReadAt > kDevicesRereadAtMost;
    if (stale || (devices.count(device) == 0 && mayReread)) {
      Result<std::vector<std::string>> list = ProvisionedDevices(options.serverDir);
      // Set even when the read fails, so failures are paced like successes; the previous list then
      // stays in use.
      devicesReadAt = now;
      if (list) {
        devices = std::set<std::string>(list.value().begin(), list.value().end());
      } else {
        conn().QueueLog(LogLevel::Warning, "claims: cannot read the devices: " + list.error());
      }
    }
    return devices.count(device) != 0;
  }

  // Runs after the switch is won, so a failure is only logged and the claim stays won. The id
  // derived from the claim's own lets the server recognise a repeated record within its duplicate
  // window.
  void Record(const std::string& device, const std::string& position, const std::string& claim,
              const std::string& msgId) {
    const std::string key = StoredKeyOf({"claims", ClaimRecordKey(position, claim)});
    const std::string record = ToJsonText(MakeClaimRecord(device, position, claim));
    std::string error;
    for (int round = 0; round < kMaxRounds; ++round) {
      const Outcome o = Publish(claimsBucket, key, record, "record-" + msgId, std::nullopt, &error);
      if (o == Outcome::Ok) return;
      if (o != Outcome::Transient) break;
      std::this_thread::sleep_for(kRetryPause);
    }
    conn().QueueLog(LogLevel::Warning,
                    fmt::format("claims: the record of {} could not be written: {}", key, error));
  }

  std::string Handle(const std::string& device, std::string_view body) {
    if (!IsValidDeviceId(device) || !Provisioned(device)) {
      return Answer(ClaimResult::Refused, "this device is not provisioned");
    }
    const CloudValue request = CloudValue::parse(body, nullptr, false);
    // The order of the tests matters: request is const, and indexing a const JSON object by an
    // absent key is undefined, so contains comes first. Exactly two members are accepted, and both
    // strings are checked before they become parts of keys.
    const bool wellFormed = request.is_object() && request.size() == 2 &&
                            request.contains("position") && request["position"].is_string() &&
                            request.contains("claim") && request["claim"].is_string() &&
                            IsPositionKey(request["position"].get<std::string>()) &&
                            IsClaimId(request["claim"].get<std::string>());
    if (!wellFormed) {
      return Answer(ClaimResult::Refused, "a claim names a position key and a claim id");
    }
    const std::string position = request["position"].get<std::string>();
    const std::string claim = request["claim"].get<std::string>();
    // The same device and claim give the same id on every attempt and in every copy of the
    // service: device D with claim C gives "claim-D-C".
    const std::string msgId = fmt::format("claim-{}-{}", device, claim);

    // A repeat of a claim already won and recorded.
    const Entry record =
        Get(claimsBucket, StoredKeyOf({"claims", ClaimRecordKey(position, claim)}));
    // Needed besides the id check below: once someone writes the switch again, its last message no
    // longer carries this claim's id, and only the record still shows the win. If the record is
    // absent or unreadable, the switch decides.
    if (record.outcome == Outcome::Ok && record.value.is_object() &&
        record.value.value("device", "") == device) {
      return Answer(ClaimResult::Won);
    }

    const std::string switchKey = StoredKeyOf({"tickets", position, "isActive"});
    std::string error;
    for (int round = 0; round < kMaxRounds; ++round) {
      const Entry e = Get(ticketsBucket, switchKey);
      if (e.outcome == Outcome::Transient) {
        error = e.error;
        std::this_thread::sleep_for(kRetryPause);
        continue;
      }
      if (e.outcome == Outcome::Missing) {
        return Answer(ClaimResult::Refused, "there is no such position");
      }
      if (e.outcome != Outcome::Ok) return Answer(ClaimResult::Refused, e.error);
      // Must come before the test of the value: after a win the switch reads "False", and the
      // winner repeating its request would be told Gone.
      if (e.msgId == msgId) {
        Record(device, position, claim, msgId);  // the copy that won it stopped before this
        return Answer(ClaimResult::Won);
      }
      if (!IsActiveSwitch(e.value)) return Answer(ClaimResult::Gone);
      // Suppose two claims both read the switch at revision 41. The first write is stored under a
      // higher revision, so the second, still expecting 41, gets Conflict; its next read finds
      // "False" with another claim's id, and it answers Gone.
      switch (Publish(ticketsBucket, switchKey, ToJsonText(CloudValue("False")), msgId,
                      e.revision, &error)) {
        case Outcome::Ok:
          Record(device, position, claim, msgId);
          return Answer(ClaimResult::Won);
        case Outcome::Conflict:
          continue;  // changed since the read: decide again
        case Outcome::Transient:
          std::this_thread::sleep_for(kRetryPause);
          continue;  // the next read shows whether it landed (its id)
        default:
          return Answer(ClaimResult::Refused, "the switch could not be written: " + error);
      }
    }
    // Reached after 16 rounds of conflicts or passing failures. The last write may still have
    // landed without an answer; a repeat of the same claim then finds its id on the switch or its
    // record.
    return Answer(ClaimResult::Refused, "the position could not be claimed now: " + error);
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
  // Copied out before options is moved into the core on the next line.
  core->unanswered = options.unansweredForDrills;
  core->options = std::move(options);
  std::unique_ptr<ClaimService> service(new ClaimService(std::move(core)));
  // The thread uses the raw pointer; this holds because the destructor joins it before the object
  // goes away. It starts last, when the core is completely filled in.
  service->supervisor_ = std::thread([s = service.get()] { s->Supervise(); });
  return service;
}

// The supervisor is joined first because it also sets and clears sub_ without a lock; only then
// may this thread unsubscribe.
ClaimService::~ClaimService() {
  stop_ = true;
  if (supervisor_.joinable()) supervisor_.join();
  Unsubscribe();
}

uint64_t ClaimService::Answered() const { return core_->answered.load(); }

void ClaimService::Unsubscribe() {
  if (sub_ == nullptr) return;
  natsSubscription_Unsubscribe(sub_);
  natsSubscription_Destroy(sub_);
  sub_ = nullptr;
  serving_ = false;
}

// Subscribes on every connection the link goes through; the library resubscribes after an
// ordinary reconnection by itself.
void ClaimService::Supervise() {
  const std::string subject = ClaimSubjectPrefix(core_->options.bucketPrefix) + ".*";
  natsConnection* subscribed = nullptr;
  NatsConnection& conn = *core_->options.connection;
  while (!stop_) {
    if (!conn.WaitOnline(std::chrono::milliseconds(200))) continue;
    natsConnection* nc = conn.raw();
    // Same link as the current subscription, so there is nothing to do but look again shortly. A
    // failed attempt leaves subscribed unchanged, which makes the next turn try again.
    if (nc == subscribed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    Unsubscribe();
    // The closure holds the core until the library's last call for this subscription.
    auto* closure = new std::shared_ptr<Core>(core_);
    natsSubscription* sub = nullptr;
    const auto onMessage = [](natsConnection* c, natsSubscription*, natsMsg* msg, void* arg) {
      Core& core = **static_cast<std::shared_ptr<Core>*>(arg);
      const std::string subjectText = natsMsg_GetSubject(msg);
      // The wildcard matches exactly one token, so the text after the last dot is the whole device
      // identifier; the body has no say in who is claiming.
      const std::string device = subjectText.substr(subjectText.rfind('.') + 1);
      const std::string answer =
          core.Handle(device, std::string_view(natsMsg_GetData(msg),
                                               static_cast<size_t>(natsMsg_GetDataLength(msg))));
      const char* reply = natsMsg_GetReply(msg);
      // A drill: decided and carried out, not answered.
      if (core.unanswered.load() > 0 && core.unanswered.fetch_sub(1) > 0) reply = nullptr;
      // A message published without a reply subject is still carried out and counted; there is
      // just nowhere to send the answer.
      if (reply != nullptr && *reply != '\0') {
        natsConnection_Publish(c, reply, answer.data(), static_cast<int>(answer.size()));
      }
      ++core.answered;
      natsMsg_Destroy(msg);
    };
    // The queue group lets several copies of the service run side by side: the server hands each
    // request to one of them. On failure the library has not taken the closure, so it is deleted
    // here.
    if (natsConnection_QueueSubscribe(&sub, nc, subject.c_str(), "morvelle-claims", onMessage,
                                      closure) != NATS_OK) {
      delete closure;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    // From here the library ends the closure's life: it calls this once the subscription is
    // finished and no callback can follow, so Unsubscribe must not delete it.
    natsSubscription_SetOnCompleteCB(
        sub, [](void* arg) { delete static_cast<std::shared_ptr<Core>*>(arg); }, closure);
    // Sends the subscription on to the server before serving_ is set.
    natsConnection_Flush(nc);
    sub_ = sub;
    subscribed = nc;
    serving_ = true;
  }
}

}  // namespace morvelle
