#include "platform/clouddb/nats_connection.h"

#include <fmt/format.h>
#include <nats/nats.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace morvelle {
namespace {

void OpenLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { nats_Open(-1); });
}

constexpr std::string_view kLog = "cloud: ";
constexpr auto kReportRepeatsEvery = std::chrono::seconds(10);
// The pause between two rounds of tries, and the random part added so that many games that
// lost one server do not all come back at the same moment.
constexpr int64_t kRetryPauseMs = 200;
constexpr int64_t kRetryJitterMs = 100;

}  // namespace

// What the library's event callbacks reach a connection through. The library may still report
// an error (a subscription's missed heartbeats, after a node went) once the closed callback has
// run, and so after the connection is gone: the guard outlives it and turns such calls away.
// Guards are small and kept for the life of the process.
struct NatsConnection::CallbackGuard {
  std::mutex mutex;
  NatsConnection* owner = nullptr;

  static CallbackGuard* Make(NatsConnection* owner) {
    static std::mutex listMutex;
    static auto* all = new std::vector<std::unique_ptr<CallbackGuard>>();
    std::lock_guard lock(listMutex);
    all->push_back(std::make_unique<CallbackGuard>());
    all->back()->owner = owner;
    return all->back().get();
  }
};

namespace {

// Runs `body` with the connection behind `guard`, unless the connection is gone.
template <typename Body>
void WithOwner(void* guard, Body body) {
  auto* g = static_cast<NatsConnection::CallbackGuard*>(guard);
  std::lock_guard lock(g->mutex);
  if (g->owner != nullptr) body(g->owner);
}

}  // namespace

struct NatsConnection::Callbacks {
  static void Connected(natsConnection* nc, void* guard) {
    WithOwner(guard, [&](NatsConnection* c) { c->SetOnline(nc); });
  }
  static void Reconnected(natsConnection* nc, void* guard) {
    WithOwner(guard, [&](NatsConnection* c) { OnReconnected(nc, c); });
  }
  static void Disconnected(natsConnection* nc, void* guard) {
    WithOwner(guard, [&](NatsConnection* c) { OnDisconnected(nc, c); });
  }
  static void Closed(natsConnection* nc, void* guard) {
    WithOwner(guard, [&](NatsConnection* c) { OnClosed(nc, c); });
  }
  static void Failed(natsConnection* nc, natsSubscription* sub, natsStatus status, void* guard) {
    WithOwner(guard, [&](NatsConnection* c) { OnFailed(nc, sub, status, c); });
  }

