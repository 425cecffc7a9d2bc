// Prize claims: a device asks for the prize at one position and learns whether it won it.
//
//   Claims::Request("position3", [this](const ClaimAnswer& a) { ... }, this);
//
// A claim is decided by a compare-and-set of the position's switch ("tickets"/position/
// "isActive") from its active value to "False": of any number of devices claiming the same
// prize, exactly one wins and every other is told it is gone. The winner is recorded under
// "claims" (who, which position, when), where devices cannot read or write.
//
// Over NATS the devices may only read and watch the switches; the claim service that runs
// beside the server (server/claim_service.h) checks and performs every claim. A request that gets
// no answer (offline, the service restarting) is sent again, with the same claim id, until it is
// answered: the service answers a repeated request as it answered the first, so a claim is
// decided once and answered exactly once, however often it travels. On the embedded tree the
// same check runs in this process, against the installed database.
//
// Main thread only; answers arrive on the main thread during the frame's cloud drain, never
// inside Request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clouddb/cloud_value.h"
#include "platform/clouddb/prize_protocol.h"
#include "platform/core/object.h"

namespace morvelle {

enum class ClaimResult {
  Won,      ///< this device took the prize
  Gone,     ///< the position exists but is not active (taken by someone, or switched off)
  Refused,  ///< not a position, not a provisioned device, or the store refused
  /// No answer came in time (offline, or the claim service away): nothing is known. The next
  /// claim of the same position from this process asks with the same claim id, so a claim that
  /// was decided meanwhile is answered as it was decided.
  Unanswered,
};

/// "won", "gone", "refused", as the claim protocol spells them.
std::string_view ClaimResultName(ClaimResult result);

struct ClaimAnswer {
  ClaimResult result = ClaimResult::Refused;
  std::string message;  ///< why, for Refused (and a note for the log otherwise)
};

/// True for a claim id: 1 to 64 letters, digits, "_" or "-".
bool IsClaimId(std::string_view id);
/// A new claim id (random, 32 hex digits).
std::string MakeClaimId();

/// The key of a claim record under "claims": "<position>-<claim id>".
std::string ClaimRecordKey(std::string_view position, std::string_view claimId);
/// The key under "claims" of the record of a round the claim service decided:
/// "<position>-r<revision>", the revision of the switch's active value the round began with.
std::string ClaimRoundKey(std::string_view position, uint64_t revision);
/// Reads a key made by ClaimRoundKey; false for any other.
bool ParseClaimRoundKey(std::string_view key, std::string* position, uint64_t* revision);
/// A claim record: {"device", "position", "claim", "at"} ("at": UTC, ISO 8601).
CloudValue MakeClaimRecord(std::string_view device, std::string_view position,
                           std::string_view claimId);

/// How claims reach whoever decides them.
class ClaimChannel {
 public:
  using Done = std::function<void(ClaimAnswer)>;
  virtual ~ClaimChannel() = default;
  /// Sends one claim; `done` is called exactly once, on the main thread, during Drain.
  virtual void Send(std::string position, std::string claimId, Done done) = 0;
  /// Main thread, once per frame: delivers the answers that arrived.
  virtual void Drain() {}
  /// Claims sent and not yet answered.
  virtual size_t Pending() const = 0;
};

namespace Claims {

/// Claims the prize at `position` (a position key, see IsPositionKey) for this device. `done`
/// runs once with the answer, unless `owner` is gone by then. A key that is not a position is
/// answered Refused (on the next drain) and nothing is sent.
void Request(std::string_view position, std::function<void(const ClaimAnswer&)> done,
             const Object* owner = nullptr);
/// Installs the channel claims go through; the caller keeps ownership. nullptr returns to
/// the in-process check against the installed database.
void Install(ClaimChannel* channel);
/// Returns to the in-process check if `channel` is the installed one.
void Uninstall(const ClaimChannel* channel);
/// Delivers answers (the frame loop's cloud drain calls it).
void Drain();
/// Claims not yet answered.
size_t Pending();

}  // namespace Claims

/// The in-process check: reads the switch, and on an active value compares and sets it to
/// "False" in the installed database, records the winner under "claims", and answers.
std::unique_ptr<ClaimChannel> MakeLocalClaimChannel();

}  // namespace morvelle
