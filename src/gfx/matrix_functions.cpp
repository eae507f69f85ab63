// The matrix, frustum and light built-ins, and the solid shapes of the older
// 3D interface. Script matrices are arrays of 16 reals, row after row, used
// with row vectors (a acts before b in a x b).
#include <cmath>
#include <cstring>
#include <vector>

#include "base/matrix.h"
#include "base/saturate.h"
#include "gfx/graphics_3d.h"
#include "gfx/graphics_states.h"
#include "gfx/light_table.h"
#include "gfx/primitives_3d.h"
#include "gfx/script_arrays.h"
#include "gfx/transform_stack.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/ref_array.h"
#include "value/script_error.h"

namespace {

// Gives every handler the one signature that the table at the end needs; the two object parameters
// stay unnamed because no handler here uses them.
#define MATRIX_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// Pi / 180, so 90 degrees becomes about 1.5708 radians.
constexpr float kDegToRad = 0.017453292f;

// The frustum planes (left, right, top, bottom, near, far) and the script
// matrix stack (a base entry and up to 50 pushed ones).
struct MatrixModule {
  // Each plane is a normal in 0 to 2 and an offset in 3; a point is on the inner side when normal
  // · point + offset is 0 or more.
  float planes[6][4];
  // stack[depth] is the current top, so the valid indices are 0 to 50 and slot 0 always exists.
  float stack[51][16];
  int32_t depth = 0;
  MatrixModule() {
    for (auto& p : planes) p[0] = p[1] = p[2] = -99999.0f, p[3] = 0;
    Matrix_Identity(stack[0]);
  }
};

MatrixModule g_matrices;

// The sine is taken in double and rounded to float once, at the end.
float Sin(float radians) { return float(std::sin(double(radians))); }
float Cos(float radians) { return float(std::cos(double(radians))); }

// Rotated (angles in degrees, each turning by its negated angle), then
// scaled along the room axes, then moved.
void BuildMatrix(float out[16], float x, float y, float z, float xr, float yr, float zr, float xs, float ys, float zs) {
  // The negation is what makes each angle turn the opposite way; the matrix below is written for
  // the angles already negated.
  const float a = -xr * kDegToRad, b = -yr * kDegToRad, c = -zr * kDegToRad;
  const float sa = Sin(a), ca = Cos(a), sb = Sin(b), cb = Cos(b), sc = Sin(c), cc = Cos(c);
  // With row vectors this turns about y first, then x, then z. The scales multiply whole columns,
  // which is why they act along the room axes after the turn, and the last row is left unscaled so
  // the move is exact. For zr = 90, c is -90 degrees, sc = -1 and cc = 0, so the point (1, 0, 0)
  // goes to (0, -1, 0); with ys = 2 it goes to (0, -2, 0).
  const float m[16] = {(cc * cb - sc * sa * sb) * xs, (sc * cb + cc * sa * sb) * ys, -sb * ca * zs, 0,
                       -sc * ca * xs,                 cc * ca * ys,                  sa * zs,       0,
                       (sc * sa * cb + cc * sb) * xs, (sc * sb - cc * sa * cb) * ys, cb * ca * zs,  0,
                       x,                             y,                             z,             1};
  std::memcpy(out, m, sizeof m);
}

MATRIX_BUILTIN(F_MatrixBuildIdentity) {
  (void)argc, (void)args;
  float m[16];
  Matrix_Identity(m);
  ScriptArray_MakeMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixBuild) {
  // This handler is registered without Padded, so it must check the count itself before reading
  // nine arguments.
  if (argc != 9) {
    VM_Error("Illegal argument count or type");
    return;
  }
  float m[16];
  BuildMatrix(m, KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3),
              KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetFloat(args, 6), KXGetFloat(args, 7), KXGetFloat(args, 8));
  ScriptArray_MakeMatrix(result, m);
}

