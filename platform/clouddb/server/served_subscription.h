// Private to the cloud server's services.
// A queue-group subscription whose handler, and what the handler holds, stays alive until the
// NATS library's last call for it: the library may still deliver a message after the service
// unsubscribed, so the services hand it a copy of their shared state rather than themselves.
#pragma once

#include <nats/nats.h>

#include <functional>
#include <string>

namespace morvelle {

/// Called on the library's thread for each message; takes ownership of `msg`.
using ServedHandler = std::function<void(natsConnection* connection, natsMsg* msg)>;

/// Subscribes `connection` to `subject` in `queue` and flushes, so the server knows of the
/// subscription on return; nullptr when the library refuses it.
natsSubscription* SubscribeServed(natsConnection* connection, const std::string& subject,
                                  const char* queue, ServedHandler handler);

/// Unsubscribes and frees `*sub` (nothing when it is null), then sets it null.
void DropServed(natsSubscription** sub);

}  // namespace morvelle
