// Private to platform and app: the engine's start-up, stores and backends.
// The enrolment service: makes a browser installation's provisioning link single-use. Operator
// code, run by `morvelle-admin serve-claims` beside the claim service.
//
// `morvelle-admin provision-device --enrol` hands out a one-time enrolment identity (a
// temporary key, provisioning.h) whose only right is to publish on
// "<prefix>.enrol.<device id>" and read its own inbox. The page that opens the link makes an
// Ed25519 key of its own (kept in the browser, never shown), signs in with the temporary key
// and asks on that subject with {"publicKey": "U..."}. The server lets only that enrolment
// publish there, so the subject says which device asks. The service then registers the page's
// key as the device's, removes the enrolment from the rights, answers {"result": "enrolled"}
// and then asks the server to reload its rights. The reload closes the page's connection (its
// key is no longer allowed), which tells the page that its own key is taken from now on; the
// temporary key is refused at sign-in, so the link is useless to anyone else. A request for an
// enrolment no longer waiting (a second page with the same link that signed in before the
// reload) is answered {"result": "refused", "message": "..."}.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/clouddb/nats_connection.h"
#include "platform/core/result.h"

typedef struct __natsSubscription natsSubscription;

namespace morvelle {

struct EnrolmentServiceOptions {
  /// An administrator's connection.
  std::shared_ptr<NatsConnection> connection;
  std::string bucketPrefix = "morvelle";
  /// The server folder, whose rights the service changes.
  std::filesystem::path serverDir;
  /// Makes the running server read its rights again; by default ReloadServer(serverDir).
  std::function<Status()> reload;
};

/// The answer to one enrolment request: its JSON text, and whether the device was enrolled
/// (the server's rights then need a reload, after the answer is sent).
struct EnrolmentAnswer {
  std::string text;
  bool enrolled = false;
};
EnrolmentAnswer AnswerEnrolment(const std::filesystem::path& serverDir, const std::string& deviceId,
                                std::string_view body);

class EnrolmentService {
 public:
  /// Subscribes (in the background, and again on every replaced connection) and serves.
  static Result<std::unique_ptr<EnrolmentService>> Start(EnrolmentServiceOptions options);
  ~EnrolmentService();
  EnrolmentService(const EnrolmentService&) = delete;
  EnrolmentService& operator=(const EnrolmentService&) = delete;

  /// True once subscribed on the current connection.
  bool Serving() const { return serving_.load(); }
  /// Requests answered so far.
  uint64_t Answered() const;

 private:
  struct Core;
  explicit EnrolmentService(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  void Supervise();

  std::shared_ptr<Core> core_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> serving_{false};
  std::thread supervisor_;
  natsSubscription* sub_ = nullptr;
};

}  // namespace morvelle