// Arguments 0 to 2 are the eye, 3 to 5 the point looked at and 6 to 8 the up vector.
MATRIX_BUILTIN(F_MatrixBuildLookat) {
  (void)argc;
  const float eye[3] = {KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2)};
  const float at[3] = {KXGetFloat(args, 3), KXGetFloat(args, 4), KXGetFloat(args, 5)};
  const float up[3] = {KXGetFloat(args, 6), KXGetFloat(args, 7), KXGetFloat(args, 8)};
  float m[16];
  Matrix_LookAt(m, eye, at, up);
  ScriptArray_MakeMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixBuildProjectionOrtho) {
  (void)argc;
  float m[16];
  Matrix_Ortho(m, KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3));
  ScriptArray_MakeMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixBuildProjectionPerspective) {
  (void)argc;
  const float w = KXGetFloat(args, 0), h = KXGetFloat(args, 1);
  // Only an exact zero is refused; negative sizes go through. The test comes before the matrix is
  // built, so a refusal leaves result untouched.
  if (w == 0 || h == 0) {
    VM_Error("matrix_build_projection_perspective() - can't have width or height of zero");
    return;
  }
  float m[16];
  Matrix_Perspective(m, w, h, KXGetFloat(args, 2), KXGetFloat(args, 3));
  ScriptArray_MakeMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixBuildProjectionPerspectiveFov) {
  (void)argc;
  const float fov = KXGetFloat(args, 0), aspect = KXGetFloat(args, 1);
  if (fov == 0 || aspect == 0) {
    VM_Error("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    return;
  }
  float m[16];
  // Scripts give the angle in degrees and it is converted only here, after the zero test: 60
  // becomes about 1.0472.
  Matrix_PerspectiveFov(m, fov * kDegToRad, aspect, KXGetFloat(args, 2), KXGetFloat(args, 3));
  ScriptArray_MakeMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixGet) {
  (void)argc;
  // The unsigned cast lets one comparison refuse both ends: -1 becomes 4294967295, which is above
  // 2.
  const uint32_t type = uint32_t(KXGetInt32Sat(args, 0));
  if (type > 2) {
    VM_Error("Illegal matrix type");
    return;
  }
  float m[16];
  Graphics_GetMatrix(int(type), m);
  ScriptArray_MakeMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixMultiply) {
  if (argc != 2) {
    VM_Error("Illegal argument count expected 2 got %d", argc);
    return;
  }
  float a[16], b[16];
  // Both arguments are read before either is judged, so a non-array in any position gets the type
  // message even when the other array has the wrong size.
  const ScriptArrayRead ra = ScriptArray_ReadMatrix(&args[0], a), rb = ScriptArray_ReadMatrix(&args[1], b);
  if (ra == kScriptArrayNotArray || rb == kScriptArrayNotArray) {
    VM_Error("Illegal argument type expected array");
    return;
  }
  if (ra != kScriptArrayOk || rb != kScriptArrayOk) {
    VM_Error("Illegal matrix expected array with 16 elements");
    return;
  }
  float m[16];
  Matrix_Multiply(m, a, b);
  ScriptArray_MakeMatrix(result, m);
}

// An array shorter than 16 entries reads as 0 where it has none.
MATRIX_BUILTIN(F_MatrixTransformVertex) {
  (void)argc;
  // Read as doubles, unlike the other matrix handlers, so the products below are not rounded to
  // float.
  std::vector<double> m;
  if (!ScriptArray_ReadReals(&args[0], &m)) {
    VM_Error("Illegal argument type");
    return;
  }
  // Makes the indices up to 14 below valid whatever the script passed; entries past 16 are
  // dropped. An array of just [2] turns (5, 1, 1) into (10, 0, 0).
  m.resize(16, 0.0);
  const double x = KXGetReal(args, 1), y = KXGetReal(args, 2), z = KXGetReal(args, 3);
  double out[3];
  // The point is a row vector with an implied fourth component of 1, so entries 12 to 14 are added
  // as the move. The fourth column is not used and there is no divide by w, so a projection matrix
  // gives undivided x, y and z.
  for (size_t c = 0; c < 3; ++c) out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
  MakeRealArray(result, 3, out[0], out[1], out[2]);
}

// ---- the matrix stack ----

// A push with a matrix multiplies it in front of the entry below; every
// refusal comes before the depth is raised, so a refused push changes
// nothing.
MATRIX_BUILTIN(F_MatrixStackPush) {
  MatrixModule& s = g_matrices;
  // Depth 50 already uses the last slot of 51, so the raise further down can't pass the end of the
  // array.
  if (s.depth >= 50) {
    VM_Error("matrix_stack_push() - stack is full");
    return;
  }
  // Filled only when an argument was given; the same argc test guards its use below.
  float m[16];
  if (argc >= 1) {
    const ScriptArrayRead r = ScriptArray_ReadMatrix(&args[0], m);
    if (r == kScriptArrayNotArray) {
      VM_Error("matrix_stack_push() - argument must be matrix");
      return;
    }
    if (r != kScriptArrayOk) {
      VM_Error("matrix_stack_multiply() - matrix not valid");
      return;
    }
  }
  ++s.depth;
  // The new matrix acts on a point first and the entry below acts after it, so a pushed child
  // transform is relative to its parent. Without an argument the top is duplicated; 64 is 16
  // floats of 4 bytes.
  if (argc >= 1) Matrix_Multiply(s.stack[s.depth], m, s.stack[s.depth - 1]);
  else std::memcpy(s.stack[s.depth], s.stack[s.depth - 1], 64);
}

MATRIX_BUILTIN(F_MatrixStackPop) {
  (void)result, (void)argc, (void)args;
  MatrixModule& s = g_matrices;
  // Popping the base entry is not an error: depth goes from 0 to -1, is put back to 0, and the
  // base becomes identity, losing anything matrix_stack_set stored there. A normal pop leaves the
  // old slot as it is, since the next push overwrites it.
  if (--s.depth < 0) {
    s.depth = 0;
    Matrix_Identity(s.stack[0]);
  }
}

MATRIX_BUILTIN(F_MatrixStackSet) {
  (void)result;
  // The kind is tested apart from the contents so that a non-array and an array of the wrong shape
  // get different messages.
  if (argc != 1 || args[0].Kind() != KIND_ARRAY) {
    VM_Error("matrix_stack_set() - expects matrix");
    return;
  }
  float m[16];
  if (ScriptArray_ReadMatrix(&args[0], m) != kScriptArrayOk) {
    VM_Error("matrix_stack_set() - Illegal matrix");
    return;
  }
  // Replaces the top without multiplying by the entry below; the entries under it keep their
  // values.
  std::memcpy(g_matrices.stack[g_matrices.depth], m, 64);
}

MATRIX_BUILTIN(F_MatrixStackClear) {
  (void)result, (void)argc, (void)args;
  // The higher slots need no clearing, because a push writes its slot before anything reads it.
  g_matrices.depth = 0;
  Matrix_Identity(g_matrices.stack[0]);
}

MATRIX_BUILTIN(F_MatrixStackTop) {
  (void)argc, (void)args;
  // Reads the top without popping it.
  ScriptArray_MakeMatrix(result, g_matrices.stack[g_matrices.depth]);
}

MATRIX_BUILTIN(F_MatrixStackIsEmpty) {
  (void)argc, (void)args;
  // Empty means that nothing is pushed; the base entry may still hold a matrix other than
  // identity.
  Builtin_SetReal(result, g_matrices.depth == 0 ? 1 : 0);
}

// ---- the frustum ----

// The planes of view x projection, each scaled to a unit normal, its d term
// with it, so that a plane's value at a point is its distance. Scaling the
// normal alone would leave the sphere test exact only for planes whose normal
// already had length 1 (an orthographic projection's); a perspective
// frustum would then cull spheres that reach into it.
MATRIX_BUILTIN(F_FrustumBuild) {
  (void)argc, (void)args;
  // The script gets 0 back; the real output is the planes in g_matrices. They are a snapshot, so
  // after the view or projection changes frustum_build must run again before spheres are tested.
  Builtin_SetReal(result, 0);
  float view[16], projection[16], c[16];
  Graphics_GetMatrix(kMatrixView, view);
  Graphics_GetMatrix(kMatrixProjection, projection);
  // View comes first because points are row vectors; the product takes room coordinates straight
  // to clip space, so the planes can be tested against room positions.
  Matrix_Multiply(c, view, projection);
  // A point times column k gives clip component k (0 x, 1 y, 2 z, 3 w), so a sum of columns is the
  // plane for the same sum of components.
  auto column = [&](int k, int row) { return c[row * 4 + k]; };
  // Each row is first column, second column and sign, with a second of -1 meaning none. A point is
  // inside when -w <= x <= w, -w <= y <= w and 0 <= z <= w. So left is w + x, right w - x, top w -
  // y and bottom w + y; near is z alone because depth starts at 0, and far is w - z.
  const int combos[6][3] = {{3, 0, 1}, {3, 0, -1}, {3, 1, -1}, {3, 1, 1}, {2, -1, 0}, {3, 2, -1}};
  for (int p = 0; p < 6; ++p) {
    float* plane = g_matrices.planes[p];
    for (int row = 0; row < 4; ++row) {
      const int first = combos[p][0], second = combos[p][1], sign = combos[p][2];
      plane[row] = second < 0 ? column(first, row) : column(first, row) + float(sign) * column(second, row);
    }
    const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    // A plane with no normal is left unscaled rather than divided by zero. Otherwise (0, 0, 2,
    // -10) becomes (0, 0, 1, -5).
    if (length > 0)
      for (int i = 0; i < 4; ++i) plane[i] /= length;
  }
}

MATRIX_BUILTIN(F_FrustumTestSphere) {
  (void)argc;
  const float x = KXGetFloat(args, 0), y = KXGetFloat(args, 1), z = KXGetFloat(args, 2), r = KXGetFloat(args, 3);
  // A sphere is rejected as soon as it lies wholly behind one plane; touching counts as inside.
  // For the plane (1, 0, 0, 5) a centre at x = -7 gives -2, so radius 2 passes and radius 1 fails.
  // A sphere near a corner can be outside the frustum and still pass, since no single plane
  // excludes it.
  for (const float* p : g_matrices.planes)
    if (p[0] * x + p[1] * y + p[2] * z + p[3] + r < 0) {
      Builtin_SetReal(result, 0);
      return;
    }
  Builtin_SetReal(result, 1);
}

// ---- lights ----

// The light of argument 0, or -1 after the message.
int LightArgument(RValue* args) {
  // A negative number turns into a large unsigned one and is caught by the same test, so callers
  // only need to check for -1.
  const uint32_t light = uint32_t(KXGetInt32Sat(args, 0));
  if (light > 7) {
    VM_Error("Light index out of range - must be between 0 and 7 (inclusive)");
    return -1;
  }
  return int(light);
}

MATRIX_BUILTIN(F_LightDefineDirection) {
  (void)result, (void)argc;
  const int light = LightArgument(args);
  // The message has been given by now, so the handler just leaves the table and the core
  // unchanged.
  if (light < 0) return;
  Light_DefineDirection(light, KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3),
                        KXGetUint32(args, 4));
}

