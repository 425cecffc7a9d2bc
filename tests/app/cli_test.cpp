// The built `morvelle` executable, run as a player or a script would run it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "platform/prefs/prefs_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

using testing::Outcome;

// Each call starts a new process and hands back its exit code and both output streams, so a test
// sees the game only through these and the files it leaves. `env` holds NAME=value entries.
Outcome RunGame(const testing::TempDir& dir, std::vector<std::string> args,
                const std::vector<std::string>& env = {}) {
  return testing::RunProgram(MORVELLE_EXE, dir, std::move(args), env);
}

// GoogleTest builds a new fixture for each test, so the scripts, stores and traces of one test do
// not meet those of another.
class Cli : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  testing::TempDir dir;
};

TEST_F(Cli, AHeadlessRunWritesItsTraceAndKeepsTheStoreInTheDataFolder) {
  testing::WriteFile(dir / "in.jsonl", "{\"t\":1.1,\"snapshot\":true}\n");
  // At 30 fps the 1.5 seconds come to 45 frames, and the snapshot asked for at 1.1 s falls on
  // frame 33 (1.1 * 30).
  const Outcome r = RunGame(
      dir, {"--headless", "--data-dir", Path("data"), "--input", Path("in.jsonl"), "--seconds",
            "1.5", "--fps", "30", "--seed", "7", "--trace", Path("trace.jsonl")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = testing::TraceLines(testing::ReadFile(dir / "trace.jsonl"));
  // At least four lines: the opening scene, the snapshot asked for, the final snapshot and the
  // end. The check also keeps front() and back() off an empty list.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front()["kind"], "scene");
  EXPECT_EQ(lines.front()["name"], "Morvelle_Login");
  const auto snaps = testing::OfKind(lines, "snapshot");
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(snaps[0]["frame"], 33);
  EXPECT_EQ(testing::SnapshotObject(snaps[0], "Canvas/LoginForm")["active"], true);
  EXPECT_EQ(lines.back()["frames"], 45);
  EXPECT_TRUE(std::filesystem::exists(PrefsFileIn(dir / "data")));
}

TEST_F(Cli, TheTraceCanGoToStandardOutputAndTheDataFolderDefaultsUnderXdgDataHome) {
  // With no --data-dir the store lands in a `morvelle` folder below XDG_DATA_HOME, which points
  // into the temporary folder here. A trace file of `-` means standard output.
  const Outcome r = RunGame(dir, {"--headless", "--frames", "2", "--trace", "-"},
                            {"XDG_DATA_HOME=" + Path("xdg")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = testing::TraceLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["frames"], 2);
  EXPECT_TRUE(std::filesystem::exists(PrefsFileIn(dir / "xdg" / "morvelle")));
}

TEST_F(Cli, TimingsSayWhereTheFramesTimeWentBesideAnIntactTrace) {
  const Outcome r = RunGame(dir, {"--headless", "--scene", "Morvelle_Tunnel", "--data-dir",
                                  Path("data"), "--frames", "30", "--timings", "--trace", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The timings go to standard error, so the trace on standard output can still be parsed. Only
  // the labels are looked for, since the times differ from run to run.
  for (const char* part : {"frame times over 30 frames", "update ", "physics ", "drawing ",
                           "whole frame ", "physics ticks a frame"}) {
    EXPECT_NE(r.err.find(part), std::string::npos) << part << " in: " << r.err;
  }
  const auto lines = testing::TraceLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["frames"], 30) << "the summary stays out of the trace";
}

TEST_F(Cli, ARealtimeRunKeepsToTheClockAndPlaysTheSameFrames) {
  // 30 frames at 60 fps: the last starts 29/60 s after the first.
  const auto start = std::chrono::steady_clock::now();
  // Each of the two runs has its own data folder, so the second does not start from preferences
  // left by the first.
  const Outcome paced = RunGame(dir, {"--headless", "--data-dir", Path("paced"), "--frames", "30",
                                      "--realtime", "--trace", "-"});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(paced.code, 0) << paced.err;
  // Integer division makes this 483 ms. Only a lower bound is checked, because the measured time
  // also holds the start and end of the process, which vary with the machine's load.
  EXPECT_GE(took, std::chrono::milliseconds(29 * 1000 / 60));
  const Outcome fast =
      RunGame(dir, {"--headless", "--data-dir", Path("fast"), "--frames", "30", "--trace", "-"});
  ASSERT_EQ(fast.code, 0) << fast.err;
  EXPECT_EQ(paced.out, fast.out) << "pacing changes when frames run, not what they do";
}

TEST_F(Cli, CtrlCEndsAHeadlessRunWithItsTraceFinished) {
  const std::filesystem::path store = PrefsFileIn(dir / "data");
  // Left alone, this run would last 120 s of real time. The callback gets the process id while the
  // game is running, which is what lets it send the signal.
  const Outcome r =
      testing::RunProgram(MORVELLE_EXE, dir,
                          {"--headless", "--realtime", "--scene", "Morvelle_Tunnel", "--seconds",
                           "120", "--data-dir", Path("data"), "--trace", Path("trace.jsonl")},
                          {}, [&store](pid_t pid) {
                            // The store is opened once the handler is in place; a few frames later,
                            // Ctrl-C.
                            for (int i = 0; i < 600 && !std::filesystem::exists(store); ++i) {
                              // Up to 600 polls of 50 ms give the store 30 s to appear. The bound
                              // keeps the test from waiting for ever on a game that fails to
                              // start.
                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                            }
                            std::this_thread::sleep_for(std::chrono::milliseconds(500));
                            kill(pid, SIGINT);
                          });
  // 128 plus SIGINT's number, 2: the shell's convention for a program ended by Ctrl-C.
  EXPECT_EQ(r.code, 130) << r.err;
  const auto lines = testing::TraceLines(testing::ReadFile(dir / "trace.jsonl"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back()["kind"], "end");
  EXPECT_EQ(lines[lines.size() - 2]["kind"], "snapshot");
  // The full run would be 7200 frames. Fewer show that the signal ended it and not the time limit.
  EXPECT_LT(lines.back()["frames"].get<int>(), 120 * 60);
  EXPECT_TRUE(std::filesystem::exists(store));
}

// The decision is a plain function of three values, so the test needs no display. One value that
// is set is enough for a window: the `offscreen` row has a driver and no display server at all.
TEST(DisplayDecision, AWindowNeedsADisplayServerOrAChosenDriver) {
  struct Case {
    const char *display, *wayland, *driver;
    bool window;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},    {"", "", "", false},
      {":0", nullptr, nullptr, true},        {nullptr, "wayland-0", nullptr, true},
      {nullptr, nullptr, "offscreen", true},
  };
  for (const Case& c : cases) {
    // Streaming a null `const char*` is undefined behaviour, so a missing value is printed as a
    // dash.
    EXPECT_EQ(DisplayAvailable(c.display, c.wayland, c.driver), c.window)
        << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
        << (c.driver ? c.driver : "-");
  }
}

// With no display SDL would quietly open an invisible offscreen window.
TEST_F(Cli, WithNoDisplayTheGameSaysSoAndRunsHeadless) {
  // These entries replace what the test machine may have set; on a desktop the game could
  // otherwise open a real window.
  const std::vector<std::string> noDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};
  const Outcome r =
      RunGame(dir, {"--data-dir", Path("data"), "--frames", "3", "--trace", "-"}, noDisplay);
  // Falling back is not a failure: the exit code stays 0 and all 3 frames are played, with
  // standard error telling of the change.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("running headless"), std::string::npos) << r.err;
  const auto lines = testing::TraceLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["kind"], "end");
  EXPECT_EQ(lines.back()["frames"], 3);

  // A screenshot needs the window, so here the missing display is an error with exit 2 and not a
  // fallback.
  const Outcome shot = RunGame(
      dir, {"--data-dir", Path("data"), "--frames", "3", "--screenshot", Path("s.png")}, noDisplay);
  EXPECT_EQ(shot.code, 2);
  EXPECT_NE(shot.err.find("--screenshot needs the window"), std::string::npos) << shot.err;
}

TEST_F(Cli, BadOptionsAndFilesExitWithTwoAndAMessage) {
  // The first line is valid, so the `:2` in the expected message shows that the reader names the
  // line at fault and not just the file.
  testing::WriteFile(dir / "bad.jsonl",
                     "{\"frame\":1,\"snapshot\":true}\n{\"frame\":2,\"key\":\"a\"}\n");
  testing::WriteFile(dir / "list.json", "[1, 2]");
  testing::WriteFile(dir / "broken.json", "{\n  \"cloud\": \n}\n");
  testing::WriteFile(dir / "typo.json", "{\"clock\": {\"sped\": 2}}");
  // The second point, index 1, has time 0 after a point at time 1, so the route would run
  // backwards.
  testing::WriteFile(dir / "route.json", "{\"location\": {\"route\": [{\"t\": 1}, {\"t\": 0}]}}");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string data = Path("data");
  const Case cases[] = {
      {{"--headless", "--bogus"}, "The following argument was not expected: --bogus"},
      {{"--headless", "--frames", "3", "--seconds", "1"}, "--frames excludes --seconds"},
      {{"--headless", "--fps", "0", "--data-dir", data}, "--fps must be a number above 0"},
      {{"--headless", "--seed", "-1"}, "--seed: must be 0 or more"},
      {{"--headless", "--frames", "ten"}, "--frames"},
      {{"--headless", "--data-dir", data, "--input", Path("bad.jsonl")},
       Path("bad.jsonl") + ":2: key: missing \"down\""},
      {{"--headless", "--data-dir", data, "--input", Path("none.jsonl")},
       Path("none.jsonl") + ": cannot be read"},
      {{"--headless", "--data-dir", data, "--device", Path("list.json")},
       Path("list.json") + ":1: must hold a JSON object"},
      {{"--headless", "--data-dir", data, "--device", Path("typo.json")},
       Path("typo.json") + ": clock.sped: unknown field"},
      {{"--headless", "--data-dir", data, "--device", Path("route.json")},
       Path("route.json") + ": location.route[1].t: must be later than the point before"},
      {{"--headless", "--data-dir", data, "--settings", Path("broken.json")},
       Path("broken.json") + ":3: malformed JSON"},
      {{"--headless", "--data-dir", data, "--scene", "Nowhere"}, "cannot load scene \"Nowhere\""},
      {{"--headless", "--data-dir", data, "--trace", Path("no/such/folder/t.jsonl")},
       "cannot write the trace file"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Some cases give no --data-dir. Pointing the default folder into the temporary one keeps them
    // out of the user's own data.
    const Outcome r = RunGame(dir, c.args, {"XDG_DATA_HOME=" + Path("xdg")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(Cli, PrefsSetThenGetGoThroughTheStoreOfTheDataFolder) {
  const std::string data = Path("data");
  // The value starts with a dash and must still be read as a value, not as an option. Each command
  // is its own process, so the number can only come back through the store on disk.
  Outcome r = RunGame(dir, {"prefs", "--data-dir", data, "set", "MoneyAmount", "int", "-5"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = RunGame(dir, {"prefs", "--data-dir", data, "get", "MoneyAmount"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "-5\n");
  r = RunGame(dir, {"prefs", "--data-dir", data, "get", "Missing"});
  // A key that is not stored exits with 1, which a script can tell from the 2 of bad options.
  EXPECT_EQ(r.code, 1);
}

TEST_F(Cli, VersionNamesTheVersionAndTheCommit) {
  const Outcome r = RunGame(dir, {"--version"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The commit is seven or more hex digits, or the word `unknown`. Each alternative repeats `^`,
  // because `|` binds more loosely than the anchor.
  EXPECT_TRUE(std::regex_search(
      r.out,
      std::regex(
          R"(^morvelle \d+\.\d+\.\d+ \(commit [0-9a-f]{7,}|^morvelle \d+\.\d+\.\d+ \(commit unknown)")))
      << r.out;
}

TEST(ScenesDir, TheVariableThenTheInstalledFolderThenTheSourceTree) {
  testing::TempDir dir;
  const std::filesystem::path prefix = dir / "prefix";
  // Only folders are made, no executables. `build` gets no share/morvelle/scenes, so the
  // build-tree case has nothing installed to find and falls through to the source tree.
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share" / "morvelle" / "scenes");
  std::filesystem::create_directories(dir / "build" / "app");
  const std::filesystem::path source = dir / "source" / "scenes";
  struct Case {
    const char* name;
    std::string variable;
    std::filesystem::path executable;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"the variable wins", "/elsewhere/scenes", prefix / "bin" / "morvelle", "/elsewhere/scenes"},
      {"installed", "", prefix / "bin" / "morvelle", prefix / "share" / "morvelle" / "scenes"},
      {"a build-tree run", "", dir / "build" / "app" / "morvelle", source},
      {"no executable known", "", "", source},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source folder is never created here, so the last resort is returned whether or not it
    // exists.
    EXPECT_EQ(FindScenesDir(c.variable, c.executable, source), c.expected);
  }
}

}  // namespace
}  // namespace morvelle
