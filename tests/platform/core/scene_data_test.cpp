// Scenes and templates built from data: objects, fields, references,
// templates, and the errors the loader reports.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/scene.h"
#include "tests/platform/core/core_fixture.h"
#include "tests/support/temp_dir.h"

namespace morvelle::testing {
namespace {

using SceneData = CoreFixture;

// Unlike a gtest assertion helper this returns a plain bool, so a failure doesn't print the two
// vectors.
bool Near(Vec3 a, Vec3 b, float eps = 1e-4f) { return Distance(a, b) < eps; }

TEST_F(SceneData, BuildsObjectsChildrenComponentsAndFields) {
  // Sets one field of each plain kind, with the value 255 for "small" as the largest that fits;
  // 256 is rejected in the loader error test.
  LoadSceneJson(R"({"scene": "Fields", "objects": [
    {"name": "Root", "tag": "Player", "layer": "UI", "position": [1, 2, 3], "rotation": [0, 90, 0],
     "scale": [2, 2, 2],
     "components": [{"type": "Probe", "flag": true, "count": -7, "small": 255, "speed": 2.5,
                     "label": "hi", "offset": [1, 0, -1], "turn": [0, 90, 0], "tint": "#ff000080",
                     "steps": [3, 1, 2]},
                    {"type": "HookRecorder", "enabled": false}],
     "children": [{"name": "Child", "position": [0, 0, 1], "active": false},
                  {"name": "Second", "layer": 8}]}
  ]})");
  EXPECT_EQ(engine.ActiveSceneName(), "Fields");
  GameObject* root = Find("Root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->tag(), "Player");
  // The name "UI" resolves to layer 5, while a number such as the second child's 8 is taken as it
  // is.
  EXPECT_EQ(root->layer(), 5);
  EXPECT_EQ(root->transform().ChildCount(), 2);
  EXPECT_EQ(root->transform().GetChild(1)->gameObject().layer(), 8);
  EXPECT_FALSE(Find("Root/Child")->activeSelf());
  // The child sits one unit along the root's forward, which the yaw turned to +x, doubled by scale.
  EXPECT_TRUE(Near(Find("Root/Child")->transform().Position(), {3, 2, 3}));

  const Probe* p = root->GetComponent<Probe>();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->flag);
  EXPECT_EQ(p->count, -7);
  EXPECT_EQ(p->small, 255);
  EXPECT_FLOAT_EQ(p->speed, 2.5f);
  EXPECT_EQ(p->label, "hi");
  EXPECT_EQ(p->offset, Vec3(1, 0, -1));
  EXPECT_LT(Angle(p->turn, Quat::Euler(0, 90, 0)), 0.01f);
  EXPECT_FLOAT_EQ(p->tint.r, 1.0f);
  // The last two hex digits are alpha: 0x80 is 128 of 255, slightly more than a half.
  EXPECT_NEAR(p->tint.a, 128.0f / 255.0f, 1e-6);
  EXPECT_EQ(p->steps, (std::vector<int>{3, 1, 2}));
  // A disabled component is still built and still found by GetComponent.
  EXPECT_FALSE(root->GetComponent<HookRecorder>()->enabled());
}

