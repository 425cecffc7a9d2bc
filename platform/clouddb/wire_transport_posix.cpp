// The native transports: TCP, and a WebSocket client over TCP (RFC 6455: the upgrade, then
// binary frames, the client's masked). Non-blocking sockets, polled.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/clouddb/wire_transport.h"

namespace morvelle {
namespace {

struct Address {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path = "/";
};

std::optional<Address> ParseAddress(std::string_view url) {
  Address a;
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  a.scheme = std::string(url.substr(0, scheme));
  std::string_view rest = url.substr(scheme + 3);
  if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
    a.path = std::string(rest.substr(slash));
    rest = rest.substr(0, slash);
  }
  std::string_view host = rest;
  std::string_view port;
  // An IPv6 host has colons of its own, so it comes in brackets: "[::1]:4222" gives host "::1" and
  // port "4222". Without brackets the last colon starts the port.
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
  } else if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  a.host = std::string(host);
  // An absent port and an empty one ("host:") both take the scheme's default.
  a.port = port.empty() ? (a.scheme == "ws" ? "80" : "4222") : std::string(port);
  return a;
}

// A non-blocking TCP connection.
class Socket {
 public:
  ~Socket() { CloseNow(); }

  // Resolves the name synchronously, then begins a connect that does not wait. True means the
  // attempt is under way, not that it succeeded; Connected tells the outcome.
  bool Start(const Address& a, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &found) != 0 || found == nullptr) {
      *error = "the server's name cannot be resolved";
      return false;
    }
    fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      ::freeaddrinfo(found);
      *error = std::strerror(errno);
      return false;
    }
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const int r = ::connect(fd_, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    // EINPROGRESS is the usual answer of a non-blocking connect.
    if (r != 0 && errno != EINPROGRESS) {
      *error = std::strerror(errno);
      return false;
    }
    return true;
  }

  /// Connected yet? Sets *error when the connection failed.
  bool Connected(std::string* error) {
    if (connected_) return true;
    // A zero timeout makes this a glance, not a wait. False with *error untouched means still
    // connecting, so callers tell pending from failed by whether the error text is empty.
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    // A socket becomes ready on failure as well as on success, so readiness alone proves nothing;
    // SO_ERROR holds the connect's result.
    if (err != 0) {
      *error = std::strerror(err);
      return false;
    }
    connected_ = true;
    return true;
  }

  // Bytes wait here until the next Pump writes them.
  void Queue(std::string_view bytes) { out_.append(bytes); }

  /// Writes what it can and reads what came; false when the connection ended.
  bool Pump(std::string* in, std::string* error) {
    while (!out_.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
      // would end the process. A partial write leaves the rest at the front of out_, in order.
      const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
      if (n > 0) {
        out_.erase(0, static_cast<size_t>(n));
        continue;
      }
      // The kernel's send buffer is full: the remainder waits for the next Pump, and reading still
      // goes ahead.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0 && errno == EINTR) continue;
      *error = n < 0 ? std::strerror(errno) : "the connection was closed";
      return false;
    }
    char buffer[16384];
    while (true) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        in->append(buffer, static_cast<size_t>(n));
        continue;
      }
      // Bytes read before the end are already in *in, so the caller gets them even though Pump
      // returns false.
      if (n == 0) {
        *error = "the server closed the connection";
        return false;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      return false;
    }
  }

  void CloseNow() {
    if (fd_ >= 0) ::close(fd_);
    // Marking it closed lets the destructor run after Fail without closing a descriptor number
    // that may have been reused.
    fd_ = -1;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string out_;
};

