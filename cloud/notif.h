// Notif: logs the push messaging events: a new registration token (never its
// value) and each arriving message's sender.
//
// Hooks: Start (subscribes), OnDestroy (unsubscribes). Needs: nothing.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/messaging/messaging.h"

namespace morvelle {

class ComponentRegistry;

class Notif : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void Start() override;
  void OnDestroy() override;

  void OnTokenReceived(const std::string& sender, const TokenReceivedEvent& token);
  void OnMessageReceived(const std::string& sender, const MessageReceivedEvent& e);

 private:
  SubscriptionId tokenSubscription_;
  SubscriptionId messageSubscription_;
};

}  // namespace morvelle
