// Two `morvelle` processes, each with its own data folder, on one loopback nats-server with
// the claim service: both stand by the same prize and tap it in the same frame. Exactly one
// wins; both end with the prize hidden; the loser keeps "Ticket" 0.
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/game.h"
#include "platform/clouddb/server/claim_service.h"
#include "platform/device/device_id.h"
#include "platform/device/sim_device.h"
#include "platform/device_setup.h"
#include "platform/prefs/prefs_store.h"
#include "platform/render/camera.h"
#include "tests/platform/clouddb_nats/nats_test_server.h"
#include "tests/support/scene_fixture.h"

extern char** environ;

namespace morvelle {
namespace {

constexpr int kTapFrame = 200;  // the prize is on the floor well before this
// Ten seconds after the tap, the processes paced to the clock (a run as fast as the machine
// goes would tap before the cloud has said the prize is there, and end before the claims are
// answered): the claims are answered and heard well within them.
constexpr int kFrames = kTapFrame + 600;
constexpr const char* kProfile = R"({"location": {"route": [
    {"t": 0, "latitude": 50.83525, "longitude": 4.34420}]}})";

void Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}
std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where the placed prize is on the screen at the tap frame: the same scene, profile and frame
// time as the processes, run here (placement does not depend on the cloud).
class PrizePixel : public testing::SceneFixture {
 public:
  void TestBody() override {}
  std::optional<Vec2> At(int frame) {
    SetUpGame(engine);
    UseGameScenes();
    Result<DeviceProfile> p = DeviceProfile::FromJson(nlohmann::json::parse(kProfile), "p.json");
    if (!p || !ConfigureSimulatedDevice(p.value())) return std::nullopt;
    if (!engine.LoadSceneNow("Morvelle_Navigation")) return std::nullopt;
    StepFrames(frame - 1);
    const GameObject* prize = scene().FindByPath("Position1");
    const Camera* camera = Camera::Main(scene());
    std::optional<Vec2> pixel;
    if (prize != nullptr && camera != nullptr) {
      const Vec3 s =
          camera->WorldToScreenPoint(prize->transform().Position(), engine.input().screenSize());
      pixel = Vec2{s.x, s.y};
    }
    engine.scene().Unload();
    SimDevice::Get().Reset();
    return pixel;
  }
};

// A game process whose output (standard output and error) is read as it comes, so that the
// test waits for it to end instead of polling.
struct Game {
  pid_t pid = -1;
  std::unique_ptr<testing::ServerOutput> output = std::make_unique<testing::ServerOutput>();
};

Game Spawn(const std::vector<std::string>& args) {
  Game game;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int out = game.output->OpenForChild();
  if (out < 0) return game;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out, 1);
  posix_spawn_file_actions_adddup2(&files, out, 2);
  const int rc = posix_spawn(&game.pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) {
    game.output->Abandon();
    game.pid = -1;
    return game;
  }
  game.output->StartReading();
  return game;
}