class TcpTransport final : public WireTransport {
 public:
  void Open(const std::string& url) override {
    const std::optional<Address> a = ParseAddress(url);
    if (!a) {
      Fail("the server address is not host:port");
      return;
    }
    if (!socket_.Start(*a, &reason_)) Fail(reason_);
  }
  void Send(std::string_view bytes) override {
    if (state_ == State::Open) socket_.Queue(bytes);
  }
  // Drives the whole connection: it finishes the connect, then sends and reads in the same call.
  // Queued bytes move only while the caller keeps polling.
  State Poll(std::string* in) override {
    if (state_ == State::Closed) return state_;
    if (state_ == State::Opening) {
      if (!socket_.Connected(&reason_)) {
        if (!reason_.empty()) Fail(reason_);
        return state_;
      }
      state_ = State::Open;
    }
    if (!socket_.Pump(in, &reason_)) Fail(reason_);
    return state_;
  }
  std::string CloseReason() const override { return reason_; }
  int Descriptor() const override { return socket_.fd(); }

 private:
  // Takes its text by value, because callers pass reason_ itself.
  void Fail(std::string why) {
    reason_ = std::move(why);
    state_ = State::Closed;
    socket_.CloseNow();
  }

  Socket socket_;
  State state_ = State::Opening;
  std::string reason_;
};

// Turns 3 bytes into 4 characters and pads a short last group with '='. The 16-byte key makes five
// full groups and one of a single byte, so 24 characters ending in "==".
std::string Base64(const unsigned char* data, size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                       (i + 2 < size ? uint32_t{data[i + 2]} : 0);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? kAlphabet[n & 63] : '=');
  }
  return out;
}

class WebSocketTransport final : public WireTransport {
 public:
  void Open(const std::string& url) override {
    const std::optional<Address> a = ParseAddress(url);
    if (!a) {
      Fail("the server address is not host:port");
      return;
    }
    address_ = *a;
    if (!socket_.Start(address_, &reason_)) Fail(reason_);
  }

  // An empty payload sends no frame.
  void Send(std::string_view bytes) override {
    if (state_ != State::Open || bytes.empty()) return;
    socket_.Queue(Frame(0x2, bytes));
  }

  // Goes through three stages: wait for TCP, send the upgrade request once, then wait for the
  // answer's blank line. State stays Opening until the answer is accepted, so Send drops bytes and
  // the request is first in the queue.
  State Poll(std::string* in) override {
    if (state_ == State::Closed) return state_;
    if (!upgradeSent_) {
      if (!socket_.Connected(&reason_)) {
        if (!reason_.empty()) Fail(reason_);
        return state_;
      }
      unsigned char key[16];
      for (unsigned char& b : key) b = static_cast<unsigned char>(random_());
      socket_.Queue("GET " + address_.path + " HTTP/1.1\r\nHost: " + address_.host + ":" +
                    address_.port +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                    Base64(key, sizeof key) + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
      upgradeSent_ = true;
    }
    if (!socket_.Pump(&raw_, &reason_)) {
      // Whole frames that came before the end are still delivered. If one of them is a close
      // frame, its reason is in reason_ by now and the next line keeps it.
      Unframe(in);
      Fail(reason_);
      return state_;
    }
    if (state_ == State::Opening) {
      const size_t end = raw_.find("\r\n\r\n");
      if (end == std::string::npos) {
        // Bounds what is buffered while no end of the headers is in sight.
        if (raw_.size() > 16384) Fail("the server's WebSocket answer is not HTTP");
        return state_;
      }
      const std::string_view status(raw_.data(), raw_.find("\r\n"));
      if (status.find(" 101") == std::string_view::npos) {
        Fail("the server refused the WebSocket: " + std::string(status.substr(0, 80)));
        return state_;
      }
      // Frames may follow the headers in the same read; what is left in raw_ is the start of the
      // frame stream.
      raw_.erase(0, end + 4);
      state_ = State::Open;
    }
    Unframe(in);
    return state_;
  }

  std::string CloseReason() const override { return reason_; }
  int Descriptor() const override { return socket_.fd(); }

 private:
  // Builds one final, masked frame. A 5-byte binary payload starts 0x82 0x85; one of 300 bytes
  // starts 0x82 0xFE 0x01 0x2C, as 300 is 1 * 256 + 44. The mask's 4 bytes follow the length.
  std::string Frame(int opcode, std::string_view payload) {
    std::string f;
    f.push_back(static_cast<char>(0x80 | opcode));
    const size_t n = payload.size();
    if (n < 126) {
      f.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
      f.push_back(static_cast<char>(0x80 | 126));
      f.push_back(static_cast<char>(n >> 8));
      f.push_back(static_cast<char>(n & 0xff));
    } else {
      f.push_back(static_cast<char>(0x80 | 127));
      for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((uint64_t{n} >> (8 * i)) & 0xff));
    }
    unsigned char mask[4];
    for (unsigned char& b : mask) b = static_cast<unsigned char>(random_());
    f.append(reinterpret_cast<const char*>(mask), 4);
    const size_t start = f.size();
    f.append(payload);
    for (size_t i = 0; i < n; ++i) f[start + i] = static_cast<char>(f[start + i] ^ mask[i % 4]);
    return f;
  }

