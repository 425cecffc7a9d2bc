// Scene::Find by name goes through an index of names; its answers must be
// those of a walk in hierarchy order (depth first, roots and children in
// order): the first active object of that name.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/scene.h"
#include "tests/platform/core/core_fixture.h"

namespace morvelle::testing {
namespace {

using FindByName = CoreFixture;

// The answer of a plain walk, as Find gave it before the index.
GameObject* WalkFind(const Scene& scene, std::string_view name) {
  return scene.FirstObject(
      [name](const GameObject& o) { return o.activeInHierarchy() && o.name() == name; });
}

std::string PathOf(const GameObject* o) { return o != nullptr ? o->Path() : "(none)"; }

// Four objects named X, at depth 1, depth 2, a root, and under an inactive root.
constexpr const char* kDuplicates = R"({"objects": [
  {"name": "A", "children": [{"name": "X"}, {"name": "B", "children": [{"name": "X"}]}]},
  {"name": "X"},
  {"name": "C", "active": false, "children": [{"name": "X"}]}
]})";

TEST_F(FindByName, AnswersInHierarchyOrder) {
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* found;           // Find("X") right after the change
    const char* foundNextFrame;  // and after the end of the frame
  };
  const std::vector<Case> cases = {
      {"duplicates: the first depth first", [] {}, "A/X", "A/X"},
      {"the first deactivated", [&] { Find("A/X")->SetActive(false); }, "A/B/X", "A/B/X"},
      {"its parent deactivated", [&] { Find("A")->SetActive(false); }, "X", "X"},
      {"an inactive parent activated, the others gone inactive",
       [&] {
         Find("A")->SetActive(false);
         Find("X")->SetActive(false);
         Find("C")->SetActive(true);
       },
       "C/X", "C/X"},
      {"the first renamed away", [&] { Find("A/X")->SetName("Y"); }, "A/B/X", "A/B/X"},
      {"a parent renamed to the name", [&] { Find("A")->SetName("X"); }, "X", "X"},
      {"renamed to the name later in the order",
       [&] {
         Find("A/X")->SetName("Y");
         Find("A/B/X")->SetName("Y");
         Find("C")->SetActive(true);
         Find("C")->SetName("X");
       },
       "X", "X"},
      {"the first reparented after the others",
       [&] { Find("A/X")->transform().SetParent(nullptr); }, "A/B/X", "A/B/X"},
      {"a later one reparented first",
       [&] { Find("A")->transform().SetParent(&Find("X")->transform()); }, "X", "X"},
      {"the first destroyed this frame", [&] { scene().Destroy(*Find("A/X")); }, "A/X", "A/B/X"},
      {"its parent destroyed this frame", [&] { scene().Destroy(*Find("A")); }, "A/X", "X"},
      {"all destroyed but one inactive",
       [&] {
         scene().Destroy(*Find("A"));
         scene().Destroy(*Find("X"));
       },
       "A/X", "(none)"},
      {"a new one, the only active one",
       [&] {
         Find("A")->SetActive(false);
         Find("X")->SetActive(false);
         scene().CreateObject("X");
       },
       "X", "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadSceneJson(kDuplicates);
    c.change();
    GameObject* found = scene().Find("X");
    EXPECT_EQ(found, WalkFind(scene(), "X"));
    EXPECT_EQ(PathOf(found), c.found);
    StepTicks(1);
    found = scene().Find("X");
    EXPECT_EQ(found, WalkFind(scene(), "X"));
    EXPECT_EQ(PathOf(found), c.foundNextFrame);
  }
  EXPECT_EQ(Problems(), Lines{});
}

TEST_F(FindByName, UniqueAndMissingNames) {
  LoadSceneJson(kDuplicates);
  EXPECT_EQ(PathOf(scene().Find("B")), "A/B");
  EXPECT_EQ(scene().Find("Nope"), nullptr);
  EXPECT_EQ(scene().Find(""), nullptr);
  EXPECT_EQ(scene().Find("C"), nullptr) << "inactive";
  Find("A/B")->SetName("");
  EXPECT_EQ(PathOf(scene().Find("")), "A/");
  EXPECT_EQ(scene().Find("B"), nullptr);
}

