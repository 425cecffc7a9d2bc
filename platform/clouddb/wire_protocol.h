// Private to platform and app: the engine's start-up, stores and backends.
// The text protocol a NATS server speaks, the same over TCP and over WebSocket: what the
// client writes (CONNECT, PUB/HPUB, SUB/UNSUB, PING/PONG) and an incremental reader of what the
// server sends (INFO, MSG/HMSG, PING/PONG, +OK, -ERR). It holds no connection and no clock, so
// the framing can be tested byte by byte; the client (wire_client.h) drives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace morvelle {

/// Message headers in the order they came; a name may come more than once.
struct WireHeaders {
  int status = 0;           ///< the status code of the header block ("NATS/1.0 404 ..."), or 0
  std::string description;  ///< the text after the status code
  std::vector<std::pair<std::string, std::string>> fields;

  /// The first value of `name` (names compare without letter case), or null.
  const std::string* Find(std::string_view name) const;
  void Add(std::string name, std::string value) {
    fields.emplace_back(std::move(name), std::move(value));
  }
  bool empty() const { return status == 0 && fields.empty(); }
};

/// Encodes a header block ("NATS/1.0\r\nName: value\r\n...\r\n"). Names and values may not hold
/// line breaks, nor names a colon; such fields are refused.
Result<std::string> EncodeHeaders(const WireHeaders& headers);
/// Decodes a header block as the server sends it.
Result<WireHeaders> DecodeHeaders(std::string_view block);

/// A subject is 1 to 1024 printable characters without spaces, made of dot-separated
/// non-empty tokens.
bool IsWireSubject(std::string_view subject);

/// What the client writes. Subjects are checked by the caller (IsWireSubject).
std::string PubFrame(std::string_view subject, std::string_view reply, std::string_view payload);
std::string HpubFrame(std::string_view subject, std::string_view reply,
                      std::string_view headerBlock, std::string_view payload);
std::string SubFrame(std::string_view subject, uint64_t sid);
std::string UnsubFrame(uint64_t sid);

/// One thing the server said.
struct WireOp {
  enum class Kind { Info, Msg, Ping, Pong, Ok, Err };
  Kind kind = Kind::Ok;
  std::string text;  ///< Info: its JSON; Err: the message (without quotes)
  // Msg:
  std::string subject;
  uint64_t sid = 0;
  std::string reply;
  WireHeaders headers;
  std::string payload;
};

/// Reads the server's byte stream, in whatever pieces it arrives.
class WireReader {
 public:
  /// `maxPayload`: the largest message body taken (the server's max_payload, plus its
  /// headers); a larger one is a broken stream, not a reason to keep gigabytes.
  explicit WireReader(size_t maxPayload = 1 << 20) : maxPayload_(maxPayload) {}

  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  /// The next complete op; nothing while one is incomplete; an error when the stream is not
  /// the protocol (the connection must then be closed: nothing after it can be trusted).
  Result<std::optional<WireOp>> Next();
  void Reset() { buffer_.clear(); }
  void SetMaxPayload(size_t bytes) { maxPayload_ = bytes; }

 private:
  std::string buffer_;
  size_t maxPayload_;
};

}  // namespace morvelle
