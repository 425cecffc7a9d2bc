// `morvelle-admin` as an operator uses it: against a real server, on an offline installation's
// tree, and with bad input.
#include "app/admin_command.h"

#include <nats/nats.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clouddb/cloud_file.h"
#include "platform/clouddb/nats_claims.h"
#include "platform/clouddb/server/claim_service.h"
#include "platform/device/device_id.h"
#include "platform/messaging/nats_messaging.h"
#include "tests/app/app_test_support.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"

namespace morvelle {
namespace {

using namespace morvelle::testing;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome Admin(std::vector<std::string> args, const std::atomic<bool>* stop = nullptr) {
  std::ostringstream out, err;
  const int code = RunAdminCommand(args, out, err, stop);
  return {code, out.str(), err.str()};
}

/// An output stream buffer that another thread can wait on, line by line.
class LineSink : public std::streambuf {
 public:
  /// Waits until `n` whole lines have been written; false when the patience ran out.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return lines_ >= n; });
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    std::lock_guard<std::mutex> lock(mutex_);
    text_.push_back(traits_type::to_char_type(c));
    if (c == '\n') {
      ++lines_;
      changed_.notify_all();
    }
    return c;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  size_t lines_ = 0;
};

class AdminCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Start();
    const Outcome init = Admin({"init", "--server-dir", server.serverDir().string()});
    ASSERT_EQ(init.code, 0) << init.err;
  }
  std::vector<std::string> At(std::vector<std::string> args) const {
    args.push_back("--server-dir");
    args.push_back(server.serverDir().string());
    return args;
  }
  NatsTestServer server;
};