MATRIX_BUILTIN(F_LightDefinePoint) {
  (void)result, (void)argc;
  const int light = LightArgument(args);
  if (light < 0) return;
  Light_DefinePoint(light, KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3), KXGetFloat(args, 4),
                    KXGetUint32(args, 5));
}

MATRIX_BUILTIN(F_LightEnable) {
  (void)result, (void)argc;
  const int light = LightArgument(args);
  // The table in light_table.cpp masks its index, so the range must be settled here, before the
  // call.
  if (light >= 0) Light_Enable(light, KXGetBool(args, 1));
}

MATRIX_BUILTIN(F_LightDefineAmbient) {
  (void)result, (void)argc;
  Light_SetAmbient(KXGetUint32(args, 0));
}

MATRIX_BUILTIN(F_DrawLightGetAmbient) {
  (void)argc, (void)args;
  // A double holds every 32-bit value exactly, so white comes back as 4294967295.
  Builtin_SetReal(result, double(Light_GetTable().ambient));
}

MATRIX_BUILTIN(F_DrawLightGet) {
  if (argc != 1) {
    VM_Error("draw_light_get() - wrong number of arguments - should take light index");
    return;
  }
  const uint32_t index = uint32_t(KXGetInt32Sat(args, 0));
  if (index > 7) {
    VM_Error("draw_light_get() - light index out of range");
    return;
  }
  const LightEntry& l = Light_GetTable().lights[index];
  // A directional light reads back as stored, negated and of unit length: one defined with (0, 0,
  // 2) returns 0, 0, -1 and then 1. A point light returns its position and then its range.
  const float* v = l.kind == 0 ? l.direction : l.posRange;
  uint32_t colour = 0;
  // Packs the four floats back into bytes, red lowest. Any light that has been defined has alpha 1
  // and so a top byte of 255; one never defined since the start values reads as 0.
  for (int i = 0; i < 4; ++i) colour |= uint32_t(Saturate_ToInt32(double(l.colour[i]) * 255.0) & 0xFF) << (8 * i);
  // Seven entries in fixed order: enabled, kind, the four values chosen above, colour.
  MakeRealArray(result, 7, double(l.enabled != 0 ? 1 : 0), double(l.kind), double(v[0]), double(v[1]), double(v[2]),
                double(v[3]), double(colour));
}