// One Probe at Root/Mid/Here names objects by absolute and relative paths.
TEST_F(SceneData, ReferencesResolveByAbsoluteAndRelativePath) {
  struct Case {
    const char* ref;
    const char* expected;
  };
  // Paths without a leading dot start at the top of the scene. "." is the object that holds the
  // Probe, Here, and each ".." goes up one parent: "../../Mid/Leaf" goes from Here to Mid to Root,
  // then down again through Mid to Leaf.
  const Case cases[] = {
      {"Root", "Root"},
      {"Root/Mid/Leaf", "Root/Mid/Leaf"},
      {"Other", "Other"},
      {".", "Root/Mid/Here"},
      {"./Below", "Root/Mid/Here/Below"},
      {"..", "Root/Mid"},
      {"../Leaf", "Root/Mid/Leaf"},
      {"../../Mid/Leaf", "Root/Mid/Leaf"},
      {"../..", "Root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    // The path is spliced in between two raw strings, and the whole scene is rebuilt for every
    // row.
    const std::string json = std::string(R"({"objects": [
      {"name": "Root", "children": [{"name": "Mid", "children": [
        {"name": "Here", "components": [{"type": "Probe", "target": {"ref": ")") +
                             c.ref + R"("}}],
         "children": [{"name": "Below"}]},
        {"name": "Leaf"}]}]},
      {"name": "Other"}]})";
    LoadSceneJson(json);
    const Probe* p = Get<Probe>("Root/Mid/Here");
    ASSERT_NE(p, nullptr);
    // Has to be an ASSERT, since the next line dereferences the reference.
    ASSERT_TRUE(p->target);
    EXPECT_EQ(p->target->Path(), c.expected);
  }
}

TEST_F(SceneData, ComponentReferencesTakeTheFirstComponentOfThatType) {
  LoadSceneJson(R"({"objects": [
    {"name": "P", "components": [{"type": "Probe", "recorder": {"ref": "R"},
                                  "targets": [{"ref": "R"}, null, {"ref": "./Kid"}]}],
     "children": [{"name": "Kid"}]},
    {"name": "R", "components": [{"type": "Probe"}, {"type": "HookRecorder"}, {"type": "HookRecorder"}]}
  ]})");
  const Probe* p = Get<Probe>("P");
  // R carries a Probe first and then two HookRecorders, so this checks for the first component of
  // the field's type, not simply the first one on the object.
  EXPECT_EQ(p->recorder.get(), Find("R")->GetComponents<HookRecorder>().front());
  // A null in the list keeps its place as an empty reference, so the entries after it don't move
  // up.
  ASSERT_EQ(p->targets.size(), 3u);
  EXPECT_EQ(p->targets[0].get(), Find("R"));
  EXPECT_FALSE(p->targets[1]);
  EXPECT_EQ(p->targets[2].get(), Find("P/Kid"));
}

// Tower names its own child in both ways, by a path from the template's root ("Tower/Top") and by
// a relative one ("./Top"), and also refers to a second template. The tests can so tell references
// inside an instance from references to templates.
constexpr const char* kTemplates = R"({"objects": [{"name": "Holder"}, {"name": "Spawner",
    "components": [{"type": "Probe", "spawn": {"template": "Tower"}}]}],
  "templates": {
    "Tower": {"name": "Tower", "position": [5, 5, 5],
              "components": [{"type": "Probe", "target": {"ref": "Tower/Top"}, "spawn": {"template": "Coin"},
                              "recorder": {"ref": "./Top"}}],
              "children": [{"name": "Top", "position": [0, 1, 0], "components": [{"type": "HookRecorder"}]}]},
    "Coin": {"name": "Coin", "components": [{"type": "HookRecorder"}]}
  }})";