TEST_F(AdminCommandTest, CreatesListsAndSwitchesPositionsAndShowsWhoClaimed) {
  Outcome r = Admin(At({"create", "1", "position2", "3"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "position1: created, active\nposition2: created, active\nposition3: created, active\n");
  r = Admin(At({"create", "2"}));
  EXPECT_EQ(r.out, "position2: exists already (active); left as it is\n");
  ASSERT_EQ(Admin(At({"deactivate", "2", "--text"})).code, 0);
  ASSERT_EQ(Admin(At({"deactivate", "10"})).code, 0);
  r = Admin(At({"list"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "position1    active    true\n"
            "position2    inactive  \"False\"\n"
            "position3    active    true\n"
            "position10   inactive  false\n");

  // A device provisioned through the command registers and claims; the claim shows.
  TempDir game;
  r = Admin({"provision-device", "--server-dir", server.serverDir().string(), "--data-dir",
             game.path().string(), "--reload"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string id = LoadOrCreateDeviceId(game.path()).value();
  EXPECT_EQ(Admin({"devices", "--server-dir", server.serverDir().string()}).out, id + "\n");
  Result<CloudIdentity> identity = CloudIdentity::Load(game / "cloud-identity.json");
  ASSERT_TRUE(identity) << identity.error();
  NatsClient device = OpenClient(server, std::move(identity.value()));
  std::optional<Status> wrote;
  device.Root().Child("users").Child(id).SetRawJsonValue(
      "{\"username\":\"mia\\n\\u001b[31m\",\"email\":\"m@x\",\"gold\":35,\"hasClaimed\":true}",
      [&](const Status& s) { wrote = s; });
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] { return wrote.has_value(); }));
  ASSERT_TRUE(*wrote) << wrote->error();
  // The claim goes through the claim service, which records it.
  ClaimServiceOptions service;
  service.connection = server.ConnectAdmin();
  service.serverDir = server.serverDir();
  Result<std::unique_ptr<ClaimService>> claims = ClaimService::Start(std::move(service));
  ASSERT_TRUE(claims) << claims.error();
  std::unique_ptr<ClaimChannel> channel = StartNatsClaimChannel(device.connection, "morvelle", id);
  std::optional<ClaimAnswer> answer;
  channel->Send("position1", "c1", [&](ClaimAnswer a) { answer = std::move(a); });
  ASSERT_TRUE(PumpUntil({device.db.get()}, [&] {
    channel->Drain();
    return answer.has_value();
  }));
  ASSERT_EQ(answer->result, ClaimResult::Won) << answer->message;
  r = Admin(At({"claims"}));
  ASSERT_EQ(r.code, 0) << r.err;
  // The typed name is shown escaped: it cannot break the line or colour the terminal.
  EXPECT_NE(r.out.find("  position1    device " + id + "  username \"mia\\n\\u001b[31m\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(
      std::regex_search(r.out, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  position1 )")))
      << "the time as it is written: " << r.out;
  r = Admin(At({"claims", "--json"}));
  const nlohmann::json line = nlohmann::json::parse(r.out);
  EXPECT_EQ(line["device"], id);
  EXPECT_EQ(line["position"], "position1");
  EXPECT_EQ(line["claim"], "c1");
  EXPECT_EQ(line["username"], "mia\n\u001b[31m");
}

TEST_F(AdminCommandTest, WatchPrintsEveryChangeUntilStopped) {
  ASSERT_EQ(Admin(At({"create", "1"})).code, 0);
  std::atomic<bool> stop{false};
  LineSink lines;
  std::ostream out(&lines);
  std::ostringstream err;
  int code = -1;
  std::thread watcher([&] { code = RunAdminCommand(At({"watch"}), out, err, &stop); });
  // The current value first: from then on the watch sees every change.
  const bool sawCurrent = lines.WaitFor(1);
  if (sawCurrent) {
    EXPECT_EQ(Admin(At({"deactivate", "1", "--text"})).code, 0);
  }
  const bool sawChange = sawCurrent && lines.WaitFor(2);
  stop = true;
  watcher.join();
  ASSERT_TRUE(sawCurrent) << err.str();
  ASSERT_TRUE(sawChange) << err.str();
  EXPECT_EQ(code, 0) << err.str();
  EXPECT_EQ(lines.Text(),
            "tickets/position1/isActive true\ntickets/position1/isActive \"False\"\n");
}

TEST_F(AdminCommandTest, PushReachesTheDevice) {
  std::shared_ptr<NatsConnection> c =
      server.Connect(CloudIdentity::Load(server.Provision("dev-1")).value());
  std::unique_ptr<Messaging> push = StartNatsMessaging(c, "morvelle");
  std::vector<std::string> from;
  bool subscribed = false;
  push->AddTokenReceived([&](const TokenReceivedEvent&) { subscribed = true; });
  push->AddMessageReceived([&](const MessageReceivedEvent& e) { from.push_back(e.message.from); });
  const auto pump = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      push->Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  ASSERT_TRUE(pump([&] { return subscribed; }));
  Outcome r = Admin(At({"push", "--device", "dev-1", "--from", "Morvelle", "--title", "A prize"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "sent to device dev-1\n");
  ASSERT_EQ(Admin(At({"push", "--all", "--from", "Everyone"})).code, 0);
  ASSERT_TRUE(pump([&] { return from.size() == 2; }));
  EXPECT_EQ(from, (std::vector<std::string>{"Morvelle", "Everyone"}));
}

TEST_F(AdminCommandTest, BadInputAndRefusalsGiveClearMessagesAndExitCodes) {
  const std::string serverDir = server.serverDir().string();
  const std::string admin = AdminIdentityFileIn(server.serverDir()).string();
  const std::string device = server.Provision("dev-1").string();
  const HeldLoopbackPort unused;  // nothing listens there
  const std::string nowhere = "nats://127.0.0.1:" + std::to_string(unused.port());
  TempDir other;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {{}, 2, "A subcommand is required"},
      {{"create", "0", "--server-dir", serverDir}, 2, "is not a position"},
      {{"create", "position01", "--server-dir", serverDir}, 2, "is not a position"},
      {{"list"}, 2, "say where the tree is"},
      {{"list", "--data-dir", other.path().string(), "--server-dir", serverDir},
       2,
       "cannot be combined"},
      {{"list", "--url", nowhere, "--identity", admin, "--timeout", "0.3"}, 1, "cannot be reached"},
      {{"list", "--url", "nats://u:secret@127.0.0.1:1", "--identity", admin},
       2,
       "may not hold a user"},
      {{"list", "--url", server.url(), "--identity", device}, 2, "device's identity"},
      {{"provision-device", "--server-dir", serverDir}, 2, "--data-dir"},
      {{"provision-device", "--server-dir", other.path().string(), "--device-id", "x", "--out",
        (other / "x.json").string()},
       2,
       "server folder"},
      {{"provision-device", "--enrol", "--server-dir", serverDir, "--device-id", "x"},
       2,
       "--out FILE"},
      {{"provision-device", "--enrol", "--server-dir", serverDir, "--device-id", "a b", "--out",
        (other / "e.json").string()},
       2,
       "letters, digits"},
      {{"setup-server", "--dir", serverDir}, 1, "already holds a server configuration"},
      {{"revoke-device", "--server-dir", serverDir, "--device-id", "nobody"}, 1, "no device"},
      {{"push", "--all", "--from", "x", "--data-dir", other.path().string()},
       2,
       "through the server"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Outcome r = Admin(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos);
  }
}

TEST_F(AdminCommandTest, ShowsAndDeletesKeysThatAreNoPartOfTheTree) {
  ASSERT_EQ(Admin(At({"create", "1"})).code, 0);
  std::shared_ptr<NatsConnection> admin = server.ConnectAdmin();
  ASSERT_TRUE(admin->WaitOnline(kPatience));
  for (const auto& [bucket, key] : {std::pair{"morvelle_tickets", "tickets.bad=ZZ.isActive"},
                                    std::pair{"morvelle_users", "users.dev1.extra"}}) {
    kvStore* kv = nullptr;
    ASSERT_EQ(js_KeyValue(&kv, admin->jetStream(), bucket), NATS_OK);
    uint64_t revision = 0;
    EXPECT_EQ(kvStore_PutString(&revision, kv, key, "\"x\""), NATS_OK);
    kvStore_Destroy(kv);
  }
  Outcome r = Admin(At({"stray-keys"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "morvelle_users users.dev1.extra\nmorvelle_tickets tickets.bad=ZZ.isActive\n");
  r = Admin(At({"stray-keys", "--delete"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("tickets.bad=ZZ.isActive (deleted)"), std::string::npos) << r.out;
  EXPECT_EQ(Admin(At({"stray-keys"})).out, "no stray keys\n");
  EXPECT_EQ(Admin(At({"list"})).out, "position1    active    true\n");
}

TEST(AdminCommandOffline, ManagesAnOfflineInstallationsTreeButNotWhileTheGameRuns) {
  TempDir game;
  const std::string data = game.path().string();
  Outcome r = Admin({"create", "1", "2", "--data-dir", data});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Admin({"deactivate", "2", "--data-dir", data}).code, 0);
  r = Admin({"list", "--data-dir", data});
  EXPECT_EQ(r.out, "position1    active    true\nposition2    inactive  false\n");
  Result<std::unique_ptr<CloudFile>> held = CloudFile::Open(CloudFileIn(game.path()));
  ASSERT_TRUE(held);
  r = Admin({"list", "--data-dir", data});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("in use by another running game"), std::string::npos) << r.err;
}

TEST(AdminCommandFiles, ServerFolderFilesThatCannotBeTakenGiveTheFileThePlaceAndExitTwo) {
  TempDir dir;
  const std::filesystem::path server = dir / "server";
  ASSERT_TRUE(SetUpServerFolder(server, ServerFolderSettings{}));
  const std::filesystem::path json = server / "server.json";
  const std::filesystem::path record = server / "devices" / "dev.json";
  const std::filesystem::path adminRecord = server / "admins" / "fifo.json";
  const std::filesystem::path identity = server / "admin-identity.json";
  struct Case {
    const char* what;
    std::filesystem::path file;
    std::string text;  ///< empty: the file is made a FIFO nobody writes to
    std::string message;
    int code = 2;
  };
  const std::string fifo = ": not a regular file";
  const Case cases[] = {
      {"a port that is a text", json, R"({"port": "4222"})",
       json.string() + ": \"port\" must be a whole number from 1 to 65535"},
      {"a port that overflows", json, R"({"port": 1e400})",
       json.string() + ":1: number out of range"},
      {"a host that is a number", json, R"({"host": 7})",
       json.string() + ": \"host\" must be a text"},
      {"a prefix that is a list", json, R"({"bucketPrefix": ["x"]})",
       json.string() + ": \"bucketPrefix\" must be a text"},
      {"not an object", json, "[]", json.string() + ":1: must hold a JSON object"},
      {"a device record whose id is a number", record, R"({"deviceId": 5, "publicKey": "U"})",
       record.string() + ": \"deviceId\" must be a text"},
      {"a device record whose key is a list", record, R"({"deviceId": "d", "publicKey": []})",
       record.string() + ": \"publicKey\" must be a text"},
      {"server.json a FIFO", json, "", json.string() + fifo},
      {"a device record a FIFO", record, "", record.string() + fifo},
      {"an administrator record a FIFO", adminRecord, "", adminRecord.string() + fifo},
      {"an administrator record that is not JSON", adminRecord, "{", adminRecord.string()},
      {"the administrator's identity a FIFO", identity, "", identity.string() + fifo},
  };
  const std::string original = testing::ReadFile(json);
  const std::string originalIdentity = testing::ReadFile(identity);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.text.empty()) {
      std::filesystem::remove(c.file);
      ASSERT_EQ(mkfifo(c.file.c_str(), 0600), 0);
    } else {
      testing::WriteFile(c.file, c.text);
    }
    // server.json is read by every command that names the folder; device records by those
    // that list or rewrite the devices.
    const std::string folder = server.string();
    // The administrator's identity is read by the commands that connect, its record by those
    // that rewrite the server's rights; every record is checked before any is changed.
    std::vector<std::vector<std::string>> all;
    if (c.file == json || c.file == identity) all.push_back({"list", "--server-dir", folder});
    if (c.file == record || c.file == adminRecord) {
      all.push_back({"devices", "--server-dir", folder});
      all.push_back({"revoke-device", "--server-dir", folder, "--device-id", "dev-1"});
    }
    if (c.file != identity) {
      all.push_back({"provision-device", "--server-dir", folder, "--device-id", "dev-2", "--out",
                     (dir / "dev-2.json").string()});
    }
    for (const std::vector<std::string>& args : all) {
      SCOPED_TRACE(args[0]);
      const Outcome r = Admin(args);
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::filesystem::remove(c.file);
    testing::WriteFile(json, original);
    testing::WriteFile(identity, originalIdentity);
    std::filesystem::remove(record);
  }
}

TEST(Provisioning, ManyAtOnceLoseNoDeviceAndShareNoFile) {
  TempDir dir;
  const std::filesystem::path server = dir / "server";
  ASSERT_TRUE(SetUpServerFolder(server, ServerFolderSettings{}));
  constexpr int kDevices = 24;
  std::vector<std::string> failures(kDevices);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDevices; ++i) {
    threads.emplace_back([&, i] {
      const std::string id = "dev-" + std::to_string(i);
      Result<CloudIdentity> made = ProvisionDevice(server, id, dir / (id + ".json"));
      if (!made) failures[i] = made.error();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  Result<std::vector<std::string>> devices = ProvisionedDevices(server);
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_EQ(devices.value().size(), static_cast<size_t>(kDevices));
  const std::string auth = testing::ReadFile(server / "auth.conf");
  for (int i = 0; i < kDevices; ++i) {
    EXPECT_NE(auth.find("dev-" + std::to_string(i)), std::string::npos) << i;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(server)) {
    EXPECT_EQ(entry.path().string().find(".new"), std::string::npos) << entry.path();
  }
}

TEST(CloudConnection, AnUnreachableServerIsSaidOnceAndTheTriesGoOn) {
  TempDir dir;
  Result<CloudIdentity> id = CloudIdentity::Generate(IdentityRole::Device, "dev-1");
  ASSERT_TRUE(id);
  const HeldLoopbackPort unused;  // nothing listens there
  const std::string nowhere = "nats://127.0.0.1:" + std::to_string(unused.port());
  Result<std::shared_ptr<NatsConnection>> c =
      NatsConnection::Start(NatsEndpoint{nowhere, std::move(id.value()), 500, 300});
  ASSERT_TRUE(c) << c.error();
  LogCapture log;
  ASSERT_TRUE(c.value()->WaitOffline(kPatience));
  // The tries go on after it was said: a few more rounds fail, and the line stays single.
  const uint64_t triedWhenSaid = c.value()->FailedTries();
  for (uint64_t more = 1; more <= 3; ++more) {
    EXPECT_TRUE(c.value()->WaitFailedTries(triedWhenSaid + more, kPatience));
    c.value()->FlushLog();
  }
  EXPECT_EQ(log.Count(LogLevel::Warning, "the server cannot be reached"), 1);
  c.value()->Close();
}

}  // namespace
}  // namespace morvelle
