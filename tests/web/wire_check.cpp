// Under node, the browser build's cloud client against a real server's WebSocket listener:
// the same client, transport glue and WebCrypto signing the page uses. It signs in with the
// identity file, writes and reads its record, claims a prize and watches its switch go off,
// takes a push message, and prints a line for each step (the test that runs it reads them).
//
//   node --experimental-websocket morvelle-wire-check.js URL IDENTITY_FILE POSITION
#include <emscripten/emscripten.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/clouddb/claims.h"
#include "platform/clouddb/database.h"
#include "platform/clouddb/wire_backend.h"
#include "platform/clouddb/wire_claims.h"
#include "platform/clouddb/wire_client.h"
#include "platform/clouddb/wire_crypto.h"
#include "platform/clouddb/wire_identity.h"
#include "platform/messaging/wire_messaging.h"

namespace {

using namespace morvelle;

// State shared by Step and the callbacks. The database's backend is given a raw pointer to client,
// so client has to stay alive for as long as db is in use.
struct Check {
  std::unique_ptr<WireClient> client;
  std::unique_ptr<CloudDatabase> db;
  std::unique_ptr<ClaimChannel> claims;
  std::unique_ptr<Messaging> push;
  std::string id, position;
  std::optional<DataRequest> read;
  bool online = false, written = false, claimed = false, pushed = false, hidden = false;
  std::chrono::steady_clock::time_point deadline;
};

// A global because the main loop takes a plain function with no argument. It points to the heap
// because main returns while Step is still being called.
Check* check = nullptr;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Flushed line by line, so a reader on a pipe gets each step as it happens rather than when a
  // buffer fills.
  std::fflush(stdout);
}

void Step() {
  Check& c = *check;
  c.db->Drain();
  c.claims->Drain();
  c.push->Drain();
  // The online flag is never cleared, so a reconnect does not write the record, send the claim or
  // add the listener a second time.
  if (!c.online && c.client->State() == CloudConnection::Online) {
    c.online = true;
    Say("online");
    const DatabaseReference record = c.db->RootReference().Child("users").Child(c.id);
    // The read starts from the write's callback, so it cannot overtake the write. The reference is
    // captured by value because this block has ended by then.
    record.SetRawJsonValue(R"({"gold":7})", [record](const Status& s) {
      Say(s ? "written" : "write failed: " + s.error());
      check->read = record.Child("gold").GetValue();
    });
    // The player taps the prize at once, racing whoever else is there.
    c.claims->Send(c.position, MakeClaimId(), [](ClaimAnswer a) {
      Say(std::string("claim ") + std::string(ClaimResultName(a.result)));
      check->claimed = true;
    });
    c.db->RootReference()
        .Child("tickets")
        .Child(c.position)
        .Child("isActive")
        .AddValueChanged([](const ValueChangedEvent& e) {
          if (e.error) return Say("watch failed: " + e.error->message);
          Say("switch " + ToJsonText(e.snapshot.Value()));
          // An event that still shows the switch on is printed and the wait goes on. An error
          // event returns above and leaves hidden unset.
          if (!IsActiveSwitch(e.snapshot.Value())) check->hidden = true;
        });
  }
  if (c.read && c.read->IsCompleted()) {
    Say(c.read->IsFaulted() ? "read failed: " + c.read->ErrorMessage()
                            : "read " + ToJsonText(c.read->Snapshot().Value()));
    // Dropping the request makes its result print once instead of on each later tick.
    c.read.reset();
    c.written = true;
  }
  // The callbacks may finish in any order, so the run ends only when all four flags are set. They
  // mean that a step was answered, with its outcome in the printed lines: a claim that lost the
  // race also sets claimed. The exit is forced because the main loop would otherwise keep the
  // runtime alive.
  if (c.hidden && c.claimed && c.pushed && c.written) {
    Say("done");
    emscripten_force_exit(0);
  }
  // Exit code 1 means the 20 seconds set in main ran out, while 2 is kept for bad arguments or a
  // failed setup.
  if (std::chrono::steady_clock::now() > c.deadline) {
    Say("timed out");
    emscripten_force_exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: morvelle-wire-check URL IDENTITY_FILE POSITION\n");
    return 2;
  }
  Result<WireIdentity> identity = LoadWireIdentity(argv[2]);
  if (!identity) {
    std::fprintf(stderr, "%s\n", identity.error().c_str());
    return 2;
  }
  check = new Check();
  check->id = identity.value().name;
  check->position = argv[3];
  check->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The sign callback shares ownership of this copy of the seed, so it can still sign after main
  // has returned and identity is gone.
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
    std::fprintf(stderr, "%s\n", client.error().c_str());
    return 2;
  }
  check->client = std::move(client.value());
  check->db = CloudDatabase::WithBackend([&](CloudBackend::Post post) {
    WireCloudOptions o;
    o.client = check->client.get();
    return std::unique_ptr<CloudBackend>(
        std::move(WireBackend::Start(std::move(o), std::move(post)).value()));
  });
  check->claims = StartWireClaimChannel(*check->client, "morvelle", check->id);
  check->push = StartWireMessaging(*check->client, "morvelle", check->id,
                                   identity.value().trustedSenders, &BrowserVerify);
  check->push->AddMessageReceived([](const MessageReceivedEvent& m) {
    Say("push " + m.message.from);
    check->pushed = true;
  });
  // The last argument 0 makes this call return at once, so main's return does not end the run.
  // Step goes on at up to 60 calls a second until it forces an exit.
  emscripten_set_main_loop(&Step, 60, 0);
  return 0;
}
