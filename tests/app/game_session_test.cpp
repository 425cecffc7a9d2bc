/*
 * Runs game sessions inside the test process, on small scenes written to a temporary folder and on
 * the game's own scenes, and checks the trace, the engine's state or the stored preferences. The
 * fixture turns an input script into options. A test then either has the session driven from Setup
 * through Step, until that returns false, to Finish, or steps it by hand to look at the engine
 * between frames. One trace stream serves all runs of a test and is emptied before each run. The
 * last tests cover the settings and compare a traced run with an untraced one.
 */
#include "app/game_session.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/prefs_store.h"
#include "platform/ui/ui.h"
#include "session/scene_names.h"
#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle {
namespace {

using nlohmann::json;
using testing::OfKind;
using testing::SnapshotObject;
using testing::TraceLines;

// A small menu: a button that loads "Second", UI elements that accept or
// refuse input, and a parent-child pair that shows world poses.
constexpr const char* kMenuScene = R"({"scene": "Menu", "objects": [
  {"name": "Manager", "components": [{"type": "GameManagement"}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Play", "components": [
      {"type": "Button", "onClick": [
        {"target": "Manager", "component": "GameManagement", "method": "ChangeScene", "arg": "Second"}]},
      {"type": "Text", "text": "Play"}]},
    {"name": "Name", "components": [{"type": "InputField", "text": "typed"}, {"type": "Text", "text": "label"}]},
    {"name": "Email", "components": [{"type": "InputField"}]},
    {"name": "Sound", "components": [{"type": "Toggle"}]},
    {"name": "Locked", "components": [{"type": "Button", "interactable": false}]},
    {"name": "Hidden", "active": false, "components": [{"type": "Button"}]},
    {"name": "Stick", "components": [{"type": "Joystick"}]}]},
  {"name": "Mover", "position": [1, 2, 3], "rotation": [0, 90, 0], "children": [
    {"name": "Child", "position": [0, 0, 1]}]}]})";

// The target of the Play button. Its one object is enough to tell the two scenes apart in a trace.
constexpr const char* kSecondScene = R"({"scene": "Second", "objects": [{"name": "Floor"}]})";

// Holds the two scenes on disk and the trace stream. Both outlive the sessions, which are local to
// a test or to RunToEnd and write through a pointer to the stream.
class GameSessionTest : public ::testing::Test {
 protected:
  GameSessionTest() {
    testing::WriteFile(dir / "scenes/Menu.json", kMenuScene);
    testing::WriteFile(dir / "scenes/Second.json", kSecondScene);
  }

  // Sets no data folder; tests about the preference store add one themselves. The frame rate is
  // left at its default of 60, on which the times in the scripts and traces rest.
  HeadlessOptions Options(int64_t frames, const std::string& script = "") {
    HeadlessOptions o;
    o.scene = "Menu";
    o.scenesDir = dir / "scenes";
    o.frames = frames;
    Result<InputScript> input = ParseInputScript(script, "in.jsonl");
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. A script that does not parse fails the test and leaves the input
    // empty.
    EXPECT_TRUE(input) << input.error();
    if (input) o.input = input.value();
    return o;
  }

  /// Runs to the end and returns the trace lines.
  std::vector<json> RunToEnd(HeadlessOptions options) {
    // Some tests run several sessions. Without this, the lines of an earlier run would be parsed
    // again with those of the next.
    trace.str("");
    GameSession runner(std::move(options), &trace);
    Status s = runner.Setup();
    EXPECT_TRUE(s) << s.error();
    // The caller gets an empty list after a failed Setup, so it must check the size before it
    // indexes the lines.
    if (!s) return {};
    while (runner.Step()) {
    }
    s = runner.Finish();
    EXPECT_TRUE(s) << s.error();
    return TraceLines(trace.str());
  }

  testing::TempDir dir;
  std::ostringstream trace;
};

