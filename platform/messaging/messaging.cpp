/*
 * Carries tokens and messages from a backend to the game's handlers. Whatever comes in, from the
 * feed, Deliver or RefreshToken, is posted to the core's queue, and Drain runs it, which looks up
 * the handlers and calls them. Handlers, ids and the current token live in the core, which the
 * front owns and the feed only watches. The handler map has no lock, so adding, removing and
 * draining belong on one thread.
 */
#include "platform/messaging/messaging.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <vector>

#include "platform/clouddb/main_queue.h"
#include "platform/core/json_file.h"
#include "platform/core/log.h"

namespace morvelle {

struct MessagingCore {
  struct Handler {
    Messaging::TokenHandler token;  // one of the two is set
    Messaging::MessageHandler message;
    std::weak_ptr<const Object> owner;
    // Tells a handler registered without an owner from one whose owner has gone, as the weak
    // pointer is expired in both cases.
    bool owned = false;
  };

  MainQueue queue;
  // Ordered by id, and ids only grow, so handlers are called in the order they were added.
  std::map<uint64_t, Handler> handlers;
  // Starts at 1 because 0 means no subscription.
  uint64_t next = 1;
  std::string token;

  // False (and the handler removed) when its owner is gone.
  bool Alive(std::map<uint64_t, Handler>::iterator it) {
    // Owners are checked lazily, just before a call, so a dead owner's handler still counts in
    // HandlerCount until then. The iterator is invalid after a false result.
    if (it->second.owned && it->second.owner.expired()) {
      handlers.erase(it);
      return false;
    }
    return true;
  }

  template <class F>
  static void Guarded(std::string_view what, F&& call) {
    // An exception stops here, so one failing handler does not keep the rest from being called.
    try {
      call();
    } catch (const std::exception& e) {
      Log::Error(fmt::format("push: a {} handler threw: {}", what, e.what()));
    } catch (...) {
      Log::Error(fmt::format("push: a {} handler threw", what));
    }
  }

  void CallToken(uint64_t id) {
    const auto it = handlers.find(id);
    // The id may be stale by now, since the handler can be removed between the posting or
    // collecting of the id and this call.
    if (it == handlers.end() || !it->second.token || !Alive(it) || token.empty()) return;
    const Messaging::TokenHandler handler = it->second.token;  // it may remove itself
    const TokenReceivedEvent event{token};
    Guarded("token", [&] { handler(event); });
  }

  void OnToken(std::string value) {
    // Stored before the calls, because CallToken reads the token from the core.
    token = std::move(value);
    // Ids are collected first because a handler may add or remove handlers, which could invalidate
    // an iterator over the map. A handler added during the loop is not in this list.
    std::vector<uint64_t> ids;
    for (const auto& [id, h] : handlers) {
      if (h.token) ids.push_back(id);
    }
    for (const uint64_t id : ids) CallToken(id);
  }

