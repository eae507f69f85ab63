/*
 * Checks the matrix builders and operations against hand-worked numbers and by sending points
 * through the results. Matrices are 16 floats stored row by row and points are row vectors, so the
 * translation sits in elements 12 to 14 and in a product the left matrix acts first. Transform and
 * ExpectNear carry most of the checks.
 */
#include "base/matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using M4 = std::array<float, 16>;

// Takes the point as (x, y, z, 1) and returns all four components without dividing by w; elements
// 4 to 15 of the result stay zero, so callers compare only the first four.
M4 Transform(const float m[16], float x, float y, float z) {
  M4 r{};
  for (int j = 0; j < 4; ++j) r[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
  return r;
}

void ExpectNear(const float* got, const std::array<float, 16>& want, int n = 16, float tol = 1e-5f) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

const M4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(Matrix, MultiplyAppliesTheLeftMatrixFirst) {
  const float a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const float b[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
  float out[16];
  Matrix_Multiply(out, a, b);
  // First row: 1*2 + 4*1 = 6, 2*3 + 4*2 = 14, 3*4 + 4*3 = 24, and 4*1 = 4.
  ExpectNear(out, {6, 14, 24, 4, 18, 34, 52, 8, 30, 54, 80, 12, 42, 74, 108, 16});
  // Scale then move: the point is scaled before the translation applies.
  float scale[16], move[16];
  Matrix_Identity(scale);
  scale[0] = scale[5] = scale[10] = 2;
  Matrix_Identity(move);
  move[12] = 10;
  Matrix_Multiply(out, scale, move);
  // 1*2 + 10 = 12; the opposite order would give (1 + 10)*2 = 22.
  EXPECT_FLOAT_EQ(Transform(out, 1, 0, 0)[0], 12);
  // In place.
  float c[16];
  std::copy(a, a + 16, c);
  // The output is also the left operand, so the product must not read elements it has already
  // overwritten.
  Matrix_Multiply(c, c, b);
  Matrix_Multiply(out, a, b);
  ExpectNear(c, M4{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9], out[10],
                   out[11], out[12], out[13], out[14], out[15]});
  Matrix_Transpose(c, a);
  EXPECT_EQ(c[1], 5);
  EXPECT_EQ(c[4], 2);
  EXPECT_EQ(c[15], 16);
}

TEST(Matrix, InverseUndoesATransformAndRefusesSingularOnes) {
  float r[16], t[16], m[16];
  Matrix_RotationZ(r, 30);
  Matrix_Identity(t);
  t[0] = 2;
  t[12] = 5;
  t[13] = -3;
  t[14] = 7;
  Matrix_Multiply(m, r, t);
  float inv[16];
  // The inverse replaces its input, so m is kept for the product below.
  std::copy(m, m + 16, inv);
  ASSERT_TRUE(Matrix_Inverse(inv));
  float product[16];
  Matrix_Multiply(product, m, inv);
  ExpectNear(product, kIdentity);

  // The second row is twice the first, so the determinant is zero. The tolerance of 0 below
  // demands that a refused matrix is left exactly as it was.
  float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
  const M4 before = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_FALSE(Matrix_Inverse(singular));
  ExpectNear(singular, before, 16, 0);
}

TEST(Matrix, Projections) {
  float m[16];
  Matrix_Ortho(m, 4, 2, 1, 11);
  // 2/4 = 0.5, 2/2 = 1, 1/(11 - 1) = 0.1 and -1/10 = -0.1, so depths 1 to 11 map to 0 to 1.
  ExpectNear(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, -0.1f, 1});
  Matrix_Perspective(m, 2, 4, 1, 3);
  // 2*1/2 = 1, 2*1/4 = 0.5 and 3/(3 - 1) = 1.5. Depth 3 gives z = 4.5 - 1.5 = 3 and w = 3, hence 1
  // after the divide.
  ExpectNear(m, {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0});
  Matrix_PerspectiveFov(m, 3.14159265f / 2, 2, 1, 3);
  ExpectNear(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0});
  // Degenerate arguments give the identity.
  struct Case {
    void (*build)(float*, float, float, float, float);
    float a, b, n, f;
  };
  for (Case c : {Case{Matrix_Ortho, 4, 2, 5, 5}, Case{Matrix_Ortho, 0, 2, 1, 5}, Case{Matrix_Perspective, 2, 0, 1, 5},
                 Case{Matrix_Perspective, 2, 2, 3, 3}, Case{Matrix_PerspectiveFov, 0, 1, 1, 5},
                 Case{Matrix_PerspectiveFov, 1, 0, 1, 5}}) {
    // Filling with nines shows that every element gets written, not just the diagonal.
    std::fill(m, m + 16, 9.0f);
    c.build(m, c.a, c.b, c.n, c.f);
    ExpectNear(m, kIdentity, 16, 0);
  }
}

TEST(Matrix, LookAtPutsTheTargetStraightAhead) {
  const float up[3] = {0, 1, 0};
  struct Case {
    float eye[3], target[3];
  };
  for (const Case& c : {Case{{0, 0, -10}, {0, 0, 0}}, Case{{5, 0, 0}, {0, 0, 0}}, Case{{3, 4, -2}, {3, 4, 10}}}) {
    float m[16];
    Matrix_LookAt(m, c.eye, c.target, up);
    float dx = c.target[0] - c.eye[0], dy = c.target[1] - c.eye[1], dz = c.target[2] - c.eye[2];
    float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    ExpectNear(Transform(m, c.target[0], c.target[1], c.target[2]).data(), {0, 0, dist, 1}, 4);
    ExpectNear(Transform(m, c.eye[0], c.eye[1], c.eye[2]).data(), {0, 0, 0, 1}, 4);
    // Up stays up in the view.
    M4 above = Transform(m, c.eye[0], c.eye[1] + 1, c.eye[2]);
    // This holds because eye and target share the same height in each case, leaving up
    // perpendicular to the view direction.
    EXPECT_NEAR(above[1], 1, 1e-5f);
  }
}

TEST(Matrix, RotationsTurnOppositeWays) {
  float m[16];
  Matrix_RotationZ(m, 90);
  ExpectNear(Transform(m, 1, 0, 0).data(), {0, -1, 0, 1}, 4);
  Matrix_RotationX(m, 90);
  ExpectNear(Transform(m, 0, 1, 0).data(), {0, 0, -1, 1}, 4);
  Matrix_RotationY(m, 90);
  ExpectNear(Transform(m, 1, 0, 0).data(), {0, 0, 1, 1}, 4);
  float axis[3] = {0, 0, 2};
  Matrix_RotationAxis(m, axis, 90);
  EXPECT_FLOAT_EQ(axis[2], 1) << "the caller's axis is normalised";
  // The same 90 degrees about z sends x to +y here but to -y with Matrix_RotationZ.
  ExpectNear(Transform(m, 1, 0, 0).data(), {0, 1, 0, 1}, 4);
  // About the same axis, the axis rotation by -a equals the X rotation by a.
  float ax[3] = {1, 0, 0}, rx[16];
  Matrix_RotationAxis(m, ax, -35);
  Matrix_RotationX(rx, 35);
  ExpectNear(m, M4{rx[0], rx[1], rx[2], rx[3], rx[4], rx[5], rx[6], rx[7], rx[8], rx[9], rx[10], rx[11], rx[12],
                   rx[13], rx[14], rx[15]});
}

}  // namespace