TEST_F(SceneData, TemplatesInstantiateAtAPoseUnderAParentWithTheirOwnReferences) {
  LoadSceneJson(kTemplates);
  EXPECT_EQ(scene().Roots().size(), 2u) << "templates are not scene objects";
  // The field holds a handle to the template, which compares equal to the one found by name.
  const TemplateRef tower = Get<Probe>("Spawner")->spawn;
  ASSERT_TRUE(tower);
  EXPECT_EQ(tower, scene().FindTemplate("Tower"));

  // Without a pose the instance takes the position written in the template, {5, 5, 5}. The second
  // call overrides position and rotation and adds a parent.
  GameObject* first = scene().Instantiate(tower);
  GameObject* second =
      scene().Instantiate(tower, {10, 0, 0}, Quat::Euler(0, 90, 0), &Find("Holder")->transform());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(Near(first->transform().Position(), {5, 5, 5}));
  EXPECT_TRUE(Near(second->transform().Position(), {10, 0, 0}));
  EXPECT_LT(Angle(second->transform().Rotation(), Quat::Euler(0, 90, 0)), 0.01f);
  // The instance keeps the template's name, so its path is the parent's plus "Tower".
  EXPECT_EQ(second->Path(), "Holder/Tower");

  // Each instance's references point into that instance.
  const Probe* p1 = first->GetComponent<Probe>();
  const Probe* p2 = second->GetComponent<Probe>();
  // Both instances came from the same data and have the same names. Comparing addresses is what
  // shows that no reference leads to the other instance or to the template.
  EXPECT_EQ(p1->target.get(), &first->transform().GetChild(0)->gameObject());
  EXPECT_EQ(p2->target.get(), &second->transform().GetChild(0)->gameObject());
  EXPECT_EQ(p2->recorder.get(),
            second->transform().GetChild(0)->gameObject().GetComponent<HookRecorder>());
  // A template reference inside a template is not copied per instance; it leads to the scene's one
  // "Coin".
  EXPECT_EQ(p1->spawn, scene().FindTemplate("Coin"));

  // Exactly one per instance: loading the templates themselves runs no hooks.
  EXPECT_EQ(journal.Count("Top.OnCreate"), 2);
  // This overload takes a parent but no pose.
  GameObject* coin = scene().Instantiate(p1->spawn, &second->transform());
  ASSERT_NE(coin, nullptr);
  EXPECT_EQ(coin->Path(), "Holder/Tower/Coin");
  EXPECT_EQ(journal.Count("Coin.OnEnable"), 1);
}

TEST_F(SceneData, InstantiatingUnderAnInactiveParentDefersItsHooks) {
  LoadSceneJson(R"({"objects": [{"name": "Off", "active": false}],
                    "templates": {"Coin": {"name": "Coin", "components": [{"type": "HookRecorder"}]}}})");
  GameObject* coin = scene().Instantiate(scene().FindTemplate("Coin"), &Find("Off")->transform());
  ASSERT_NE(coin, nullptr);
  EXPECT_TRUE(journal.lines.empty());
  Find("Off")->SetActive(true);
  // Both hooks wait until the parent becomes active, OnCreate as well as OnEnable, and then run in
  // their usual order.
  EXPECT_EQ(journal.Take(), (Lines{"Coin.OnCreate", "Coin.OnEnable"}));
}

TEST_F(SceneData, InstantiatingNothingLogsAnError) {
  ExpectErrorLog("no template given");
  LoadSceneJson(R"({"objects": []})");
  EXPECT_EQ(scene().Instantiate(nullptr), nullptr);
  EXPECT_EQ(scene().Instantiate(nullptr, {1, 2, 3}, Quat::Identity()), nullptr);
  // Each overload reports the missing template once and returns null.
  EXPECT_EQ(log.Count(LogLevel::Error, "no template given"), 2);
}

