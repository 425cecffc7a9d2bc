// A player for the tunnel, for tests, benchmarks and recording input
// scripts: every frame it looks at the nearest obstacle ahead of the runner
// and swipes (as touches on the right half of the screen) to jump a low
// barrier, slide under a high bar or change to a free lane. Each gesture is
// began / moved 100 px / ended over three frames; `Record` keeps them as
// input-script lines.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "runner/runner_movement.h"

namespace morvelle::testing {

class TunnelAutopilot {
 public:
  explicit TunnelAutopilot(Engine& engine) : engine_(engine) {}

  /// Call in the input phase of every frame (Engine::sampleInput).
  void Feed() {
    const int64_t frame = engine_.time().frameCount;
    if (step_ > 0) {
      Continue(frame);
      return;
    }
    if (frame < cooldownUntil_) return;
    const Vec2 swipe = Decide();
    if (swipe == Vec2{}) return;
    direction_ = swipe;
    Touch(frame, "began", kStart);
    step_ = 1;
  }

  /// Input-script lines of every gesture made so far.
  const std::vector<std::string>& Record() const { return record_; }
  int gestures() const { return gestures_; }

 private:
  static constexpr Vec2 kStart{1500.0f, 540.0f};

  void Continue(int64_t frame) {
    if (step_ == 1) {
      Touch(frame, "moved", kStart + direction_ * 100.0f);
      step_ = 2;
    } else {
      Touch(frame, "ended", kStart + direction_ * 100.0f);
      step_ = 0;
      ++gestures_;
      cooldownUntil_ = frame + 1;
    }
  }

  void Touch(int64_t frame, const char* phase, Vec2 at) {
    TouchPhase p = TouchPhase::Began;
    ParseTouchPhase(phase, p);
    engine_.input().SetTouch(0, p, at);
    record_.push_back("{\"frame\":" + std::to_string(frame) + ",\"touch\":{\"id\":0,\"phase\":\"" +
                      phase + "\",\"x\":" + std::to_string(static_cast<int>(at.x)) +
                      ",\"y\":" + std::to_string(static_cast<int>(at.y)) + "}}");
  }

  /// The swipe to make now, or zero.
  Vec2 Decide() {
    const RunnerMovement* runner = RunnerMovement::Hal.get();
    if (runner == nullptr || runner->isDead) return {};
    const Vec3 p = runner->transform().Position();
    const float v = std::max(runner->speed, 1.0f);

    // The nearest obstacle part whose back is still ahead of the runner.
    const GameObject* nearest = nullptr;
    float nearestFront = 1e9f;
    for (GameObject* o : engine_.scene().FindObjectsWithTag("Obstacle")) {
      const BoxCollider* box = o->GetComponent<BoxCollider>();
      if (box == nullptr) continue;
      const float z = o->transform().Position().z;
      const float front = z - box->size().z * 0.5f;
      const float back = z + box->size().z * 0.5f;
      if (back < p.z - 0.3f || front >= nearestFront) continue;
      nearest = o;
      nearestFront = front;
    }
    if (nearest == nullptr || nearest->transform().Parent() == nullptr) return {};
    const std::string& kind = nearest->transform().Parent()->gameObject().name();
    const float gap = nearestFront - (p.z + 0.3f);

    if (kind == "Obstacle_Low") return gap <= v * 0.22f + 0.4f && gap > 0.0f ? Vec2{0, 1} : Vec2{};
    if (kind == "Obstacle_High")
      return gap <= v * 0.15f + 0.5f && gap > 0.0f ? Vec2{0, -1} : Vec2{};
    if (gap > v * 0.9f + 3.0f) return {};
    float target = runner->lane;
    if (kind == "Obstacle_Left") target = runner->lane >= 1.0f ? runner->lane : 1.0f;
    if (kind == "Obstacle_Right") target = runner->lane <= -1.0f ? runner->lane : -1.0f;
    if (kind == "Obstacle_Middle" && std::fabs(runner->lane) < 2.0f)
      target = runner->lane >= 0.0f ? 2.0f : -2.0f;
    if (target > runner->lane) return {1, 0};
    if (target < runner->lane) return {-1, 0};
    return {};
  }

  Engine& engine_;
  int step_ = 0;
  Vec2 direction_;
  int64_t cooldownUntil_ = 0;
  int gestures_ = 0;
  std::vector<std::string> record_;
};

}  // namespace morvelle::testing
