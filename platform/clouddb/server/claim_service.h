// Private to platform and app: the engine's start-up, stores and backends.
// The claim service: decides the devices' prize claims beside the NATS server. Operators run it
// with `morvelle-admin serve-claims` (scripts/nats-local starts one); several copies may run at
// once for availability, each request reaching one of them. Operator code, like provisioning.h:
// the game has only the device's side (claims.h, nats_claims.h).
//
// A device asks on "<prefix>.claim.<its device id>" (the server lets a device publish only on
// its own claim subject, so the subject says who asks) with {"position": "position3",
// "claim": "<claim id>"}, and gets {"result": "won" | "gone" | "refused", "message": "..."}.
// A prize is won in rounds: a round begins with each write of an active value to the
// position's switch and is named by that write's revision. For each request the service:
//   1. refuses a device that is not provisioned in the server folder, and a request that is not
//      a position key and a claim id;
//   2. answers "won" again when this claim already won a round of that position (a repeat),
//      unless a later round of it has begun; a claim id that won elsewhere is refused;
//   3. takes the switch's current value and revision from its watch of the switches (the first
//      try) or reads it afresh (every later one); refuses a position with no switch, answers
//      "gone" when the switch, read afresh, is not active;
//   4. writes the claim record (device, position, claim id, time) under
//      "claims"/"<position>-r<revision>". The claims bucket keeps one message per key and
//      refuses any later one, and a cluster applies the writes in one agreed order, so of any
//      number of racing claims on any number of copies exactly one record lands: that write
//      decides the round. Refused or unanswered, it reads the record back to learn who won;
//   5. answers, and then turns the switch "False" (on condition that it has not changed since
//      the round began, so an operator's later write stands), which hides the prize on every
//      device. A copy that stops between the record and the switch leaves a round unfinished:
//      every copy finishes such rounds when it starts and from time to time after.
// A device that got no answer asks again with the same claim id; whichever copy takes it finds
// the record (or the switch write, which carries an id made from the device and the claim).
//
// The switches are followed by the tickets bucket's republished changes (change_feed.h), as
// devices follow them, so the service needs no consumer there and nothing devices do on that
// bucket can stop it; the claim records are watched by a consumer on the claims bucket, which
// no device can touch.
//
// Threads: requests are handled on the library's delivery thread of the subscription, one at
// a time per copy; the two watches and the supervisor have a thread each.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clouddb/nats_connection.h"
#include "platform/core/result.h"

typedef struct __natsSubscription natsSubscription;

namespace morvelle {

struct ClaimServiceOptions {
  /// An administrator's connection.
  std::shared_ptr<NatsConnection> connection;
  std::string bucketPrefix = "morvelle";
  /// The server folder, whose devices/ lists the provisioned devices.
  std::filesystem::path serverDir;
  /// Fault drills: this many requests are decided (their record written) and then neither
  /// answered nor finished, as by a copy that stops right after the deciding write.
  int unansweredForDrills = 0;
};

class ClaimService {
 public:
  /// Subscribes (in the background, and again on every replaced connection) and serves.
  static Result<std::unique_ptr<ClaimService>> Start(ClaimServiceOptions options);
  /// Stops taking requests.
  ~ClaimService();
  ClaimService(const ClaimService&) = delete;
  ClaimService& operator=(const ClaimService&) = delete;

  /// Requests answered so far.
  uint64_t Answered() const;
  /// True once subscribed on the current connection (after the watches have shown what the
  /// buckets hold).
  bool Serving() const { return serving_.load(); }
  /// Waits until Serving() holds, at most `patience`; false when the time ran out first.
  bool WaitServing(std::chrono::milliseconds patience);

 private:
  struct Core;  // what a request's handling needs; outlives this object while one runs
  explicit ClaimService(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  void Supervise();
  void Unsubscribe();

  std::shared_ptr<Core> core_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> serving_{false};
  std::mutex servingMutex_;  // with servingChanged_: wakes WaitServing
  std::condition_variable servingChanged_;
  std::thread supervisor_;
  std::thread switchWatch_;
  std::thread roundWatch_;
  natsSubscription* sub_ = nullptr;
};

}  // namespace morvelle
