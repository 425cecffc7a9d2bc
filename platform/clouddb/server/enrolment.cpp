/*
 * Answers enrolment requests over NATS: the last part of a request's subject names the device, its
 * JSON body carries a public key, and the reply says enrolled, refused or failed. Start checks the
 * options and launches one supervisor thread, which keeps a queue subscription on the current
 * connection. The subscription's handler passes each message to AnswerEnrolment, replies, and
 * after a success has the server reload its rights. Service and handler share a Core, so a request
 * still being handled can outlast the service object.
 */
#include "platform/clouddb/server/enrolment.h"

#include <fmt/format.h>
#include <nats/nats.h>

#include <chrono>

#include "platform/clouddb/cloud_path.h"
#include "platform/clouddb/cloud_value.h"
#include "platform/clouddb/prize_protocol.h"
#include "platform/clouddb/server/provisioning.h"
#include "platform/clouddb/server/served_subscription.h"

namespace morvelle {
namespace {

std::string Answer(std::string_view result, std::string_view message = {}) {
  CloudValue a;
  a["result"] = std::string(result);
  if (!message.empty()) a["message"] = std::string(message);
  return ToJsonText(a);
}

}  // namespace

EnrolmentAnswer AnswerEnrolment(const std::filesystem::path& serverDir, const std::string& deviceId,
                                std::string_view body) {
  // Exceptions are off, so malformed JSON yields a discarded value, which is no object and is
  // refused below. An extra field is refused too: {"publicKey": "K", "x": 1} has size 2.
  const CloudValue request = CloudValue::parse(body, nullptr, false);
  if (!request.is_object() || request.size() != 1 || !request.contains("publicKey") ||
      !request["publicKey"].is_string()) {
    return {Answer("refused", "an enrolment request names the page's public key")};
  }
  Result<EnrolOutcome> outcome =
      CompleteEnrolment(serverDir, deviceId, request["publicKey"].get<std::string>());
  if (!outcome) {
    return {Answer("failed", "the enrolment could not be recorded: " + outcome.error())};
  }
  switch (outcome.value()) {
    case EnrolOutcome::NotPending:
      return {Answer("refused",
                     "this enrolment link was used already or withdrawn; ask for a new one")};
    case EnrolOutcome::BadKey:
      return {Answer("refused", "the page's public key is missing, damaged or not its own")};
    case EnrolOutcome::Enrolled:
      break;
  }
  // The true flag is set on this path alone; it makes the handler reload the server.
  return {Answer("enrolled"), true};
}

struct EnrolmentService::Core {
  EnrolmentServiceOptions options;
  // Atomic because the handler counts on the library's thread while Answered() reads from a
  // caller's.
  std::atomic<uint64_t> answered{0};
};

Result<std::unique_ptr<EnrolmentService>> EnrolmentService::Start(EnrolmentServiceOptions options) {
  if (!options.connection) return Error{"the enrolment service needs a connection"};
  if (Status s = CheckBucketPrefix(options.bucketPrefix); !s) return Error{s.error()};
  if (options.connection->identity().role() != IdentityRole::Admin) {
    return Error{"the enrolment service runs with an administrator's identity"};
  }
  auto core = std::make_shared<Core>();
  core->options = std::move(options);
  std::unique_ptr<EnrolmentService> service(new EnrolmentService(std::move(core)));
  EnrolmentService* s = service.get();
  // The raw pointer stays valid when the unique_ptr is moved to the caller, and the destructor
  // joins the thread before the object goes.
  s->supervisor_ = std::thread([s] { s->Supervise(); });
  return service;
}

EnrolmentService::~EnrolmentService() {
  // The order matters: once joined, the supervisor can neither subscribe again nor touch sub_, so
  // the drop has it alone.
  stop_ = true;
  if (supervisor_.joinable()) supervisor_.join();
  DropServed(&sub_);
}

uint64_t EnrolmentService::Answered() const { return core_->answered.load(); }

// Subscribes again on every replaced connection (the library resubscribes after an ordinary
// reconnection by itself). Copies share a queue group; the folder's lock decides between them.
void EnrolmentService::Supervise() {
  const std::string subject = EnrolSubjectPrefix(core_->options.bucketPrefix) + ".*";
  NatsConnection& conn = *core_->options.connection;
  // The connection that sub_ was made on; null forces a new subscription on the next pass.
  natsConnection* subscribed = nullptr;
  uint64_t mark = 0;
  auto subscribedAt = std::chrono::steady_clock::now();
  bool complained = false;
  while (!stop_) {
    // The short wait lets an offline service notice stop_.
    if (!conn.WaitOnline(std::chrono::milliseconds(200))) continue;
    natsConnection* nc = conn.raw();
    if (nc == subscribed && conn.DeniedSince(mark, subject)) {
      // Rights written by an earlier version: subscribe again once they are rewritten.
      if (!complained) {
        conn.QueueLog(LogLevel::Error,
                      "enrolments: the server's rights do not let the administrator serve "
                      "them; run `morvelle-admin init` (tried again meanwhile)");
        complained = true;
      }
      serving_ = false;
      // Spaces the retries: a denial seen after 0.1 s leaves the subscription in place until 2 s
      // have passed since subscribing, then it is dropped and made anew.
      if (std::chrono::steady_clock::now() - subscribedAt > std::chrono::seconds(2)) {
        subscribed = nullptr;
      }
    }
    if (nc == subscribed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (sub_ != nullptr) {
      DropServed(&sub_);
      serving_ = false;
    }
    // The handler holds the core until the library's last call for this subscription.
    const auto onMessage = [held = core_](natsConnection* c, natsMsg* msg) {
      Core& core = *held;
      const std::string subjectText = natsMsg_GetSubject(msg);
      // The wildcard matches exactly one token, so a subject ending in ".dev7" gives "dev7".
      const std::string device = subjectText.substr(subjectText.rfind('.') + 1);
      const EnrolmentAnswer answer = AnswerEnrolment(
          core.options.serverDir, device,
          std::string_view(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg))));
      const char* reply = natsMsg_GetReply(msg);
      // A message without a reply subject is still decided and counted.
      if (reply != nullptr && *reply != '\0') {
        natsConnection_Publish(c, reply, answer.text.data(), static_cast<int>(answer.text.size()));
        natsConnection_Flush(c);
      }
      ++core.answered;
      if (answer.enrolled) {
        // Only now, with the answer sent: the reload closes the page's connection (its key is
        // no longer allowed). The rights on file are right from now on; a server that misses
        // this reload takes them on its next one, and the page's sign-ins are refused until
        // then (it tries again).
        const Status reloaded =
            core.options.reload ? core.options.reload() : ReloadServer(core.options.serverDir);
        NatsConnection& conn = *core.options.connection;
        conn.QueueLog(LogLevel::Info, "enrolled device " + EscapeCloudKey(device));
        if (!reloaded) {
          conn.QueueLog(LogLevel::Warning,
                        "enrolments: the server has not taken the new rights: " + reloaded.error());
        }
      }
      // The handler owns the message; the body's view and the reply pointer are valid until here.
      natsMsg_Destroy(msg);
    };
    // Taken before subscribing, so a denial that comes back at once still counts against this
    // subscription.
    mark = conn.DenialMark();
    subscribedAt = std::chrono::steady_clock::now();
    natsSubscription* sub = SubscribeServed(nc, subject, "morvelle-enrol", onMessage);
    if (sub == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    sub_ = sub;
    subscribed = nc;
    // A denial arriving later is caught at the top of the loop, which clears serving_.
    serving_ = !conn.DeniedSince(mark, subject);
  }
}

}  // namespace morvelle
