// 4x4 float matrices for the graphics core until the platform's matrix kit
// is in place: row-major, row vectors (p' = p x M, translation in m[12..14]),
// left-handed. Degrees become radians by 0.017453292 in single precision.
#pragma once
#include <cmath>
#include <cstring>

namespace gfxm {

inline void Identity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1;
}

// out = a x b (a acts first); out must not alias a or b.
inline void Multiply(float* out, const float* a, const float* b) {
  // Row i of out is the rows of b weighted by row i of a. Cells are stored as they are computed,
  // so shared memory would feed finished cells into later sums.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
}

inline void Normalise(float* v) {
  float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0) v[0] /= l, v[1] /= l, v[2] /= l;
}

// out must be separate from a and b: out[0] is stored before a[0] and b[0] are read for the other
// components.
inline void Cross(float* out, const float* a, const float* b) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Takes z towards the target, then x = up x z and y = z x x, so up need not be at right angles to
// the view, but it must not be parallel to it.
inline void LookAt(float* m, const float* eye, const float* target, const float* up) {
  float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  Normalise(z);
  float u[3] = {up[0], up[1], up[2]};
  Normalise(u);
  float x[3], y[3];
  Cross(x, u, z);
  Normalise(x);
  Cross(y, z, x);
  Normalise(y);
  Identity(m);
  for (int i = 0; i < 3; ++i) m[i * 4] = x[i], m[i * 4 + 1] = y[i], m[i * 4 + 2] = z[i];
  // Moves the eye to the origin: an eye at (0, 0, -10) looking at (0, 0, 0) has z = (0, 0, 1), so
  // m[14] is 10 and the target lands at depth 10.
  m[12] = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
  m[13] = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
  m[14] = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
}

inline void Ortho(float* m, float w, float h, float n, float f) {
  Identity(m);
  // A zero size or an empty depth range would divide by zero, so the identity set above is the
  // answer.
  if (w == 0 || h == 0 || n == f) return;
  std::memset(m, 0, 16 * sizeof(float));
  // Depth n maps to 0 and f to 1: with n = 1 and f = 101, z = 51 gives 0.51 - 0.01 = 0.5.
  m[0] = 2 / w, m[5] = 2 / h, m[10] = 1 / (f - n), m[14] = n / (n - f), m[15] = 1;
}

inline void Perspective(float* m, float w, float h, float n, float f) {
  Identity(m);
  if (w == 0 || h == 0 || n == f) return;
  std::memset(m, 0, 16 * sizeof(float));
  // m[11] = 1 with m[15] left at 0 puts view z into w; after the divide, depth runs from 0 at n to
  // 1 at f.
  m[0] = 2 * n / w, m[5] = 2 * n / h, m[10] = f / (f - n), m[11] = 1, m[14] = -n * f / (f - n);
}

// fov is the full vertical angle in radians, unlike the degrees Rotation takes: pi / 2 gives s =
// 1.
inline void PerspectiveFov(float* m, float fov, float aspect, float n, float f) {
  Identity(m);
  if (fov == 0 || aspect == 0 || n == f) return;
  std::memset(m, 0, 16 * sizeof(float));
  float s = (float)(1.0 / std::tan(fov / 2.0));
  m[0] = s / aspect, m[5] = s, m[10] = f / (f - n), m[11] = 1, m[14] = -n * f / (f - n);
}

// Turns the opposite way to RotationAxis: 90 degrees on axis 2 takes (1, 0, 0) to (0, -1, 0),
// where RotationAxis about (0, 0, 1) gives (0, 1, 0). An axis outside 0 to 2 leaves the identity.
inline void Rotation(float* m, int axis, float degrees) {
  float r = degrees * 0.017453292f;
  float c = (float)std::cos((double)r), s = (float)std::sin((double)r);
  Identity(m);
  if (axis == 0) m[5] = c, m[6] = -s, m[9] = s, m[10] = c;
  if (axis == 1) m[0] = c, m[2] = s, m[8] = -s, m[10] = c;
  if (axis == 2) m[0] = c, m[1] = -s, m[4] = s, m[5] = c;
}

inline void RotationAxis(float* m, float* axis, float degrees) {
  // Writes the unit axis back into the caller's array. The formula below needs unit length, so the
  // axis must not be zero.
  Normalise(axis);
  float r = degrees * 0.017453292f;
  float c = (float)std::cos((double)r), s = (float)std::sin((double)r), t = 1 - c;
  float x = axis[0], y = axis[1], z = axis[2];
  Identity(m);
  m[0] = x * x * t + c, m[1] = x * y * t + s * z, m[2] = x * z * t - s * y;
  m[4] = x * y * t - s * z, m[5] = y * y * t + c, m[6] = y * z * t + s * x;
  m[8] = x * z * t + s * y, m[9] = y * z * t - s * x, m[10] = z * z * t + c;
}

}  // namespace gfxm
