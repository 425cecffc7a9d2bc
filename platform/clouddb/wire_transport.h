// Private to platform and app: the engine's start-up, stores and backends.
// A byte stream to the cloud server, for the wire client (wire_client.h): a TCP connection, or
// a WebSocket (in a browser, through the browser's own; natively, over TCP, for tools and
// tests). The protocol above is the same text over each.
//
// Everything is polled from one thread: Open starts, Poll reports progress and hands over
// what arrived; nothing calls back. A transport is used for one connection; a reconnection
// takes a new one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace morvelle {

class WireTransport {
 public:
  enum class State { Opening, Open, Closed };

  virtual ~WireTransport() = default;
  /// Starts opening the connection to `url` (its scheme picks nothing here: the maker did).
  virtual void Open(const std::string& url) = 0;
  /// Queues bytes to send (only while Open; dropped otherwise).
  virtual void Send(std::string_view bytes) = 0;
  /// Appends what arrived to `*in` and says where the connection stands.
  virtual State Poll(std::string* in) = 0;
  /// Why it closed, for the log (never the address).
  virtual std::string CloseReason() const = 0;
  /// The socket it reads, for a caller that waits on many connections at once (readable: poll
  /// this one); -1 when there is none (not open, closed, or a platform without sockets).
  virtual int Descriptor() const { return -1; }
};

using WireTransportMaker = std::function<std::unique_ptr<WireTransport>()>;

/// Checks a server address for the wire client: nats:// or tls:// (TCP), ws:// or wss://
/// (WebSocket), a host, no user or password.
Status CheckWireUrl(std::string_view url);

/// The transport for an address on this platform: in a browser a WebSocket (ws://, wss://);
/// natively TCP (nats://) or WebSocket over TCP (ws://). Null for an address the platform
/// cannot reach (tls:// and wss:// natively).
std::unique_ptr<WireTransport> MakeWireTransport(std::string_view url);

}  // namespace morvelle