  void OnMessage(const PushMessage& message) {
    std::vector<uint64_t> ids;
    for (const auto& [id, h] : handlers) {
      if (h.message) ids.push_back(id);
    }
    const MessageReceivedEvent event{message};
    for (const uint64_t id : ids) {
      const auto it = handlers.find(id);
      if (it == handlers.end() || !Alive(it)) continue;
      // Copied so that the function outlives its map entry if the handler removes itself while
      // running.
      const Messaging::MessageHandler handler = it->second.message;
      Guarded("message", [&] { handler(event); });
    }
  }
};

namespace {
Messaging* installed = nullptr;
}

std::unique_ptr<Messaging> Messaging::WithBackend(
    const std::function<std::shared_ptr<void>(Feed)>& start) {
  auto core = std::make_shared<MessagingCore>();
  std::unique_ptr<Messaging> m(new Messaging(core));
  // The feed holds the core weakly: a backend thread that outlives the front posts nowhere.
  std::weak_ptr<MessagingCore> weak = core;
  Feed feed;
  feed.token = [weak](std::string token) {
    if (auto c = weak.lock()) {
      // The raw pointer is enough, since the task sits in the core's own queue. A shared pointer
      // here would make the core own itself through that queue.
      c->queue.Post(
          [raw = c.get(), token = std::move(token)]() mutable { raw->OnToken(std::move(token)); });
    }
  };
  feed.message = [weak](PushMessage message) {
    if (auto c = weak.lock()) {
      c->queue.Post([raw = c.get(), message = std::move(message)] { raw->OnMessage(message); });
    }
  };
  // The backend may call the feed before start returns; that only queues work, so nothing reaches
  // a handler until Drain.
  m->backend_ = start(std::move(feed));
  return m;
}

std::unique_ptr<Messaging> Messaging::Simulated(std::string token) {
  return WithBackend([&](Feed feed) -> std::shared_ptr<void> {
    // Goes through the queue like a real token, so Token() is still empty until the first Drain.
    feed.token(std::move(token));
    return nullptr;
  });
}

Messaging& Messaging::Default() {
  if (installed != nullptr) return *installed;
  static const std::unique_ptr<Messaging> simulated = Simulated("simulated-push-token");
  return *simulated;
}

// Keeps a plain pointer and takes no ownership; the destructor clears it if it still points to
// that object.
void Messaging::Install(Messaging* messaging) { installed = messaging; }

void Messaging::Uninstall(const Messaging* messaging) {
  // Compared first, so destroying an older messaging does not remove one installed after it.
  if (installed == messaging) installed = nullptr;
}

Messaging::~Messaging() {
  Uninstall(this);
  // The backend stops before the queue it posts to goes.
  backend_.reset();
  core_->queue.Clear();
}

SubscriptionId Messaging::AddTokenReceived(TokenHandler handler, const Object* owner) {
  const uint64_t id = core_->next++;
  MessagingCore::Handler& h = core_->handlers[id];
  h.token = std::move(handler);
  if (owner != nullptr) {
    h.owner = owner->weak_from_this();
    h.owned = true;
  }
  // A token that came before the handler is handed to it as well, in the next drain.
  if (!core_->token.empty()) core_->queue.Post([raw = core_.get(), id] { raw->CallToken(id); });
  return SubscriptionId{id};
}

SubscriptionId Messaging::AddMessageReceived(MessageHandler handler, const Object* owner) {
  const uint64_t id = core_->next++;
  MessagingCore::Handler& h = core_->handlers[id];
  h.message = std::move(handler);
  if (owner != nullptr) {
    h.owner = owner->weak_from_this();
    h.owned = true;
  }
  return SubscriptionId{id};
}

void Messaging::Remove(SubscriptionId id) { core_->handlers.erase(id.value); }

void Messaging::Drain() { core_->queue.Drain(); }

void Messaging::Deliver(PushMessage message) {
  core_->queue.Post([raw = core_.get(), message = std::move(message)] { raw->OnMessage(message); });
}

void Messaging::RefreshToken(std::string token) {
  core_->queue.Post(
      [raw = core_.get(), token = std::move(token)]() mutable { raw->OnToken(std::move(token)); });
}

const std::string& Messaging::Token() const { return core_->token; }
size_t Messaging::HandlerCount() const { return core_->handlers.size(); }

// What a sender signs: the subject a message is meant for, then the message. A signed message
// cannot be moved to another device's subject, and no device can make one.
std::string PushSignedText(std::string_view subject, std::string_view payload) {
  // For subject "a.b" and payload "{}" the text is "a.b", a line feed, then "{}". Sender and
  // receiver both build it here, so a change breaks signatures between old and new builds.
  std::string text(subject);
  text += '\n';
  text += payload;
  return text;
}

std::string PushMessageToJson(const PushMessage& message) {
  nlohmann::ordered_json j;
  j["from"] = message.from;
  // Empty optional parts are left out, and the reader turns a missing text back into an empty one.
  if (!message.messageId.empty()) j["messageId"] = message.messageId;
  if (!message.title.empty() || !message.body.empty()) {
    j["notification"] = {{"title", message.title}, {"body", message.body}};
  }
  j["data"] = message.data.is_object() ? message.data : nlohmann::ordered_json::object();
  // Invalid UTF-8 is replaced instead of making dump throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<PushMessage> PushMessageFromJson(std::string_view json) {
  Result<nlohmann::ordered_json> parsed = ParseOrderedJson(json, "push message");
  if (!parsed) return Error{parsed.error()};
  const nlohmann::ordered_json& j = parsed.value();
  if (!j.is_object()) return Error{"not a JSON object"};
  const auto text = [](const nlohmann::ordered_json& o,
                       const char* key) -> std::optional<std::string> {
    const auto it = o.find(key);
    // Three outcomes: a missing key gives an empty text, a text gives its value, and any other
    // type gives nullopt, which the caller reports as an error. So {} is accepted, but {"from": 5}
    // is not.
    if (it == o.end()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  PushMessage m;
  std::optional<std::string> from = text(j, "from");
  std::optional<std::string> id = text(j, "messageId");
  if (!from || !id) return Error{"\"from\" and \"messageId\" must be texts"};
  m.from = *from;
  m.messageId = *id;
  if (const auto n = j.find("notification"); n != j.end()) {
    if (!n->is_object()) return Error{"\"notification\" must be an object"};
    std::optional<std::string> title = text(*n, "title");
    std::optional<std::string> body = text(*n, "body");
    if (!title || !body) return Error{"the notification's title and body must be texts"};
    m.title = *title;
    m.body = *body;
  }
  // Without this key the data stays the empty object it starts as.
  if (const auto d = j.find("data"); d != j.end()) {
    if (!d->is_object()) return Error{"\"data\" must be an object"};
    m.data = *d;
  }
  return m;
}

}  // namespace morvelle
