// Private to platform and app: the engine's start-up, stores and backends.
// A client of the cloud server written for what the game uses and no more, for platforms
// without the C client (the browser): sign-in with the installation's key (the server's
// nonce signed with Ed25519), publish with or without headers, subscribe, request and reply,
// PING/PONG, and reconnection for ever with the desktop game's pause between tries. It runs on
// one thread and never blocks: the owner calls Poll (each frame), and every handler and
// answer runs inside Poll.
//
// Subscriptions are kept across reconnections (made again on each new connection); requests
// in flight when the link drops fail as Offline at once, as the desktop client's do. A request
// the server refuses (permissions) fails as Denied as soon as the refusal arrives. Neither the
// address nor the identity is written to the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clouddb/backend.h"
#include "platform/clouddb/wire_protocol.h"
#include "platform/clouddb/wire_transport.h"
#include "platform/core/log.h"
#include "platform/core/result.h"

namespace morvelle {

struct WireEndpoint {
  std::string url;
  std::string publicKey;    ///< the installation's nkey ("U...")
  std::string inboxPrefix;  ///< the only reply subjects the server lets it read
  /// Signs the server's nonce with the installation's secret key. It may answer later (the
  /// browser's signer does); the answer must come on the polling thread, during a Poll.
  std::function<void(std::string nonce,
                     std::function<void(Result<std::vector<unsigned char>>)> done)>
      sign;
  int requestTimeoutMs = 2000;
  int firstContactMs = 3000;  ///< after this, a server never reached is said to be offline
  /// Makes the transport of each connection; default MakeWireTransport(url).
  WireTransportMaker transport;
};

/// How a request ended.
struct WireReply {
  enum class Outcome { Ok, Timeout, Offline, Denied, NoResponders };
  Outcome outcome = Outcome::Timeout;
  WireOp message;  ///< Ok: the answer (headers, payload)

  bool ok() const { return outcome == Outcome::Ok; }
};

class WireClient {
 public:
  using Clock = std::chrono::steady_clock;
  using Handler = std::function<void(const WireOp& message)>;

  /// Checks the endpoint and starts connecting (at the first Poll).
  static Result<std::unique_ptr<WireClient>> Start(WireEndpoint endpoint);
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  /// Moves bytes, handles what the server said, keeps time (pings, time-outs, reconnection).
  void Poll();

  CloudConnection State() const { return state_; }
  /// Counts connections made: +1 for the first and for every reconnection.
  uint64_t Generation() const { return generation_; }
  /// Closes for good: requests fail as Offline, nothing is retried.
  void Close();

  /// Subscribes (now, and again after every reconnection). Returns the subscription's id.
  /// `denied` runs when the server refuses the subscription (its rights).
  uint64_t Subscribe(std::string subject, Handler handler, std::function<void()> denied = {});
  /// Calls `done` once the server has answered a ping sent now (true), so it has taken
  /// everything sent before (a subscription, or its refusal); false when the link dropped first.
  void Flush(std::function<void(bool)> done);
  void Unsubscribe(uint64_t sid);

  /// Publishes; false when not online (nothing is kept for later: the caller retries).
  bool Publish(std::string_view subject, std::string_view reply, const WireHeaders* headers,
               std::string_view payload);
  /// Sends a request and calls `done` once, inside a later Poll. `timeoutMs` < 0: the
  /// endpoint's request time-out.
  void Request(std::string subject, WireHeaders headers, std::string payload,
               std::function<void(WireReply)> done, int timeoutMs = -1);
  /// A new subject under this client's inbox prefix, for a subscription of its own.
  std::string NewInbox();
  int requestTimeoutMs() const { return endpoint_.requestTimeoutMs; }

  /// Lines for the log are written to the engine log as they happen (this runs on the main
  /// thread). Tests may count what the server refused.
  uint64_t Denials() const { return denials_; }

 private:
  explicit WireClient(WireEndpoint endpoint);

  struct Subscription {
    std::string subject;
    std::shared_ptr<Handler> handler;
    std::function<void()> denied;
  };
  struct Pending {
    std::string subject;
    Clock::time_point deadline;
    std::function<void(WireReply)> done;
  };

  void Begin();
  void Lost(const std::string& why);
  void Handle(WireOp& op);
  void OnInfo(const std::string& json);
  void SendConnect(const std::vector<unsigned char>& signature);
  void SendRaw(std::string_view bytes);
  void Finish(uint64_t id, WireReply reply);
  void FailAll(WireReply::Outcome outcome);
  void Say(LogLevel level, std::string text);

  WireEndpoint endpoint_;
  std::unique_ptr<WireTransport> transport_;
  WireReader reader_;
  CloudConnection state_ = CloudConnection::Connecting;
  bool closed_ = false;
  bool handshaken_ = false;  // CONNECT sent, waiting for the first PONG
  bool everOnline_ = false;
  bool unreachableSaid_ = false;
  bool refusalSaid_ = false;
  uint64_t generation_ = 0;
  uint64_t attempt_ = 0;  // counts transports, so a late signature for an old one is dropped
  Clock::time_point started_;
  Clock::time_point retryAt_;
  Clock::time_point nextPing_;
  int pingsOut_ = 0;
  std::deque<std::function<void(bool)>> pongWaiters_;  // one per ping sent, in order
  uint64_t denials_ = 0;
  std::string incoming_;

  uint64_t nextSid_ = 1;
  std::map<uint64_t, Subscription> subs_;
  std::string replyPrefix_;  // <inbox>.<random>. ; answers to requests arrive below it
  uint64_t replySid_ = 0;
  uint64_t nextRequest_ = 1;
  std::map<uint64_t, Pending> pending_;
  std::vector<std::pair<uint64_t, WireReply::Outcome>> unsent_;  // answered at the next Poll
  std::vector<std::function<void(bool)>> unsentFlushes_;
  std::minstd_rand random_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// Base64 without padding, URL alphabet (how the server takes a signature).
std::string Base64Url(const std::vector<unsigned char>& bytes);

}  // namespace morvelle
