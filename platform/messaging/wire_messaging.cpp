/*
 * Subscribes a device to its own push subject and to the one shared by all devices, and hands a
 * message to the feed once a listed signer's signature has been accepted. OnMessage does the cheap
 * header checks first, then Check asks the verifier about one subject at a time and carries on
 * from its callback. A rejected message is logged and dropped. Since the verifier may answer late,
 * the callback first tests whether the object still exists.
 */
#include "platform/messaging/wire_messaging.h"

#include <algorithm>
#include <optional>

#include "platform/clouddb/prize_protocol.h"
#include "platform/core/log.h"
#include "platform/messaging/signature_hex.h"

namespace morvelle {
namespace {

void Drop(std::string_view why) {
  Log::Warning("push: dropped a message not from an administrator: " + std::string(why));
}

class WirePush {
 public:
  WirePush(WireClient& client, std::string prefix, std::string deviceId,
           std::vector<std::string> trusted, WireVerifier verify, Messaging::Feed feed)
      : client_(client),
        subjects_{PushSubjectFor(prefix, deviceId), PushSubjectForAll(prefix)},
        trusted_(std::move(trusted)),
        verify_(std::move(verify)),
        feed_(std::move(feed)) {
    // The handlers capture `this`, so each subscription id is kept for the destructor to cancel.
    for (const std::string& subject : subjects_) {
      sids_.push_back(client_.Subscribe(subject, [this](const WireOp& m) { OnMessage(m); }));
    }
    // The device's subject is its address: that is its token.
    feed_.token(subjects_[0]);
  }
  ~WirePush() {
    *alive_ = false;
    for (const uint64_t sid : sids_) client_.Unsubscribe(sid);
  }

 private:
  void OnMessage(const WireOp& m) {
    const std::string* signer = m.headers.Find("Morvelle-Signer");
    const std::string* signature = m.headers.Find("Morvelle-Signature");
    if (signer == nullptr || signature == nullptr) return Drop("it is not signed");
    // Searching an empty list would drop the message anyway; the separate test lets the log tell a
    // device without keys from an unknown signer.
    if (trusted_.empty()) {
      return Drop("this installation knows no administrator's key (provision it again)");
    }
    if (std::find(trusted_.begin(), trusted_.end(), *signer) == trusted_.end()) {
      return Drop("it is signed by a key this installation does not trust");
    }
    // Hex must be lower case and of even length: "0aff" gives the bytes 10 and 255, while "0AFF"
    // is refused.
    std::optional<std::vector<unsigned char>> raw = FromHex(*signature);
    if (!raw) return Drop("its signature does not match");
    Check(*signer, std::move(*raw), m.payload, 0);
  }

  // Tries the signature over each subject the device listens on, one after the other.
  void Check(std::string signer, std::vector<unsigned char> signature, std::string payload,
             size_t subject) {
    // Ends the retries: with two subjects, indices 0 and 1 are tried and index 2 drops the
    // message.
    if (subject >= subjects_.size()) return Drop("its signature does not match");
    const std::string data = PushSignedText(subjects_[subject], payload);
    // The callback owns copies of the strings because it may run after this call has returned;
    // `mutable` lets it move them into the next attempt.
    verify_(signer, data, signature,
            [this, alive = std::weak_ptr<bool>(alive_), signer, signature, payload,
             subject](bool good) mutable {
              // Must come before any use of `this`. The member `alive_` holds the one strong
              // reference, so the weak one expires with the object.
              if (alive.expired()) return;
              if (!good)
                return Check(std::move(signer), std::move(signature), std::move(payload),
                             subject + 1);
              Result<PushMessage> message = PushMessageFromJson(payload);
              if (!message) {
                Log::Warning("push: dropped a message: " + message.error());
                return;
              }
              feed_.message(std::move(message.value()));
            });
  }

  WireClient& client_;
  // The device's own subject must stay first, because the constructor reports element 0 as the
  // token.
  std::vector<std::string> subjects_;
  std::vector<std::string> trusted_;
  WireVerifier verify_;
  Messaging::Feed feed_;
  std::vector<uint64_t> sids_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Messaging> StartWireMessaging(WireClient& client, std::string bucketPrefix,
                                              std::string deviceId,
                                              std::vector<std::string> trustedSenders,
                                              WireVerifier verify) {
  return Messaging::WithBackend([&](Messaging::Feed feed) -> std::shared_ptr<void> {
    // Held as shared_ptr<void>, which still runs ~WirePush when the last reference goes, and so
    // ends the subscriptions.
    return std::make_shared<WirePush>(client, bucketPrefix, deviceId, std::move(trustedSenders),
                                      std::move(verify), std::move(feed));
  });
}

}  // namespace morvelle
