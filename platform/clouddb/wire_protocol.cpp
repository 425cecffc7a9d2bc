/*
 * Builds the text frames a client sends to a NATS server and splits the server's bytes into
 * WireOps. WireReader::Next works on the front of `buffer_`: it returns an empty optional while a
 * frame is incomplete and removes the frame once it is parsed, so the owner can add bytes and call
 * again. An error means that waiting for more bytes would not help. The frame builders only join
 * their arguments; the checks on subjects and headers are in IsWireSubject and EncodeHeaders.
 */
#include "platform/clouddb/wire_protocol.h"

#include <charconv>
#include <cstring>

namespace morvelle {
namespace {

// The longest control line taken (an INFO with a long list of cluster addresses included).
constexpr size_t kMaxControlLine = 64 * 1024;

// Folds ASCII letters only, whatever the locale.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A run of blanks separates once, so no token is empty. The views point into `line` and last only
// as long as its text.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole text must be digits: "12x", "-1", an empty text and a value beyond 64 bits all give
// nullopt.
std::optional<uint64_t> Number(std::string_view text) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// With repeated names the first wins. The pointer refers into `fields`, so it holds only until
// they change.
const std::string* WireHeaders::Find(std::string_view name) const {
  for (const auto& [n, v] : fields) {
    if (EqualNoCase(n, name)) return &v;
  }
  return nullptr;
}

Result<std::string> EncodeHeaders(const WireHeaders& headers) {
  std::string out = "NATS/1.0\r\n";
  for (const auto& [name, value] : headers.fields) {
    // A line break would start another header or end the block early, and a colon in the name
    // would move the place where DecodeHeaders splits the line.
    if (name.empty() || HasLineBreak(name) || name.find(':') != std::string::npos ||
        HasLineBreak(value)) {
      return Error{"a message header may not hold line breaks (nor its name a colon)"};
    }
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

Result<WireHeaders> DecodeHeaders(std::string_view block) {
  WireHeaders h;
  size_t end = block.find("\r\n");
  if (end == std::string_view::npos || !block.starts_with("NATS/1.0")) {
    return Error{"a message's headers do not start with NATS/1.0"};
  }
  // `end` is at least 8 here, since the eight characters just matched hold no line break.
  // "NATS/1.0 503" leaves "503", which becomes the status; a plain "NATS/1.0" leaves nothing, and
  // the status keeps its default.
  const std::string_view first = Trim(block.substr(8, end - 8));
  if (!first.empty()) {
    const size_t space = first.find(' ');
    const std::optional<uint64_t> code = Number(first.substr(0, space));
    if (!code || *code > 999) return Error{"a message's status is not a number"};
    h.status = static_cast<int>(*code);
    if (space != std::string_view::npos) h.description = std::string(Trim(first.substr(space)));
  }
  size_t at = end + 2;
  while (at < block.size()) {
    end = block.find("\r\n", at);
    // A last line without a break runs to the end of the block.
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(at, end - at);
    at = end + 2;
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return Error{"a message header is not \"Name: value\""};
    }
    // Split at the first colon, so "X: a:b" gives the name "X" and the value "a:b".
    h.Add(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
  }
  return h;
}

// Refuses empty tokens ("a..b", ".a"), blanks, control characters and bytes outside ASCII. The
// wildcards `*` and `>` pass.
bool IsWireSubject(std::string_view subject) {
  if (subject.empty() || subject.size() > 1024) return false;
  if (subject.front() == '.' || subject.back() == '.') return false;
  char before = 0;
  for (const char c : subject) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return false;
    if (c == '.' && before == '.') return false;
    before = c;
  }
  return true;
}

std::string PubFrame(std::string_view subject, std::string_view reply, std::string_view payload) {
  std::string out = "PUB ";
  out += subject;
  if (!reply.empty()) {
    out += ' ';
    out += reply;
  }
  out += ' ';
  // Counts the payload's bytes without the closing break, so a payload may hold line breaks
  // itself. Subject "a.b" with payload "hi" gives "PUB a.b 2", then "hi".
  out += std::to_string(payload.size());
  out += "\r\n";
  out += payload;
  out += "\r\n";
  return out;
}

std::string HpubFrame(std::string_view subject, std::string_view reply,
                      std::string_view headerBlock, std::string_view payload) {
  std::string out = "HPUB ";
  out += subject;
  if (!reply.empty()) {
    out += ' ';
    out += reply;
  }
  out += ' ';
  out += std::to_string(headerBlock.size());
  out += ' ';
  // The second number is the total, headers included: a 12-byte block and a 2-byte payload are
  // sent as "12 14".
  out += std::to_string(headerBlock.size() + payload.size());
  out += "\r\n";
  out += headerBlock;
  out += payload;
  out += "\r\n";
  return out;
}

std::string SubFrame(std::string_view subject, uint64_t sid) {
  return "SUB " + std::string(subject) + " " + std::to_string(sid) + "\r\n";
}

std::string UnsubFrame(uint64_t sid) { return "UNSUB " + std::to_string(sid) + "\r\n"; }

Result<std::optional<WireOp>> WireReader::Next() {
  const size_t lineEnd = buffer_.find("\r\n");
  if (lineEnd == std::string::npos) {
    // Without this limit a stream that never ends its line would make the buffer grow for ever.
    if (buffer_.size() > kMaxControlLine) return Error{"the server sent an overlong line"};
    return std::optional<WireOp>();
  }
  if (lineEnd > kMaxControlLine) return Error{"the server sent an overlong line"};
  const std::string_view line(buffer_.data(), lineEnd);
  const size_t space = line.find_first_of(" \t");
  const std::string_view verb = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? "" : Trim(line.substr(space));
  WireOp op;
  size_t consumed = lineEnd + 2;
  if (EqualNoCase(verb, "MSG") || EqualNoCase(verb, "HMSG")) {
    const bool withHeaders = verb.size() == 4;
    const std::vector<std::string_view> t = Tokens(rest);
    // MSG carries subject, sid and size; HMSG adds the header size before the total. One token
    // more is the reply subject, at t[2], so the sizes are read from the end: in "MSG a.b 9 in.1
    // 5" the reply is "in.1" and the size 5.
    const size_t want = withHeaders ? 4 : 3;
    if (t.size() != want && t.size() != want + 1) return Error{"the server sent a bad MSG line"};
    const bool hasReply = t.size() == want + 1;
    const std::optional<uint64_t> sid = Number(t[1]);
    const std::optional<uint64_t> total = Number(t.back());
    const std::optional<uint64_t> headerBytes =
        withHeaders ? Number(t[t.size() - 2]) : std::optional<uint64_t>(0);
    if (!sid || !total || !headerBytes || *headerBytes > *total) {
      return Error{"the server sent a bad MSG line"};
    }
    // Tested before waiting for the body, so that an oversized message is not gathered first.
    if (*total > maxPayload_) return Error{"the server sent a message larger than it allows"};
    // For "MSG a.b 9 5" the line and its break take 13 bytes, so 13 + 5 + 2 = 20 must be there.
    // Until then nothing is removed, and the next call reads the line again.
    if (buffer_.size() < consumed + *total + 2) return std::optional<WireOp>();
    if (buffer_.compare(consumed + *total, 2, "\r\n") != 0) {
      return Error{"the server sent a message of another size than it said"};
    }
    op.kind = WireOp::Kind::Msg;
    op.subject = std::string(t[0]);
    op.sid = *sid;
    if (hasReply) op.reply = std::string(t[2]);
    const std::string_view body(buffer_.data() + consumed, *total);
    // DecodeHeaders refuses an empty block, so a header size of 0 skips it.
    if (*headerBytes > 0) {
      Result<WireHeaders> h = DecodeHeaders(body.substr(0, *headerBytes));
      if (!h) return Error{h.error()};
      op.headers = std::move(h.value());
    }
    op.payload = std::string(body.substr(*headerBytes));
    consumed += *total + 2;
  } else if (EqualNoCase(verb, "PING")) {
    op.kind = WireOp::Kind::Ping;
  } else if (EqualNoCase(verb, "PONG")) {
    op.kind = WireOp::Kind::Pong;
  } else if (EqualNoCase(verb, "+OK")) {
    op.kind = WireOp::Kind::Ok;
  } else if (EqualNoCase(verb, "-ERR")) {
    op.kind = WireOp::Kind::Err;
    std::string_view text = rest;
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
      text = text.substr(1, text.size() - 2);
    }
    op.text = std::string(text);
  } else if (EqualNoCase(verb, "INFO")) {
    op.kind = WireOp::Kind::Info;
    op.text = std::string(rest);
  } else {
    return Error{"the server sent something that is not the protocol"};
  }
  // Must come last: `line`, `rest` and the tokens are views into `buffer_`. The error returns
  // above leave the bytes in place, so another call would meet the same error.
  buffer_.erase(0, consumed);
  return std::optional<WireOp>(std::move(op));
}

}  // namespace morvelle
