/*
 * Sets the view, projection and world matrices of the graphics core and keeps the few values that
 * go with them: the 2D draw depth, whether the projection is orthographic, and a stack of saved
 * world matrices. The current world matrix is not stored here; transforms read it from the core,
 * combine it and write it back. View, projection and transform setters also invalidate the view
 * bounds, which depend on these matrices.
 */
#include "gfx/transform_stack.h"

#include <cmath>

#include <cstring>

#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"
#include "base/matrix.h"
#include "gfx/vertex_batcher.h"

namespace {

// Valid indices are 0 to 50; top is -1 when the stack is empty.
constexpr int kStackEntries = 51;

struct TransformModule {
  float depth = 0;
  bool projection2D = false;
  float stack[kStackEntries][16] = {};
  int top = -1;
};

TransformModule g_transform;

void SetWorld(const float m[16], bool invalidate = true) {
  Graphics_SetMatrix(kMatrixWorld, m);
  if (invalidate) GR_D3D_InvalidateViewBounds();
}

// Either replaces the world matrix or multiplies it by m. The current world is the left operand
// and m the right one; the order matters, since matrix products do not commute.
void Apply(const float m[16], bool add) {
  if (!add) {
    SetWorld(m);
    return;
  }
  float world[16], out[16];
  Graphics_GetMatrix(kMatrixWorld, world);
  Matrix_Multiply(out, world, m);
  SetWorld(out);
}

void Translation(float* m, float x, float y, float z) {
  Matrix_Identity(m);
  // Translation sits in elements 12 to 14, matching the row-vector layout that
  // GR_3D_TransformVertex reads.
  m[12] = x, m[13] = y, m[14] = z;
}

void Scaling(float* m, float x, float y, float z) {
  Matrix_Identity(m);
  m[0] = x, m[5] = y, m[10] = z;
}

void SetView(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup, float yup, float zup) {
  float eye[3] = {xfrom, yfrom, zfrom}, at[3] = {xto, yto, zto}, up[3] = {xup, yup, zup};
  float view[16];
  Matrix_LookAt(view, eye, at, up);
  Graphics_SetMatrix(kMatrixView, view);
  GR_D3D_InvalidateViewBounds();
}

void SetProjectionMatrix(const float m[16]) {
  Graphics_SetMatrix(kMatrixProjection, m);
  GR_D3D_InvalidateViewBounds();
}

}  // namespace

void GR_3D_SetMode(bool on) {
  if (on == GR_D3D_Get3DMode()) return;
  // Vertices already batched must be drawn under the old mode, so the flush comes before the flag
  // and states change.
  Graphics_Flush();
  GR_D3D_Set3DModeFlag(on);
  GR_D3D_SetPerspective(on);
  GR_D3D_SetHidden(on);
}

// Outside layer mode and 3D mode the depth is forced to 0 whatever is asked; otherwise it is held
// to -16000..16000, so 20000 becomes 16000.
void GR_3D_SetDepth(float z) {
  if (!GR_IsLayerMode() && !GR_D3D_Get3DMode()) {
    g_transform.depth = 0;
    return;
  }
  if (z < -16000) z = -16000;
  if (z > 16000) z = 16000;
  g_transform.depth = z;
}

float GR_3D_GetDepth() { return g_transform.depth; }

bool GR_3D_Is2DProjection() { return g_transform.projection2D; }

// Changes the flag alone; no matrix is touched.
void GR_3D_Set2DProjection(bool on) { g_transform.projection2D = on; }

// Moves the camera only: the projection matrix and the 2D flag stay as the last projection setter
// left them.
void GR_3D_SetProjection(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup, float yup,
                         float zup) {
  SetView(xfrom, yfrom, zfrom, xto, yto, zto, xup, yup, zup);
}

void GR_3D_SetProjectionExt(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                            float yup, float zup, float angle, float aspect, float znear, float zfar) {
  SetView(xfrom, yfrom, zfrom, xto, yto, zto, xup, yup, zup);
  GR_D3D_SetProjection(ProjectionRecord{false, znear, zfar});
  float p[16];
  // The angle comes in degrees and is converted here, 60 becoming about 1.0472 radians.
  Matrix_PerspectiveFov(p, angle * 0.017453292f, aspect, znear, zfar);
  SetProjectionMatrix(p);
  g_transform.projection2D = false;
}

// Centres the camera on the area: x 0, y 0, w 640, h 480 looks at (320, 240). The angle, in
// degrees, turns the up vector: 0 gives (0, 1, 0) and 90 gives about (-1, 0, 0).
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
  float cx = x + w / 2, cy = y + h / 2;
  float a = angle * (-3.1415927f) / 180;
  SetView(cx, cy, -16000, cx, cy, 0, (float)std::sin((double)a), (float)std::cos((double)a), 0);
  GR_D3D_SetProjection(ProjectionRecord{true, 1.0f, 32000.0f});
  float p[16];
  // The negative height flips the vertical axis. With the eye at z -16000 and planes at 1 and
  // 32000, z from -15999 to 16000 is in view.
  Matrix_Ortho(p, w, -h, 1, 32000);
  SetProjectionMatrix(p);
  g_transform.projection2D = true;
}

