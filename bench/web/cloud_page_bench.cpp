// The far end of the page's cloud benchmark, in a browser page: the page's own cloud client
// (the browser's WebSocket, WebCrypto signing), signed in with a device identity. It watches
// one prize switch and prints each value as it arrives with the wall clock, and claims the
// positions it is told to, timing each round trip on its own clock. It drains its client as
// fast as the page's event loop lets it (the game drains once a frame, adding up to a frame).
//
//   arguments: URL IDENTITY_FILE
//   commands (Module.commands, pushed by the page's driver): "claim KEY"
//   printed: "online", "switch VALUE EPOCH_MICROS", "claim KEY RESULT MICROS", "failed WHY"
#include <emscripten/emscripten.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/database.h"
#include "platform/clouddb/wire_backend.h"
#include "platform/clouddb/wire_claims.h"
#include "platform/clouddb/wire_client.h"
#include "platform/clouddb/wire_crypto.h"
#include "platform/clouddb/wire_identity.h"

namespace {

using namespace morvelle;

struct Far {
  std::unique_ptr<WireClient> client;
  std::unique_ptr<CloudDatabase> db;
  std::unique_ptr<ClaimChannel> claims;
  bool online = false;
};

Far* far = nullptr;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The wall clock in microseconds, on the same scale as the driver's machine clock.
double EpochMicros() {
  return EM_ASM_DOUBLE({ return (performance.timeOrigin + performance.now()) * 1000; });
}

bool NextCommand(std::string& out) {
  std::array<char, 256> buffer{};
  const int got = EM_ASM_INT(
      {
        const c = (Module.commands || []).shift();
        if (!c) return 0;
        stringToUTF8(c, $0, $1);
        return 1;
      },
      buffer.data(), static_cast<int>(buffer.size()));
  if (got == 0) return false;
  out = buffer.data();
  return true;
}

void Step() {
  Far& f = *far;
  f.db->Drain();
  f.claims->Drain();
  if (!f.online && f.client->State() == CloudConnection::Online) {
    f.online = true;
    f.db->RootReference()
        .Child("tickets")
        .Child("position1")
        .Child("isActive")
        .AddValueChanged([](const ValueChangedEvent& e) {
          const double at = EpochMicros();
          if (e.error) return Say("failed the watch: " + e.error->message);
          Say("switch " + ToJsonText(e.snapshot.Value()) + " " + std::to_string(at));
        });
    Say("online");
  }
  std::string command;
  while (NextCommand(command)) {
    if (command.rfind("claim ", 0) != 0) {
      Say("failed: unknown command " + command);
      continue;
    }
    const std::string key = command.substr(6);
    const double start = emscripten_get_now();
    f.claims->Send(key, MakeClaimId(), [key, start](ClaimAnswer a) {
      const double micros = (emscripten_get_now() - start) * 1000.0;
      Say("claim " + key + " " + std::string(ClaimResultName(a.result)) + " " +
          std::to_string(micros));
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    Say("failed: arguments are URL IDENTITY_FILE");
    return 2;
  }
  Result<WireIdentity> identity = LoadWireIdentity(argv[2]);
  if (!identity) {
    Say("failed: " + identity.error());
    return 2;
  }
  far = new Far();
  auto seed = std::make_shared<std::array<uint8_t, 32>>(identity.value().seed);
  WireEndpoint e;
  e.url = argv[1];
  e.publicKey = identity.value().publicKey;
  e.inboxPrefix = identity.value().inboxPrefix;
  e.sign = [seed](std::string nonce, std::function<void(Result<std::vector<unsigned char>>)> done) {
    BrowserSign(*seed, std::move(nonce), std::move(done));
  };
  Result<std::unique_ptr<WireClient>> client = WireClient::Start(std::move(e));
  if (!client) {
    Say("failed: " + client.error());
    return 2;
  }
  far->client = std::move(client.value());
  far->db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
    WireCloudOptions o;
    o.client = far->client.get();
    return std::unique_ptr<CloudBackend>(
        std::move(WireBackend::Start(std::move(o), std::move(post)).value()));
  });
  far->claims = StartWireClaimChannel(*far->client, "morvelle", identity.value().name);
  // As fast as the event loop allows: no frame pacing between drains.
  emscripten_set_main_loop(&Step, 0, 0);
  emscripten_set_main_loop_timing(EM_TIMING_SETIMMEDIATE, 0);
  return 0;
}