// Each bad scene fails to load with a message naming file, object,
// component and field, as far as they apply.
TEST_F(SceneData, LoaderErrorsNameFileObjectComponentAndField) {
  struct Case {
    const char* what;
    const char* objects;
    std::vector<std::string> mentions;
  };
  // Every row has a single mistake. Items are counted from zero, so in [1, true] the wrong one is
  // item 1. "A" sits at the top level, so "../X" would have to leave the scene. In the recorder
  // row the target does exist but has only a Probe, which must read differently from a missing
  // target.
  const Case cases[] = {
      {"unknown type",
       R"([{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}])",
       {"test.json", "\"A/B\"", "\"Nope\"", "unknown component type"}},
      {"unknown field",
       R"([{"name": "A", "components": [{"type": "Probe", "colour": 1}]}])",
       {"test.json", "\"A\"", "\"Probe\"", "\"colour\"", "no such field"}},
      {"wrong value type",
       R"([{"name": "A", "components": [{"type": "Probe", "speed": "fast"}]}])",
       {"test.json", "\"A\"", "\"Probe\"", "\"speed\"", "a number", "fast"}},
      {"number out of range",
       R"([{"name": "A", "components": [{"type": "Probe", "small": 256}]}])",
       {"\"A\"", "\"small\"", "out of range"}},
      {"wrong item in a list",
       R"([{"name": "A", "components": [{"type": "Probe", "steps": [1, true]}]}])",
       {"\"steps\"", "item 1"}},
      {"missing reference target",
       R"([{"name": "A", "components": [{"type": "Probe", "target": {"ref": "A/Ghost"}}]}])",
       {"test.json", "\"A\"", "\"Probe\"", "\"target\"", "A/Ghost"}},
      {"relative reference above the root",
       R"([{"name": "A", "components": [{"type": "Probe", "target": {"ref": "../X"}}]}])",
       {"\"target\"", "../X"}},
      {"reference target without the component",
       R"([{"name": "A", "components": [{"type": "Probe", "recorder": {"ref": "A"}}]}])",
       {"\"A\"", "\"Probe\"", "\"recorder\"", "no component"}},
      {"unknown template",
       R"([{"name": "A", "components": [{"type": "Probe", "spawn": {"template": "Nope"}}]}])",
       {"\"A\"", "\"spawn\"", "\"Nope\""}},
      {"event with an unknown operation",
       R"([{"name": "A", "components": [{"type": "Probe", "onFire": [{"target": "A", "component": "Probe", "method": "Nope"}]}]}])",
       {"\"A\"", "\"onFire\"", "\"Nope\""}},
      {"event argument of the wrong kind",
       R"([{"name": "A", "components": [{"type": "Probe", "onFire": [{"target": "A", "component": "Probe", "method": "SetCount", "arg": "x"}]}]}])",
       {"\"onFire\"", "a whole number"}},
      {"event with a missing target",
       R"([{"name": "A", "components": [{"type": "Probe", "onFire": [{"target": "Gone", "component": "Probe", "method": "Fire"}]}]}])",
       {"\"A\"", "\"onFire\"", "Gone"}},
      {"unknown object key",
       R"([{"name": "A", "colour": 1}])",
       {"test.json", "\"A\"", "\"colour\""}},
      {"object without a name", R"([{"tag": "x"}])", {"test.json", "\"name\""}},
      {"bad vector", R"([{"name": "A", "position": [1, 2]}])", {"test.json", "\"A\"", "position"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows hold only the object list; the scene around it is added here.
    Status s = TryLoadSceneJson(std::string(R"({"scene": "Bad", "objects": )") + c.objects + "}");
    ASSERT_FALSE(s);
    // Each fragment is searched for on its own, so the message may change its wording and order as
    // long as all the names are in it.
    for (const std::string& m : c.mentions)
      EXPECT_NE(s.error().find(m), std::string::npos) << s.error();
  }
}

TEST_F(SceneData, ABadTemplateFailsTheSceneLoad) {
  // Nothing in this scene uses Coin. Its broken reference must still surface on loading, not at
  // some later Instantiate.
  Status s = TryLoadSceneJson(R"({"objects": [], "templates": {"Coin": {"name": "Coin",
      "components": [{"type": "Probe", "target": {"ref": "Coin/Nope"}}]}}})");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("\"Coin\""), std::string::npos) << s.error();
  EXPECT_NE(s.error().find("Coin/Nope"), std::string::npos) << s.error();
}

TEST_F(SceneData, MalformedJsonNamesTheFileAndLine) {
  TempDir dir;
  const auto file = dir / "Broken.json";
  // The trailing comma on the third line is the error. The unnamed stream is destroyed at the end
  // of this statement, which closes the file before it is read.
  std::ofstream(file) << "{\"scene\": \"Broken\",\n \"objects\": [\n  {\"name\": \"A\",}\n]}\n";
  Result<SceneFile> r = ReadSceneFile(file.string());
  ASSERT_FALSE(r);
  // The path, a colon and the line number have to follow each other directly, in the form that
  // editors and terminals can jump to.
  EXPECT_NE(r.error().find(file.string() + ":3:"), std::string::npos) << r.error();

  Result<SceneFile> missing = ReadSceneFile((dir / "Missing.json").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("Missing.json"), std::string::npos);
}