// The eye stands w in front of the z = 0 plane. With the view 1 wide and h / w high at distance 1,
// that plane shows exactly w by h: for 640 x 480, 1 x 0.75 grows 640 times. w must not be 0, as it
// is a divisor.
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
  float cx = x + w / 2, cy = y + h / 2;
  float a = angle * -0.017453292f;
  SetView(cx, cy, -w, cx, cy, 0, (float)std::sin((double)a), (float)std::cos((double)a), 0);
  GR_D3D_SetProjection(ProjectionRecord{false, 1.0f, 32000.0f});
  float p[16];
  Matrix_Perspective(p, w / w, h / w, 1, 32000);
  SetProjectionMatrix(p);
  g_transform.projection2D = false;
}

void GR_3D_TransformVertex(float* x, float* y, float* z) {
  float w[16];
  Graphics_GetMatrix(kMatrixWorld, w);
  // The inputs are copied because the results overwrite them and each output needs all three. Only
  // the world matrix is applied, without view, projection or a divide by w.
  float px = *x, py = *y, pz = *z;
  *x = px * w[0] + py * w[4] + pz * w[8] + w[12];
  *y = px * w[1] + py * w[5] + pz * w[9] + w[13];
  *z = px * w[2] + py * w[6] + pz * w[10] + w[14];
}

void GR_3D_TransformSetIdentity() {
  float m[16];
  Matrix_Identity(m);
  SetWorld(m);
}

void GR_3D_TransformSetTranslation(float x, float y, float z) {
  float m[16];
  Translation(m, x, y, z);
  Apply(m, false);
}

void GR_3D_TransformAddTranslation(float x, float y, float z) {
  float m[16];
  Translation(m, x, y, z);
  Apply(m, true);
}

void GR_3D_TransformSetScaling(float x, float y, float z) {
  float m[16];
  Scaling(m, x, y, z);
  Apply(m, false);
}

void GR_3D_TransformAddScaling(float x, float y, float z) {
  float m[16];
  Scaling(m, x, y, z);
  Apply(m, true);
}

// AXIS is pasted into the function names and into the Matrix_Rotation call, so each use defines a
// replacing and an adding form for that axis.
#define ROTATION_PAIR(AXIS)                 \
  void GR_3D_TransformSetRotation##AXIS(float a) { \
    float m[16];                                   \
    Matrix_Rotation##AXIS(m, a);                   \
    Apply(m, false);                               \
  }                                                \
  void GR_3D_TransformAddRotation##AXIS(float a) { \
    float m[16];                                   \
    Matrix_Rotation##AXIS(m, a);                   \
    Apply(m, true);                                \
  }
ROTATION_PAIR(X)
ROTATION_PAIR(Y)
ROTATION_PAIR(Z)
#undef ROTATION_PAIR

// The angle's sign is reversed to turn the same way as the X, Y and Z forms.
static void RotateAxis(float x, float y, float z, float angle, bool add) {
  float axis[3] = {x, y, z}, m[16];
  Matrix_RotationAxis(m, axis, -angle);
  Apply(m, add);
}

void GR_3D_TransformSetRotationAxis(float x, float y, float z, float angle) { RotateAxis(x, y, z, angle, false); }

void GR_3D_TransformAddRotationAxis(float x, float y, float z, float angle) { RotateAxis(x, y, z, angle, true); }

// Forgets the saved matrices without changing the current world matrix.
void GR_3D_TransformStackClear() { g_transform.top = -1; }

// Saves a copy and leaves the world matrix as it is. The 52nd push without a pop returns false and
// stores nothing.
bool GR_3D_TransformStackPush() {
  if (g_transform.top >= kStackEntries - 1) return false;
  ++g_transform.top;
  Graphics_GetMatrix(kMatrixWorld, g_transform.stack[g_transform.top]);
  return true;
}

// Restores the last saved matrix and removes it; on an empty stack the world matrix is left alone
// and the result is false.
bool GR_3D_TransformStackPop() {
  if (g_transform.top < 0) return false;
  SetWorld(g_transform.stack[g_transform.top]);
  --g_transform.top;
  return true;
}

// Restores the last saved matrix but keeps it on the stack, so it can be restored again.
bool GR_3D_TransformStackTop() {
  if (g_transform.top < 0) return false;
  SetWorld(g_transform.stack[g_transform.top], false);
  return true;
}

// Removes the last saved matrix without applying it, for a caller that wants to keep the current
// world.
bool GR_3D_TransformStackDiscard() {
  if (g_transform.top < 0) return false;
  --g_transform.top;
  return true;
}

bool GR_3D_TransformStackEmpty() { return g_transform.top < 0; }