TEST_F(GameSessionTest, TraceOpensWithTheSceneAndClosesWithASnapshotThenTheEnd) {
  const auto lines = RunToEnd(Options(3));
  // With no events there are just three lines: the scene, the final snapshot and the end. 3 frames
  // at 60 fps give the end its t of 0.05.
  ASSERT_EQ(lines.size(), 3u) << trace.str();
  EXPECT_EQ(lines[0], json::parse(R"({"kind":"scene","frame":0,"t":0,"name":"Menu"})"));
  EXPECT_EQ(lines[2], json::parse(R"({"kind":"end","frame":3,"t":0.05,"frames":3})"));

  const json& snap = lines[1];
  EXPECT_EQ(snap["kind"], "snapshot");
  EXPECT_EQ(snap["frame"], 3);
  EXPECT_EQ(snap["scene"], "Menu");
  std::vector<std::string> paths;
  // Objects are listed depth first in the order of the scene file, each parent before its
  // children, and inactive ones such as Canvas/Hidden are included.
  for (const auto& o : snap["objects"]) paths.push_back(o["path"]);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"Manager", "Canvas", "Canvas/Play", "Canvas/Name",
                                      "Canvas/Email", "Canvas/Sound", "Canvas/Locked",
                                      "Canvas/Hidden", "Canvas/Stick", "Mover", "Mover/Child"}));
  // World pose: the parent's yaw of 90 turns the child's +z offset to +x.
  EXPECT_EQ(
      SnapshotObject(snap, "Mover/Child"),
      json::parse(R"({"path":"Mover/Child","active":true,"position":[2,2,3],"euler":[0,90,0]})"));
  EXPECT_EQ(SnapshotObject(snap, "Canvas/Hidden")["active"], false);
  // Text only for labels and fields, a label's text before a field's.
  EXPECT_EQ(SnapshotObject(snap, "Canvas/Play")["text"], "Play");
  EXPECT_EQ(SnapshotObject(snap, "Canvas/Name")["text"], "label");
  // An empty field still has a "text" entry, while an object with neither label nor field, such as
  // Manager, has none.
  EXPECT_EQ(SnapshotObject(snap, "Canvas/Email")["text"], "");
  EXPECT_FALSE(SnapshotObject(snap, "Manager").contains("text"));
}

TEST_F(GameSessionTest, EventsApplyInTheirFrameInFileOrderAndSnapshotsShowTheFrameEnd) {
  const auto lines = RunToEnd(Options(4, R"(
{"frame":1,"snapshot":true}
{"frame":2,"type":{"field":"Email","text":"first"}}
{"frame":2,"snapshot":true}
{"frame":2,"type":{"field":"Canvas/Email","text":"mia@example.org"}}
{"t":0.05,"snapshot":true}
)"));
  const auto snaps = OfKind(lines, "snapshot");
  ASSERT_EQ(snaps.size(), 4u) << trace.str();  // three asked for, and the final one
  EXPECT_EQ(snaps[0]["frame"], 1);
  EXPECT_EQ(SnapshotObject(snaps[0], "Canvas/Email")["text"], "");
  EXPECT_EQ(snaps[1]["frame"], 2);
  EXPECT_EQ(SnapshotObject(snaps[1], "Canvas/Email")["text"], "mia@example.org")
      << "a snapshot is taken at the end of its frame, after every event of it";
  EXPECT_EQ(snaps[2]["frame"], 3) << "t=0.05 at 60 fps is frame 3";
  EXPECT_EQ(snaps[3]["frame"], 4);
}

TEST_F(GameSessionTest, InputEventsReachTheInputModelAndTheUi) {
  // The null trace is allowed: this test reads the engine directly after each Step, when it still
  // shows the input of the frame just run.
  GameSession runner(Options(10, R"(
{"frame":1,"key":"space","down":true}
{"frame":1,"axis":"Horizontal","value":0.5}
{"frame":2,"mouse":{"x":10,"y":20,"button":0,"down":true}}
{"frame":2,"touch":{"id":3,"phase":"began","x":900,"y":300}}
{"frame":2,"toggle":{"object":"Sound","value":true}}
{"frame":2,"joystick":{"object":"Stick","x":0,"y":1}}
{"frame":3,"touch":{"id":3,"phase":"ended","x":905,"y":300}}
)"),
                     nullptr);
  ASSERT_TRUE(runner.Setup());
  // These references, and the `stick` pointer below, are kept across steps. That holds because no
  // event here loads another scene.
  Engine& engine = runner.engine();
  const Input& input = engine.input();

  runner.Step();
  EXPECT_TRUE(input.GetKeyDown("space"));
  EXPECT_EQ(input.GetAxis("Horizontal"), 0.5f);

  runner.Step();
  EXPECT_TRUE(input.GetKey("space"));
  // The key went down in frame 1 and is still held in frame 2, so GetKey stays true while
  // GetKeyDown lasts for one frame only.
  EXPECT_FALSE(input.GetKeyDown("space"));
  EXPECT_EQ(input.GetAxis("Horizontal"), 0.5f) << "an axis is held until changed";
  EXPECT_EQ(input.mousePosition(), Vec2(10, 20));
  EXPECT_TRUE(input.GetMouseButtonDown(0));
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).fingerId, 3);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
  EXPECT_TRUE(engine.scene().FindByPath("Canvas/Sound")->GetComponent<Toggle>()->isOn);
  const Joystick* stick = engine.scene().FindByPath("Canvas/Stick")->GetComponent<Joystick>();
  EXPECT_EQ(stick->Direction(), Vec2(0, 1));

  runner.Step();
  // A touch that ends still counts in the frame of its end, so game code can see the Ended phase.
  ASSERT_EQ(input.touchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(stick->Direction(), Vec2(0, 1)) << "the stick is held until the next joystick event";
  ASSERT_TRUE(runner.Finish());
}

