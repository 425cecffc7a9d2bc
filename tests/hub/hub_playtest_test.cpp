// Scripted sessions in the real hub scene, run by the headless runner as
// `morvelle --headless --input FILE` would run them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/headless_runner.h"
#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle::testing {
namespace {

std::vector<nlohmann::json> RunScript(const std::string& scriptFile, int64_t frames, TempDir& dir) {
  std::ifstream in(std::string(MORVELLE_SOURCE_DIR) + "/tests/hub/" + scriptFile);
  std::stringstream text;
  text << in.rdbuf();
  HeadlessOptions o;
  o.scene = "Morvelle_MainRoom";
  o.scenesDir = std::string(MORVELLE_SOURCE_DIR) + "/scenes";
  o.dataDir = dir.path();
  o.frames = frames;
  Result<InputScript> input = ParseInputScript(text.str(), scriptFile);
  EXPECT_TRUE(input) << input.error();
  if (input) o.input = input.value();
  std::ostringstream trace;
  HeadlessRunner runner(std::move(o), &trace);
  Status s = runner.Setup();
  EXPECT_TRUE(s) << s.error();
  if (!s) return {};
  while (runner.Step()) {
  }
  EXPECT_TRUE(runner.Finish());
  return TraceLines(trace.str());
}

TEST(HubPlaytest, TheCatWalksToFuseTalksItThroughAndLandsInNavigation) {
  TempDir dir;
  const auto lines = RunScript("walk_to_fuse.jsonl", 9 * 60, dir);
  const auto snapshots = OfKind(lines, "snapshot");
  ASSERT_FALSE(snapshots.empty());
  // Standing by Fuse, the box shows the name and the first sentence.
  EXPECT_EQ(SnapshotObject(snapshots[0], "Canvas/DialogueBox/Box/NPCName").value("text", ""), "Fuse");
  EXPECT_EQ(SnapshotObject(snapshots[0], "Canvas/DialogueBox/Box/Dialogue").value("text", ""),
            "Hey, little cat! I am Fuse.");
  const auto scenes = OfKind(lines, "scene");
  ASSERT_FALSE(scenes.empty());
  EXPECT_EQ(scenes.back().value("name", ""), "Morvelle_Navigation");
  for (const auto& l : OfKind(lines, "log")) EXPECT_NE(l.value("level", ""), "error") << l.dump();
}

}  // namespace
}  // namespace morvelle::testing
