// A test fixture around one engine: fixed frame time, seeded random, the
// platform components registered, the game's scene files catalogued, and a
// capture of every log line. Like every test, one that logs an error it did
// not declare with ExpectErrorLog fails (tests/support/error_log.h).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/platform.h"
#include "tests/support/error_log.h"

namespace morvelle::testing {

class SceneFixture : public ::testing::Test {
 protected:
  SceneFixture() {
    RegisterPlatformComponents(engine.registry());
    engine.random().Seed(1);
  }

  /// Runs n frames of 1/fps seconds each.
  void StepFrames(int n, double fps = 60.0) {
    for (int i = 0; i < n; ++i) engine.Frame(1.0 / fps);
  }
  /// Runs n frames whose frame time equals the physics step: one physics tick each.
  void StepTicks(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(engine.time().fixedDeltaTime);
  }
  /// Runs as many frames of 1/fps as make `seconds` of real time.
  void StepSeconds(double seconds, double fps = 60.0) {
    StepFrames(static_cast<int>(std::llround(seconds * fps)), fps);
  }

  /// Catalogues the game's scene folder (scenes/ of the source tree).
  void UseGameScenes() {
    Status s = engine.catalog().AddDirectory(std::string(MORVELLE_SOURCE_DIR) + "/scenes");
    ASSERT_TRUE(s) << s.error();
  }

  /// Loads a scene written inline as JSON; fails the test on a load error.
  void LoadSceneJson(std::string_view json) {
    Status s = TryLoadSceneJson(json);
    ASSERT_TRUE(s) << s.error();
  }
  Status TryLoadSceneJson(std::string_view json, const std::string& file = "test.json") {
    Json j;
    try {
      j = Json::parse(json);
    } catch (const std::exception& e) {
      return Error{e.what()};
    }
    SceneFile scene;
    scene.name = j.value("scene", std::string("Test"));
    scene.file = file;
    scene.assets = j.value("assets", Json::object());
    // Held here: looping over a temporary from value() would read freed memory.
    const Json objects = j.value("objects", Json::array());
    const Json templates = j.value("templates", Json::object());
    for (const Json& o : objects) {
      Result<ObjectDesc> d = ParseObjectDesc(o, file);
      if (!d) return Error{d.error()};
      scene.objects.push_back(d.value());
    }
    for (const auto& [name, o] : templates.items()) {
      Result<ObjectDesc> d = ParseObjectDesc(o, file);
      if (!d) return Error{d.error()};
      auto t = std::make_shared<Template>();
      t->name = name;
      t->file = file;
      t->root = d.value();
      scene.templates[name] = t;
    }
    return engine.LoadSceneFile(scene);
  }

  Scene& scene() { return engine.scene(); }
  GameObject* Find(std::string_view nameOrPath) { return scene().FindByPath(nameOrPath); }
  /// The first T on the object at `path`. When either is missing the test
  /// fails and stops there (an exception that GoogleTest reports), so nothing
  /// goes on with a null reference.
  template <class T>
  T& ComponentOn(const char* path) {
    GameObject* o = Find(path);
    T* c = o != nullptr ? o->GetComponent<T>() : nullptr;
    if (c == nullptr) {
      const std::string what = o == nullptr ? std::string("no object at \"") + path + "\""
                                            : std::string("no such component on \"") + path + "\"";
      ADD_FAILURE() << "ComponentOn: " << what;
      throw std::runtime_error("ComponentOn: " + what);
    }
    return *c;
  }

  LogCapture log;
  Engine engine;
};

}  // namespace morvelle::testing