MATRIX_BUILTIN(F_DrawGetLighting) {
  (void)argc, (void)args;
  Builtin_SetReal(result, Light_GetTable().lighting ? 1 : 0);
}

// ---- the solid shapes and leaving 3D mode ----

MATRIX_BUILTIN(F_D3DDrawBlock) {
  (void)result, (void)argc;
  // Argument 6 is fetched as a pointer or an integer, not as a float like its neighbours; the
  // other shapes do the same.
  GR_3D_DrawBlock(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3),
                  KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetPtrOrInt(args, 6), KXGetFloat(args, 7),
                  KXGetFloat(args, 8));
}
MATRIX_BUILTIN(F_D3DDrawCylinder) {
  (void)result, (void)argc;
  // Reads up to args[10], which is why its table entry is padded to 11.
  GR_3D_DrawCylinder(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3),
                     KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetPtrOrInt(args, 6), KXGetFloat(args, 7),
                     KXGetFloat(args, 8), KXGetBool(args, 9), KXGetInt32Sat(args, 10));
}
MATRIX_BUILTIN(F_D3DDrawCone) {
  (void)result, (void)argc;
  GR_3D_DrawCone(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3),
                 KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetPtrOrInt(args, 6), KXGetFloat(args, 7),
                 KXGetFloat(args, 8), KXGetBool(args, 9), KXGetInt32Sat(args, 10));
}
MATRIX_BUILTIN(F_D3DDrawEllipsoid) {
  (void)result, (void)argc;
  // There is no boolean here, so the closing integer is argument 9, not 10 as for the cylinder and
  // cone.
  GR_3D_DrawEllipsoid(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3),
                      KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetPtrOrInt(args, 6), KXGetFloat(args, 7),
                      KXGetFloat(args, 8), KXGetInt32Sat(args, 9));
}
MATRIX_BUILTIN(F_D3DDrawWall) {
  (void)result, (void)argc;
  GR_3D_DrawWall(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3),
                 KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetPtrOrInt(args, 6), KXGetFloat(args, 7),
                 KXGetFloat(args, 8));
}
MATRIX_BUILTIN(F_D3DDrawFloor) {
  (void)result, (void)argc;
  GR_3D_DrawFloor(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3),
                  KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetPtrOrInt(args, 6), KXGetFloat(args, 7),
                  KXGetFloat(args, 8));
}

