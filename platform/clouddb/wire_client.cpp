/*
 * Keeps one connection to a NATS server going and carries publishes, subscriptions and requests
 * over it. Poll drives it: it opens a transport, feeds the received bytes to the reader and passes
 * each complete frame to Handle, which signs in through OnInfo and SendConnect and goes online at
 * the PONG that follows. Lost drops the transport, fails what was waiting and sets the time of the
 * next try, when Poll starts over with Begin. Subscriptions stay in subs_ across connections,
 * while requests sit in pending_ until a reply, refusal, time-out or loss ends them.
 */
#include "platform/clouddb/wire_client.h"

#include <nlohmann/json.hpp>

namespace morvelle {
namespace {

constexpr std::string_view kLog = "cloud: ";
// The pause between two tries, and the random part added so that many games that lost one
// server do not all come back at the same moment (as the desktop client does).
constexpr int kRetryPauseMs = 200;
constexpr int kRetryJitterMs = 100;
// A ping every few seconds; two unanswered ones and the link counts as dead.
constexpr auto kPingInterval = std::chrono::seconds(5);
// With a server silent from the moment of going online, pings leave after about 5 and 10 seconds,
// and at 15 seconds two are out and the link is dropped.
constexpr int kMaxPingsOut = 2;
// How long a connection may take from opening to the server's first answer.
constexpr auto kSignInTimeout = std::chrono::seconds(5);

std::string Token(std::minstd_rand& random, size_t length) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (size_t i = 0; i < length; ++i) out.push_back(kChars[random() % 62]);
  return out;
}

}  // namespace

// Writes no padding: a last group of one byte gives two characters and one of two bytes gives
// three. The single byte 0xFF becomes n = 0xFF0000, whose top six-bit groups are 63 and 48, so the
// result is "_w"; 64 bytes give 86 characters.
std::string Base64Url(const std::vector<unsigned char>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  const size_t size = bytes.size();
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) |
                       (i + 1 < size ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < size ? uint32_t{bytes[i + 2]} : 0);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    if (i + 1 < size) out.push_back(kAlphabet[(n >> 6) & 63]);
    if (i + 2 < size) out.push_back(kAlphabet[n & 63]);
  }
  return out;
}

Status CheckWireUrl(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) {
    return Error{"the server address must look like nats://host:port or wss://host"};
  }
  const std::string_view kind = url.substr(0, scheme);
  if (kind != "nats" && kind != "tls" && kind != "ws" && kind != "wss") {
    return Error{"the server address must start with nats://, tls://, ws:// or wss://"};
  }
  const std::string_view rest = url.substr(scheme + 3);
  // Without a slash, find gives npos and the whole rest is the authority. An @ further on, in the
  // path, is not looked at.
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string_view::npos) {
    return Error{
        "the server address may not hold a user or password; the installation's "
        "identity file is how it signs in"};
  }
  if (authority.empty() || authority.front() == ':') return Error{"the server address has no host"};
  return {};
}

WireClient::WireClient(WireEndpoint endpoint)
    : endpoint_(std::move(endpoint)), random_(std::random_device{}()) {}

