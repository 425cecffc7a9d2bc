/*
 * Listens for push tokens and messages from Start to OnDestroy and logs one line for each event.
 */
#include "cloud/notif.h"

#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace morvelle {

void Notif::Start() {
  Messaging& m = Messaging::Default();
  // The callbacks capture this, so the returned ids are kept for OnDestroy to remove them before
  // the component goes away.
  tokenSubscription_ = m.AddTokenReceived(
      [this](const TokenReceivedEvent& e) { OnTokenReceived("messaging", e); }, this);
  messageSubscription_ = m.AddMessageReceived(
      [this](const MessageReceivedEvent& e) { OnMessageReceived("messaging", e); }, this);
}

void Notif::OnDestroy() {
  Messaging& m = Messaging::Default();
  m.Remove(tokenSubscription_);
  m.Remove(messageSubscription_);
}

// The token is this device's push address: it is never written to the log.
void Notif::OnTokenReceived(const std::string&, const TokenReceivedEvent&) {
  Log::Info("Received Reg Token");
}

// Logs the sender taken from the event; the message's content and the first argument are left out.
void Notif::OnMessageReceived(const std::string&, const MessageReceivedEvent& e) {
  Log::Info("Received new message from: " + e.message.from);
}

void Notif::Register(ComponentRegistry& registry) { registry.Register<Notif>("Notif"); }

}  // namespace morvelle