MATRIX_BUILTIN(F_D3DEnd) {
  (void)argc, (void)args;
  // Switches the 3D mode off; the matrix stack, the planes and the light table keep their
  // contents.
  GR_3D_SetMode(false);
  Builtin_SetReal(result, 1);
}

#undef MATRIX_BUILTIN

// Binds a handler and its argument count at compile time, giving a plain function that fits the
// table. N must cover the highest argument the handler reads.
template <auto H, int N>
constexpr BuiltinFunctionHandler Padded = Builtin_Padded<H, N>;

// Script name, handler and argument count. Handlers listed without Padded either read no arguments
// or look at argc themselves, as matrix_stack_push does for its optional matrix. For padded ones
// the count appears twice and both must be changed together. The d3d_light_ and draw_light_ names
// share handlers, so a change to one alters both.
const Builtin3DEntry kEntries[] = {
    {"d3d_end", F_D3DEnd, 0},
    {"d3d_draw_block", Padded<F_D3DDrawBlock, 9>, 9},
    {"d3d_draw_cylinder", Padded<F_D3DDrawCylinder, 11>, 11},
    {"d3d_draw_cone", Padded<F_D3DDrawCone, 11>, 11},
    {"d3d_draw_ellipsoid", Padded<F_D3DDrawEllipsoid, 10>, 10},
    {"d3d_draw_wall", Padded<F_D3DDrawWall, 9>, 9},
    {"d3d_draw_floor", Padded<F_D3DDrawFloor, 9>, 9},
    {"d3d_light_define_ambient", Padded<F_LightDefineAmbient, 1>, 1},
    {"d3d_light_define_direction", Padded<F_LightDefineDirection, 5>, 5},
    {"d3d_light_define_point", Padded<F_LightDefinePoint, 6>, 6},
    {"d3d_light_enable", Padded<F_LightEnable, 2>, 2},
    {"matrix_get", Padded<F_MatrixGet, 1>, 1},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_build_lookat", Padded<F_MatrixBuildLookat, 9>, 9},
    {"matrix_build_projection_ortho", Padded<F_MatrixBuildProjectionOrtho, 4>, 4},
    {"matrix_build_projection_perspective", Padded<F_MatrixBuildProjectionPerspective, 4>, 4},
    {"matrix_build_projection_perspective_fov", Padded<F_MatrixBuildProjectionPerspectiveFov, 4>, 4},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"matrix_transform_vertex", Padded<F_MatrixTransformVertex, 4>, 4},
    {"frustum_build", F_FrustumBuild, 0},
    {"frustum_test_sphere", Padded<F_FrustumTestSphere, 4>, 4},
    {"matrix_stack_push", F_MatrixStackPush, 0},
    {"matrix_stack_pop", F_MatrixStackPop, 0},
    {"matrix_stack_set", F_MatrixStackSet, 1},
    {"matrix_stack_clear", F_MatrixStackClear, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0},
    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
    {"draw_light_define_ambient", Padded<F_LightDefineAmbient, 1>, 1},
    {"draw_light_define_direction", Padded<F_LightDefineDirection, 5>, 5},
    {"draw_light_define_point", Padded<F_LightDefinePoint, 6>, 6},
    {"draw_light_enable", Padded<F_LightEnable, 2>, 2},
    {"draw_light_get_ambient", F_DrawLightGetAmbient, 0},
    {"draw_light_get", F_DrawLightGet, 1},
    {"draw_get_lighting", F_DrawGetLighting, 0},
};

}  // namespace

// Resets only the current top; the depth and the entries below stay as they are.
void Matrix_StackSetIdentity() { Matrix_Identity(g_matrices.stack[g_matrices.depth]); }

// The span points at a constant array that lives as long as the program, so callers may keep it.
std::span<const Builtin3DEntry> Matrix_Builtins() { return kEntries; }
