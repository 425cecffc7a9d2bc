// Private to platform and app: the engine's start-up, stores and backends.
// Push messages over NATS subjects. A device receives what is published on
// "<prefix>.push.<device>" (its own subject, which is its token) and on "<prefix>.push.all".
// Only administrators may publish there (config/admin-permissions.conf.in), and every message
// carries the Ed25519 signature of the administrator who sent it (headers "Morvelle-Signer" and
// "Morvelle-Signature", over the subject and the payload); a device takes only messages signed
// by a key it was given when provisioned, so nothing a device can make the server deliver
// (a stream consumer aimed at another device's subject, say) passes as a message. A message is
// the JSON object
//   {"from": "...", "messageId": "...", "notification": {"title": "...", "body": "..."}, "data":
//   {...}}
// and anything else on those subjects is dropped with a warning.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clouddb/nats_connection.h"
#include "platform/core/result.h"
#include "platform/messaging/messaging.h"

namespace morvelle {

/// Messaging for this device over the connection; subscribes once the connection is up and
/// then issues the token.
std::unique_ptr<Messaging> StartNatsMessaging(std::shared_ptr<NatsConnection> connection,
                                              std::string bucketPrefix);

/// Sends a message as an administrator to one device, or to every device when `deviceId` is
/// empty, and waits until the server has it.
Status SendPushMessage(NatsConnection& admin, std::string_view bucketPrefix,
                       std::string_view deviceId, const PushMessage& message,
                       std::chrono::milliseconds timeout);

}  // namespace morvelle
