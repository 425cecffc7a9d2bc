/*
 * Implements the longer math routines: a damped spring, building and decomposing rotations,
 * blending between them, and colour conversion. Rotations come from an axis and angle, an
 * orthonormal basis or a pair of directions, and zero-length directions have their own fallbacks.
 * Slerp and the quaternion RotateTowards both limit t and leave the blending to SlerpUnclamped.
 * Nothing is stored between calls; the spring's velocity belongs to the caller, who passes the
 * same variable each time.
 */
#include "platform/core/math.h"

namespace morvelle {

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed) {
  // The floor keeps omega finite when smoothTime is zero or negative.
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * deltaTime;
  // Approximates e^-x without calling exp: x = 1 gives 1 / 2.715 = 0.368. For x >= 0 it stays
  // within 0..1, so a long frame damps the spring instead of blowing it up.
  const float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  const float originalTarget = target;
  const float maxChange = maxSpeed * smoothTime;
  // Limiting the distance limits the speed. The working target moves with it, which is why the
  // overshoot test needs originalTarget.
  change = Clamp(change, -maxChange, maxChange);
  target = current - change;
  const float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * exp;
  float output = target + (change + temp) * exp;
  // Never overshoot the target.
  if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
    // Reached when output lies on the far side of the target from current: going from 0 to 10, an
    // output of 10.2 becomes 10.
    output = originalTarget;
    velocity = deltaTime > 0.0f ? (output - originalTarget) / deltaTime : 0.0f;
  }
  return output;
}

Vec3 RotateTowards(Vec3 current, Vec3 target, float maxRadiansDelta, float maxMagnitudeDelta) {
  const float currentLength = current.Magnitude();
  const float targetLength = target.Magnitude();
  // A vector near zero has no direction to turn, so the move is a straight line.
  if (currentLength < kEpsilon || targetLength < kEpsilon) {
    return MoveTowards(current, target, maxMagnitudeDelta);
  }
  const Vec3 from = current / currentLength;
  const Vec3 to = target / targetLength;
  // Rounding can push the dot product of unit vectors just past 1, where acos returns NaN.
  const float angle = std::acos(Clamp(Dot(from, to), -1.0f, 1.0f));
  // Length changes independently of the turn: from 2 towards 5 with a limit of 1 it becomes 3,
  // even if the angle is not yet closed.
  const float length = MoveTowards(currentLength, targetLength, maxMagnitudeDelta);
  if (angle <= maxRadiansDelta) return to * length;
  Vec3 axis = Cross(from, to);
  if (axis.SqrMagnitude() < 1e-12f) {
    // Opposite directions: turn about any perpendicular.
    axis = Cross(std::fabs(from.y) < 0.9f ? Vec3::Up() : Vec3::Right(), from);
  }
  return Quat::AngleAxis(maxRadiansDelta * kRad2Deg, axis) * from * length;
}