TEST_F(SceneData, ASceneThatCannotLoadLeavesTheCurrentSceneRunning) {
  LoadSceneJson(
      R"({"scene": "Good", "objects": [{"name": "A", "components": [{"type": "HookRecorder"}]}]})");
  // Gets A.Start out of the way, so the tick after the failed load shows only the recurring hooks.
  StepTicks(1);
  journal.Take();
  // The valid object comes before the broken one on purpose: if objects woke as they were built,
  // "New" would appear in the journal before the error was found.
  Status s = TryLoadSceneJson(R"({"scene": "Bad", "objects": [
    {"name": "New", "components": [{"type": "HookRecorder"}]},
    {"name": "Broken", "components": [{"type": "Nope"}]}]})");
  ASSERT_FALSE(s);
  EXPECT_EQ(engine.ActiveSceneName(), "Good");
  EXPECT_TRUE(journal.lines.empty())
      << "nothing of the bad scene woke, nothing of the good one went";
  StepTicks(1);
  // A second A.Start here would mean that the scene had been rebuilt and not left alone.
  EXPECT_EQ(journal.Take(), (Lines{"A.PhysicsTick", "A.Tick", "A.LateTick"}));
  EXPECT_EQ(scene().ObjectCount(), 1u);
}

TEST_F(SceneData, CatalogLoadsScenesAndSharedTemplatesFromAFolder) {
  TempDir dir;
  // Templates shared between scenes live in this subfolder; files directly in the folder are
  // scenes.
  std::filesystem::create_directories(dir / "templates");
  std::ofstream(dir / "Level.json") << R"({"scene": "Level", "objects": [
    {"name": "Spawner", "components": [{"type": "Probe", "spawn": {"template": "Coin"}}]}]})";
  // The file name and the scene name inside differ. The catalog lists it under the file name, and
  // only loading it fails.
  std::ofstream(dir / "Misfiled.json") << R"({"scene": "Other", "objects": []})";
  std::ofstream(dir / "templates" / "Coin.json")
      << R"({"template": "Coin", "object": {"name": "Coin", "components": [{"type": "HookRecorder"}]}})";
  ASSERT_TRUE(engine.catalog().AddDirectory(dir.path()));
  // Coin is missing from the names because templates are not scenes.
  EXPECT_EQ(engine.catalog().Names(), (std::vector<std::string>{"Level", "Misfiled"}));

  Status s = engine.LoadSceneNow("Level");
  ASSERT_TRUE(s) << s.error();
  // Level.json defines no templates of its own, so its "Coin" must have come from the shared
  // folder.
  EXPECT_NE(scene().Instantiate(Get<Probe>("Spawner")->spawn), nullptr);
  EXPECT_EQ(journal.Count("Coin.OnCreate"), 1);

  Status misfiled = engine.LoadSceneNow("Misfiled");
  ASSERT_FALSE(misfiled);
  EXPECT_NE(misfiled.error().find("\"Other\""), std::string::npos) << misfiled.error();
  Status unknown = engine.LoadSceneNow("Nowhere");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("Level"), std::string::npos) << "lists the known scenes";
  // Neither failed load touched the running scene.
  EXPECT_EQ(engine.ActiveSceneName(), "Level");
  EXPECT_FALSE(engine.catalog().AddDirectory(dir / "nope"));
}

