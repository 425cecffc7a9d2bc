// Private to platform and app: the engine's start-up, stores and backends.
// Claims over NATS: the game's side of the claim service (server/claim_service.h). Each claim is
// sent as a request on this device's claim subject and sent again, with the same claim id, until
// the service answers or the claim's patience runs out; while the server or every copy of the
// service is away the claim waits. A claim that ran out of patience is answered Unanswered (the
// player is told the cloud is not answering), and a later claim of the same position asks with
// the same id (claims.cpp), so a decision made meanwhile is not lost. A request the server
// refuses (a device not allowed to claim) is answered Refused at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/nats_connection.h"

namespace morvelle {

/// How long one claim is asked for before it is answered Unanswered: longer than a cluster
/// takes to replace a leader (a few seconds), short enough that a player is not left waiting.
inline constexpr std::chrono::milliseconds kClaimPatience{20'000};

/// A channel that asks the claim service over `connection` as device `deviceId`.
std::unique_ptr<ClaimChannel> StartNatsClaimChannel(
    std::shared_ptr<NatsConnection> connection, std::string bucketPrefix, std::string deviceId,
    std::chrono::milliseconds patience = kClaimPatience);

}  // namespace morvelle