TEST_F(GameSessionTest, UiActionsThatCannotBeCarriedOutWarnAndTheRunGoesOn) {
  struct Case {
    const char* event;
    const char* warning;
  };
  // Each message gives the name as the script wrote it, then the full path of the object found:
  // "Locked" becomes Canvas/Locked. Only the first row also checks the file and line in front.
  const Case cases[] = {
      {R"({"click":"Missing"})",
       "in.jsonl:1: click \"Missing\": no object of that name or path in scene \"Menu\""},
      {R"({"click":"Locked"})",
       "click \"Locked\": the Button of Canvas/Locked is not interactable"},
      {R"({"click":"Hidden"})", "click \"Hidden\": Canvas/Hidden is inactive"},
      {R"({"click":"Manager"})", "click \"Manager\": Manager has no Button"},
      {R"({"toggle":{"object":"Play","value":true}})",
       "toggle \"Play\": Canvas/Play has no Toggle"},
      {R"({"type":{"field":"Nowhere","text":"x"}})",
       "type into \"Nowhere\": no object of that name"},
      {R"({"joystick":{"object":"Hidden","x":1,"y":0}})",
       "joystick \"Hidden\": Canvas/Hidden has no Joystick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    std::string line = c.event;
    // Position 1 is just behind the opening brace, so {"click":"Hidden"} becomes
    // {"frame":1,"click":"Hidden"}.
    line.insert(1, "\"frame\":1,");
    const auto lines = RunToEnd(Options(2, line));
    const auto logs = OfKind(lines, "log");
    // Exactly one log line: the action warns once, and the second frame adds nothing.
    ASSERT_EQ(logs.size(), 1u) << trace.str();
    EXPECT_EQ(logs[0]["level"], "warning");
    EXPECT_EQ(logs[0]["frame"], 1);
    EXPECT_NE(logs[0]["text"].get<std::string>().find(c.warning), std::string::npos)
        << logs[0]["text"];
    EXPECT_EQ(lines.back()["frames"], 2);
  }
}

TEST_F(GameSessionTest, AClickThatLoadsASceneShowsAsASceneLine) {
  // The click goes through the button's onClick entry in the scene file, which calls ChangeScene
  // on Manager with "Second".
  const auto lines = RunToEnd(Options(4, R"({"frame":2,"click":"Play"})"));
  const auto scenes = OfKind(lines, "scene");
  ASSERT_EQ(scenes.size(), 2u) << trace.str();
  EXPECT_EQ(scenes[1]["name"], "Second");
  EXPECT_EQ(scenes[1]["frame"], 2) << "the load is carried out at the end of the click's frame";
  EXPECT_EQ(OfKind(lines, "snapshot").back()["scene"], "Second");
}

TEST_F(GameSessionTest, AQuitEndsTheRunAfterItsFrame) {
  const auto lines = RunToEnd(Options(100, R"({"frame":4,"quit":true})"));
  ASSERT_GE(lines.size(), 3u);
  const size_t n = lines.size();
  // The quit line comes before the final snapshot and the end. Its t is 4 / 60, written with six
  // significant digits.
  EXPECT_EQ(lines[n - 3], json::parse(R"({"kind":"quit","frame":4,"t":0.0666667})"));
  EXPECT_EQ(lines[n - 2]["kind"], "snapshot");
  EXPECT_EQ(lines[n - 1]["frames"], 4);
}

TEST_F(GameSessionTest, EventsAfterTheLastFrameAreReportedAsNotApplied) {
  const auto lines =
      RunToEnd(Options(2, "{\"frame\":2,\"snapshot\":true}\n{\"frame\":5,\"click\":\"Play\"}\n"));
  const auto logs = OfKind(lines, "log");
  ASSERT_EQ(logs.size(), 1u) << trace.str();
  EXPECT_EQ(
      logs[0]["text"],
      "in.jsonl: 1 event(s) from line 2 on come after the last frame (2) and were not applied");
  EXPECT_EQ(lines.back()["kind"], "end");
}

TEST_F(GameSessionTest, SetupFailuresSayWhy) {
  HeadlessOptions unknownScene = Options(1);
  unknownScene.scene = "Nope";
  HeadlessOptions noFolder = Options(1);
  noFolder.scenesDir = dir / "missing";
  struct Case {
    const char* name;
    HeadlessOptions options;
    const char* message;
  };
  const Case cases[] = {
      {"unknown scene", unknownScene,
       "cannot load scene \"Nope\": no scene named \"Nope\" (known: Menu, Second)"},
      {"no scene folder", noFolder, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameSession runner(c.options, nullptr);
    Status s = runner.Setup();
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find(c.message), std::string::npos) << s.error();
    // A failed Setup leaves the session not running, so a caller that tests Running() does not go
    // on to step it.
    EXPECT_FALSE(runner.Running());
  }
}

TEST_F(GameSessionTest, AStoreHeldByAnotherGameIsRefused) {
  // `held` keeps the store open until the test ends. The refusal therefore works between two users
  // in one process too, not only between two programs.
  Result<std::unique_ptr<PrefsStore>> held = PrefsStore::Open(PrefsFileIn(dir / "data"));
  ASSERT_TRUE(held) << held.error();
  HeadlessOptions o = Options(1);
  o.dataDir = dir / "data";
  GameSession runner(o, nullptr);
  Status s = runner.Setup();
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("cannot open the preference store"), std::string::npos) << s.error();
  EXPECT_NE(s.error().find("in use"), std::string::npos) << s.error();
}