// Nothing is opened here: retryAt_ is set to the present, so the first Poll makes the first try.
Result<std::unique_ptr<WireClient>> WireClient::Start(WireEndpoint endpoint) {
  if (Status s = CheckWireUrl(endpoint.url); !s) return Error{s.error()};
  if (!endpoint.sign) return Error{"the cloud connection needs a way to sign in"};
  if (!endpoint.transport) {
    // A transport is made and dropped at once, just to learn whether the platform has one for this
    // kind of address.
    if (!MakeWireTransport(endpoint.url)) {
      return Error{"this platform cannot reach a server at an address of that kind"};
    }
    endpoint.transport = [url = endpoint.url] { return MakeWireTransport(url); };
  }
  std::unique_ptr<WireClient> c(new WireClient(std::move(endpoint)));
  c->replyPrefix_ = c->endpoint_.inboxPrefix + "." + Token(c->random_, 22) + ".";
  // One wildcard subscription takes the replies to all requests, and the last part of the subject
  // is the request's id: a tail of "17" is read as 1, then 1 * 10 + 7. A tail with anything but
  // digits is ignored. The raw pointer holds because the handler lives in the client's own subs_.
  c->replySid_ = c->Subscribe(c->replyPrefix_ + "*", [raw = c.get()](const WireOp& m) {
    const std::string_view tail = std::string_view(m.subject).substr(raw->replyPrefix_.size());
    uint64_t id = 0;
    for (const char ch : tail) {
      if (ch < '0' || ch > '9') return;
      id = id * 10 + static_cast<uint64_t>(ch - '0');
    }
    WireReply r;
    // A request nobody listens on is answered by the server at once with status 503.
    if (m.headers.status == 503 && m.payload.empty()) {
      r.outcome = WireReply::Outcome::NoResponders;
    } else {
      r.outcome = WireReply::Outcome::Ok;
      r.message = m;
    }
    raw->Finish(id, std::move(r));
  });
  c->started_ = Clock::now();
  c->retryAt_ = c->started_;
  return c;
}

WireClient::~WireClient() {
  *alive_ = false;
  Close();
}

// Final: closed_ keeps Poll from connecting again. It is set before the callbacks run, so a
// callback that calls Close again returns at once.
void WireClient::Close() {
  if (closed_) return;
  closed_ = true;
  transport_.reset();
  state_ = CloudConnection::Offline;
  FailAll(WireReply::Outcome::Offline);
}

void WireClient::Say(LogLevel level, std::string text) {
  Log::Write(level, std::string(kLog) + text);
}

void WireClient::Begin() {
  // A signature asked for on an earlier try carries the old number and is then ignored by OnInfo's
  // callback.
  ++attempt_;
  handshaken_ = false;
  pingsOut_ = 0;
  // Half a frame left from the last connection must not be joined to the first bytes of this one.
  incoming_.clear();
  reader_.Reset();
  transport_ = endpoint_.transport();
  if (!transport_) {
    Lost("no transport");
    return;
  }
  transport_->Open(endpoint_.url);
  // While a transport exists and the client is not online, retryAt_ is the deadline for signing
  // in; without a transport it is the time of the next try.
  retryAt_ = Clock::now() + kSignInTimeout;  // the time this try may take
}

void WireClient::Lost(const std::string& why) {
  (void)why;  // the reason would name the address; the state says enough
  transport_.reset();
  handshaken_ = false;
  // Before the first success the state stays Connecting here; Poll turns it to Offline once
  // firstContactMs has passed.
  const bool wasOnline = state_ == CloudConnection::Online;
  if (wasOnline) {
    state_ = CloudConnection::Offline;
    Say(LogLevel::Warning,
        "connection to the server lost; writes are kept and sent when it returns");
  }
  // Runs after the state has changed, so a callback that sends its request again gets an Offline
  // answer in a later Poll instead of writing to the dropped link.
  FailAll(WireReply::Outcome::Offline);
  std::deque<std::function<void(bool)>> waiters;
  waiters.swap(pongWaiters_);
  for (auto& w : waiters) {
    if (w) w(false);
  }
  // The remainder runs from 0 to 100, so the pause is 200 to 300 ms.
  retryAt_ = Clock::now() + std::chrono::milliseconds(
                                kRetryPauseMs + static_cast<int>(random_() % (kRetryJitterMs + 1)));
}