  static void OnReconnected(natsConnection* nc, NatsConnection* c) {
    if (nc != c->conn_.load()) return;
    c->SetOnline(nc);
    c->QueueLog(LogLevel::Info, std::string(kLog) + "connection to the server is back");
  }
  static void OnDisconnected(natsConnection* nc, NatsConnection* c) {
    if (c->closed_ || nc != c->conn_.load()) return;
    const CloudConnection before = c->state_.exchange(CloudConnection::Offline);
    const char* text = nullptr;
    natsConnection_GetLastError(nc, &text);
    if (text != nullptr && std::strstr(text, "Authorization") != nullptr) c->NoteRefusal();
    if (before == CloudConnection::Online) {
      c->QueueLog(LogLevel::Warning, std::string(kLog) +
                                         "connection to the server lost; writes are kept and "
                                         "sent when it returns");
    }
    std::lock_guard lock(c->mutex_);
    c->changed_.notify_all();
  }
  // Runs on the library's thread after each round of tries that reached no server.
  static int64_t RetryPause(natsConnection*, int, void* guard) {
    WithOwner(guard, [](NatsConnection* c) {
      std::lock_guard lock(c->mutex_);
      ++c->failedTries_;
      c->changed_.notify_all();
    });
    thread_local std::minstd_rand random(std::random_device{}());
    return kRetryPauseMs + static_cast<int64_t>(random() % (kRetryJitterMs + 1));
  }
  static void OnClosed(natsConnection* nc, NatsConnection* c) {
    std::lock_guard lock(c->mutex_);
    if (nc != c->conn_.load()) return;
    c->libraryClosed_ = true;
    c->state_ = CloudConnection::Offline;
    c->changed_.notify_all();
  }
  static void OnFailed(natsConnection* nc, natsSubscription*, natsStatus status,
                       NatsConnection* c) {
    const char* text = nullptr;
    natsConnection_GetLastError(nc, &text);
    // The library often reports with no text of its own (a slow consumer, for one).
    std::string message = text != nullptr && *text != '\0' ? text : natsStatus_GetText(status);
    if (status == NATS_SLOW_CONSUMER) {
      message = "a subscription fell behind and the server dropped messages for it";
    }
    if (status == NATS_NOT_PERMITTED) {
      std::lock_guard lock(c->mutex_);
      c->denials_.emplace_back(++c->denialCount_, std::move(message));
      // Only recent refusals matter; the oldest go.
      if (c->denials_.size() > 256)
        c->denials_.erase(c->denials_.begin(), c->denials_.begin() + 128);
      return;
    }
    // The same report over and over (a subscription that keeps falling behind) is said once a
    // while, with how often it came meanwhile.
    const auto now = std::chrono::steady_clock::now();
    uint64_t repeats = 0;
    {
      std::lock_guard lock(c->mutex_);
      if (message == c->lastReport_ && now - c->lastReportAt_ < kReportRepeatsEvery) {
        ++c->reportRepeats_;
        return;
      }
      repeats = std::exchange(c->reportRepeats_, 0);
      c->lastReport_ = message;
      c->lastReportAt_ = now;
    }
    if (repeats > 0) message += fmt::format(" (and {} more reports since the last)", repeats);
    c->QueueLog(LogLevel::Warning, std::string(kLog) + "the connection reported: " + message);
  }
  static natsStatus Sign(char** customErrTxt, unsigned char** signature, int* signatureLength,
                         const char* nonce, void* self) {
    auto* c = static_cast<NatsConnection*>(self);
    Result<std::vector<unsigned char>> sig = c->endpoint_.identity.Sign(nonce);
    // Called on the library's reconnecting thread too, which ends by itself.
    ReleaseThreadCryptoState();
    if (!sig) {
      *customErrTxt = strdup(sig.error().c_str());
      return NATS_ERR;
    }
    // The library frees the signature with free().
    *signature = static_cast<unsigned char*>(std::malloc(sig.value().size()));
    if (*signature == nullptr) return NATS_NO_MEMORY;
    std::memcpy(*signature, sig.value().data(), sig.value().size());
    *signatureLength = static_cast<int>(sig.value().size());
    return NATS_OK;
  }
};

Status CheckServerUrl(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) {
    return Error{"the server address must look like nats://host:port"};
  }
  const std::string_view kind = url.substr(0, scheme);
  if (kind != "nats" && kind != "tls") {
    return Error{"the server address must start with nats:// or tls://"};
  }
  const std::string_view rest = url.substr(scheme + 3);
  if (rest.find('@') != std::string_view::npos) {
    // A password in the address would end up wherever the address is shown.
    return Error{
        "the server address may not hold a user or password; the installation's "
        "identity file is how it signs in"};
  }
  if (rest.empty() || rest.front() == ':' || rest.front() == '/') {
    return Error{"the server address has no host"};
  }
  return {};
}