// While a destroyed object's OnDisable and OnDestroy run, it is still under its
// parent (findable, if that parent is), unless it was a root. It is the only
// active X here, so no other candidate hides the answer.
TEST_F(FindByName, FromTheHooksOfADestroyedObject) {
  for (const char* target : {"A/X", "X"}) {
    SCOPED_TRACE(target);
    LoadSceneJson(kDuplicates);
    for (const char* other : {"A/X", "A/B/X", "X"}) {
      if (std::string_view(other) != target) Find(other)->SetActive(false);
    }
    Find(target)->AddComponent<HookRecorder>();
    int checked = 0;
    for (const char* hook : {"X.OnDisable", "X.OnDestroy"}) {
      journal.Once(hook, [&](Component& c) {
        EXPECT_TRUE(c.gameObject().IsDestroying());
        EXPECT_EQ(scene().Find("X"), WalkFind(scene(), "X"));
        EXPECT_EQ(scene().Find("X") != nullptr, std::string_view(target) == "A/X");
        ++checked;
      });
    }
    scene().Destroy(*Find(target));
    StepTicks(1);
    EXPECT_EQ(checked, 2);
    EXPECT_EQ(scene().Find("X"), WalkFind(scene(), "X"));
  }
}

// Many names used once, most of them freed again: the index drops the names
// no object carries any more, and must keep those still in use.
TEST_F(FindByName, NamesThatComeAndGo) {
  LoadSceneJson(R"({"objects": []})");
  auto name = [](int i) { return "N" + std::to_string(i); };
  for (int round = 0; round < 4; ++round) {
    for (int i = round * 100; i < round * 100 + 300; ++i) {
      GameObject& o = scene().CreateObject(name(i));
      if (i % 3 != 0) scene().Destroy(o);
    }
    StepTicks(1);
    for (int i = 0; i < round * 100 + 300; ++i) {
      ASSERT_EQ(scene().Find(name(i)), WalkFind(scene(), name(i))) << name(i);
      ASSERT_EQ(scene().Find(name(i)) != nullptr, i % 3 == 0) << name(i);
    }
  }
}

// Random creates, renames, (de)activations, reparentings and destroys over a
// few shared names; after each, every name is looked up both ways.
TEST_F(FindByName, AgreesWithTheWalkUnderRandomEdits) {
  LoadSceneJson(R"({"objects": []})");
  const std::vector<std::string> names = {"P", "Q", "R", "S"};
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto anyObject = [&]() -> GameObject* {
    std::vector<GameObject*> all = scene().AllObjects();
    return all.empty() ? nullptr : all[pick(all.size())];
  };
  for (int step = 0; step < 600; ++step) {
    GameObject* o = anyObject();
    switch (pick(o == nullptr ? 1 : 7)) {
      case 0: {
        GameObject* parent = pick(3) == 0 ? nullptr : o;
        scene().CreateObject(names[pick(names.size())],
                             parent != nullptr ? &parent->transform() : nullptr);
        break;
      }
      case 1:
        o->SetName(names[pick(names.size())]);
        break;
      case 2:
        o->SetActive(!o->activeSelf());
        break;
      case 3: {
        GameObject* to = anyObject();
        if (to != o && !to->transform().IsChildOf(o->transform()))
          o->transform().SetParent(&to->transform());
        break;
      }
      case 4:
        o->transform().SetParent(nullptr);
        break;
      case 5:
        scene().Destroy(*o);
        break;
      case 6:
        StepTicks(1);
        break;
    }
    for (const std::string& name : names) {
      ASSERT_EQ(scene().Find(name), WalkFind(scene(), name)) << "step " << step << ", " << name;
    }
  }
  EXPECT_EQ(Problems(), Lines{});
}

}  // namespace
}  // namespace morvelle::testing