void WireClient::Poll() {
  if (closed_) return;
  if (!unsent_.empty()) {
    std::vector<std::pair<uint64_t, WireReply::Outcome>> unsent;
    // Swapped out first: a callback that makes another request while offline adds to the new list,
    // which waits for the next Poll, so this loop ends.
    unsent.swap(unsent_);
    for (const auto& [id, outcome] : unsent) Finish(id, WireReply{outcome, {}});
  }
  if (!unsentFlushes_.empty()) {
    std::vector<std::function<void(bool)>> flushes;
    flushes.swap(unsentFlushes_);
    for (auto& f : flushes) f(false);
  }
  const Clock::time_point now = Clock::now();
  if (state_ == CloudConnection::Connecting && !unreachableSaid_ &&
      now - started_ > std::chrono::milliseconds(endpoint_.firstContactMs)) {
    unreachableSaid_ = true;
    state_ = CloudConnection::Offline;
    if (!refusalSaid_)
      Say(LogLevel::Warning, "the server cannot be reached; playing offline and retrying");
  }
  if (!transport_) {
    if (now >= retryAt_) Begin();
    if (!transport_) return;
  }
  // The closed state is acted on only after the received bytes are handled, so an error the server
  // sent just before closing is still read.
  const WireTransport::State ts = transport_->Poll(&incoming_);
  if (!incoming_.empty()) {
    reader_.Feed(incoming_);
    incoming_.clear();
  }
  // Handle may call Lost, which drops the transport, so it is tested again before each frame.
  while (transport_) {
    Result<std::optional<WireOp>> op = reader_.Next();
    if (!op) {
      Say(LogLevel::Warning, "the server's answer was not understood: " + op.error());
      Lost(op.error());
      return;
    }
    // No complete frame is left; the reader keeps the partial one until more bytes come.
    if (!op.value()) break;
    Handle(*op.value());
  }
  if (!transport_) return;
  if (ts == WireTransport::State::Closed) {
    Lost(transport_->CloseReason());
    return;
  }
  if (state_ != CloudConnection::Online) {
    if (Clock::now() >= retryAt_) Lost("the server did not answer in time");
    return;
  }
  if (Clock::now() >= nextPing_) {
    if (pingsOut_ >= kMaxPingsOut) {
      Lost("the server stopped answering");
      return;
    }
    ++pingsOut_;
    // PONGs carry no id and are matched to PINGs by order alone. A ping nobody waits on needs this
    // empty entry, or its PONG would complete a later Flush too early.
    pongWaiters_.emplace_back();
    SendRaw("PING\r\n");
    nextPing_ = Clock::now() + kPingInterval;
  }
  // Requests whose time is up.
  std::vector<uint64_t> late;
  // Ids are gathered first because Finish erases from pending_ and its callback may add to it.
  for (const auto& [id, p] : pending_) {
    if (Clock::now() >= p.deadline) late.push_back(id);
  }
  for (const uint64_t id : late) Finish(id, WireReply{WireReply::Outcome::Timeout, {}});
}

