// Claims over the wire client: the same requests on this device's claim subject as the
// desktop's channel (nats_claims.h), each sent again with the same claim id until the claim
// service answers, so a claim is decided once and answered exactly once. A request the
// server refuses is answered Refused at once. Polled on the main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/wire_client.h"

namespace morvelle {

/// A channel that asks the claim service over `client` (which outlives it) as `deviceId`.
std::unique_ptr<ClaimChannel> StartWireClaimChannel(WireClient& client, std::string bucketPrefix,
                                                    std::string deviceId);

}  // namespace morvelle
