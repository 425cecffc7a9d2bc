/*
 * Carries prize claims from the caller's thread to the claim service and brings the answers back.
 * Send queues a claim, and one worker thread takes the claims in order and settles each before
 * starting the next. The answer is posted to a queue that the caller empties with Drain, which is
 * where the claim's callback is run. One mutex guards the claims, the pending count and the stop
 * flag, and is not held during a request.
 */
#include "platform/clouddb/nats_claims.h"

#include <fmt/format.h>
#include <nats/nats.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/clouddb/main_queue.h"
#include "platform/clouddb/prize_protocol.h"

namespace morvelle {
namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(100);

class NatsClaimChannel final : public ClaimChannel {
 public:
  NatsClaimChannel(std::shared_ptr<NatsConnection> connection, std::string subject,
                   std::chrono::milliseconds patience)
      : connection_(std::move(connection)), subject_(std::move(subject)), patience_(patience) {
    worker_ = std::thread([this] { Run(); });
  }

  // Claims still queued or in hand are dropped without an answer. The join may have to wait for a
  // request in progress, up to its time-out.
  ~NatsClaimChannel() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  void Send(std::string position, std::string claimId, Done done) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(Claim{std::move(position), std::move(claimId), std::move(done)});
      ++pending_;
    }
    wake_.notify_all();
  }

  void Drain() override { answers_.Drain(); }

  // Counts a claim from Send until its callback is about to run, so one answered but not yet
  // drained is still pending.
  size_t Pending() const override {
    std::lock_guard lock(mutex_);
    return pending_;
  }

 private:
  struct Claim {
    std::string position;
    std::string claimId;
    Done done;
  };

  void Answer(Claim claim, ClaimAnswer answer) {
    // The count drops before `done` runs, and the lock is released first, so that `done` may call
    // Send or Pending without a deadlock.
    answers_.Post([this, done = std::move(claim.done), answer = std::move(answer)]() mutable {
      {
        std::lock_guard lock(mutex_);
        --pending_;
      }
      done(std::move(answer));
    });
  }

  // One claim at a time, each until it is answered.
  void Run() {
    while (true) {
      Claim claim;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        claim = std::move(queue_.front());
        queue_.pop_front();
      }
      CloudValue body;
      body["position"] = claim.position;
      body["claim"] = claim.claimId;
      const std::string text = ToJsonText(body);
      // Patience starts when the claim leaves the queue, not at Send: with 20 s each and no
      // server, the third of three claims sent together is answered after about 60 s.
      const auto giveUpAt = std::chrono::steady_clock::now() + patience_;
      while (true) {
        {
          std::unique_lock lock(mutex_);
          if (stop_) return;
        }
        if (std::chrono::steady_clock::now() >= giveUpAt) {
          Answer(std::move(claim), {ClaimResult::Unanswered, "the cloud is not answering"});
          break;
        }
        // Waits in short slices so that a stop or the end of patience is noticed while offline.
        if (!connection_->WaitOnline(std::chrono::milliseconds(200))) continue;
        // Taken before the request so that only a refusal reported after it counts: with mark 7,
        // refusal 8 does and refusal 7 does not.
        const uint64_t mark = connection_->DenialMark();
        natsMsg* reply = nullptr;
        const natsStatus s =
            natsConnection_Request(&reply, connection_->raw(), subject_.c_str(), text.data(),
                                   static_cast<int>(text.size()), connection_->requestTimeoutMs());
        if (s == NATS_OK && !natsMsg_IsNoResponders(reply)) {
          const CloudValue a =
              CloudValue::parse(std::string_view(natsMsg_GetData(reply),
                                                 static_cast<size_t>(natsMsg_GetDataLength(reply))),
                                nullptr, false);
          natsMsg_Destroy(reply);
          // Stands for malformed JSON, which parses without throwing, and for an unknown result;
          // neither is retried.
          ClaimAnswer answer{ClaimResult::Refused, "the claim service's answer was not understood"};
          if (a.is_object() && a.contains("result") && a["result"].is_string()) {
            const std::string result = a["result"].get<std::string>();
            const std::string message = a.contains("message") && a["message"].is_string()
                                            ? a["message"].get<std::string>()
                                            : "";
            if (result == "won") answer = {ClaimResult::Won, message};
            if (result == "gone") answer = {ClaimResult::Gone, message};
            if (result == "refused") answer = {ClaimResult::Refused, message};
          }
          Answer(std::move(claim), std::move(answer));
          break;
        }
        if (reply != nullptr) natsMsg_Destroy(reply);
        // A refused publish shows up here only as a time-out; the refusal itself arrives through
        // the connection's error callback.
        if (s == NATS_TIMEOUT && connection_->DeniedSince(mark, subject_)) {
          Answer(std::move(claim), {ClaimResult::Refused, "this device may not claim"});
          break;
        }
        // No answer (offline, no copy of the service running, one stopped mid-request): the
        // same claim again, after a pause.
        std::unique_lock lock(mutex_);
        // Only a stop cuts the pause short; the wake-up from a Send does not.
        wake_.wait_for(lock, kRetryPause, [&] { return stop_; });
      }
    }
  }

  std::shared_ptr<NatsConnection> connection_;
  std::string subject_;
  std::chrono::milliseconds patience_;
  MainQueue answers_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Claim> queue_;
  size_t pending_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<ClaimChannel> StartNatsClaimChannel(std::shared_ptr<NatsConnection> connection,
                                                    std::string bucketPrefix, std::string deviceId,
                                                    std::chrono::milliseconds patience) {
  // DeniedSince searches refusal texts for this same string, so requests must go out on exactly
  // this subject.
  const std::string subject = ClaimSubjectFor(bucketPrefix, deviceId);
  return std::make_unique<NatsClaimChannel>(std::move(connection), subject, patience);
}

}  // namespace morvelle
