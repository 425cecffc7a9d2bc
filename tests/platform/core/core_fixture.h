// Test components and the fixture shared by the engine core tests.
//
// HookRecorder writes "Object.Hook" into the fixture's journal for every
// lifecycle hook, and runs an action a test attached to that line, so a test
// can destroy, enable or throw from inside any hook. Probe carries one field
// of every codec the loader knows, plus a few operations callable by name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/registry.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {

struct HookJournal {
  std::vector<std::string> lines;
  /// "Object.Hook" -> run after that line is recorded.
  std::map<std::string, std::function<void(Component&)>, std::less<>> actions;

  /// The lines recorded so far, and a fresh start.
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
  /// Lines of one object, in order.
  std::vector<std::string> Of(std::string_view object) const {
    std::vector<std::string> out;
    const std::string prefix = std::string(object) + ".";
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  int Count(std::string_view line) const {
    int n = 0;
    for (const auto& l : lines) n += l == line ? 1 : 0;
    return n;
  }
  /// Runs `action` once, the next time `line` is recorded.
  void Once(std::string line, std::function<void(Component&)> action) {
    auto fired = std::make_shared<bool>(false);
    actions[std::move(line)] = [fired, action = std::move(action)](Component& c) {
      if (*fired) return;
      *fired = true;
      action(c);
    };
  }
};

class HookRecorder : public Component {
 public:
  /// Set by the fixture for its lifetime.
  static inline HookJournal* journal = nullptr;

  void OnCreate() override { Record("OnCreate"); }
  void OnEnable() override { Record("OnEnable"); }
  void Start() override { Record("Start"); }
  void PhysicsTick() override { Record("PhysicsTick"); }
  void Tick() override { Record("Tick"); }
  void LateTick() override { Record("LateTick"); }
  void OnDisable() override { Record("OnDisable"); }
  void OnDestroy() override { Record("OnDestroy"); }
  void OnAnimatorMove() override { Record("OnAnimatorMove"); }

  /// Scheduled-call targets.
  void Ping() { Record("Ping"); }
  void Pong() { Record("Pong"); }
  void Takes(int) {}

 private:
  void Record(const char* hook) {
    if (journal == nullptr) return;
    std::string line = gameObject().name() + "." + hook;
    journal->lines.push_back(line);
    if (auto it = journal->actions.find(line); it != journal->actions.end()) {
      auto action = it->second;  // the action may replace itself
      action(*this);
    }
  }
};

class Probe : public Component {
 public:
  bool flag = false;
  int count = 0;
  uint8_t small = 0;
  float speed = 0.0f;
  std::string label;
  Vec3 offset;
  Quat turn;
  Color tint;
  std::vector<int> steps;
  Ref<GameObject> target;
  Ref<HookRecorder> recorder;
  std::vector<Ref<GameObject>> targets;
  TemplateRef spawn;
  Event onFire;

  int fired = 0;
  std::vector<std::string> heard;
  void Fire() { ++fired; }
  void SetCount(int v) { count = v; }
  void SetFlag(bool v) { flag = v; }
  void SetSpeed(float v) { speed = v; }
  void Say(std::string s) { heard.push_back(std::move(s)); }
};

class CoreFixture : public SceneFixture {
 protected:
  CoreFixture() {
    HookRecorder::journal = &journal;
    engine.registry()
        .Register<HookRecorder>("HookRecorder")
        .Method("Ping", &HookRecorder::Ping)
        .Method("Pong", &HookRecorder::Pong)
        .Method("Takes", &HookRecorder::Takes);
    engine.registry()
        .Register<Probe>("Probe")
        .Field("flag", &Probe::flag)
        .Field("count", &Probe::count)
        .Field("small", &Probe::small)
        .Field("speed", &Probe::speed)
        .Field("label", &Probe::label)
        .Field("offset", &Probe::offset)
        .Field("turn", &Probe::turn)
        .Field("tint", &Probe::tint)
        .Field("steps", &Probe::steps)
        .Field("target", &Probe::target)
        .Field("recorder", &Probe::recorder)
        .Field("targets", &Probe::targets)
        .Field("spawn", &Probe::spawn)
        .Field("onFire", &Probe::onFire)
        .Method("Fire", &Probe::Fire)
        .Method("SetCount", &Probe::SetCount)
        .Method("SetFlag", &Probe::SetFlag)
        .Method("SetSpeed", &Probe::SetSpeed)
        .Method("Say", &Probe::Say);
  }
  ~CoreFixture() override {
    // The engine unloads after this body; its hooks must not see a dead journal.
    engine.scene().Unload();
    HookRecorder::journal = nullptr;
  }

  template <class T>
  T* Get(std::string_view path) {
    GameObject* o = Find(path);
    return o != nullptr ? o->GetComponent<T>() : nullptr;
  }

  /// Errors (and warnings) the test did not expect to see.
  std::vector<std::string> Problems() const {
    std::vector<std::string> out;
    for (const auto& e : log.Entries()) {
      if (e.level != LogLevel::Info) out.push_back(e.text);
    }
    return out;
  }

  HookJournal journal;
};

using Lines = std::vector<std::string>;

}  // namespace morvelle::testing