TEST_F(SceneData, ALoadRequestedInAFrameReplacesTheSceneAtItsEnd) {
  ExpectErrorLog("Nowhere");
  TempDir dir;
  std::ofstream(dir / "Next.json")
      << R"({"scene": "Next", "objects": [{"name": "N", "components": [{"type": "HookRecorder"}]}]})";
  ASSERT_TRUE(engine.catalog().AddDirectory(dir.path()));
  LoadSceneJson(
      R"({"scene": "First", "objects": [{"name": "A", "components": [{"type": "HookRecorder"}]}]})");
  // Two requests in the same tick, the first for an unknown scene. That one must not keep the
  // second from being carried out.
  journal.Once("A.Tick", [this](Component&) {
    engine.LoadScene("Nowhere");
    engine.LoadScene("Next");
  });
  std::vector<std::string> loaded;
  // Added after First was loaded, so it reports only the loads that follow.
  engine.AddSceneLoadedHook([&loaded](const std::string& name) { loaded.push_back(name); });
  // Drops the hooks from loading First; the list below then begins with A's first tick.
  journal.Take();
  StepTicks(1);
  // A finishes its whole tick, LateTick included, before the change. The old scene is then fully
  // taken down before the first hook of the new one runs.
  EXPECT_EQ(journal.Take(), (Lines{"A.Start", "A.PhysicsTick", "A.Tick", "A.LateTick",
                                   "A.OnDisable", "A.OnDestroy", "N.OnCreate", "N.OnEnable"}));
  EXPECT_EQ(loaded, (std::vector<std::string>{"Next"}));

  // With nothing but an unknown name requested, the current scene stays and an error is logged.
  engine.LoadScene("Nowhere");
  StepTicks(1);
  EXPECT_EQ(engine.ActiveSceneName(), "Next");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Nowhere"));
}

TEST_F(SceneData, LoadingAtOnceFromInsideAFrameIsRefused) {
  ExpectErrorLog("at once inside a frame; use LoadScene");
  TempDir dir;
  std::ofstream(dir / "Next.json") << R"({"scene": "Next", "objects": []})";
  ASSERT_TRUE(engine.catalog().AddDirectory(dir.path()));
  LoadSceneJson(
      R"({"scene": "First", "objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                                 {"name": "B", "components": [{"type": "HookRecorder"}]}]})");
  Status during;
  // The status is kept in a variable of the test, since the hook runs deep inside the tick and has
  // no other way to hand it out.
  journal.Once("A.Tick", [&](Component&) { during = engine.LoadSceneNow("Next"); });
  StepTicks(1);
  ASSERT_FALSE(during);
  EXPECT_NE(during.error().find("LoadScene"), std::string::npos) << during.error();
  EXPECT_EQ(engine.ActiveSceneName(), "First");
  // B comes after A, so its LateTick shows that the rest of the tick ran normally after the
  // refusal.
  EXPECT_EQ(journal.Count("B.LateTick"), 1);
}

TEST_F(SceneData, LoadingAtOnceFromAHookOfASceneChangeIsRefused) {
  ExpectErrorLog("at once during another scene change; use LoadScene");
  TempDir dir;
  std::ofstream(dir / "Next.json")
      << R"({"scene": "Next", "objects": [{"name": "N", "components": [{"type": "HookRecorder"}]}]})";
  ASSERT_TRUE(engine.catalog().AddDirectory(dir.path()));
  Status during;
  // Must be set before the load, because OnCreate runs inside LoadSceneJson.
  journal.Once("A.OnCreate", [&](Component&) { during = engine.LoadSceneNow("Next"); });
  LoadSceneJson(
      R"({"scene": "First", "objects": [{"name": "A", "components": [{"type": "HookRecorder"}]},
                                                 {"name": "B", "components": [{"type": "HookRecorder"}]}]})");
  EXPECT_FALSE(during);
  EXPECT_EQ(engine.ActiveSceneName(), "First");
  // The refusal concerns only the nested load: the outer one carries on and wakes B as well.
  EXPECT_EQ(journal.Count("B.OnEnable"), 1);

  // The same again from the other side of a change: A.OnDestroy runs while the load of Next takes
  // First down.
  journal.Once("A.OnDestroy", [&](Component&) { during = engine.LoadSceneNow("Next"); });
  ASSERT_TRUE(engine.LoadSceneNow("Next"));
  EXPECT_FALSE(during);
  // A nested load that went through would have created N a second time.
  EXPECT_EQ(journal.Count("N.OnCreate"), 1);
}

}  // namespace
}  // namespace morvelle::testing
