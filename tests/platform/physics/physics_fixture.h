// A scene fixture with physics installed, builders for the usual bodies and
// colliders, and a recorder of trigger and contact events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {

/// Writes "Self:kind:Other" for every event it receives into a shared log.
class EventRecorder : public Component {
 public:
  std::vector<std::string>* log = nullptr;
  /// Runs after recording, with the kind ("enter", "stay", "exit", "begin", "contactStay").
  std::function<void(const std::string& kind)> then;
  Collision lastCollision;

  void OnTriggerEnter(Collider& other) override { Record("enter", other); }
  void OnTriggerStay(Collider& other) override { Record("stay", other); }
  void OnTriggerExit(Collider& other) override { Record("exit", other); }
  void OnContactBegin(const Collision& c) override {
    lastCollision = c;
    Record("begin", *c.collider);
  }
  void OnContactStay(const Collision& c) override {
    lastCollision = c;
    Record("contactStay", *c.collider);
  }

 private:
  void Record(const std::string& kind, Collider& other) {
    if (log != nullptr)
      log->push_back(gameObject().name() + ":" + kind + ":" + other.gameObject().name());
    if (then) then(kind);
  }
};

class PhysicsFixture : public SceneFixture {
 protected:
  PhysicsFixture() {
    RegisterPhysicsComponents(engine.registry());
    settings = &InstallPhysics(engine);
  }

  float dt() const { return engine.time().fixedDeltaTime; }
  /// Runs n frames of exactly one physics step each.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(engine.time().fixedDeltaTime);
  }

  GameObject& Object(const std::string& name, Vec3 position, int layer = 0) {
    GameObject& o = scene().CreateObject(name);
    o.SetLayer(layer);
    o.transform().SetPosition(position);
    return o;
  }
  BoxCollider& Box(const std::string& name, Vec3 position, Vec3 size, bool trigger = false,
                   int layer = 0) {
    GameObject& o = Object(name, position, layer);
    auto& box = o.AddComponent<BoxCollider>();
    box.SetSize(size);
    box.SetIsTrigger(trigger);
    SyncNewCollider(box);
    return box;
  }
  /// A 1-unit box with a body, gravity on unless asked.
  Rigidbody& BoxBody(const std::string& name, Vec3 position, float mass = 1.0f,
                     bool gravity = true) {
    GameObject& o = Object(name, position);
    auto& rb = o.AddComponent<Rigidbody>();
    rb.mass = mass;
    rb.useGravity = gravity;
    o.AddComponent<BoxCollider>();
    return rb;
  }
  /// A wide static ground whose top is at y = 0.
  BoxCollider& Ground(const std::string& name = "Ground") {
    return Box(name, {0, -0.5f, 0}, {100, 1, 100});
  }
  EventRecorder& Record(GameObject& o) {
    auto& r = o.AddComponent<EventRecorder>();
    r.log = &events;
    return r;
  }
  /// Entries of the log that start with "Name:".
  std::vector<std::string> EventsOf(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.rfind(name + ":", 0) == 0) out.push_back(e);
    }
    return out;
  }

  PhysicsSettings* settings = nullptr;
  std::vector<std::string> events;

 private:
  // Fields set after AddComponent reach the world at the next sync; tests
  // that query before stepping want them now.
  void SyncNewCollider(Collider&) { Physics::SyncTransforms(scene()); }
};

}  // namespace morvelle::testing
