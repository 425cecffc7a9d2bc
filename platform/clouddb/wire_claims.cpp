/*
 * Sends claims to the claim service one at a time, in the order they were issued, and hands each
 * answer back to its caller. Send only queues a claim; Drain polls the client, runs the callbacks
 * of answered claims and sends the front claim when none is in flight and the client is online.
 * The reply lands in OnReply, which either leaves the claim at the front to be sent again or moves
 * it through Answer to answered_. No callback runs outside Drain, so Drain must be called again
 * and again.
 */
#include "platform/clouddb/wire_claims.h"

#include <deque>

#include "platform/clouddb/prize_protocol.h"

namespace morvelle {
namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(100);

class WireClaimChannel final : public ClaimChannel {
 public:
  WireClaimChannel(WireClient& client, std::string subject)
      : client_(client), subject_(std::move(subject)) {}
  ~WireClaimChannel() override { *alive_ = false; }

  void Send(std::string position, std::string claimId, Done done) override {
    queue_.push_back(Claim{std::move(position), std::move(claimId), std::move(done)});
  }

  void Drain() override {
    client_.Poll();
    // Answers that came while the client was polled elsewhere (the tree's drain) go now.
    while (!answered_.empty()) {
      // Taken off the queue before the callback runs, so a callback that calls Send or Drain meets
      // queues in order and its own answer is not delivered twice.
      auto [done, answer] = std::move(answered_.front());
      answered_.pop_front();
      done(std::move(answer));
    }
    if (inFlight_ || queue_.empty() || client_.State() != CloudConnection::Online) return;
    if (WireClient::Clock::now() < notBefore_) return;
    // One claim at a time, each until it is answered.
    inFlight_ = true;
    CloudValue body;
    body["position"] = queue_.front().position;
    body["claim"] = queue_.front().claimId;
    // The reply can arrive after the channel is gone, since the client outlives it; the weak
    // pointer has expired by then and the reply is dropped.
    client_.Request(subject_, {}, ToJsonText(body),
                    [this, alive = std::weak_ptr<bool>(alive_)](WireReply r) {
                      if (!alive.expired()) OnReply(std::move(r));
                    });
  }

  // An answered claim still counts until its callback has run.
  size_t Pending() const override { return queue_.size() + answered_.size(); }

 private:
  struct Claim {
    std::string position;
    std::string claimId;
    Done done;
  };

  void OnReply(WireReply r) {
    inFlight_ = false;
    if (r.outcome == WireReply::Outcome::Denied) {
      return Answer({ClaimResult::Refused, "this device may not claim"});
    }
    if (!r.ok()) {
      // No answer (offline, no copy of the service running, one stopped mid-request): the
      // same claim again, after a pause.
      notBefore_ = WireClient::Clock::now() + kRetryPause;
      // The claim is still at the front of queue_, because only Answer removes it, so a later
      // Drain sends it with the same id.
      return;
    }
    const CloudValue a = CloudValue::parse(r.message.payload, nullptr, false);
    // An answer that is not JSON, has no text result or has an unknown one keeps this Refused,
    // which ends the claim instead of sending it for ever.
    ClaimAnswer answer{ClaimResult::Refused, "the claim service's answer was not understood"};
    if (a.is_object() && a.contains("result") && a["result"].is_string()) {
      const std::string result = a["result"].get<std::string>();
      const std::string message =
          a.contains("message") && a["message"].is_string() ? a["message"].get<std::string>() : "";
      if (result == "won") answer = {ClaimResult::Won, message};
      if (result == "gone") answer = {ClaimResult::Gone, message};
      if (result == "refused") answer = {ClaimResult::Refused, message};
    }
    Answer(std::move(answer));
  }

  void Answer(ClaimAnswer answer) {
    answered_.emplace_back(std::move(queue_.front().done), std::move(answer));
    queue_.pop_front();
  }

  WireClient& client_;
  std::string subject_;
  std::deque<Claim> queue_;
  std::deque<std::pair<Done, ClaimAnswer>> answered_;
  bool inFlight_ = false;
  WireClient::Clock::time_point notBefore_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<ClaimChannel> StartWireClaimChannel(WireClient& client, std::string bucketPrefix,
                                                    std::string deviceId) {
  return std::make_unique<WireClaimChannel>(client, ClaimSubjectFor(bucketPrefix, deviceId));
}

}  // namespace morvelle
