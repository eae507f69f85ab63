// 4x4 float matrices: 16 floats row after row, m[row * 4 + column]. Points are
// row vectors multiplied on the left (p' = p x M), so the translation sits in
// m[12], m[13], m[14] and A x B applies A first. Coordinates are left-handed
// (z grows away from the viewer). Angles are in degrees, turned into radians
// in single precision; sines and cosines are taken in double precision.
#pragma once

void Matrix_Identity(float out[16]);
// out = a x b; out may be a or b.
void Matrix_Multiply(float out[16], const float a[16], const float b[16]);
// out may be m.
void Matrix_Transpose(float out[16], const float m[16]);
// Inverts in place by cofactors; a matrix whose determinant is exactly 0 is
// left unchanged and false returned.
[[nodiscard]] bool Matrix_Inverse(float m[16]);
// Left-handed view matrix looking from eye at target.
void Matrix_LookAt(float out[16], const float eye[3], const float target[3], const float up[3]);
// The identity when width or height is 0 or near equals far.
void Matrix_Ortho(float out[16], float width, float height, float zNear, float zFar);
// Perspective from the view's size at the near plane; the identity when width
// or height is 0 or near equals far. A negative height mirrors y.
void Matrix_Perspective(float out[16], float width, float height, float zNear, float zFar);
// Perspective from the vertical field of view in radians; the identity when
// fov or aspect is 0 or near equals far.
void Matrix_PerspectiveFov(float out[16], float fov, float aspect, float zNear, float zFar);
// Rotation about an axis; the caller's axis is normalised in place. It turns
// the opposite way to Matrix_RotationX/Y/Z about the same axis.
void Matrix_RotationAxis(float out[16], float axis[3], float degrees);
void Matrix_RotationX(float out[16], float degrees);
void Matrix_RotationY(float out[16], float degrees);
void Matrix_RotationZ(float out[16], float degrees);