  // Takes every whole frame out of raw_: data to `in`, a ping answered, a close ends it.
  void Unframe(std::string* in) {
    while (state_ == State::Open && raw_.size() >= 2) {
      const auto* b = reinterpret_cast<const unsigned char*>(raw_.data());
      const int opcode = b[0] & 0x0f;
      const bool masked = (b[1] & 0x80) != 0;
      uint64_t n = b[1] & 0x7f;
      size_t at = 2;
      // Lengths 126 and 127 are markers for a 2-byte or 8-byte big-endian length. Returning while
      // the header is incomplete leaves raw_ untouched, so the next Poll parses the frame again
      // from its start.
      if (n == 126) {
        if (raw_.size() < 4) return;
        n = (uint64_t{b[2]} << 8) | b[3];
        at = 4;
      } else if (n == 127) {
        if (raw_.size() < 10) return;
        n = 0;
        for (int i = 0; i < 8; ++i) n = (n << 8) | b[2 + i];
        at = 10;
      }
      // Checked before at + n is computed, so a huge declared length cannot overflow the sum.
      if (n > (uint64_t{64} << 20)) {
        Fail("the server sent an overlong WebSocket frame");
        return;
      }
      const size_t maskAt = at;
      if (masked) at += 4;
      if (raw_.size() < at + n) return;
      std::string payload = raw_.substr(at, n);
      if (masked) {
        for (size_t i = 0; i < payload.size(); ++i) {
          payload[i] = static_cast<char>(payload[i] ^ raw_[maskAt + i % 4]);
        }
      }
      raw_.erase(0, at + n);
      switch (opcode) {
        // Continuation, text and binary frames are joined in order. Message boundaries are
        // dropped, since the reader above takes a plain byte stream.
        case 0x0:
        case 0x1:
        case 0x2:
          in->append(payload);
          break;
        case 0x8:
          Fail("the server closed the WebSocket");
          return;
        case 0x9:
          // The pong echoes the ping's payload, as the standard asks, and leaves on the next Poll.
          socket_.Queue(Frame(0xA, payload));
          break;
        default:
          break;
      }
    }
  }

  void Fail(std::string why) {
    reason_ = std::move(why);
    state_ = State::Closed;
    socket_.CloseNow();
  }

  Address address_;
  Socket socket_;
  State state_ = State::Opening;
  bool upgradeSent_ = false;
  std::string raw_;
  std::string reason_;
  std::minstd_rand random_{std::random_device{}()};
};

}  // namespace

// Picks by exact lower-case prefix; the address itself is parsed later, in Open.
std::unique_ptr<WireTransport> MakeWireTransport(std::string_view url) {
  if (url.starts_with("nats://")) return std::make_unique<TcpTransport>();
  if (url.starts_with("ws://")) return std::make_unique<WebSocketTransport>();
  return nullptr;
}

}  // namespace morvelle
