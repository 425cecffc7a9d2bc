/*
 * Runs the scene checker over the game's own scenes, which must give no problems, and over small
 * scene folders written to a temporary directory, each with known faults. CheckScenes takes the
 * scene folder and the folders to search for sounds, and returns how many files it checked and a
 * list of problem lines. The tests look for fragments in those lines and also compare their
 * number, so a fault that is reported twice or an unexpected extra one fails too.
 */
#include "app/scene_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/options.h"
#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace morvelle::testing {
namespace {

// Puts each problem on its own line, both for readable failure messages and so that one search
// covers the whole report.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(SceneCheck, EveryGameSceneDrawsWhatCollidesAndNamesWhatExists) {
  const SceneCheckReport report = CheckScenes(ScenesDir(), SoundDirs(ScenesDir()));
  // An empty problem list would also come from a folder with nothing in it, so a least number of
  // files is required as well.
  EXPECT_GE(report.filesChecked, 7);
  EXPECT_TRUE(report.problems.empty()) << Joined(report.problems);
}

// One small scene per fault the check is there to catch, and its sound twin.
TEST(SceneCheck, ReportsEachFaultWithTheFileAndObject) {
  struct Case {
    const char* what;
    const char* object;    // one object of the scene "Bad"
    const char* expected;  // in the one problem reported; empty: none
  };
  // Sizes are compared as drawn and as they collide. A BoxCollider size of 7 × 1 × 20 leaves the
  // mesh at 1 × 1 × 1 and is a fault, while the same numbers on the object's scale stretch both
  // and are fine. A sphere of radius 0.4 is 0.8 across and does not fit a cylinder drawn 1 × 2 ×
  // 1. The crate's box has the mesh's size but sits 2 units above it, which is reported too.
  const Case cases[] = {
      {"a size on the collider only",
       R"({"name":"Floor","components":[{"type":"BoxCollider","size":[7,1,20]},
           {"type":"MeshRenderer","mesh":"box"}]})",
       "Bad.json: Floor: the box mesh is drawn 1 × 1 × 1 but its BoxCollider is 7 × 1 × 20"},
      {"the size on the scale",
       R"({"name":"Floor","scale":[7,1,20],"components":[{"type":"BoxCollider"},
           {"type":"MeshRenderer","mesh":"box"}]})",
       ""},
      {"a coin larger than its pickup",
       R"({"name":"Coin","components":[{"type":"SphereCollider","radius":0.4,"isTrigger":true},
           {"type":"MeshRenderer","mesh":"cylinder"}]})",
       "Coin: the cylinder mesh is drawn 1 × 2 × 1 but its SphereCollider is 0.8 across"},
      {"a disc the size of its pickup",
       R"({"name":"Coin","scale":[0.8,0.8,0.8],"components":[{"type":"SphereCollider",
           "isTrigger":true},{"type":"MeshRenderer","mesh":"disc"}]})",
       ""},
      {"a capsule longer than its mesh",
       R"({"name":"Pole","components":[{"type":"CapsuleCollider","height":4},
           {"type":"MeshRenderer","mesh":"capsule"}]})",
       "Pole: the capsule mesh is drawn 1 × 2 × 1 but its CapsuleCollider is 4 long"},
      {"a box collider off the mesh's centre",
       R"({"name":"Crate","components":[{"type":"BoxCollider","center":[0,2,0]},
           {"type":"MeshRenderer","mesh":"box"}]})",
       "Crate: the box mesh"},
      {"an unknown mesh",
       R"({"name":"Pot","components":[{"type":"MeshRenderer","mesh":"teapot"}]})",
       "Pot: the renderer names the unknown mesh \"teapot\""},
      {"a portal to a missing scene",
       R"({"name":"Portal","components":[{"type":"BoxCollider","isTrigger":true},
           {"type":"ChangeScene","toScene":"Morvelle_Nowhere"}]})",
       "Portal: the ChangeScene portal names the scene \"Morvelle_Nowhere\", which is not a "
       "scene file"},
      {"a button loading a missing scene",
       R"({"name":"Go","components":[{"type":"Button","onClick":[{"target":"Go",
           "component":"GameManagement","method":"ChangeScene","arg":"Morvelle_Elsewhere"}]},
           {"type":"GameManagement"}]})",
       "Go: the button (ChangeScene) names the scene \"Morvelle_Elsewhere\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The scenes the code loads, empty, so that only the case's scene has a problem.
    for (const char* name : {"Morvelle_Login", "Morvelle_MainRoom", "Morvelle_Tunnel",
                             "Morvelle_Navigation", "Morvelle_Webview"}) {
      WriteFile(dir / (std::string(name) + ".json"),
                std::string(R"({"scene":")") + name + R"(","objects":[]})");
    }
    // The case's object is pasted in as JSON text, so each entry of the table has to be one
    // complete object.
    WriteFile(dir / "Bad.json", std::string(R"({"scene":"Bad","objects":[)") + c.object + "]}");
    const SceneCheckReport report = CheckScenes(dir.path(), {dir / "audio"});
    // Five empty scenes and Bad.json make six. The audio folder passed above is never created,
    // which is no problem because none of these scenes lists a clip.
    EXPECT_EQ(report.filesChecked, 6);
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(report.problems.empty()) << Joined(report.problems);
    } else {
      // Exactly one problem is allowed, and the assertion guards the access to problems[0] that
      // follows.
      ASSERT_EQ(report.problems.size(), 1u) << Joined(report.problems);
      EXPECT_NE(report.problems[0].find(c.expected), std::string::npos) << report.problems[0];
    }
  }
}

