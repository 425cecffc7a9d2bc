// Private to platform and app: the engine's start-up, stores and backends.
// Claims over NATS: the game's side of the claim service (server/claim_service.h). Each claim is
// sent as a request on this device's claim subject and sent again, with the same claim id, until
// the service answers; while the server or every copy of the service is away the claim waits,
// and it is answered exactly once when they are back. A request the server refuses (a device
// not allowed to claim) is answered Refused at once.
#pragma once

#include <memory>
#include <string>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/nats_connection.h"

namespace morvelle {

/// A channel that asks the claim service over `connection` as device `deviceId`.
std::unique_ptr<ClaimChannel> StartNatsClaimChannel(std::shared_ptr<NatsConnection> connection,
                                                    std::string bucketPrefix, std::string deviceId);

}  // namespace morvelle
