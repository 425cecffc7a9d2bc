// 4×4 matrices for drawing: object transforms, the camera's view and
// projection. Column-major like OpenGL, so `m` uploads as is.
//
// The game world is left-handed (x right, y up, z forward); OpenGL's eye
// space looks down -z. The view matrix flips z so that the world's handedness
// is kept and the camera still looks along its forward.
#pragma once

#include <array>
#include <cmath>

#include "platform/core/math.h"

namespace morvelle::frontend {

struct Mat4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& at(int row, int col) { return m[static_cast<size_t>(col * 4 + row)]; }
  float at(int row, int col) const { return m[static_cast<size_t>(col * 4 + row)]; }

  static Mat4 Identity() { return {}; }
  static Mat4 Translation(Vec3 t) {
    Mat4 r;
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
  }
  static Mat4 Scaling(Vec3 s) {
    Mat4 r;
    r.at(0, 0) = s.x;
    r.at(1, 1) = s.y;
    r.at(2, 2) = s.z;
    return r;
  }
  static Mat4 Rotation(const Quat& q) {
    Mat4 r;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    r.at(0, 0) = 1 - 2 * (y * y + z * z);
    r.at(0, 1) = 2 * (x * y - w * z);
    r.at(0, 2) = 2 * (x * z + w * y);
    r.at(1, 0) = 2 * (x * y + w * z);
    r.at(1, 1) = 1 - 2 * (x * x + z * z);
    r.at(1, 2) = 2 * (y * z - w * x);
    r.at(2, 0) = 2 * (x * z - w * y);
    r.at(2, 1) = 2 * (y * z + w * x);
    r.at(2, 2) = 1 - 2 * (x * x + y * y);
    return r;
  }
  /// Translation × rotation × scale: how a transform places its object.
  static Mat4 Trs(Vec3 t, const Quat& q, Vec3 s) {
    return Translation(t) * Rotation(q) * Scaling(s);
  }
  /// OpenGL perspective projection (eye space looking down -z).
  static Mat4 Perspective(float fovYDegrees, float aspect, float nearZ, float farZ) {
    Mat4 r;
    const float f = 1.0f / std::tan(fovYDegrees * 0.5f * kDeg2Rad);
    r.at(0, 0) = f / aspect;
    r.at(1, 1) = f;
    r.at(2, 2) = (farZ + nearZ) / (nearZ - farZ);
    r.at(2, 3) = 2.0f * farZ * nearZ / (nearZ - farZ);
    r.at(3, 2) = -1.0f;
    r.at(3, 3) = 0.0f;
    return r;
  }
  /// The view of a camera at `position` turned by `rotation`.
  static Mat4 View(Vec3 position, const Quat& rotation) {
    return Scaling({1, 1, -1}) * Rotation(rotation.Inverse()) * Translation(-position);
  }

  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        float s = 0.0f;
        for (int k = 0; k < 4; ++k) s += at(i, k) * o.at(k, j);
        r.at(i, j) = s;
      }
    }
    return r;
  }
  Vec3 TransformPoint(Vec3 p) const {
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
  }
};

}  // namespace morvelle::frontend
