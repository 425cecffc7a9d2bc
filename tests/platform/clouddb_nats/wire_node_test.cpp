// The browser build's cloud client, compiled for the browser and run under node (its WebSocket
// and WebCrypto), against a real server's WebSocket listener beside a desktop game: sign-in,
// the record written and read, the prize switch watched and claimed in a race with a desktop
// device (exactly one wins), and only the signed one of two push messages taken. Skipped when
// the browser build (scripts/web) or node is not there.
#include <fcntl.h>
#include <nats/nats.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/clouddb/nats_claims.h"
#include "platform/clouddb/server/claim_service.h"
#include "platform/messaging/nats_messaging.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"

extern char** environ;

namespace morvelle {
namespace {

using namespace morvelle::testing;

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Node() {
  for (const char* p : {"/usr/local/bin/node", "/usr/bin/node", "/usr/bin/nodejs"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "";
}

TEST(WireUnderNode, ThePagesClientSignsInWritesWatchesClaimsAndTakesOnlySignedPushes) {
  const std::filesystem::path program =
      std::filesystem::path(MORVELLE_SOURCE_DIR) / "build/web/morvelle-wire-check.js";
  const std::string node = Node();
  if (!std::filesystem::exists(program) || node.empty()) {
    GTEST_SKIP() << "no browser build (scripts/web) or no node";
  }
  NatsTestServer server(/*websocket=*/true);
  server.StartWithBuckets();
  NatsClient admin = OpenAdmin(server);
  std::optional<Status> active;
  admin.Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .SetValue(true, [&](const Status& s) { active = s; });
  ASSERT_TRUE(PumpUntil({admin.db.get()}, [&] { return active.has_value(); }));
  ClaimServiceOptions o;
  o.connection = server.ConnectAdmin();
  o.serverDir = server.serverDir();
  std::unique_ptr<ClaimService> service = std::move(ClaimService::Start(std::move(o)).value());
  NatsClient desktop = OpenDevice(server, "desk");
  std::unique_ptr<ClaimChannel> deskClaims =
      StartNatsClaimChannel(desktop.connection, "morvelle", "desk");

  const std::filesystem::path identity = server.Provision("page1");
  const std::filesystem::path log = server.dir() / "page.log";
  const std::vector<std::string> args{node,
                                      "--experimental-websocket",
                                      "--no-warnings",
                                      program.string(),
                                      "ws://127.0.0.1:" + std::to_string(server.websocketPort()),
                                      identity.string(),
                                      "position1"};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);

  // Once the page is online: the desktop device claims the same prize, and two messages come,
  // one from an administrator and one that is not signed.
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (ReadAll(log).find("online") == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::optional<ClaimAnswer> desk;
  deskClaims->Send("position1", MakeClaimId(), [&](ClaimAnswer a) { desk = a; });
  std::shared_ptr<NatsConnection> sender = server.ConnectAdmin();
  ASSERT_TRUE(sender->WaitOnline(kPatience));
  const std::string forged = R"({"from":"forger"})";
  natsConnection_Publish(sender->raw(), "morvelle.push.page1", forged.data(),
                         static_cast<int>(forged.size()));
  PushMessage m;
  m.from = "Morvelle";
  ASSERT_TRUE(SendPushMessage(*sender, "morvelle", "page1", m, kPatience));

  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0 &&
         std::chrono::steady_clock::now() < end + kPatience) {
    deskClaims->Drain();
    desktop.db->Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(PumpUntil({desktop.db.get()}, [&] {
    deskClaims->Drain();
    return desk.has_value();
  }));
  const std::string out = ReadAll(log);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  for (const char* line :
       {"online\n", "written\n", "read 7\n", "switch \"False\"\n", "push Morvelle\n", "done\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
  }
  EXPECT_EQ(out.find("forger"), std::string::npos) << out;
  const bool pageWon = out.find("claim won") != std::string::npos;
  EXPECT_EQ(pageWon + (desk->result == ClaimResult::Won), 1) << out;
  EXPECT_EQ(out.find("claim refused"), std::string::npos) << out;
}

}  // namespace
}  // namespace morvelle
