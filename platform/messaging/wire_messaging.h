// Push messages over the wire client (wire_client.h), as the desktop receives them over NATS
// (nats_messaging.h): the device's own subject (its token) and the one for all, and only
// messages signed by an administrator whose key the device was given when provisioned. The
// signature is checked by `verify`, which may answer later (the browser's own Ed25519 does).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clouddb/wire_client.h"
#include "platform/messaging/messaging.h"

namespace morvelle {

/// True (through `done`, on the polling thread) when `signature` is the Ed25519 signature of
/// `data` by the holder of the nkey public key `publicKey`.
using WireVerifier =
    std::function<void(std::string publicKey, std::string data,
                       std::vector<unsigned char> signature, std::function<void(bool)> done)>;

/// Messaging for device `deviceId` over `client` (which outlives it).
std::unique_ptr<Messaging> StartWireMessaging(WireClient& client, std::string bucketPrefix,
                                              std::string deviceId,
                                              std::vector<std::string> trustedSenders,
                                              WireVerifier verify);

}  // namespace morvelle
