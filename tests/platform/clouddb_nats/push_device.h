// A provisioned device on a test server with push messages started, recording
// its token and the sender of every message it accepts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/clouddb/identity.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/messaging/nats_messaging.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"

namespace morvelle::testing {

struct PushDevice {
  std::shared_ptr<NatsConnection> connection;
  std::unique_ptr<Messaging> push;
  std::vector<std::string> senders;
  std::string token;
};

inline std::unique_ptr<PushDevice> OpenPushDevice(NatsTestServer& server, const std::string& id) {
  auto d = std::make_unique<PushDevice>();
  d->connection = server.Connect(CloudIdentity::Load(server.Provision(id)).value());
  d->push = StartNatsMessaging(d->connection, "morvelle");
  d->push->AddTokenReceived([raw = d.get()](const TokenReceivedEvent& e) { raw->token = e.token; });
  d->push->AddMessageReceived(
      [raw = d.get()](const MessageReceivedEvent& e) { raw->senders.push_back(e.message.from); });
  return d;
}

}  // namespace morvelle::testing
