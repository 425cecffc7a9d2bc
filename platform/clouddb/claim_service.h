// The claim service: decides the devices' prize claims beside the NATS server. Operators run it
// with `morvelle-admin serve-claims` (scripts/nats-local starts one); several copies may run at
// once for availability, each request reaching one of them.
//
// A device asks on "<prefix>.claim.<its device id>" (the server lets a device publish only on
// its own claim subject, so the subject says who asks) with {"position": "position3",
// "claim": "<claim id>"}, and gets {"result": "won" | "gone" | "refused", "message": "..."}.
// For each request the service:
//   1. refuses a device that is not provisioned in the server folder, and a request that is not
//      a position key and a claim id;
//   2. answers "won" again when this claim id already holds a record (a repeated request);
//   3. refuses a position whose switch does not exist;
//   4. answers "won" when the switch's last write was this claim's own (the copy that made it
//      stopped before answering); "gone" when the switch is not active;
//   5. writes "False" to the switch, on condition that it is unchanged since it was read
//      (compare-and-set on its revision; the write carries an id made from the device and the
//      claim, so a repeat is recognised); on a conflict it reads again;
//   6. records the winner in the claims bucket ("claims"/"<position>-<claim id>": device,
//      position, claim id, time), and answers "won".
// The copies share nothing but the server: the compare-and-set keeps them correct.
//
// Threads: requests are handled on the library's delivery thread of the subscription, one at
// a time per copy.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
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
  /// Fault drills: this many requests are decided and carried out but not answered, as by a
  /// copy that stops between deciding and answering.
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
  /// True once subscribed on the current connection.
  bool Serving() const { return serving_.load(); }

 private:
  struct Core;  // what a request's handling needs; outlives this object while one runs
  explicit ClaimService(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  void Supervise();
  void Unsubscribe();

  std::shared_ptr<Core> core_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> serving_{false};
  std::thread supervisor_;
  natsSubscription* sub_ = nullptr;
};

}  // namespace morvelle
