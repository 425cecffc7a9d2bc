/*
 * Puts a C++ handler behind the NATS C library's message callback: the handler moves to the heap,
 * travels as the callback's closure and is freed by the subscription's completion callback.
 */
#include "platform/clouddb/server/served_subscription.h"

#include <utility>

namespace morvelle {

natsSubscription* SubscribeServed(natsConnection* connection, const std::string& subject,
                                  const char* queue, ServedHandler handler) {
  auto* closure = new ServedHandler(std::move(handler));
  const auto onMessage = [](natsConnection* c, natsSubscription*, natsMsg* msg, void* arg) {
    (*static_cast<ServedHandler*>(arg))(c, msg);
  };
  natsSubscription* sub = nullptr;
  if (natsConnection_QueueSubscribe(&sub, connection, subject.c_str(), queue, onMessage, closure) !=
      NATS_OK) {
    // With no subscription there is no completion callback, so the closure is freed here.
    delete closure;
    return nullptr;
  }
  natsSubscription_SetOnCompleteCB(
      sub, [](void* arg) { delete static_cast<ServedHandler*>(arg); }, closure);
  natsConnection_Flush(connection);
  return sub;
}

void DropServed(natsSubscription** sub) {
  if (*sub == nullptr) return;
  natsSubscription_Unsubscribe(*sub);
  natsSubscription_Destroy(*sub);
  *sub = nullptr;
}

}  // namespace morvelle
