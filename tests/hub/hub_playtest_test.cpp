// Scripted sessions in the real hub and gallery scenes (scenes/input/), run by
// the headless runner as `morvelle --headless --input FILE` would run them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/game_session.h"
#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle::testing {
namespace {

std::vector<nlohmann::json> RunScript(const std::string& scriptFile, int64_t frames, TempDir& dir,
                                      const char* scene = "Morvelle_MainRoom") {
  std::ifstream in(std::string(MORVELLE_SOURCE_DIR) + "/scenes/input/" + scriptFile);
  std::stringstream text;
  text << in.rdbuf();
  HeadlessOptions o;
  o.scene = scene;
  o.scenesDir = std::string(MORVELLE_SOURCE_DIR) + "/scenes";
  o.dataDir = dir.path();
  o.frames = frames;
  Result<InputScript> input = ParseInputScript(text.str(), scriptFile);
  EXPECT_TRUE(input) << input.error();
  if (input) o.input = input.value();
  std::ostringstream trace;
  GameSession runner(std::move(o), &trace);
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
  const auto lines = RunScript("hub_to_fuse.jsonl", 9 * 60, dir);
  const auto snapshots = OfKind(lines, "snapshot");
  ASSERT_FALSE(snapshots.empty());
  // Standing by Fuse, the box shows the name and the first sentence.
  EXPECT_EQ(SnapshotObject(snapshots[0], "Canvas/DialogueBox/Box/NPCName").value("text", ""),
            "Fuse");
  EXPECT_EQ(SnapshotObject(snapshots[0], "Canvas/DialogueBox/Box/Dialogue").value("text", ""),
            "Hey, little cat! I am Fuse.");
  const auto scenes = OfKind(lines, "scene");
  ASSERT_FALSE(scenes.empty());
  EXPECT_EQ(scenes.back().value("name", ""), "Morvelle_Navigation");
  for (const auto& l : OfKind(lines, "log")) EXPECT_NE(l.value("level", ""), "error") << l.dump();
}

std::vector<std::string> ScenesOf(const std::vector<nlohmann::json>& lines) {
  std::vector<std::string> names;
  for (const auto& l : OfKind(lines, "scene")) names.push_back(l.value("name", ""));
  return names;
}

TEST(HubPlaytest, APersonWalksToTheGalleryOnIntoTheArGalleryAndBack) {
  TempDir dir;
  const auto lines = RunScript("hub_tour.jsonl", 15 * 60, dir);
  EXPECT_EQ(ScenesOf(lines), (std::vector<std::string>{"Morvelle_MainRoom", "Morvelle_Gallerie",
                                                       "Morvelle_ARGallery", "Morvelle_MainRoom"}));
  // In the AR gallery the phone walked forward and a tap placed a sculpture.
  const auto snapshots = OfKind(lines, "snapshot");
  ASSERT_FALSE(snapshots.empty());
  EXPECT_FALSE(SnapshotObject(snapshots[0], "Sculpture").is_null());
  for (const auto& l : OfKind(lines, "log")) EXPECT_NE(l.value("level", ""), "error") << l.dump();
}

TEST(HubPlaytest, TheGalleryMerchantsTalkEndsInTheWebView) {
  TempDir dir;
  const auto lines = RunScript("gallery_merchant.jsonl", 5 * 60, dir, "Morvelle_Gallerie");
  EXPECT_EQ(ScenesOf(lines), (std::vector<std::string>{"Morvelle_Gallerie", "Morvelle_Webview"}));
  // The web view opens the page its scene names, and says so on screen.
  bool opened = false;
  for (const auto& l : OfKind(lines, "log")) {
    opened |= l.value("text", "") == "Opening web page: https://example.org/";
  }
  EXPECT_TRUE(opened);
  const auto last = OfKind(lines, "snapshot").back();
  EXPECT_NE(SnapshotObject(last, "Canvas/Page").value("text", "").find("https://example.org/"),
            std::string::npos);
}

}  // namespace
}  // namespace morvelle::testing
