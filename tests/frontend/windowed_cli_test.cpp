// `morvelle` with a window: no display, a scripted offscreen run with a
// screenshot, and the window's own options.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

struct Outcome {
  int code = -1;
  std::string err;
};

// The lines of a trace that belong to the game's run: the front end's own
// (sound it could not play) are left out.
std::vector<nlohmann::json> GameLines(const std::string& trace) {
  std::vector<nlohmann::json> out;
  for (nlohmann::json& l : testing::TraceLines(trace)) {
    if (l.value("kind", "") == "log" && l.value("text", "").rfind("front end:", 0) == 0) continue;
    out.push_back(std::move(l));
  }
  return out;
}

class WindowedCli : public ::testing::Test {
 protected:
  /// Runs the game through the shell with `env` before it ("NAME=value ...").
  /// Leak checks are off as in this program (see sanitizer_options.cpp).
  Outcome Run(const std::string& env, const std::string& args) {
    const std::string err = (dir / "stderr.txt").string();
    const std::string command =
        env + " ASAN_OPTIONS=detect_leaks=0 XDG_DATA_HOME=" + (dir / "xdg").string() + " " +
        MORVELLE_EXE + " " + args + " >" + (dir / "stdout.txt").string() + " 2>" + err;
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadFile(err)};
  }
  testing::TempDir dir;
};

TEST_F(WindowedCli, WithNoDisplayItSaysSoAndOffersTheHeadlessRunner) {
  const Outcome r = Run("SDL_VIDEODRIVER=dummy", "");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot show the game"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("morvelle --headless"), std::string::npos) << r.err;
}

TEST_F(WindowedCli, AScriptedRunPlaysItsFramesAndSavesTheLastOne) {
  const std::string png = (dir / "shot.png").string();
  const std::string trace = (dir / "trace.jsonl").string();
  const Outcome r = Run("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy",
                        "--frames 3 --size 200x120 --screenshot " + png + " --trace " + trace +
                            " --data-dir " + (dir / "data").string());
  ASSERT_EQ(r.code, 0) << r.err;
  int w = 0, h = 0, n = 0;
  ASSERT_EQ(stbi_info(png.c_str(), &w, &h, &n), 1);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 120);
  const auto ends = testing::OfKind(testing::TraceLines(testing::ReadFile(trace)), "end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].at("frames"), 3);
}

// Whatever was played in the window replays headless to the same trace.
TEST_F(WindowedCli, ARecordedWindowedSessionReplaysHeadlessToTheSameTrace) {
  testing::WriteFile(dir / "session.jsonl", R"({"frame":20,"key":"right","down":true}
{"frame":21,"key":"right","down":false}
{"frame":30,"snapshot":true}
{"frame":40,"touch":{"id":0,"phase":"began","x":700,"y":270}}
{"frame":41,"touch":{"id":0,"phase":"moved","x":550,"y":270}}
{"frame":42,"touch":{"id":0,"phase":"ended","x":550,"y":270}}
{"frame":45,"mouse":{"x":100,"y":100}}
{"frame":60,"snapshot":true}
{"frame":90,"quit":true}
)");
  const std::string data = " --data-dir " + (dir / "data").string();
  const Outcome played =
      Run("SDL_VIDEODRIVER=offscreen", "--scene Morvelle_Tunnel --size 960x540 --input " +
                                           (dir / "session.jsonl").string() + " --record " +
                                           (dir / "recorded.jsonl").string() + " --trace " +
                                           (dir / "window.jsonl").string() + data + "1");
  ASSERT_EQ(played.code, 0) << played.err;
  const Outcome replayed =
      Run("", "--headless --scene Morvelle_Tunnel --input " + (dir / "recorded.jsonl").string() +
                  " --trace " + (dir / "replay.jsonl").string() + data + "2");
  ASSERT_EQ(replayed.code, 0) << replayed.err;

  const std::string recorded = testing::ReadFile(dir / "recorded.jsonl");
  EXPECT_NE(recorded.find(R"({"frame":1,"screen":{"width":960.0,"height":540.0}})"),
            std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find(R"({"frame":20,"key":"right","down":true})"), std::string::npos);
  EXPECT_NE(recorded.find(R"({"frame":90,"quit":true})"), std::string::npos);
  const auto window = GameLines(testing::ReadFile(dir / "window.jsonl"));
  const auto replay = GameLines(testing::ReadFile(dir / "replay.jsonl"));
  ASSERT_EQ(testing::OfKind(window, "snapshot").size(), 3u);
  EXPECT_EQ(window, replay);
}

