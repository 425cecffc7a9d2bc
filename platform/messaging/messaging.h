// Push messages, as the game's components use them:
//
//   tokenSub = Messaging::Default().AddTokenReceived([](const TokenReceivedEvent& e) {...}, this);
//   messageSub = Messaging::Default().AddMessageReceived([](const MessageReceivedEvent& e) {...},
//   this); Messaging::Default().Remove(tokenSub);
//
// Two events: a registration token for this device (on start and whenever it changes; a
// handler added later gets the current token too) and an arriving message with its sender.
// Handlers run on the main thread only, inside Drain, which the frame loop calls once per
// frame (AttachCloudToFrameLoop); with an owner they stop once the owner is gone.
//
// Backends: simulated (no service on a desktop: the token is made locally, and Deliver hands
// in messages, from tests or a device profile) and NATS subjects (nats_messaging.h). Until one
// is installed, Default() is a process-wide simulated one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/core/object.h"
#include "platform/core/result.h"

namespace morvelle {

struct PushMessage {
  std::string from;  ///< the sender; over NATS only administrators can send
  std::string messageId;
  std::string title;  ///< the notification's title and body; either may be empty
  std::string body;
  nlohmann::ordered_json data = nlohmann::ordered_json::object();  ///< key/value payload
};

struct TokenReceivedEvent {
  std::string token;  ///< the device's push address; treat as private, do not log it
};
struct MessageReceivedEvent {
  PushMessage message;
};

/// Names one handler, for Remove. Zero is "none".
struct SubscriptionId {
  uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  bool operator==(const SubscriptionId&) const = default;
};

struct MessagingCore;

/// A message as JSON text: {"from", "messageId", "notification": {"title", "body"}, "data"}.
std::string PushMessageToJson(const PushMessage& message);
/// Reads a message; anything else is an error saying what is wrong.
Result<PushMessage> PushMessageFromJson(std::string_view json);
/// What an administrator signs: the subject a message is meant for, a line break, then the
/// message. A signed message cannot be moved to another device's subject.
std::string PushSignedText(std::string_view subject, std::string_view payload);

class Messaging {
 public:
  using TokenHandler = std::function<void(const TokenReceivedEvent&)>;
  using MessageHandler = std::function<void(const MessageReceivedEvent&)>;
  /// What a backend hands events to (posted to the main thread).
  using Post = std::function<void(std::function<void()>)>;

  /// The simulated backend: `token` is issued at once.
  static std::unique_ptr<Messaging> Simulated(std::string token);
  /// A messaging front with no backend yet; `start` gets the functions that hand in a token
  /// and messages (any thread) and returns what keeps the backend alive.
  struct Feed {
    std::function<void(std::string)> token;
    std::function<void(PushMessage)> message;
  };
  static std::unique_ptr<Messaging> WithBackend(
      const std::function<std::shared_ptr<void>(Feed)>& start);

  /// The installed messaging, or the process-wide simulated one.
  static Messaging& Default();
  static void Install(Messaging* messaging);
  static void Uninstall(const Messaging* messaging);

  ~Messaging();
  Messaging(const Messaging&) = delete;
  Messaging& operator=(const Messaging&) = delete;

  SubscriptionId AddTokenReceived(TokenHandler handler, const Object* owner = nullptr);
  SubscriptionId AddMessageReceived(MessageHandler handler, const Object* owner = nullptr);
  /// Removes a handler of either kind; it is not called again. Unknown ids are ignored.
  void Remove(SubscriptionId id);

  /// Main thread, once per frame: calls the handlers of what arrived.
  void Drain();

  /// Hands in a message as if the service had delivered it (any backend; tests, profiles).
  void Deliver(PushMessage message);
  /// Issues a new token (a refresh).
  void RefreshToken(std::string token);
  /// The current token; "" until one arrived.
  const std::string& Token() const;
  size_t HandlerCount() const;

 private:
  explicit Messaging(std::shared_ptr<MessagingCore> core) : core_(std::move(core)) {}
  std::shared_ptr<MessagingCore> core_;
  std::shared_ptr<void> backend_;
};

}  // namespace morvelle