void WireClient::Handle(WireOp& op) {
  switch (op.kind) {
    case WireOp::Kind::Info:
      OnInfo(op.text);
      break;
    case WireOp::Kind::Ping:
      SendRaw("PONG\r\n");
      break;
    case WireOp::Kind::Pong:
      pingsOut_ = 0;
      if (!pongWaiters_.empty()) {
        std::function<void(bool)> waiter = std::move(pongWaiters_.front());
        pongWaiters_.pop_front();
        if (waiter) waiter(true);
      }
      // The server handles what it gets in order, so the PONG to the PING sent after CONNECT shows
      // that the sign-in was accepted. Only then may requests go out.
      if (handshaken_ && state_ != CloudConnection::Online) {
        handshaken_ = false;
        if (everOnline_) Say(LogLevel::Info, "connection to the server is back");
        everOnline_ = true;
        refusalSaid_ = false;
        state_ = CloudConnection::Online;
        ++generation_;
        nextPing_ = Clock::now() + kPingInterval;
      }
      break;
    case WireOp::Kind::Ok:
      break;
    case WireOp::Kind::Err: {
      const std::string& text = op.text;
      // This error leaves the connection up, so the branch ends without reaching Lost.
      if (text.find("Permissions Violation") != std::string::npos) {
        ++denials_;
        // 'Permissions Violation for Publish to "SUBJECT"': the request on it is refused.
        // 'Permissions Violation for Subscription to "SUBJECT"': so is the subscription.
        const size_t open = text.find('"');
        const size_t close = text.rfind('"');
        if (open != std::string::npos && close > open) {
          const std::string subject = text.substr(open + 1, close - open - 1);
          if (text.find("Subscription") != std::string::npos) {
            // The callbacks are copied out first, since one of them may unsubscribe and change
            // subs_ under the loop.
            std::vector<std::function<void()>> told;
            for (auto& [sid, sub] : subs_) {
              if (sub.subject == subject && sub.denied) told.push_back(sub.denied);
            }
            for (auto& tell : told) tell();
            break;
          }
          // The error names only the subject, not the request, so with two requests pending on one
          // subject both end as Denied.
          std::vector<uint64_t> refused;
          for (const auto& [id, p] : pending_) {
            if (p.subject == subject) refused.push_back(id);
          }
          for (const uint64_t id : refused) Finish(id, WireReply{WireReply::Outcome::Denied, {}});
        }
        break;
      }
      if (text.find("Authorization") != std::string::npos ||
          text.find("Authentication") != std::string::npos) {
        // Said once, not at every retry; going online clears the flag.
        if (!refusalSaid_) {
          refusalSaid_ = true;
          Say(LogLevel::Error,
              "the server does not accept this installation's identity; retrying (is the "
              "device provisioned?)");
        }
      } else {
        Say(LogLevel::Warning, "the server reported: " + text);
      }
      // Every other error ends the connection on the server's side.
      Lost(text);
      break;
    }
    case WireOp::Kind::Msg: {
      // Messages already on their way when Unsubscribe was called find no entry and are dropped.
      const auto it = subs_.find(op.sid);
      if (it == subs_.end()) break;
      const std::shared_ptr<Handler> handler = it->second.handler;  // may unsubscribe itself
      (*handler)(op);
      break;
    }
  }
}

void WireClient::OnInfo(const std::string& json) {
  const nlohmann::json info = nlohmann::json::parse(json, nullptr, false);
  if (!info.is_object()) {
    Lost("a bad INFO");
    return;
  }
  if (handshaken_ || state_ == CloudConnection::Online) return;  // a cluster's later news
  // A server limit of 1048576 bytes gives the reader a limit of 1114112.
  if (const auto it = info.find("max_payload"); it != info.end() && it->is_number_unsigned()) {
    // Headers come on top of the payload; leave room for them.
    reader_.SetMaxPayload(it->get<size_t>() + 64 * 1024);
  }
  const auto nonce = info.find("nonce");
  if (nonce == info.end() || !nonce->is_string()) {
    // A server that asks for no signature is not the game's: sign in anyway, with none.
    SendConnect({});
    return;
  }
  // The signer may answer later, when the client is gone, the transport is lost or another try has
  // begun with its own nonce. A signature made for the old nonce is of no use there, so it is
  // dropped.
  endpoint_.sign(nonce->get<std::string>(),
                 [this, alive = std::weak_ptr<bool>(alive_),
                  attempt = attempt_](Result<std::vector<unsigned char>> sig) {
                   if (alive.expired() || attempt != attempt_ || !transport_) return;
                   if (!sig) {
                     Say(LogLevel::Error, "cannot sign in: " + sig.error());
                     Lost(sig.error());
                     return;
                   }
                   SendConnect(sig.value());
                 });
}

void WireClient::SendConnect(const std::vector<unsigned char>& signature) {
  // With no_responders and headers on, the server answers a request nobody listens for with the
  // 503 that Start's reply handler turns into NoResponders.
  nlohmann::json c = {{"verbose", false}, {"pedantic", false}, {"name", "morvelle"},
                      {"lang", "cpp"},    {"version", "1"},    {"protocol", 1},
                      {"echo", true},     {"headers", true},   {"no_responders", true}};
  if (!signature.empty()) {
    c["nkey"] = endpoint_.publicKey;
    c["sig"] = Base64Url(signature);
  }
  std::string out = "CONNECT " + c.dump() + "\r\n";
  // Each subscription is sent again under its old sid, so handlers go on working after a
  // reconnection without their owners doing anything.
  for (const auto& [sid, sub] : subs_) out += SubFrame(sub.subject, sid);
  out += "PING\r\n";
  // The new connection's first PONG belongs to the PING above, so the queue has to hold exactly
  // one entry, an empty one.
  pongWaiters_.clear();
  pongWaiters_.emplace_back();
  handshaken_ = true;
  SendRaw(out);
}