TEST_F(GameSessionTest, PreferencesAreWrittenBackDuringTheRunAndAtTheEnd) {
  // 200 is more than the 71 steps taken below, so the run does not reach its last frame while
  // write-backs are being counted.
  HeadlessOptions o = Options(200);
  o.dataDir = dir / "data";
  {
    // The inner block destroys the session before the store is opened again; a store still held
    // would be refused as in use.
    GameSession runner(o, nullptr);
    ASSERT_TRUE(runner.Setup());
    // Prefs is reached through static calls, so this must come after Setup, which connects them to
    // the session's store.
    Prefs::SetInt("Coins", 7);
    runner.Step();
    EXPECT_EQ(runner.prefs().WriteBackCount(), 1) << "the first change is written at the frame end";
    Prefs::SetInt("Coins", 8);
    // The first write-back was at frame 1. Frame 31 is half a second later, so the new value has
    // to wait.
    for (int i = 0; i < 30; ++i) runner.Step();
    EXPECT_EQ(runner.prefs().WriteBackCount(), 1) << "at most one write-back a second";
    // Now at frame 71, 70 frames after the first write-back and so past the 60 that make a second.
    for (int i = 0; i < 40; ++i) runner.Step();
    EXPECT_EQ(runner.prefs().WriteBackCount(), 2);
    // No step follows this change, so only Finish can write it.
    Prefs::SetString("Name", "mia");
    ASSERT_TRUE(runner.Finish());
  }
  Result<std::unique_ptr<PrefsStore>> store = PrefsStore::Open(PrefsFileIn(dir / "data"));
  ASSERT_TRUE(store) << store.error() << " (the run must release the store)";
  EXPECT_EQ(store.value()->GetInt("Coins"), 8);
  EXPECT_EQ(store.value()->GetString("Name"), "mia")
      << "changes of the last second are flushed at the end";
}

// The game's own start-up scene.
class StartupSceneTest : public GameSessionTest {
 protected:
  // Builds on Options for the frame count and the script, then replaces the small menu with the
  // real scene from the source tree.
  HeadlessOptions StartupOptions(int64_t frames, const std::string& script) {
    HeadlessOptions o = Options(frames, script);
    o.scene = kStartupScene;
    o.scenesDir = std::string(MORVELLE_SOURCE_DIR) + "/scenes";
    return o;
  }
  // The snapshots at frames 30 and 66 lie on either side of one second. The click and the typing
  // share frame 72 and run in the order written, the click on SignUpButton first.
  static constexpr const char* kScript = R"(
{"t":0.5,"snapshot":true}
{"t":1.1,"snapshot":true}
{"t":1.2,"click":"SignUpButton"}
{"t":1.2,"type":{"field":"UsernameInput","text":"mia"}}
{"t":1.25,"key":"space","down":true}
)";
};