TEST(SceneCheck, ReportsMissingScenesClipFilesAndTemplates) {
  TempDir dir;
  // Four bytes are no playable sound, but they are enough here: the clip "Here" must pass because
  // its file exists.
  WriteFile(dir / "audio" / "here.wav", "RIFF");
  WriteFile(dir / "Morvelle_Login.json",
            R"({"scene":"Morvelle_Login","objects":[],
                "assets":{"audioClips":{"Here":{"file":"here.wav","length":1},
                                        "Gone":{"file":"music/gone.ogg","length":1}}}})");
  WriteFile(dir / "Morvelle_MainRoom.json",
            R"({"scene":"Morvelle_MainRoom","objects":[{"name":"Spawner","components":[
                {"type":"ObstacleManager","obstaclePrefab":[{"template":"Nothing"}]}]}]})");
  // The link points to itself, so the file is listed in the folder but opening it fails. Unlike a
  // file with its read permission removed, this also fails for a user who may read everything.
  std::filesystem::create_symlink("Loop.json", dir / "Loop.json");
  const SceneCheckReport report = CheckScenes(dir.path(), {dir / "audio", dir.path()});
  const std::string all = Joined(report.problems);
  EXPECT_NE(all.find((dir / "Loop.json").string() + ": cannot be read"), std::string::npos) << all;
  for (const char* scene : {"Morvelle_Tunnel", "Morvelle_Navigation", "Morvelle_Webview"}) {
    EXPECT_NE(all.find(std::string("the game loads the scene \"") + scene), std::string::npos)
        << all;
  }
  EXPECT_NE(all.find("audio clip \"Gone\": its file \"music/gone.ogg\" is in none of the sound "
                     "folders"),
            std::string::npos)
      << all;
  // The quotes belong to the search: they match the clip's name as a problem line would print it,
  // and not the file name here.wav.
  EXPECT_EQ(all.find("\"Here\""), std::string::npos) << all;
  EXPECT_NE(all.find("Nothing"), std::string::npos) << all;
  // One unreadable file, three missing scenes, one missing sound and one unknown template make
  // six. Login and MainRoom are written above, so they are not reported as missing.
  EXPECT_EQ(report.problems.size(), 6u) << all;
}

}  // namespace
}  // namespace morvelle::testing
