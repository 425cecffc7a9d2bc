// The parkour player on a course of 100 colliders: a ground slab and 99
// static platforms, run walls and ladders in a ring around the player's path.
//
// BM_Parkour_Frame       one whole headless frame of the game: the controller
//                        runs (forward held, the view turning, a jump every two
//                        seconds), with its ground, wall and ladder queries.
// BM_Parkour_OurStep     our physics layer's step for the same bodies: the
//                        body's physics tick, the world step and event delivery
//                        (the player's ground contacts), with the body driven at
//                        a running velocity instead of by the controller.
// BM_Parkour_OurWorldStep   the physics layer alone: the velocity set from the
//                        loop as for raw Bullet, the world step and event delivery.
// BM_Parkour_RawBulletStep  the same bodies, velocity and broadphase settings
//                        in a raw Bullet world, stepping only.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/game.h"
#include "bench/support/raw_pair_filter.h"
#include "hub/parkour/wall_run_tutorial.h"
#include "platform/core/engine.h"
#include "platform/core/scene_data.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"

namespace morvelle {
namespace {

constexpr float kStep = 0.02f;
constexpr float kRunRadius = 20.0f;
constexpr float kRunSpeed = 12.0f;
constexpr float kMass = 3.0f;

struct CourseBox {
  Vec3 position;
  Vec3 size;
  int layer;
};

/// The course shared by all three: the ground first, then 99 boxes.
std::vector<CourseBox> Course() {
  const int ground = LayerFromName("Ground");
  const int wall = LayerFromName("WallRun");
  const int ladder = LayerFromName("Ladder");
  std::vector<CourseBox> boxes = {{{0, -0.5f, 0}, {200, 1, 200}, ground}};
  for (int i = 0; i < 99; ++i) {
    const float a = static_cast<float>(i) * (360.0f / 99.0f) * kDeg2Rad;
    const float r = 26.0f + static_cast<float>(i % 3) * 4.0f;
    const Vec3 at{r * std::cos(a), 0, r * std::sin(a)};
    switch (i % 3) {
      case 0:  // a platform
        boxes.push_back({at + Vec3{0, 1.5f, 0}, {4, 1, 4}, ground});
        break;
      case 1:  // a run wall
        boxes.push_back({at + Vec3{0, 3, 0}, {0.5f, 6, 8}, wall});
        break;
      default:  // a ladder
        boxes.push_back({at + Vec3{0, 4, 0}, {1, 8, 0.3f}, ladder});
        break;
    }
  }
  return boxes;
}

Vec3 RunVelocity(int64_t step, float vy) {
  const float a = static_cast<float>(step) * kStep * kRunSpeed / kRunRadius;
  return {-std::sin(a) * kRunSpeed, vy, std::cos(a) * kRunSpeed};
}

class Runner : public Component {
 public:
  Rigidbody* body = nullptr;
  int64_t steps = 0;
  void PhysicsTick() override { body->SetVelocity(RunVelocity(steps++, body->velocity().y)); }
};

/// The course in an engine with the game's components and our physics.
struct OurCourse {
  Engine engine;
  GameObject* player = nullptr;
  Rigidbody* body = nullptr;

  /// With `controller` the parkour controller drives the player; without it a
  /// Runner sets its velocity.
  explicit OurCourse(bool controller) {
    SetUpGame(engine);
    engine.time().fixedDeltaTime = kStep;
    Scene& scene = engine.scene();
    for (const CourseBox& b : Course()) {
      GameObject& o = scene.CreateObject("Box");
      o.SetLayer(b.layer);
      o.transform().SetPosition(b.position);
      o.transform().SetLocalScale(b.size);
      o.AddComponent<BoxCollider>();
    }
    player = &scene.CreateObject("Player");
    player->SetLayer(LayerFromName("Player"));
    player->transform().SetPosition({kRunRadius, 1, 0});
    body = &player->AddComponent<Rigidbody>();
    body->mass = kMass;
    body->constraints = RigidbodyConstraints::FreezeRotation;
    player->AddComponent<CapsuleCollider>();
    if (controller) {
      GameObject& cam = scene.CreateObject("Main Camera", &player->transform());
      cam.SetTag("MainCamera");
      cam.transform().SetLocalPosition({0, 0.6f, 0});
      cam.AddComponent<Camera>();
      GameObject& orientation = scene.CreateObject("Orientation", &player->transform());
      auto& pk = player->AddComponent<WallRunTutorial>();
      pk.playerCam = &cam;
      pk.orientation = &orientation;
      pk.whatIsGround = LayerMask::GetMask({"Ground"});
      pk.whatIsWall = LayerMask::GetMask({"WallRun"});
      pk.whatIsLadder = LayerMask::GetMask({"Ladder"});
      pk.crouchGravityMultiplier = 10;
      // Forward held and the view turning left about one degree a frame: at
      // the top speed a circle of about 19 m about the origin, inside the ring
      // of boxes (turning right, it ran into the ring and stuck on a platform).
      engine.input().SetKey("w", true);
      engine.input().SetAxis("Mouse X", -1.0f);
    } else {
      player->AddComponent<Runner>().body = body;
    }
    engine.Frame(kStep);  // Start runs; the world takes the scene in
  }
  void Step() {
    Scene& scene = engine.scene();
    scene.RunPhysicsTicks();
    scene.physics()->Step(kStep);
    scene.physics()->DispatchEvents();
  }
  /// The physics layer alone: the velocity set as raw Bullet's is, no component ticks.
  void WorldStep() {
    body->SetVelocity(RunVelocity(steps++, body->velocity().y));
    Scene& scene = engine.scene();
    scene.physics()->Step(kStep);
    scene.physics()->DispatchEvents();
  }
  int64_t steps = 0;
};

/// The same bodies in a raw Bullet world, with our broadphase settings (bounds
/// refreshed only for moving objects, static objects at rest).
struct RawCourse {
  bench::RawWorld raw;
  btDiscreteDynamicsWorld& world = raw.world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::unique_ptr<btRigidBody> player;
  int64_t steps = 0;