// The prize hunt's device: the arrow keys and the map's walk move the GPS,
// the phone turned by the mouse turns the compass on top of the profile's
// own turning. Recorded in the window, it replays to the same trace headless
// and in the window.
TEST_F(WindowedCli, ADeviceWalkRecordedInTheWindowReplaysHeadlessAndInTheWindow) {
  testing::WriteFile(dir / "session.jsonl", R"({"frame":30,"snapshot":true}
{"frame":40,"key":"up","down":true}
{"frame":160,"key":"up","down":false}
{"frame":170,"walk":{"east":-6,"north":3}}
{"frame":180,"mouse":{"x":400,"y":300,"button":1,"down":true}}
{"frame":185,"mouse":{"x":480,"y":300}}
{"frame":190,"mouse":{"x":560,"y":300,"button":1,"down":false}}
{"frame":200,"snapshot":true}
{"frame":240,"quit":true}
)");
  testing::WriteFile(dir / "turning.json", R"({"compass": {"degreesPerSecond": 20}})");
  const std::string common = "--scene Morvelle_Navigation --device " +
                             (dir / "turning.json").string() + " --data-dir " +
                             (dir / "data").string();
  const auto run = [&](const std::string& env, const std::string& args, const char* trace) {
    std::filesystem::remove_all(dir / "data");
    const Outcome r = Run(env, common + " " + args + " --trace " + (dir / trace).string());
    EXPECT_EQ(r.code, 0) << r.err;
    return GameLines(testing::ReadFile(dir / trace));
  };
  const std::string offscreen = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy";
  const auto played = run(offscreen,
                          "--size 960x540 --input " + (dir / "session.jsonl").string() +
                              " --record " + (dir / "recorded.jsonl").string(),
                          "played.jsonl");
  const std::string recorded = " --input " + (dir / "recorded.jsonl").string();
  const auto headless = run("", "--headless" + recorded, "headless.jsonl");
  const auto window = run(offscreen, "--size 960x540" + recorded, "window.jsonl");

  const auto snaps = testing::OfKind(played, "snapshot");
  ASSERT_EQ(snaps.size(), 3u);  // two asked for, and the last one
  // Walked towards the prize: nearer than the 36 m where the route stands.
  EXPECT_EQ(testing::SnapshotObject(snaps[1], "Canvas/Distance")["text"], "30");
  EXPECT_NE(testing::ReadFile(dir / "recorded.jsonl").find(R"("walk":{"east":-6.0,"north":3.0})"),
            std::string::npos);
  EXPECT_EQ(played, headless);
  EXPECT_EQ(played, window);
}

TEST_F(WindowedCli, WindowOptionsAreCheckedAndRefusedHeadless) {
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {"--size 12", "--size 12: give the window size as WxH"},
      {"--size 100x9", "each 64 to 16384"},
      {"--mouse-touch sometimes", "--mouse-touch"},
      {"--headless --screenshot a.png", "--screenshot needs the window: drop --headless"},
      {"--headless --size 100x100", "--size needs the window"},
      // Refused before the run, not after it.
      {"--frames 100000 --screenshot " + (dir / "none" / "a.png").string(),
       "--screenshot " + (dir / "none" / "a.png").string() + ": there is no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Run("SDL_VIDEODRIVER=dummy", c.args + " --data-dir " + (dir / "d").string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace morvelle