// Waits until the game closes its output (it exited), at most `patience`; kills it past that.
// Its exit code, or -1.
int Wait(Game& game, std::chrono::seconds patience) {
  const bool ended = game.output->WaitClosed(patience);
  if (!ended) kill(game.pid, SIGKILL);
  int status = 0;
  waitpid(game.pid, &status, 0);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TwoPlayers, TappingThePrizeInTheSameFrameGivesOneWinnerAndHidesItForBoth) {
  const std::optional<Vec2> pixel = PrizePixel().At(kTapFrame);
  ASSERT_TRUE(pixel) << "the prize is not placed by frame " << kTapFrame;

  LogCapture log;
  testing::NatsTestServer server;
  server.StartWithBuckets();
  testing::NatsClient admin = testing::OpenAdmin(server);
  std::optional<Status> created;
  admin.Root()
      .Child("tickets")
      .Child("position1")
      .Child("isActive")
      .SetValue(true, [&](const Status& s) { created = s; });
  ASSERT_TRUE(testing::PumpUntil({admin.db.get()}, [&] { return created.has_value(); }));

  const std::filesystem::path settings = server.dir() / "settings.json";
  Write(settings,
        nlohmann::json{
            {"cloud", {{"backend", "nats"}, {"url", server.url()}, {"requestTimeoutMs", 300}}}}
            .dump());
  const std::filesystem::path profile = server.dir() / "device.json";
  Write(profile, kProfile);
  const std::filesystem::path input = server.dir() / "tap.jsonl";
  Write(input,
        nlohmann::json{{"frame", kTapFrame},
                       {"touch", {{"id", 0}, {"phase", "began"}, {"x", pixel->x}, {"y", pixel->y}}}}
                .dump() +
            "\n" +
            nlohmann::json{
                {"frame", kTapFrame + 1},
                {"touch", {{"id", 0}, {"phase", "ended"}, {"x", pixel->x}, {"y", pixel->y}}}}
                .dump() +
            "\n");

  std::vector<std::filesystem::path> data;
  std::vector<std::string> ids;
  for (const char* name : {"a", "b"}) {
    const std::filesystem::path dir = server.dir() / name;
    std::filesystem::create_directories(dir);
    const Result<std::string> id = LoadOrCreateDeviceId(dir);
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(ProvisionDevice(server.serverDir(), id.value(), dir / "cloud-identity.json"));
    data.push_back(dir);
    ids.push_back(id.value());
  }
  server.Reload();

  // The claim service starts once both devices have asked: both tapped the prize while it
  // showed, and their claims race at the service. Until then their claims wait.
  std::shared_ptr<NatsConnection> watcher = server.ConnectAdmin();
  ASSERT_TRUE(watcher->WaitOnline(testing::kPatience));
  natsSubscription* asked = nullptr;
  ASSERT_EQ(natsConnection_SubscribeSync(&asked, watcher->raw(), "morvelle.claim.*"), NATS_OK);
  ASSERT_EQ(natsConnection_Flush(watcher->raw()), NATS_OK);

  std::vector<Game> games;
  for (const std::filesystem::path& dir : data) {
    games.push_back(
        Spawn({MORVELLE_EXE, "--headless", "--scene", "Morvelle_Navigation", "--data-dir",
               dir.string(), "--settings", settings.string(), "--device", profile.string(),
               "--input", input.string(), "--frames", std::to_string(kFrames), "--realtime",
               "--trace", (dir / "trace.jsonl").string()}));
    ASSERT_GT(games.back().pid, 0);
  }
  std::set<std::string> askedBy;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (askedBy.size() < 2 && std::chrono::steady_clock::now() < end) {
    natsMsg* m = nullptr;
    if (natsSubscription_NextMsg(&m, asked, 200) != NATS_OK) continue;
    const std::string subject = natsMsg_GetSubject(m);
    askedBy.insert(subject.substr(subject.rfind('.') + 1));
    natsMsg_Destroy(m);
  }
  natsSubscription_Destroy(asked);
  EXPECT_EQ(askedBy, std::set<std::string>(ids.begin(), ids.end()));
  ClaimServiceOptions o;
  o.connection = server.ConnectAdmin();
  o.serverDir = server.serverDir();
  Result<std::unique_ptr<ClaimService>> service = ClaimService::Start(std::move(o));
  ASSERT_TRUE(service) << service.error();
  ASSERT_TRUE(service.value()->WaitServing(testing::kPatience));

  for (Game& game : games) {
    EXPECT_EQ(Wait(game, std::chrono::seconds(120)), 0) << game.output->Text();
  }

  std::vector<int> tickets;
  for (size_t i = 0; i < data.size(); ++i) {
    Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(PrefsFileIn(data[i]));
    ASSERT_TRUE(store) << store.error();
    tickets.push_back(store.value()->GetInt("Ticket"));
    // The prize is hidden at the end, for the winner and the loser alike.
    const std::string trace = Read(data[i] / "trace.jsonl");
    std::istringstream lines(trace);
    nlohmann::json last;
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.value("kind", "") == "snapshot") last = j;
    }
    ASSERT_TRUE(last.is_object()) << "no snapshot in " << data[i];
    bool seen = false;
    for (const nlohmann::json& object : last["objects"]) {
      if (object["path"] == "Position1") {
        seen = true;
        EXPECT_FALSE(object["active"].get<bool>()) << "the prize still shows for " << ids[i];
      }
    }
    EXPECT_TRUE(seen) << "no prize placed for " << ids[i];
  }
  EXPECT_EQ(tickets[0] + tickets[1], 1) << "exactly one winner";
  const std::string winner = tickets[0] == 1 ? ids[0] : ids[1];
  // Both tapped: the loser was told the prize is gone.
  const std::filesystem::path& loser = tickets[0] == 1 ? data[1] : data[0];
  EXPECT_NE(Read(loser / "trace.jsonl").find("The prize at position1 has already been claimed"),
            std::string::npos);

  DataRequest r = admin.db->RootReference().Child("claims").GetValue();
  ASSERT_TRUE(testing::PumpUntil({admin.db.get()}, [&] { return r.IsCompleted(); }));
  ASSERT_EQ(r.Snapshot().Value().size(), 1u);
  EXPECT_EQ(r.Snapshot().Value().begin()->at("device"), winner);
  DataRequest s =
      admin.db->RootReference().Child("tickets").Child("position1").Child("isActive").GetValue();
  ASSERT_TRUE(testing::PumpUntil({admin.db.get()}, [&] { return s.IsCompleted(); }));
  EXPECT_EQ(s.Snapshot().Value(), "False");
}

}  // namespace
}  // namespace morvelle
