/*
 * Runs push messages over a NATS connection, for both the receiving device and the sending
 * administrator. On a device, a thread of its own keeps two subscriptions on the current
 * connection, and the library's callback checks the signature, parses the payload and passes the
 * message to the feed, which queues it for the main thread. Sending builds the same signed text,
 * puts signer and signature in headers and publishes. The receiver object is shared between the
 * push object and each subscription, so a late callback still finds it alive.
 */
#include "platform/messaging/nats_messaging.h"

#include <fmt/format.h>
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/prize_protocol.h"
#include "platform/core/json_file.h"
#include "platform/messaging/signature_hex.h"

namespace morvelle {
namespace {

// What the library's message callback reaches; freed by the subscription's completion
// callback, after the library's last call.
struct Receiver {
  Messaging::Feed feed;
  std::shared_ptr<NatsConnection> connection;
  std::vector<std::string> subjects;  ///< the device's own subject and the one for all
};

constexpr char kSignerHeader[] = "Morvelle-Signer";
constexpr char kSignatureHeader[] = "Morvelle-Signature";

const char* Header(natsMsg* m, const char* name) {
  const char* v = nullptr;
  // The text belongs to the message and is valid only until the message is destroyed.
  return natsMsgHeader_Get(m, name, &v) == NATS_OK ? v : nullptr;
}

// Why a message cannot be taken as one from an administrator; empty when it can.
std::string Unsigned(const Receiver& r, natsMsg* msg, std::string_view payload) {
  const char* signer = Header(msg, kSignerHeader);
  const char* signature = Header(msg, kSignatureHeader);
  if (signer == nullptr || signature == nullptr) return "it is not signed";
  const std::vector<std::string>& trusted = r.connection->identity().trustedSenders();
  // With no known keys every message is refused, not let through.
  if (trusted.empty()) {
    return "this installation knows no administrator's key (provision it again)";
  }
  if (std::find(trusted.begin(), trusted.end(), signer) == trusted.end()) {
    return "it is signed by a key this installation does not trust";
  }
  std::optional<std::vector<unsigned char>> raw = FromHex(signature);
  if (raw) {
    // The signature may cover either the device's own subject or the common one, so each is tried.
    // One made for another device's subject matches neither.
    for (const std::string& subject : r.subjects) {
      if (VerifySignature(signer, PushSignedText(subject, payload), *raw)) return "";
    }
  }
  return "its signature does not match";
}

// Runs on the subscription's own thread, which the client library ends by itself.
void OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
  // The callback borrows this heap-held shared pointer; OnComplete is what deletes it.
  auto* r = static_cast<std::shared_ptr<Receiver>*>(closure);
  // A view into the message's own buffer, with the length given because the data need not end in a
  // zero. The message must therefore be destroyed only after parsing, and on both ways out.
  const std::string_view text(natsMsg_GetData(msg),
                              static_cast<size_t>(natsMsg_GetDataLength(msg)));
  const std::string why = Unsigned(**r, msg, text);
  ReleaseThreadCryptoState();
  if (!why.empty()) {
    (*r)->connection->QueueLog(LogLevel::Warning,
                               "push: dropped a message not from an administrator: " + why);
    natsMsg_Destroy(msg);
    return;
  }
  Result<PushMessage> m = PushMessageFromJson(text);
  if (m) {
    (*r)->feed.message(std::move(m.value()));
  } else {
    (*r)->connection->QueueLog(LogLevel::Warning, "push: dropped a message: " + m.error());
  }
  natsMsg_Destroy(msg);
}

void OnComplete(void* closure) { delete static_cast<std::shared_ptr<Receiver>*>(closure); }

class NatsPush {
 public:
  NatsPush(std::shared_ptr<NatsConnection> connection, std::string prefix, Messaging::Feed feed)
      : connection_(std::move(connection)), prefix_(std::move(prefix)) {
    // Filled before the thread starts, because Subscribe reads it at once.
    receiver_ = std::make_shared<Receiver>(Receiver{
        std::move(feed),
        connection_,
        {PushSubjectFor(prefix_, connection_->identity().name()), PushSubjectForAll(prefix_)}});
    starter_ = std::thread([this] { Subscribe(); });
  }

  ~NatsPush() {
    // The order matters: the flag ends the loop, the join waits for it, and only then are the
    // subscriptions dropped. The list has no lock, so it must not be touched while the thread
    // still runs.
    stop_ = true;
    if (starter_.joinable()) starter_.join();
    Unsubscribe();
  }

 private:
  void Unsubscribe() {
    for (natsSubscription* s : subs_) {
      natsSubscription_Unsubscribe(s);
      natsSubscription_Destroy(s);
    }
    subs_.clear();
  }