void WireClient::SendRaw(std::string_view bytes) {
  if (transport_) transport_->Send(bytes);
}

uint64_t WireClient::Subscribe(std::string subject, Handler handler, std::function<void()> denied) {
  // Sids are not used twice, so a late message for a removed subscription cannot reach a newer
  // handler.
  const uint64_t sid = nextSid_++;
  if (state_ == CloudConnection::Online) SendRaw(SubFrame(subject, sid));
  subs_[sid] = Subscription{std::move(subject), std::make_shared<Handler>(std::move(handler)),
                            std::move(denied)};
  return sid;
}

// The PONG comes after the server has handled all that was sent before the PING, so true means it
// got that far; losing the link first gives false. When not online, false comes from a later Poll
// and not from inside this call.
void WireClient::Flush(std::function<void(bool)> done) {
  if (state_ != CloudConnection::Online) {
    unsentFlushes_.push_back(std::move(done));
    return;
  }
  pongWaiters_.push_back(std::move(done));
  SendRaw("PING\r\n");
}

void WireClient::Unsubscribe(uint64_t sid) {
  if (subs_.erase(sid) == 0) return;
  if (state_ == CloudConnection::Online) SendRaw(UnsubFrame(sid));
}

// True means the frame was handed to the transport, not that the server has it. False means not
// online, a bad subject or headers that cannot be encoded, and nothing was sent.
bool WireClient::Publish(std::string_view subject, std::string_view reply,
                         const WireHeaders* headers, std::string_view payload) {
  if (state_ != CloudConnection::Online || !IsWireSubject(subject)) return false;
  if (headers != nullptr && !headers->empty()) {
    Result<std::string> block = EncodeHeaders(*headers);
    if (!block) return false;
    SendRaw(HpubFrame(subject, reply, block.value(), payload));
  } else {
    SendRaw(PubFrame(subject, reply, payload));
  }
  return true;
}

// The callback is kept in pending_ and does not run inside this call, so the caller may finish its
// own changes first. A negative time-out takes the endpoint's default. The subject is kept too, to
// match a later permissions error to this request.
void WireClient::Request(std::string subject, WireHeaders headers, std::string payload,
                         std::function<void(WireReply)> done, int timeoutMs) {
  const uint64_t id = nextRequest_++;
  const int ms = timeoutMs < 0 ? endpoint_.requestTimeoutMs : timeoutMs;
  Pending p{subject, Clock::now() + std::chrono::milliseconds(ms), std::move(done)};
  const std::string reply = replyPrefix_ + std::to_string(id);
  if (!Publish(subject, reply, &headers, payload)) {
    // Answered inside the next Poll, as every answer is.
    unsent_.emplace_back(id, state_ == CloudConnection::Online ? WireReply::Outcome::Denied
                                                               : WireReply::Outcome::Offline);
  }
  pending_[id] = std::move(p);
}

// The entry is erased before the callback runs, so each request ends once; a reply after its
// time-out, or a second reply, finds nothing and is ignored.
void WireClient::Finish(uint64_t id, WireReply reply) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;
  std::function<void(WireReply)> done = std::move(it->second.done);
  pending_.erase(it);
  if (done) done(std::move(reply));
}

void WireClient::FailAll(WireReply::Outcome outcome) {
  std::map<uint64_t, Pending> failing;
  // Requests made by the callbacks go into the emptied pending_ and are not failed in this pass.
  failing.swap(pending_);
  for (auto& [id, p] : failing) {
    if (p.done) p.done(WireReply{outcome, {}});
  }
}

// Has its own random token, so messages to it do not match the reply subscription; the caller
// subscribes to it separately.
std::string WireClient::NewInbox() { return endpoint_.inboxPrefix + "." + Token(random_, 22); }

}  // namespace morvelle
