/*
 * Puts the hub avatar into small scenes built from JSON text, runs physics for a few ticks of 0.02
 * s and checks the movement, ground, friction and wall-run state that results. Avatar loads a
 * scene and keeps pointers into it; they refer to the objects of the latest Load, so the stick, a
 * held height and hand-set fields have to follow it. WallRun builds on the same fixture and adds
 * side walls.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/game.h"
#include "hub/avatar/third_person_controller.h"
#include "hub/avatar/third_person_input.h"
#include "hub/avatar/wall_run_ctrl.h"
#include "platform/physics/rigidbody.h"
#include "runner/tap_script.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {
namespace {

// A ground slab with its top at y = 0, the avatar as the hub has it, and
// whatever walls a test adds.
std::string AvatarScene(const std::string& sceneName, const std::string& extraObjects = "",
                        const std::string& avatarAt = "[0, 0, 0]") {
  // extraObjects is pasted in straight after the last object, so a non-empty value has to begin
  // with a comma. The capsule is 1 high with its centre at 0.5, which puts its foot at the
  // object's origin: the avatar's y is its height above the slab.
  return R"({"scene": ")" + sceneName + R"(", "objects": [
    {"name": "Main Camera", "tag": "MainCamera", "position": [0, 4, -7],
     "components": [{"type": "Camera"}]},
    {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [60, 1, 60]}]},
    {"name": "Joystick", "components": [{"type": "Joystick"}]},
    {"name": "Gestures", "components": [{"type": "TapScript"}]},
    {"name": "Cat_Player", "tag": "Player", "layer": "Player", "position": )" +
         avatarAt + R"(, "components": [
      {"type": "Rigidbody", "constraints": ["FreezeRotation"]},
      {"type": "CapsuleCollider", "center": [0, 0.5, 0], "radius": 0.3, "height": 1},
      {"type": "Animator"},
      {"type": "ThirdPersonController", "groundLayer": "Default"},
      {"type": "ThirdPersonInput"},
      {"type": "WallRunCtrl", "bottomOffset": [0, 0.1, 0], "collisionRadius": 0.2,
       "bottomOffsetSide": [0, 0.5, 0], "collisionRadiusSide": 0.3, "LeftToRight": 0.6,
       "terrainLayer": "Default", "WallRunSideLayers": "WallRun"}]})" +
         extraObjects + "]}";
}

class Avatar : public SceneFixture {
 protected:
  Avatar() { SetUpGame(engine); }

  void Load(const std::string& json) {
    LoadSceneJson(json);
    StepTicks(1);  // Start: the controller initialises
    cat = Find("Cat_Player");
    ASSERT_NE(cat, nullptr);
    cc = cat->GetComponent<ThirdPersonController>();
    body = cat->GetComponent<Rigidbody>();
  }
  void SetJoystick(Vec2 v) { Find("Joystick")->GetComponent<Joystick>()->SetValue(v); }
  /// Holds the avatar still at a height above the ground for the next step.
  void HoldAt(float y) {
    // With gravity off and the velocity cleared, the vertical velocity after one step is just what
    // the controller added in it. Gravity stays off afterwards, and x and z go back to 0 as well.
    body->useGravity = false;
    body->SetPosition({0, y, 0});
    body->SetVelocity({});
  }

  GameObject* cat = nullptr;
  ThirdPersonController* cc = nullptr;
  Rigidbody* body = nullptr;
};

TEST_F(Avatar, StandsOnTheGround) {
  Load(AvatarScene("Morvelle_MainRoom"));
  StepTicks(50);
  EXPECT_TRUE(cc->isGrounded);
  EXPECT_NEAR(cat->transform().Position().y, 0.0f, 0.02f);
  EXPECT_EQ(cc->groundDistance, 0.0f);
}

TEST_F(Avatar, GroundDistanceThresholdsDecideTheGroundState) {
  struct Case {
    float height;
    bool groundedBefore;
    bool groundedAfter;
    float pull;  // vertical velocity change of the step, × extra gravity × step
  };
  // Between 0.25 and 0.5 the controller keeps its former state, so 0.3 appears with both. The pull
  // there is the same either way: with an extra gravity of -10, a factor of 2 gives 2 × -10 × 0.02
  // = -0.4 in the step.
  const Case cases[] = {
      {0.25f, false, true, 2.0f},  // at the minimum distance: grounded
      {0.5f, true, false, 1.0f},   // at the maximum distance: airborne
      {0.3f, true, true, 2.0f},    // between: the state stays, pulled at twice the gravity
      {0.3f, false, false, 2.0f}, {0.05f, false, true, 0.0f},  // this close no extra gravity
  };
  Load(AvatarScene("Morvelle_MainRoom"));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.height << (c.groundedBefore ? " grounded" : " airborne"));
    // All cases share one scene, so the state left by the case before has to be overwritten; at
    // 0.3 it would decide the result.
    cc->isGrounded = c.groundedBefore;
    HoldAt(c.height);
    StepTicks(1);
    EXPECT_EQ(cc->groundDistance, c.height);
    EXPECT_EQ(cc->isGrounded, c.groundedAfter);
    EXPECT_NEAR(body->velocity().y, c.pull * cc->extraGravity * 0.02f, 1e-4f);
  }
}

TEST_F(Avatar, StopsAtAnEightyDegreeWallButNotAtEightySix) {
  struct Case {
    float degrees;
    bool stops;
  };
  for (const Case& c : {Case{80.0f, true}, Case{86.0f, false}}) {
    SCOPED_TRACE(c.degrees);
    // The slab's lower face leans towards the avatar at the given angle.
    const std::string wall =
        R"(, {"name": "Wall", "position": [0, 1.5, 1.0], "rotation": [)" +
        std::to_string(-c.degrees) +
        R"(, 0, 0], "components": [{"type": "BoxCollider", "size": [4, 0.2, 4]}]})";
    Load(AvatarScene("Morvelle_MainRoom", wall));
    SetJoystick({0, 1});
    StepTicks(15);
    EXPECT_EQ(cc->stopMove, c.stops);
  }
}

TEST_F(Avatar, TapJumpsOnceWithVerticalVelocityOfFour) {
  Load(AvatarScene("Morvelle_MainRoom"));
  StepTicks(20);
  ASSERT_TRUE(cc->isGrounded);
  TapScript* tap = TapScript::TAP.get();
  ASSERT_NE(tap, nullptr);
  cc->Jump();
  StepTicks(1);
  EXPECT_FALSE(cc->isJumping) << "a jump lasts one physics step";
  // The jump set 4; gravity of the same step has taken a little.
  EXPECT_NEAR(body->velocity().y, 4.0f, 0.3f);
  // Two readings one step apart: a jump still active would write its velocity again, and the
  // second reading would not be lower.
  const float after = body->velocity().y;
  StepTicks(1);
  EXPECT_LT(body->velocity().y, after) << "nothing sets it again";
}

TEST_F(Avatar, FrictionFollowsInputOnTheGroundAndIsSlippyInTheAir) {
  struct Case {
    bool airborne;
    Vec2 stick;
    const char* material;
  };
  // The grounded cases come first because HoldAt leaves gravity off: a grounded case after an
  // airborne one would begin a unit up without it.
  const Case cases[] = {
      {false, {0, 0}, "maxFrictionPhysics"},
      {false, {0, 1}, "frictionPhysics"},
      // Off the ground (and off any wall) nothing grips, whatever the ground material was.
      {true, {0, 1}, "slippyPhysics"},
      {true, {0, 0}, "slippyPhysics"},
  };
  Load(AvatarScene("Morvelle_MainRoom"));
  StepTicks(20);
  CapsuleCollider* capsule = cat->GetComponent<CapsuleCollider>();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.airborne ? "airborne" : "grounded") << " stick " << c.stick.y);
    SetJoystick(c.stick);
    for (int i = 0; i < 3; ++i) {
      // Repeated before each tick, since the step's extra pull and the stick move the body away
      // from where it was put.
      if (c.airborne) HoldAt(1.0f);  // beyond the maximum ground distance
      StepTicks(1);
    }
    EXPECT_EQ(cc->isGrounded, !c.airborne);
    EXPECT_EQ(capsule->material.name, c.material);
  }
}

// The camera is not turned, so it looks along +z and its right is +x. Stick right therefore has to
// raise x and leave z near 0, and a dot product above 0.95 means the avatar faces within about 18
// degrees of +x.
TEST_F(Avatar, WalksAlongTheCameraForwardAndTurnsThatWay) {
  Load(AvatarScene("Morvelle_MainRoom"));
  SetJoystick({1, 0});  // right of the camera
  StepTicks(100);
  const Vec3 p = cat->transform().Position();
  EXPECT_GT(p.x, 2.0f);
  EXPECT_NEAR(p.z, 0.0f, 0.2f);
  EXPECT_GT(Dot(cat->transform().Forward(), Vec3::Right()), 0.95f);
  EXPECT_GT(cc->moveSpeed, 5.0f) << "walkByDefault off: the sprint speed is the target";
}

TEST_F(Avatar, OutsideTheHubAndTheTunnelInputKeepsItsValueAndNoJump) {
  Load(AvatarScene("Elsewhere"));
  // The seeded value is neither zero nor what the stick asks for, so both a reset and a read of
  // the joystick would show.
  cc->input = {0.5f, 0, 0.5f};
  SetJoystick({0, -1});
  StepTicks(5);
  EXPECT_EQ(cc->input, Vec3(0.5f, 0, 0.5f));
  TapScript::TAP->tap = true;
  StepTicks(1);
  EXPECT_FALSE(cc->isJumping);
}

class WallRun : public Avatar {
 protected:
  // Walls on the wall-run layer, 0.7 to the avatar's left (-x) and right (+x).
  static std::string Walls(bool left, bool right) {
    // Each wall's text begins with the comma AvatarScene needs. A wall 0.2 thick and centred at
    // 0.7 has its near face at 0.6, which leaves 0.3 between it and the capsule of radius 0.3.
    std::string s;
    if (left) {
      s += R"(, {"name": "LeftWall", "layer": "WallRun", "position": [-0.7, 1.5, 0],
               "components": [{"type": "BoxCollider", "size": [0.2, 3, 6]}]})";
    }
    if (right) {
      s += R"(, {"name": "RightWall", "layer": "WallRun", "position": [0.7, 1.5, 0],
               "components": [{"type": "BoxCollider", "size": [0.2, 3, 6]}]})";
    }
    return s;
  }
};

TEST_F(WallRun, BothWallsRunOnTheLeft) {
  Load(AvatarScene("Morvelle_MainRoom", Walls(true, true)));
  StepTicks(2);
  const WallRunCtrl* w = cat->GetComponent<WallRunCtrl>();
  const Animator* a = cat->GetComponent<Animator>();
  EXPECT_TRUE(w->isLeftWall);
  EXPECT_FALSE(w->isRightWall);
  EXPECT_TRUE(w->isWallRun);
  EXPECT_TRUE(a->GetBool("LeftWall"));
  EXPECT_FALSE(a->GetBool("RightWall"));
  EXPECT_EQ(body->constraints, RigidbodyConstraints::FreezePositionY);
  EXPECT_EQ(cat->GetComponent<CapsuleCollider>()->radius(), 0.1f);
  EXPECT_EQ(cc->airSpeed, 0.0f);
}

TEST_F(WallRun, LeavingTheWallRestoresWhatStartCaptured) {
  Load(AvatarScene("Morvelle_MainRoom", Walls(false, true)));
  StepTicks(2);
  const WallRunCtrl* w = cat->GetComponent<WallRunCtrl>();
  // Without a run to leave, the radius and constraints below would hold their scene values anyway
  // and prove nothing.
  ASSERT_TRUE(w->isRightWall);
  Find("RightWall")->SetActive(false);
  // 12 is neither the 0 of a wall run nor the expected 5, so the 5 has to come from the step that
  // follows.
  cc->airSpeed = 12.0f;
  StepTicks(1);
  EXPECT_FALSE(w->isWallRun);
  EXPECT_EQ(body->constraints, RigidbodyConstraints::FreezeRotation);
  EXPECT_EQ(cat->GetComponent<CapsuleCollider>()->radius(), 0.3f);
  EXPECT_EQ(cc->airSpeed, 5.0f) << "set off the wall in every step";
}

// The ledge is centred at z = -5 and 10.6 long, so it ends at 0.3. Facing +z, the probe sits at z
// = 1 and with its radius of 0.2 reaches back to 0.8, past the edge; turned by 180 degrees it sits
// at -1, over the ledge. At height 0.1 it reaches down to -0.1, just below the top.
TEST_F(WallRun, GroundProbeLooksOneUnitAhead) {
  // A hole right in front: ground under the avatar, none one unit ahead.
  Load(R"({"scene": "Morvelle_MainRoom", "objects": [
    {"name": "Ledge", "position": [0, -0.5, -5], "components": [{"type": "BoxCollider", "size": [4, 1, 10.6]}]},
    {"name": "Cat_Player", "position": [0, 0, 0], "components": [
      {"type": "Rigidbody", "constraints": ["FreezeRotation"]},
      {"type": "CapsuleCollider", "center": [0, 0.5, 0], "radius": 0.3, "height": 1},
      {"type": "WallRunCtrl", "bottomOffset": [0, 0.1, 0], "collisionRadius": 0.2,
       "terrainLayer": "Default", "WallRunSideLayers": "WallRun"}]}]})");
  const WallRunCtrl* w = cat->GetComponent<WallRunCtrl>();
  EXPECT_FALSE(w->OnGround);
  cat->transform().SetRotation(Quat::Euler(0, 180, 0));  // face the ledge
  StepTicks(1);
  EXPECT_TRUE(w->OnGround);
}

}  // namespace
}  // namespace morvelle::testing