  RawCourse() {
    for (const CourseBox& b : Course()) {
      auto* shape = new btBoxShape(btVector3(b.size.x, b.size.y, b.size.z) * 0.5f);
      shapes.emplace_back(shape);
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(shape);
      o->setWorldTransform(btTransform(btQuaternion::getIdentity(),
                                       btVector3(b.position.x, b.position.y, b.position.z)));
      o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
      o->forceActivationState(ISLAND_SLEEPING);
      world.addCollisionObject(o.get());
      objects.push_back(std::move(o));
    }
    auto* capsule = new btCapsuleShape(0.5f, 1.0f);
    shapes.emplace_back(capsule);
    btVector3 inertia;
    capsule->calculateLocalInertia(kMass, inertia);
    player = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(kMass, nullptr, capsule, inertia));
    player->setWorldTransform(
        btTransform(btQuaternion::getIdentity(), btVector3(kRunRadius, 1, 0)));
    player->setAngularFactor(btVector3(0, 0, 0));
    player->forceActivationState(DISABLE_DEACTIVATION);
    player->setUserIndex(1);
    world.addRigidBody(player.get());
  }
  ~RawCourse() {
    world.removeRigidBody(player.get());
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
  void Step() {
    const Vec3 v = RunVelocity(steps++, player->getLinearVelocity().y());
    player->setLinearVelocity(btVector3(v.x, v.y, v.z));
    world.stepSimulation(kStep, 0, kStep);
  }
};

void BM_Parkour_Frame(benchmark::State& state) {
  OurCourse course(true);
  int64_t frames = 0;
  float path = 0;  // metres run along the ground, frame by frame
  Vec3 last = course.player->transform().Position();
  for (auto _ : state) {
    // A jump every two seconds: held for one frame.
    const bool jump = ++frames % 120 == 0;
    course.engine.input().SetKey("space", jump);
    course.engine.Frame(1.0 / 60.0);
    const Vec3 at = course.player->transform().Position();
    path += Distance({at.x, 0, at.z}, {last.x, 0, last.z});
    last = at;
  }
  const double seconds = static_cast<double>(frames) / 60.0;
  const double runSpeed = seconds > 0 ? path / seconds : 0;
  state.counters["colliders"] = static_cast<double>(Course().size());
  state.counters["run_m_per_s"] = runSpeed;
  // Running about the origin inside the ring of boxes, the player keeps near
  // its top speed (20 m/s); one caught on a box or fallen off covers little.
  if (frames >= 60 && runSpeed < 5.0) {
    state.SkipWithError("the player is not running");
  }
}
BENCHMARK(BM_Parkour_Frame)->Unit(benchmark::kMicrosecond);

/// Stops a step benchmark with an error unless the body ended as a runner on the course
/// does: standing on the ground slab (its centre about 1 m up), on its 20 m circle, at
/// about the running speed. One fallen through, stopped by a box or thrown off fails.
void CheckRun(benchmark::State& state, Vec3 position, Vec3 velocity) {
  const float radius = std::sqrt(position.x * position.x + position.z * position.z);
  const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
  state.counters["speed_m_per_s"] = speed;
  if (position.y < 0.5f || position.y > 3.0f)
    return state.SkipWithError("the body left the ground");
  if (radius < kRunRadius - 2.0f || radius > kRunRadius + 2.0f || speed < kRunSpeed * 0.5f) {
    state.SkipWithError("the body is not running its circle");
  }
}

void BM_Parkour_OurStep(benchmark::State& state) {
  OurCourse course(false);
  for (auto _ : state) course.Step();
  CheckRun(state, course.body->position(), course.body->velocity());
}
BENCHMARK(BM_Parkour_OurStep);

void BM_Parkour_OurWorldStep(benchmark::State& state) {
  OurCourse course(false);
  for (auto _ : state) course.WorldStep();
  CheckRun(state, course.body->position(), course.body->velocity());
}
BENCHMARK(BM_Parkour_OurWorldStep);

void BM_Parkour_RawBulletStep(benchmark::State& state) {
  RawCourse course;
  for (auto _ : state) course.Step();
  const btVector3& p = course.player->getWorldTransform().getOrigin();
  const btVector3& v = course.player->getLinearVelocity();
  CheckRun(state, {p.x(), p.y(), p.z()}, {v.x(), v.y(), v.z()});
}
BENCHMARK(BM_Parkour_RawBulletStep);

}  // namespace
}  // namespace morvelle
BENCHMARK_MAIN();
