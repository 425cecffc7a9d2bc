// Physics components from scene data, and a fresh world per scene load.
#include <gtest/gtest.h>

#include "tests/platform/physics/physics_fixture.h"

namespace morvelle::testing {
namespace {

// Loads one JSON scene through the fixture and checks two things: the component fields that come
// out of it, and the poses after a fixed number of steps. The first test reads components back by
// object name, then feeds in small malformed scenes that must fail with a telling error. The
// second loads the same scene twice and compares the two runs. The expected values repeat names
// and numbers from the scene text, so a change there has to be carried into the tests.
constexpr const char* kPileScene = R"({
  "scene": "Pile",
  "objects": [
    {"name": "Ground", "position": [0, -0.5, 0], "scale": [30, 1, 30],
     "components": [{"type": "BoxCollider",
                     "material": {"name": "rubber", "staticFriction": 0.9, "dynamicFriction": 0.8,
                                  "frictionCombine": "Maximum", "bounciness": 0.2}}]},
    {"name": "Ramp", "position": [2, 0.5, 0], "rotation": [0, 0, 25],
     "components": [{"type": "MeshCollider",
                     "vertices": [[-2, 0, -2], [2, 0, -2], [2, 0, 2], [-2, 0, 2]],
                     "triangles": [0, 2, 1, 0, 3, 2]}]},
    {"name": "Ball", "position": [0.3, 4, 0.1], "layer": "Water",
     "components": [{"type": "Rigidbody", "mass": 2, "drag": 0.1, "constraints": ["FreezeRotationY"]},
                    {"type": "SphereCollider", "radius": 0.4}]},
    {"name": "Crate", "position": [0, 6, 0], "rotation": [10, 20, 30],
     "components": [{"type": "Rigidbody", "collisionDetectionMode": "Continuous"},
                    {"type": "BoxCollider", "size": [1, 0.5, 1]}]},
    {"name": "Avatar", "position": [-1, 3, 0.5],
     "components": [{"type": "Rigidbody", "constraints": 112},
                    {"type": "CapsuleCollider", "height": 1.2, "radius": 0.3, "center": [0, 0.6, 0]},
                    {"type": "SphereCollider", "isTrigger": true, "radius": 1.5}]}
  ]
})";

using PhysicsWorldTest = PhysicsFixture;

TEST_F(PhysicsWorldTest, SceneDataConfiguresTheComponents) {
  LoadSceneJson(kPileScene);
  const auto* ground = Find("Ground")->GetComponent<BoxCollider>();
  EXPECT_EQ(ground->material.name, "rubber");
  EXPECT_EQ(ground->material.frictionCombine, PhysicMaterialCombine::Maximum);
  EXPECT_FLOAT_EQ(ground->material.bounciness, 0.2f);
  const auto* ball = Find("Ball")->GetComponent<Rigidbody>();
  EXPECT_EQ(ball->constraints, RigidbodyConstraints::FreezeRotationY);
  EXPECT_FLOAT_EQ(ball->mass, 2.0f);
  // Avatar gives its constraints as the number 112 and Ball as a list of names; both forms must
  // end up as the same kind of enum value.
  EXPECT_EQ(Find("Avatar")->GetComponent<Rigidbody>()->constraints,
            RigidbodyConstraints::FreezeRotation);
  EXPECT_EQ(Find("Crate")->GetComponent<Rigidbody>()->collisionDetectionMode,
            CollisionDetectionMode::Continuous);
  // Ramp has a collider but no Rigidbody, so this shows that a collider joins the world without
  // one.
  EXPECT_TRUE(Find("Ramp")->GetComponent<MeshCollider>()->inWorld());

  struct Case {
    const char* component;
    const char* message;
  };
  const Case bad[] = {
      {R"({"type": "Rigidbody", "constraints": ["FreezeUp"]})", "unknown constraint \"FreezeUp\""},
      {R"({"type": "BoxCollider", "material": {"friction": 1}})", "unknown material key"},
      {R"({"type": "BoxCollider", "material": {"frictionCombine": "Sum"}})",
       "unknown combine mode"},
      {R"({"type": "SphereCollider", "radius": "big"})", "expected a number"},
  };
  // Each snippet becomes the sole component of an otherwise well-formed scene, so the failure can
  // only come from the snippet itself.
  for (const Case& c : bad) {
    SCOPED_TRACE(c.component);
    const std::string json =
        std::string(R"({"scene": "Bad", "objects": [{"name": "Thing", "components": [)") +
        c.component + "]}]}";
    Status s = TryLoadSceneJson(json, "bad.json");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find(c.message), std::string::npos) << s.error();
    // The name passed beside the text must also appear in the error, so a reader can tell which
    // scene was refused.
    EXPECT_NE(s.error().find("bad.json"), std::string::npos) << s.error();
  }
}

TEST_F(PhysicsWorldTest, EveryLoadGetsAFreshWorldAndTheSameRun) {
  auto run = [&] {
    // Reloading puts the objects back at their starting poses; without it the second run would go
    // on from where the first one stopped.
    LoadSceneJson(kPileScene);
    Steps(150);
    std::vector<float> state;
    for (const char* name : {"Ball", "Crate", "Avatar"}) {
      const Transform& t = Find(name)->transform();
      for (float v : {t.Position().x, t.Position().y, t.Position().z, t.Rotation().x,
                      t.Rotation().y, t.Rotation().w}) {
        state.push_back(v);
      }
    }
    return state;
  };
  const std::vector<float> first = run();
  const std::vector<float> second = run();
  EXPECT_EQ(first, second);  // bit for bit
  // The objects did fall and come to rest on something.
  EXPECT_LT(Find("Crate")->transform().Position().y, 2.0f);
  // Read from the world the second run left behind. Crate starts at y 6, and Ground, centred at
  // -0.5 with a height scale of 1, has its top at 0, so a y between 0 and 2 means it fell and did
  // not drop through.
  EXPECT_GT(Find("Crate")->transform().Position().y, 0.0f);
}

}  // namespace
}  // namespace morvelle::testing