Result<std::shared_ptr<NatsConnection>> NatsConnection::Start(NatsEndpoint endpoint) {
  if (Status s = CheckServerUrl(endpoint.url); !s) return Error{s.error()};
  OpenLibrary();
  std::shared_ptr<NatsConnection> c(new NatsConnection(std::move(endpoint)));
  natsOptions* o = nullptr;
  if (natsOptions_Create(&o) != NATS_OK) return Error{"cannot set up the cloud connection"};
  c->options_ = o;
  const std::string inbox = c->endpoint_.identity.InboxPrefix();
  natsStatus s = natsOptions_SetURL(o, c->endpoint_.url.c_str());
  if (s == NATS_OK) s = natsOptions_SetName(o, "morvelle");
  if (s == NATS_OK) s = natsOptions_SetTimeout(o, 2000);
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(o, -1);
  if (s == NATS_OK) s = natsOptions_SetPingInterval(o, 5000);
  if (s == NATS_OK) s = natsOptions_SetMaxPingsOut(o, 2);
  // Requests fail as soon as the link drops instead of waiting out their time-out.
  if (s == NATS_OK) s = natsOptions_SetFailRequestsOnDisconnect(o, true);
  if (s == NATS_OK) s = natsOptions_SetSendAsap(o, true);
  if (s == NATS_OK) s = natsOptions_SetCustomInboxPrefix(o, inbox.c_str());
  c->guard_ = CallbackGuard::Make(c.get());
  void* const guard = c->guard_;
  if (s == NATS_OK) s = natsOptions_SetCustomReconnectDelay(o, &Callbacks::RetryPause, guard);
  if (s == NATS_OK) s = natsOptions_SetRetryOnFailedConnect(o, true, &Callbacks::Connected, guard);
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(o, &Callbacks::Disconnected, guard);
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(o, &Callbacks::Reconnected, guard);
  if (s == NATS_OK) s = natsOptions_SetClosedCB(o, &Callbacks::Closed, guard);
  if (s == NATS_OK) s = natsOptions_SetErrorHandler(o, &Callbacks::Failed, guard);
  if (s == NATS_OK) {
    s = natsOptions_SetNKey(o, c->endpoint_.identity.publicKey().c_str(), &Callbacks::Sign,
                            c.get());
  }
  if (s != NATS_OK) {
    return Error{std::string("cannot set up the cloud connection: ") + natsStatus_GetText(s)};
  }
  c->supervisor_ = std::thread([raw = c.get()] { raw->Supervise(); });
  return c;
}

void NatsConnection::NoteRefusal() {
  std::lock_guard lock(mutex_);
  if (authRefused_) return;
  authRefused_ = true;
  log_.push_back({LogLevel::Error, std::string(kLog) +
                                       "the server does not accept this installation's identity; "
                                       "retrying (is the device provisioned?)"});
  logQueued_ = true;
}

void NatsConnection::NoteUnreachable() {
  std::lock_guard lock(mutex_);
  if (closed_ || state_.load() != CloudConnection::Connecting) return;
  state_ = CloudConnection::Offline;
  changed_.notify_all();
  if (unreachableSaid_ || authRefused_) return;
  unreachableSaid_ = true;
  log_.push_back(
      {LogLevel::Warning,
       std::string(kLog) + "the server cannot be reached; playing offline and retrying"});
  logQueued_ = true;
}

void NatsConnection::Supervise() {
  // The library reconnects by itself after the link drops, but it gives a connection up for
  // good after some refusals at sign-in (and, now and then, sends its sign-in without the
  // signature). A connection given up is replaced by a new one, with a growing pause.
  int backoffMs = 100;
  while (!closed_) {
    if (!Connect()) {
      NoteUnreachable();
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(backoffMs),
                        [this] { return closed_.load(); });
      backoffMs = std::min(backoffMs * 2, 5000);
      continue;
    }
    // The library keeps trying in the background; a server not reached within the sign-in
    // time-out is said once (a wrong or unreachable address is otherwise silent) and the
    // state becomes Offline, so the game can show it. The tries go on.
    std::unique_lock lock(mutex_);
    const bool reached =
        changed_.wait_for(lock, std::chrono::milliseconds(endpoint_.firstContactMs), [this] {
          return closed_.load() || libraryClosed_ || state_.load() == CloudConnection::Online;
        });
    if (closed_) return;
    if (!reached) {
      lock.unlock();
      NoteUnreachable();
      lock.lock();
    }
    changed_.wait(lock, [this] { return closed_.load() || libraryClosed_; });
    if (closed_) return;
    retired_.emplace_back(conn_.exchange(nullptr), js_.exchange(nullptr));
    libraryClosed_ = false;
    changed_.wait_for(lock, std::chrono::milliseconds(backoffMs),
                      [this] { return closed_.load(); });
    backoffMs = std::min(backoffMs * 2, 5000);
  }
}