Quat Quat::AngleAxis(float degrees, Vec3 axis) {
  const Vec3 n = axis.Normalized();
  if (n.SqrMagnitude() == 0.0f) return Identity();
  // A quaternion stores half the angle: 90 degrees about y gives roughly (0, 0.707, 0, 0.707).
  const float half = degrees * kDeg2Rad * 0.5f;
  const float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quat Quat::Euler(float pitch, float yaw, float roll) {
  // The rightmost factor acts on a vector first, so swapping factors changes the rotation.
  return AngleAxis(yaw, Vec3::Up()) * AngleAxis(pitch, Vec3::Right()) *
         AngleAxis(roll, Vec3::Forward());
}

namespace {

// Quaternion of an orthonormal basis given as its three column vectors.
Quat FromBasis(Vec3 c0, Vec3 c1, Vec3 c2) {
  const float m00 = c0.x, m10 = c0.y, m20 = c0.z;
  const float m01 = c1.x, m11 = c1.y, m21 = c1.z;
  const float m02 = c2.x, m12 = c2.y, m22 = c2.z;
  const float trace = m00 + m11 + m22;
  Quat q;
  // The trace equals 4w² - 1, so a positive one means w is large enough to divide by. Otherwise
  // the largest diagonal entry picks the largest of x, y and z, keeping s away from zero. A half
  // turn about y has diagonal (-1, 1, -1), takes the m11 branch with s = 4 and yields y = 1.
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

float WrapDegrees(float d) {
  d = std::fmod(d, 360.0f);
  // fmod keeps the sign of its input, so -30 is still -30 here and becomes 330.
  if (d < 0.0f) d += 360.0f;
  // fmod of a value just under 0 can round back up to 360.
  return d >= 360.0f ? 0.0f : d;
}

}  // namespace

Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
  const Vec3 z = forward.Normalized();
  if (z.SqrMagnitude() == 0.0f) return Identity();
  Vec3 x = Cross(up, z);
  if (x.SqrMagnitude() < 1e-12f) {
    // Forward is parallel to up: the shortest turn from +z, which is also the
    // limit of looking almost along up from in front (no yaw snaps in).
    return FromToRotation(Vec3::Forward(), z);
  }
  x = x.Normalized();
  // z and x are perpendicular unit vectors, so y needs no normalising. It is up with its part
  // along forward removed, hence up need not be perpendicular to forward.
  const Vec3 y = Cross(z, x);
  return FromBasis(x, y, z);
}

Quat Quat::FromToRotation(Vec3 from, Vec3 to) {
  const Vec3 a = from.Normalized();
  const Vec3 b = to.Normalized();
  if (a.SqrMagnitude() == 0.0f || b.SqrMagnitude() == 0.0f) return Identity();
  const float d = Dot(a, b);
  // Near 180 degrees both the cross product and 1 + d vanish, leaving no axis. Any perpendicular
  // serves for a half turn; Up replaces Right when a itself lies along x.
  if (d < -0.999999f) {
    Vec3 axis = Cross(Vec3::Right(), a);
    if (axis.SqrMagnitude() < 1e-12f) axis = Cross(Vec3::Up(), a);
    return AngleAxis(180.0f, axis);
  }
  const Vec3 c = Cross(a, b);
  // c has length sin(angle) and 1 + d is 1 + cos(angle); their ratio is the tangent of the half
  // angle, so normalising gives the quaternion without trigonometry.
  return Quat{c.x, c.y, c.z, 1.0f + d}.Normalized();
}

Quat Quat::Normalized() const {
  const float m = std::sqrt(x * x + y * y + z * z + w * w);
  if (m < 1e-12f) return Identity();
  return {x / m, y / m, z / m, w / m};
}

Vec3 Quat::EulerAngles() const {
  // Rotation matrix R = Ry(yaw) · Rx(pitch) · Rz(roll): m12 = -sin(pitch),
  // (m02, m22) = cos(pitch) · (sin, cos)(yaw), (m10, m11) = cos(pitch) ·
  // (sin, cos)(roll). Worked in double and with pitch from atan2, so that
  // near the poles, where cos(pitch) is small, all three stay exact.
  const Quat q = Normalized();
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double m12 = 2.0 * (y * z - w * x);
  const double m02 = 2.0 * (x * z + w * y);
  const double m22 = 1.0 - 2.0 * (x * x + y * y);
  const double cosPitch = std::hypot(m02, m22);
  const double pitch = std::atan2(-m12, cosPitch);
  double yaw, roll;
  if (cosPitch < 1e-6) {
    // Looking straight up or down: roll folds into yaw.
    const double m00 = 1.0 - 2.0 * (y * y + z * z);
    const double m20 = 2.0 * (x * z - w * y);
    // With roll taken as zero, the first column is (cos yaw, 0, -sin yaw). Pitch 90, yaw 30, roll
    // 10 therefore reads back as yaw 20, roll 0: the same rotation.
    yaw = std::atan2(-m20, m00);
    roll = 0.0;
  } else {
    const double m10 = 2.0 * (x * y + w * z);
    const double m11 = 1.0 - 2.0 * (x * x + z * z);
    yaw = std::atan2(m02, m22);
    roll = std::atan2(m10, m11);
  }
  constexpr double kToDegrees = 180.0 / 3.14159265358979323846;
  return {WrapDegrees(static_cast<float>(pitch * kToDegrees)),
          WrapDegrees(static_cast<float>(yaw * kToDegrees)),
          WrapDegrees(static_cast<float>(roll * kToDegrees))};
}

float Angle(const Quat& a, const Quat& b) {
  // q and -q are the same rotation, so the sign is dropped. The dot product is the cosine of half
  // the angle, hence the doubling below.
  const float d = std::min(std::fabs(Dot(a, b)), 1.0f);
  // Rotations closer than float noise count as equal.
  return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * kRad2Deg;
}

Quat SlerpUnclamped(const Quat& a, const Quat& bIn, float t) {
  Quat b = bIn;
  float cosTheta = Dot(a, b);
  if (cosTheta < 0.0f) {
    // Negating b keeps its rotation but takes the shorter way round.
    b = {-b.x, -b.y, -b.z, -b.w};
    cosTheta = -cosTheta;
  }
  // Near zero theta the division by s breaks down; over so small an arc a normalised straight
  // blend is close enough.
  if (cosTheta > 0.9995f) {
    return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                a.w + (b.w - a.w) * t}
        .Normalized();
  }
  const float theta = std::acos(cosTheta);
  const float s = std::sin(theta);
  const float wa = std::sin((1.0f - t) * theta) / s;
  const float wb = std::sin(t * theta) / s;
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
      .Normalized();
}

Quat Slerp(const Quat& a, const Quat& b, float t) { return SlerpUnclamped(a, b, Clamp01(t)); }

Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
  const float angle = Angle(from, to);
  // Also keeps the division below from having a zero divisor.
  if (angle == 0.0f) return to;
  // With 90 degrees to go and a limit of 30, t is 1/3; the cap stops the turn at `to`.
  return SlerpUnclamped(from, to, std::min(1.0f, maxDegrees / angle));
}

Color Color::HSVToRGB(float h, float s, float v) {
  // Hue wraps, so 1.25 equals 0.25.
  h = Repeat(h, 1.0f) * 6.0f;
  // Repeat can round up to exactly 1, giving 6 here; the modulo folds that back to sector 0.
  const int sector = static_cast<int>(std::floor(h)) % 6;
  const float f = h - std::floor(h);
  // p is the lowest channel, q falls across a sector and t rises. Hue 0.25 at full s and v gives h
  // = 1.5, sector 1, f = 0.5, and so (0.5, 1, 0).
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  switch (sector) {
    case 0:
      return {v, t, p};
    case 1:
      return {q, v, p};
    case 2:
      return {p, v, t};
    case 3:
      return {p, q, v};
    case 4:
      return {t, p, v};
    default:
      return {v, p, q};
  }
}

}  // namespace morvelle
