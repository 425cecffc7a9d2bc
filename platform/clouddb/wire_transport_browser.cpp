// The browser's transport: its own WebSocket (emscripten/websocket.h), binary frames. The
// browser calls back between frames, on the one thread there is; what arrives waits in a
// buffer until the client polls.
#include <emscripten/websocket.h>

#include <map>

#include "platform/clouddb/wire_transport.h"

namespace morvelle {
namespace {

// Everything the browser's callbacks leave for one socket. Callbacks write here and Poll reads
// here, with no lock because both run on the same thread.
struct SocketState {
  WireTransport::State state = WireTransport::State::Opening;
  std::string in;
  std::string reason;
};

// Callbacks find their socket's state by its handle, so a late one for a socket already
// deleted finds nothing.
std::map<EMSCRIPTEN_WEBSOCKET_T, SocketState>& States() {
  // Made on first use. An entry lives from a successful Open until the transport is destroyed, so
  // a pointer from Find must not be kept past that erase.
  static std::map<EMSCRIPTEN_WEBSOCKET_T, SocketState> states;
  return states;
}

SocketState* Find(EMSCRIPTEN_WEBSOCKET_T socket) {
  const auto it = States().find(socket);
  return it == States().end() ? nullptr : &it->second;
}

// From here on Send passes bytes to the browser; before this event it drops them.
EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent* e, void*) {
  if (SocketState* s = Find(e->socket)) s->state = WireTransport::State::Open;
  return EM_TRUE;
}

EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void*) {
  if (SocketState* s = Find(e->socket)) {
    // A text frame carries a terminating zero the server did not send.
    uint32_t n = e->numBytes;
    // A text frame "PING" is reported with numBytes 5, the last byte being zero, so 4 bytes are
    // kept. A binary frame keeps its full length, as a trailing zero there is data.
    if (e->isText && n > 0 && e->data[n - 1] == 0) --n;
    s->in.append(reinterpret_cast<const char*>(e->data), n);
  }
  return EM_TRUE;
}

EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent* e, void*) {
  if (SocketState* s = Find(e->socket)) {
    // The state stays as it was, since it is OnClose that ends the connection. The first reason
    // recorded wins, so a close after this error does not replace the text.
    if (s->reason.empty()) s->reason = "the WebSocket failed";
  }
  return EM_TRUE;
}

EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void*) {
  if (SocketState* s = Find(e->socket)) {
    s->state = WireTransport::State::Closed;
    if (s->reason.empty()) s->reason = "the WebSocket closed (" + std::to_string(e->code) + ")";
  }
  return EM_TRUE;
}

class BrowserWebSocket final : public WireTransport {
 public:
  ~BrowserWebSocket() override {
    if (socket_ > 0) {
      // The entry goes before the close, so an event caused by closing finds no state to touch.
      States().erase(socket_);
      emscripten_websocket_close(socket_, 1000, "");
      emscripten_websocket_delete(socket_);
    }
  }

  void Open(const std::string& url) override {
    EmscriptenWebSocketCreateAttributes a;
    emscripten_websocket_init_create_attributes(&a);
    a.url = url.c_str();
    a.protocols = nullptr;
    a.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&a);
    if (socket <= 0) {
      // socket_ stays 0, which has no entry in States(), so Poll answers Closed and CloseReason
      // returns this text.
      failed_ = "the browser cannot open a WebSocket to that address";
      return;
    }
    socket_ = socket;
    // The entry must exist before the browser can deliver an event. Events wait until this code
    // returns to the event loop, so registering the callbacks after creating the socket loses
    // none.
    States()[socket_] = SocketState{};
    emscripten_websocket_set_onopen_callback(socket_, nullptr, &OnOpen);
    emscripten_websocket_set_onmessage_callback(socket_, nullptr, &OnMessage);
    emscripten_websocket_set_onerror_callback(socket_, nullptr, &OnError);
    emscripten_websocket_set_onclose_callback(socket_, nullptr, &OnClose);
  }

  void Send(std::string_view bytes) override {
    SocketState* s = Find(socket_);
    if (s == nullptr || s->state != State::Open || bytes.empty()) return;
    emscripten_websocket_send_binary(socket_, const_cast<char*>(bytes.data()),
                                     static_cast<uint32_t>(bytes.size()));
  }

  State Poll(std::string* in) override {
    SocketState* s = Find(socket_);
    if (s == nullptr) return State::Closed;
    // Buffered bytes are handed over whatever the state, so data that came just before a close
    // arrives in the same call that reports Closed.
    if (!s->in.empty()) {
      in->append(s->in);
      s->in.clear();
    }
    return s->state;
  }

  std::string CloseReason() const override {
    if (!failed_.empty()) return failed_;
    const auto it = States().find(socket_);
    return it == States().end() ? "closed" : it->second.reason;
  }

 private:
  EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
  std::string failed_;
};

}  // namespace

std::unique_ptr<WireTransport> MakeWireTransport(std::string_view url) {
  if (url.starts_with("ws://") || url.starts_with("wss://")) {
    return std::make_unique<BrowserWebSocket>();
  }
  return nullptr;
}

}  // namespace morvelle