  // Subscribes on every connection the link goes through (a new one replaces one the library
  // gave up); the library itself resubscribes after an ordinary reconnection.
  void Subscribe() {
    const std::string own = PushSubjectFor(prefix_, connection_->identity().name());
    const std::string all = PushSubjectForAll(prefix_);
    natsConnection* subscribed = nullptr;
    bool tokenIssued = false;
    while (!stop_) {
      // A short wait, so that the stop flag is looked at again about every 200 ms while offline.
      if (!connection_->WaitOnline(std::chrono::milliseconds(200))) continue;
      natsConnection* nc = connection_->raw();
      // The same pointer means both subscriptions are already in place on this connection.
      if (nc == subscribed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      // Clears those of a replaced connection, and also what a half-failed attempt left, so a
      // retry does not subscribe twice to one subject.
      Unsubscribe();
      bool ok = true;
      for (const std::string& subject : {own, all}) {
        // Each subscription gets its own heap copy, because each one's completion callback deletes
        // its closure.
        auto* closure = new std::shared_ptr<Receiver>(receiver_);
        natsSubscription* sub = nullptr;
        if (natsConnection_Subscribe(&sub, nc, subject.c_str(), &OnMessage, closure) != NATS_OK) {
          // No subscription exists after a failure, so no completion callback will free this.
          delete closure;
          ok = false;
          continue;
        }
        natsSubscription_SetOnCompleteCB(sub, &OnComplete, closure);
        subs_.push_back(sub);
      }
      if (!ok) {
        connection_->QueueLog(LogLevel::Warning,
                              "push: cannot subscribe to push messages; retrying");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The subscribed pointer is not updated, so the next pass tries both subjects again.
        continue;
      }
      subscribed = nc;
      // The device's subject is its address: that is its token.
      if (!tokenIssued) receiver_->feed.token(own);
      // Issued once in this object's life, after both subscriptions first succeed. The subject
      // stays the same on a new connection, so handlers need no second call.
      tokenIssued = true;
    }
  }

  std::shared_ptr<NatsConnection> connection_;
  std::string prefix_;
  std::shared_ptr<Receiver> receiver_;
  std::vector<natsSubscription*> subs_;
  std::atomic<bool> stop_{false};
  std::thread starter_;
};

}  // namespace

std::unique_ptr<Messaging> StartNatsMessaging(std::shared_ptr<NatsConnection> connection,
                                              std::string bucketPrefix) {
  // Capturing by reference works because WithBackend calls this before it returns.
  return Messaging::WithBackend([&](Messaging::Feed feed) -> std::shared_ptr<void> {
    return std::make_shared<NatsPush>(connection, bucketPrefix, std::move(feed));
  });
}

Status SendPushMessage(NatsConnection& admin, std::string_view bucketPrefix,
                       std::string_view deviceId, const PushMessage& message,
                       std::chrono::milliseconds timeout) {
  // The timeout applies to this wait and again to the flush, so with 2 s the whole call can take a
  // little over 4 s.
  if (!admin.WaitOnline(timeout)) return Error{"the cloud server cannot be reached"};
  const std::string subject =
      deviceId.empty() ? PushSubjectForAll(bucketPrefix) : PushSubjectFor(bucketPrefix, deviceId);
  // Serialized once, and the same bytes are signed and sent. The receiver checks the raw bytes, so
  // a second serialization that differed at all would fail.
  const std::string payload = PushMessageToJson(message);
  Result<std::vector<unsigned char>> signature =
      admin.identity().Sign(PushSignedText(subject, payload));
  if (!signature) return Error{"cannot sign the message: " + signature.error()};
  natsMsg* msg = nullptr;
  natsStatus s = natsMsg_Create(&msg, subject.c_str(), nullptr, payload.data(),
                                static_cast<int>(payload.size()));
  // Each step runs only if the one before succeeded, and the message is still destroyed below in
  // either case.
  if (s == NATS_OK) s = natsMsgHeader_Set(msg, kSignerHeader, admin.identity().publicKey().c_str());
  if (s == NATS_OK) s = natsMsgHeader_Set(msg, kSignatureHeader, Hex(signature.value()).c_str());
  // Taken before publishing, so that only refusals from here on are counted.
  const uint64_t mark = admin.DenialMark();
  if (s == NATS_OK) s = natsConnection_PublishMsg(admin.raw(), msg);
  natsMsg_Destroy(msg);
  // A flush round trip: the refusal of a publish, if any, has arrived once it returns.
  if (s == NATS_OK) s = natsConnection_FlushTimeout(admin.raw(), timeout.count());
  if (s != NATS_OK) return Error{std::string("cannot send the message: ") + natsStatus_GetText(s)};
  // The refusal reaches the error callback on the library's own thread, just after the flush.
  for (int i = 0; i < 10; ++i) {
    if (admin.DeniedSince(mark, subject)) return Error{"not allowed to send push messages"};
    // Ten rounds of 10 ms: a successful send takes about 100 ms longer, since success shows only
    // as no refusal arriving.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace morvelle
