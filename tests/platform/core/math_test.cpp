// Math: rotations (Euler order, look rotation, slerp), angles and steps.
#include "platform/core/math.h"

#include <gtest/gtest.h>

namespace morvelle {
namespace {

/// Angle between two rotations in degrees, precise for tiny angles too
/// (Angle() reads rotations within about 0.16 degrees as equal).
float Degrees(const Quat& a, const Quat& b) {
  // The vector part's length is the sine of half the angle and w its cosine, so atan2 gives the
  // half angle, doubled here. q and -q are the same rotation; fabs on w makes both read the same
  // and keeps the result within 0 to 180.
  const Quat d = a.Inverse() * b;
  return 2.0f * std::atan2(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), std::fabs(d.w)) * kRad2Deg;
}

::testing::AssertionResult Near(Vec3 a, Vec3 b, float eps = 1e-4f) {
  // The bound is inclusive. A NaN distance fails this comparison, so broken results end up in the
  // failure branch with both vectors printed.
  if (Distance(a, b) <= eps) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

// Single-axis rows fix the sign of each turn, the combined rows fix the order. With {0, 90, 90} on
// +x, yaw first would give -z, which roll leaves alone, so only roll-then-yaw ends at up.
TEST(Math, EulerAppliesRollThenPitchThenYaw) {
  struct Case {
    Vec3 euler;
    Vec3 in;
    Vec3 out;
  };
  const Case cases[] = {
      {{0, 90, 0}, Vec3::Forward(), Vec3::Right()},   // yaw turns +z towards +x
      {{90, 0, 0}, Vec3::Forward(), Vec3::Down()},    // pitch turns +z down
      {{0, 0, 90}, Vec3::Right(), Vec3::Up()},        // roll turns +x towards +y
      {{90, 90, 0}, Vec3::Forward(), Vec3::Down()},   // pitched down, then yaw spins about y
      {{0, 90, 90}, Vec3::Right(), Vec3::Up()},       // roll first: x -> y, which yaw keeps
      {{90, 0, 90}, Vec3::Right(), Vec3::Forward()},  // x -roll-> y -pitch-> z
      {{90, 90, 90}, Vec3::Right(), Vec3::Right()},   // x -> y -> z -> x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.euler.x << ", " << c.euler.y << ", " << c.euler.z);
    EXPECT_TRUE(Near(Quat::Euler(c.euler) * c.in, c.out));
  }
}

TEST(Math, EulerAnglesRoundTripIncludingNearGimbalLock) {
  // Pitches close to and exactly at 90 and -90 are where yaw and roll start to turn about the same
  // axis. The other rows cover negative, large and half-turn inputs.
  const Vec3 cases[] = {
      {0, 0, 0},       {10, 20, 30},    {-30, 200, -45},  {45, 359, 1},  {80, -120, 170},
      {89, 30, 40},    {89.9f, 30, 40}, {89.99f, 30, 40}, {90, 30, 0},   {90, 30, 40},
      {-89.9f, 10, 5}, {-90, 10, 0},    {270, 10, 0},     {0, 180, 180}, {179, 0, 0},
  };
  for (const Vec3& e : cases) {
    SCOPED_TRACE(::testing::Message() << e.x << ", " << e.y << ", " << e.z);
    const Quat q = Quat::Euler(e);
    const Vec3 back = q.EulerAngles();
    // Every angle has to land in [0, 360), with 360 itself excluded, even for negative inputs such
    // as -30.
    for (float a : {back.x, back.y, back.z}) {
      EXPECT_GE(a, 0.0f);
      EXPECT_LT(a, 360.0f);
    }
    // Compares rotations, not angles, because one rotation can have several Euler triples. At
    // pitch 90 only yaw minus roll matters, so {90, 30, 40} and {90, 350, 0} are the same turn.
    EXPECT_LT(Degrees(q, Quat::Euler(back)), 0.01f) << back.x << ", " << back.y << ", " << back.z;
  }
  // Away from the poles the angles themselves come back, wrapped to [0, 360).
  const Vec3 plain = Quat::Euler(10, 200, 330).EulerAngles();
  EXPECT_TRUE(Near(plain, {10, 200, 330}, 1e-3f));
}

TEST(Math, LookRotationPointsForwardAlongTheDirectionAndKeepsUp) {
  struct Case {
    Vec3 forward;
    Vec3 up;
  };
  // Directions need not have unit length: {3, 0, 4} has length 5 and must be treated as {0.6, 0,
  // 0.8}. Its up is not perpendicular to it either, so the resulting up can only lean towards the
  // given one; here their dot product is 0.6, not 1.
  const Case cases[] = {{{0, 0, 1}, {0, 1, 0}},       {{1, 0, 0}, {0, 1, 0}},
                        {{0, 0, -1}, {0, 1, 0}},      {{1, 1, 1}, {0, 1, 0}},
                        {{0, -1, 0.001f}, {0, 1, 0}}, {{3, 0, 4}, {0, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.forward.x << ", " << c.forward.y << ", " << c.forward.z);
    const Quat q = Quat::LookRotation(c.forward, c.up);
    EXPECT_TRUE(Near(q * Vec3::Forward(), c.forward.Normalized()));
    const Vec3 up = q * Vec3::Up();
    EXPECT_GE(Dot(up, c.up), -1e-4f) << "up stays on the side of the given up";
    EXPECT_NEAR(Dot(up, c.forward.Normalized()), 0.0f, 1e-4f);
  }
  // A zero vector has no direction to look along and gives the identity.
  EXPECT_EQ(Quat::LookRotation(Vec3::Zero()), Quat::Identity());
  // Looking along up itself: the same turn as looking almost straight up from
  // in front, with no yaw snapped in.
  for (const Vec3 dir : {Vec3::Up(), Vec3::Down()}) {
    SCOPED_TRACE(dir.y);
    const Quat exact = Quat::LookRotation(dir);
    EXPECT_TRUE(Near(exact * Vec3::Forward(), dir));
    // The offset of 1e-3 tilts the direction by about 0.057 degrees, just inside the 0.1 limit. An
    // arbitrary yaw at the pole would differ by far more.
    EXPECT_LT(Degrees(exact, Quat::LookRotation(dir + Vec3{0, 0, 1e-3f})), 0.1f);
  }
}

// Angle() has no sign and takes the short way, so -90 and 270 both read 90. The axis length must
// not matter ({0, 0, 5}), and a zero axis gives no rotation at all.
TEST(Math, AngleAxisAndAngleAgree) {
  const struct {
    float degrees;
    Vec3 axis;
    float angle;
  } cases[] = {{90, {0, 1, 0}, 90},  {-90, {0, 1, 0}, 90}, {180, {1, 1, 0}, 180},
               {270, {0, 0, 5}, 90}, {45, {0, 0, 0}, 0},   {30, {1, 2, 3}, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    const Quat q = Quat::AngleAxis(c.degrees, c.axis);
    EXPECT_NEAR(Angle(Quat::Identity(), q), c.angle, 1e-3f);
    EXPECT_NEAR(Angle(q, Quat::Identity()), c.angle, 1e-3f);
  }
  // Angle() can't tell left from right, so this checks the direction of a positive turn, again
  // with an axis that isn't unit length.
  EXPECT_TRUE(Near(Quat::AngleAxis(90, {0, 2, 0}) * Vec3::Forward(), Vec3::Right()));
}

TEST(Math, SlerpAndRotateTowardsStayOnTheShortArc) {
  const Quat a = Quat::Euler(0, 10, 0);
  const Quat b = Quat::Euler(0, 350, 0);  // 20 degrees away the short way
  struct Case {
    float t;
    float yaw;
  };
  // t is clamped to 0..1: 2 ends at b and -1 stays at a. Halfway along the short arc from 10 to
  // 350 is yaw 0; the long way would give 180.
  for (const Case c : {Case{0, 10}, Case{0.5f, 0}, Case{1, 350}, Case{2, 350}, Case{-1, 10}}) {
    SCOPED_TRACE(c.t);
    EXPECT_LT(Degrees(Slerp(a, b, c.t), Quat::Euler(0, c.yaw, 0)), 0.01f);
  }
  // Without the clamp, t = 2 goes twice the 20 degrees back from 10, to -30, which is 330.
  EXPECT_LT(Degrees(SlerpUnclamped(a, b, 2.0f), Quat::Euler(0, 330, 0)), 0.01f);
  // Nearly equal rotations interpolate without dividing by a vanishing sine.
  const Quat c = Quat::Euler(0, 10.001f, 0);
  EXPECT_LT(Degrees(Slerp(a, c, 0.5f), a), 0.01f);

  EXPECT_LT(Degrees(RotateTowards(a, b, 5), Quat::Euler(0, 5, 0)), 0.01f);
  EXPECT_LT(Degrees(RotateTowards(a, b, 25), b), 0.01f) << "never past the target";
  // A zero angle between start and target must give the start back, without a division by that
  // angle.
  EXPECT_EQ(RotateTowards(a, a, 5), a);
  // Exactly half a turn away both ways round are equally short, so only the angle travelled is
  // checked, not its direction.
  const Quat flip = Quat::Euler(0, 190, 0);
  EXPECT_NEAR(Angle(RotateTowards(a, flip, 90), a), 90.0f, 0.01f);
}

TEST(Math, ScalarStepsAndAngles) {
  struct Case {
    const char* what;
    float got;
    float expected;
  };
  // The calls run while this table is built; the loop below only compares. DeltaAngle results lie
  // in (-180, 180], which is why minus a half turn reads +180, and 725 is two turns plus 5.
  // LerpAngle doesn't wrap its result: 350 plus half of 20 stays 360. MoveTowardsAngle returns the
  // target as given on arrival, 10 and not 370.
  const Case cases[] = {
      {"MoveTowards steps", MoveTowards(0.0f, 10.0f, 3.0f), 3.0f},
      {"MoveTowards stops at the target", MoveTowards(9.0f, 10.0f, 3.0f), 10.0f},
      {"MoveTowards downwards", MoveTowards(0.0f, -10.0f, 3.0f), -3.0f},
      {"MoveTowards with no step", MoveTowards(4.0f, 10.0f, 0.0f), 4.0f},
      {"DeltaAngle across 0", DeltaAngle(350.0f, 10.0f), 20.0f},
      {"DeltaAngle backwards", DeltaAngle(10.0f, 350.0f), -20.0f},
      {"DeltaAngle of a half turn", DeltaAngle(0.0f, 180.0f), 180.0f},
      {"DeltaAngle of minus a half turn", DeltaAngle(0.0f, -180.0f), 180.0f},
      {"DeltaAngle beyond a turn", DeltaAngle(0.0f, 725.0f), 5.0f},
      {"DeltaAngle of negatives", DeltaAngle(-370.0f, -10.0f), 0.0f},
      {"MoveTowardsAngle wraps", MoveTowardsAngle(350.0f, 10.0f, 5.0f), 355.0f},
      {"MoveTowardsAngle arrives", MoveTowardsAngle(350.0f, 10.0f, 30.0f), 10.0f},
      {"LerpAngle wraps", LerpAngle(350.0f, 10.0f, 0.5f), 360.0f},
      {"Repeat", Repeat(-1.0f, 360.0f), 359.0f},
      {"InverseLerp of an empty range", InverseLerp(2.0f, 2.0f, 5.0f), 0.0f},
      {"Lerp clamps", Lerp(0.0f, 10.0f, 2.0f), 10.0f},
      {"Angle of a right angle", Angle(Vec3::Forward(), Vec3::Right()), 90.0f},
      {"Angle of opposite vectors", Angle(Vec3::Up(), Vec3::Down()), 180.0f},
      {"Angle with a zero vector", Angle(Vec3::Zero(), Vec3::Up()), 0.0f},
      {"SignedAngle turning right about up",
       SignedAngle(Vec3::Forward(), Vec3::Right(), Vec3::Up()), 90.0f},
      {"SignedAngle turning left about up", SignedAngle(Vec3::Forward(), Vec3::Left(), Vec3::Up()),
       -90.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-3f) << c.what;
}

TEST(Math, VectorMoveTowardsNeverOvershoots) {
  // The distance is 5, so a step of 1 covers a fifth of the way. A step of exactly 5 below must
  // land on the target itself.
  EXPECT_TRUE(Near(MoveTowards(Vec3{0, 0, 0}, Vec3{3, 4, 0}, 1.0f), {0.6f, 0.8f, 0}));
  EXPECT_EQ(MoveTowards(Vec3{0, 0, 0}, Vec3{3, 4, 0}, 5.0f), Vec3(3, 4, 0));
  // Start equals target and the step is zero, so normalizing the difference would be 0/0.
  EXPECT_EQ(MoveTowards(Vec3{1, 1, 1}, Vec3{1, 1, 1}, 0.0f), Vec3(1, 1, 1));
  EXPECT_EQ(Vec3::Zero().Normalized(), Vec3::Zero());
}

TEST(Math, FromToRotationTakesOneDirectionToAnother) {
  // Opposite pairs have no unique turning axis: any half turn about a perpendicular will do. The
  // test therefore checks where the direction ends up, not which quaternion did it.
  const Vec3 cases[][2] = {{Vec3::Forward(), Vec3::Right()},
                           {Vec3::Forward(), Vec3::Back()},
                           {Vec3::Up(), Vec3::Down()},
                           {{1, 2, 3}, {-3, 0.5f, 2}},
                           {Vec3::Right(), Vec3::Right()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c[1].x << ", " << c[1].y << ", " << c[1].z);
    EXPECT_TRUE(Near(Quat::FromToRotation(c[0], c[1]) * c[0].Normalized(), c[1].Normalized()));
  }
  EXPECT_EQ(Quat::FromToRotation(Vec3::Zero(), Vec3::Up()), Quat::Identity());
}

TEST(Math, SmoothDampReachesTheTargetWithoutOvershoot) {
  // The velocity lives outside the loop, so the same variable goes into each step.
  float v = 0.0f;
  float x = 0.0f;
  float prev = x;
  // 120 steps of 1/60 s make 2 seconds, ten times the smoothing time of 0.2. On the way x may
  // neither fall back nor pass 1.
  for (int i = 0; i < 120; ++i) {
    x = SmoothDamp(x, 1.0f, v, 0.2f, 1.0f / 60.0f);
    EXPECT_GE(x, prev);
    EXPECT_LE(x, 1.0f);
    prev = x;
  }
  EXPECT_NEAR(x, 1.0f, 1e-2f);
}

}  // namespace
}  // namespace morvelle