TEST_F(StartupSceneTest, TheLoginFormShowsAfterOneSecond) {
  const auto lines = RunToEnd(StartupOptions(90, kScript));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front()["name"], kStartupScene);
  const auto snaps = OfKind(lines, "snapshot");
  // The two snapshots asked for and the final one, which shows what was typed at 1.2 s.
  ASSERT_EQ(snaps.size(), 3u) << trace.str();
  EXPECT_EQ(SnapshotObject(snaps[0], "Canvas/LoginForm")["active"], false);
  EXPECT_EQ(SnapshotObject(snaps[1], "Canvas/LoginForm")["active"], true);
  EXPECT_EQ(SnapshotObject(snaps[2], "Canvas/LoginForm/RegisterPanel/UsernameInput")["text"],
            "mia");
  EXPECT_EQ(lines.back()["frames"], 90);
}

TEST_F(StartupSceneTest, TwoRunsOfTheSameOptionsWriteTheSameTrace) {
  RunToEnd(StartupOptions(90, kScript));
  // A copy is needed, because the next RunToEnd empties the stream.
  const std::string first = trace.str();
  RunToEnd(StartupOptions(90, kScript));
  // Two empty traces would also be equal, so this makes sure that there is something to compare.
  EXPECT_GT(first.size(), 1000u);
  EXPECT_EQ(first, trace.str());
}

}  // namespace
}  // namespace morvelle

namespace morvelle {
namespace {

// The url takes effect only when the backend is "nats": with "embedded", the second row's url is
// ignored and the endpoint stays "embedded".
TEST(AppSettingsFromFile, TakeTheCloudEndpointThePrivacyPageAndTheDevelopmentFlag) {
  struct Case {
    const char* settings;
    const char* endpoint;
    const char* page;
    bool development;
  };
  const Case cases[] = {
      {R"({})", "embedded", "", false},
      {R"({"cloud": {"backend": "embedded", "url": "nats://h:1"}})", "embedded", "", false},
      {R"({"cloud": {"backend": "nats", "url": "nats://h:1"}, "privacyPage": "https://p"})",
       "nats://h:1", "https://p", false},
      {R"({"developmentBuild": true})", "embedded", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // A new object for each row, so that a value set by one row cannot show up in the next.
    AppSettings app;
    ApplyAppSettings(nlohmann::json::parse(c.settings), app);
    EXPECT_EQ(app.cloudEndpoint, c.endpoint);
    EXPECT_EQ(app.privacyPageUrl, c.page);
    EXPECT_EQ(app.isDevelopmentBuild, c.development);
  }
}

// Snapshots read every object's world pose, which refreshes transform caches
// and re-arms their listeners: a run that writes no trace (and so takes no
// snapshots) must still play the same game. The hub walk asks for snapshots
// while the cat walks, jumps and turns the camera.
TEST(GameSessionSnapshots, ARunWithoutSnapshotsPlaysTheSameGame) {
  const std::string source = MORVELLE_SOURCE_DIR;
  Result<InputScript> input =
      ParseInputScript(testing::ReadFile(source + "/tests/hub/hub_walk.jsonl"), "hub_walk.jsonl");
  ASSERT_TRUE(input) << input.error();
  // Plays the whole walk once and returns the final pose of each object. The two runs differ only
  // in whether a trace stream is given.
  auto poses = [&](bool withTrace) {
    HeadlessOptions o;
    o.scene = kMainRoomScene;
    o.scenesDir = source + "/scenes";
    // 480 frames are 8 seconds at 60 fps.
    o.frames = 480;
    o.input = input.value();
    std::ostringstream trace;
    GameSession runner(std::move(o), withTrace ? &trace : nullptr);
    Status s = runner.Setup();
    EXPECT_TRUE(s) << s.error();
    std::vector<std::pair<std::string, std::array<float, 7>>> all;
    if (!s) return all;
    while (runner.Step()) {
    }
    // Poses are read only after the last step. Reading them during the run would refresh the
    // transform caches in the untraced run too and hide the difference being tested.
    for (const GameObject* g : runner.engine().scene().AllObjects()) {
      const Vec3 p = g->transform().Position();
      const Quat q = g->transform().Rotation();
      all.push_back({g->Path(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w}});
    }
    EXPECT_TRUE(runner.Finish());
    if (withTrace) {
      // Shows that the traced run did take snapshots; without any, both runs would be alike and
      // the comparison would prove nothing.
      EXPECT_EQ(OfKind(TraceLines(trace.str()), "snapshot").size(), 4u);
    }
    return all;
  };
  const auto traced = poses(true);
  const auto untraced = poses(false);
  ASSERT_FALSE(traced.empty());
  // Compares paths, order and floats exactly, with no tolerance: even a rounding difference means
  // that the two games diverged.
  EXPECT_EQ(untraced, traced);
}

}  // namespace
}  // namespace morvelle
