/*
 * Builds the 4x4 float matrices for view, projection and rotation, and multiplies, transposes and
 * inverts them. Nothing is kept between calls: each function works from its arguments alone.
 * Functions that read a matrix compute into a local array and copy at the end, so the output may
 * overlap the input. The projections first pass their divisors through one shared zero test, then
 * fill a cleared matrix; the single-axis rotations overwrite four cells of an identity.
 */
#include "base/matrix.h"

#include <cmath>
#include <cstring>

namespace {
constexpr float kDegToRad = 0.017453292f;

// Scales v to length 1 in place. A zero vector is left as it is, since dividing by its length
// would fill it with NaN.
void Normalise(float v[3]) {
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0.0f) return;
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
}

// Writes out while still reading a and b, so out must be a separate array. The order of operands
// sets the sign: y cross z gives +x.
void Cross(float out[3], const float a[3], const float b[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The product is rounded to float before it is widened, so the cosine of 90 degrees comes out tiny
// rather than exactly 0.
void SinCos(float degrees, float& s, float& c) {
  double r = double(degrees * kDegToRad);
  s = float(std::sin(r));
  c = float(std::cos(r));
}

// The projections share their zero tests and depth terms.
bool Degenerate(float a, float b, float zNear, float zFar, float out[16]) {
  // These three values end up as divisors in the callers. On true, out already holds the identity
  // and the caller must return without touching it. Negative sizes pass.
  if (a != 0.0f && b != 0.0f && zNear != zFar) return false;
  Matrix_Identity(out);
  return true;
}

// Maps depth to 0 at the near plane and 1 at the far one after the divide by w, which out[11] sets
// to the view z. With near 1 and far 101, out[10] is 1.01 and out[14] is -1.01: z = 101 gives 101
// / 101 = 1. The caller must have cleared out, as out[15] has to be 0.
void PerspectiveDepth(float out[16], float zNear, float zFar) {
  out[10] = zFar / (zFar - zNear);
  out[11] = 1.0f;
  out[14] = -zNear * zFar / (zFar - zNear);
}
}  // namespace

void Matrix_Identity(float out[16]) {
  std::memset(out, 0, 16 * sizeof(float));
  out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void Matrix_Multiply(float out[16], const float a[16], const float b[16]) {
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Row i of a times column j of b. With a scaling by 2 and b moving x by 5, x = 1 becomes 7;
      // swapped, it becomes 12.
      r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
    }
  }
  std::memcpy(out, r, sizeof r);
}

void Matrix_Transpose(float out[16], const float m[16]) {
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r[j * 4 + i] = m[i * 4 + j];
  }
  std::memcpy(out, r, sizeof r);
}

bool Matrix_Inverse(float m[16]) {
  // Collects the cofactors already transposed. All of them read m, so m is not written until the
  // last one is done.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Row 0 of m times column 0 of the cofactors gives the determinant without further products. A
  // scale by 2 on x, y and z has determinant 8 and inv[0] = 4, so m[0] becomes 0.5.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0f) return false;
  float k = 1.0f / det;
  for (int i = 0; i < 16; ++i) m[i] = inv[i] * k;
  return true;
}

void Matrix_LookAt(float out[16], const float eye[3], const float target[3], const float up[3]) {
  float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  Normalise(z);
  float u[3] = {up[0], up[1], up[2]};
  Normalise(u);
  float x[3], y[3];
  // Right is up cross forward, and y is then rebuilt from z and x, so the caller's up need not be
  // perpendicular to the view. It must not be parallel to it: a zero cross product stays zero
  // through Normalise and leaves the x and y columns empty.
  Cross(x, u, z);
  Normalise(x);
  Cross(y, z, x);
  Normalise(y);
  // The axes stand in columns, so a point is projected onto each, and the last row moves the eye
  // to the origin. An eye at (0, 0, -10) looking at the origin gives m[14] = 10, the depth of the
  // origin.
  const float m[16] = {x[0], y[0], z[0], 0.0f,  //
                       x[1], y[1], z[1], 0.0f,  //
                       x[2], y[2], z[2], 0.0f,  //
                       -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1.0f};
  std::memcpy(out, m, sizeof m);
}

void Matrix_Ortho(float out[16], float width, float height, float zNear, float zFar) {
  if (Degenerate(width, height, zNear, zFar, out)) return;
  std::memset(out, 0, 16 * sizeof(float));
  out[0] = 2.0f / width;
  out[5] = 2.0f / height;
  // Depth runs linearly from 0 at near to 1 at far: with near 1 and far 5, z = 3 gives 0.75 - 0.25
  // = 0.5.
  out[10] = 1.0f / (zFar - zNear);
  out[14] = zNear / (zNear - zFar);
  out[15] = 1.0f;
}

void Matrix_Perspective(float out[16], float width, float height, float zNear, float zFar) {
  if (Degenerate(width, height, zNear, zFar, out)) return;
  std::memset(out, 0, 16 * sizeof(float));
  // A point at x = width / 2 on the near plane becomes zNear, and the divide by w = zNear brings
  // it to 1, the edge of the view.
  out[0] = 2.0f * zNear / width;
  out[5] = 2.0f * zNear / height;
  PerspectiveDepth(out, zNear, zFar);
}

void Matrix_PerspectiveFov(float out[16], float fov, float aspect, float zNear, float zFar) {
  if (Degenerate(fov, aspect, zNear, zFar, out)) return;
  // The cotangent of half the angle, which goes to tan unconverted. For a right angle s is 1, and
  // an aspect of 2 then halves the x scale.
  float s = float(1.0 / std::tan(double(fov) / 2.0));
  std::memset(out, 0, 16 * sizeof(float));
  out[0] = s / aspect;
  out[5] = s;
  PerspectiveDepth(out, zNear, zFar);
}

void Matrix_RotationAxis(float out[16], float axis[3], float degrees) {
  // The terms below form a rotation only for a unit axis. A zero axis stays zero, which leaves the
  // cosine on the first three diagonal cells.
  Normalise(axis);
  float x = axis[0], y = axis[1], z = axis[2];
  float s, c;
  SinCos(degrees, s, c);
  float t = 1.0f - c;
  const float m[16] = {x * x * t + c,     x * y * t + s * z, x * z * t - s * y, 0.0f,  //
                       x * y * t - s * z, y * y * t + c,     y * z * t + s * x, 0.0f,  //
                       x * z * t + s * y, y * z * t - s * x, z * z * t + c,     0.0f,  //
                       0.0f,              0.0f,              0.0f,              1.0f};
  std::memcpy(out, m, sizeof m);
}

void Matrix_RotationX(float out[16], float degrees) {
  float s, c;
  SinCos(degrees, s, c);
  Matrix_Identity(out);
  out[5] = c;
  // A positive angle turns y towards -z: at 90 degrees (0, 1, 0) goes to (0, 0, -1).
  out[6] = -s;
  out[9] = s;
  out[10] = c;
}

void Matrix_RotationY(float out[16], float degrees) {
  float s, c;
  SinCos(degrees, s, c);
  Matrix_Identity(out);
  out[0] = c;
  // Here the minus sits in the lower cell, so x turns towards +z.
  out[2] = s;
  out[8] = -s;
  out[10] = c;
}

void Matrix_RotationZ(float out[16], float degrees) {
  float s, c;
  SinCos(degrees, s, c);
  Matrix_Identity(out);
  out[0] = c;
  // At 90 degrees (1, 0, 0) goes to (0, -1, 0), whereas Matrix_RotationAxis about (0, 0, 1) takes
  // it to (0, 1, 0).
  out[1] = -s;
  out[4] = s;
  out[5] = c;
}