bool NatsConnection::Connect() {
  natsConnection* nc = nullptr;
  const natsStatus s = natsConnection_Connect(&nc, options_);
  if (s != NATS_OK && s != NATS_NOT_YET_CONNECTED) {
    if (s == NATS_CONNECTION_AUTH_FAILED) NoteRefusal();
    if (nc != nullptr) natsConnection_Destroy(nc);
    return false;
  }
  jsOptions jo;
  jsOptions_Init(&jo);
  jo.Wait = endpoint_.requestTimeoutMs;
  jsCtx* js = nullptr;
  if (natsConnection_JetStream(&js, nc, &jo) != NATS_OK) {
    QueueLog(LogLevel::Error, std::string(kLog) + "cannot set up JetStream on the connection");
  }
  {
    std::lock_guard lock(mutex_);
    js_ = js;
    conn_ = nc;
    // A connection given up between Connect returning and now is caught here.
    libraryClosed_ = natsConnection_IsClosed(nc);
    changed_.notify_all();
  }
  if (s == NATS_OK && !natsConnection_IsClosed(nc)) SetOnline(nc);
  return true;
}

void NatsConnection::SetOnline(natsConnection* nc) {
  std::lock_guard lock(mutex_);
  if (closed_ || nc != conn_.load()) return;
  if (state_.load() == CloudConnection::Online) return;  // told twice for one connection
  state_ = CloudConnection::Online;
  ++generation_;
  authRefused_ = false;
  changed_.notify_all();
}

bool NatsConnection::WaitOnline(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto online = [this] {
    return state_.load() == CloudConnection::Online && conn_.load() != nullptr;
  };
  changed_.wait_for(lock, timeout, [&] { return closed_.load() || online(); });
  return !closed_ && online();
}

bool NatsConnection::WaitFailedTries(uint64_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return closed_.load() || failedTries_.load() >= count; });
  return failedTries_.load() >= count;
}

bool NatsConnection::WaitOffline(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto offline = [this] { return state_.load() == CloudConnection::Offline; };
  changed_.wait_for(lock, timeout, [&] { return closed_.load() || offline(); });
  return !closed_ && offline();
}

void NatsConnection::Close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_.exchange(true)) return;
    changed_.notify_all();
  }
  if (supervisor_.joinable()) supervisor_.join();
  if (natsConnection* nc = conn_.load()) {
    natsConnection_Close(nc);
    // The closed callback is the library's last use of this object.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return libraryClosed_; });
  }
  state_ = CloudConnection::Offline;
}

NatsConnection::~NatsConnection() {
  Close();
  if (guard_ != nullptr) {
    std::lock_guard lock(guard_->mutex);  // waits for a callback running now
    guard_->owner = nullptr;
  }
  if (jsCtx* js = js_.exchange(nullptr)) jsCtx_Destroy(js);
  if (natsConnection* nc = conn_.exchange(nullptr)) natsConnection_Destroy(nc);
  for (auto& [nc, js] : retired_) {
    if (js != nullptr) jsCtx_Destroy(js);
    if (nc != nullptr) natsConnection_Destroy(nc);
  }
  if (options_ != nullptr) natsOptions_Destroy(options_);
}

uint64_t NatsConnection::DenialMark() const {
  std::lock_guard lock(mutex_);
  return denialCount_;
}

bool NatsConnection::DeniedSince(uint64_t mark, std::string_view subject) const {
  std::lock_guard lock(mutex_);
  for (const auto& [n, text] : denials_) {
    if (n > mark && text.find(subject) != std::string::npos) return true;
  }
  return false;
}

void NatsConnection::QueueLog(LogLevel level, std::string text) {
  std::lock_guard lock(mutex_);
  log_.push_back({level, std::move(text)});
  logQueued_ = true;
}

void NatsConnection::FlushLog() {
  if (!logQueued_.load(std::memory_order_acquire)) return;
  std::vector<LogEntry> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(log_);
    logQueued_ = false;
  }
  for (const LogEntry& e : lines) Log::Write(e.level, e.text);
}

}  // namespace morvelle
