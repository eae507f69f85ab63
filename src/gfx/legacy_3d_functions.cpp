// The built-ins of the older 3D interface: 3D mode and its switches, the
// primitive builder, projections, world transforms and their stack,
// matrix_set, and the 3D models (d3d_model_*).
#include <cmath>
#include <string>

#include "base/console.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "base/saturate.h"
#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"
#include "gfx/light_table.h"
#include "gfx/model_3d.h"
#include "gfx/primitives_3d.h"
#include "gfx/script_arrays.h"
#include "gfx/transform_stack.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/ref_array.h"
#include "value/script_error.h"

namespace {

// The one signature that every built-in here is written with, so each fits the handler field of
// kEntries. The two object pointers stay unnamed because no body uses them. The bodies index args
// directly and do not look at argc, so the count given in a table entry must cover the highest
// index its handler reads: F_D3DSetProjectionExt reads up to args[12] and is entered with 13.
#define D3D_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// Coordinates, angles and the other real arguments pass through 32-bit float, even where the value
// is stored as a double later: a model slot given 0.1 holds about 0.1000000015.
float F(RValue* args, int i) { return KXGetFloat(args, i); }

// ---- mode and switches ----

D3D_BUILTIN(F_D3DStart) {
  (void)argc, (void)args;
  GR_3D_SetMode(true);
  // Answers 1 on each call, whether or not 3D mode was already on.
  Builtin_SetReal(result, 1);
}
D3D_BUILTIN(F_D3DSetPerspective) {
  (void)result, (void)argc;
  GR_D3D_SetPerspective(KXGetBool(args, 0));
}
D3D_BUILTIN(F_D3DSetHidden) {
  (void)result, (void)argc;
  GR_D3D_SetHidden(KXGetBool(args, 0));
}
D3D_BUILTIN(F_D3DSetDepth) {
  (void)result, (void)argc;
  GR_3D_SetDepth(F(args, 0));
}
D3D_BUILTIN(F_D3DSetShading) {
  (void)result, (void)argc;
  GR_D3D_SetShading(KXGetBool(args, 0));
}
// The colour is read as a real and rounded; start and end as integers.
D3D_BUILTIN(F_D3DSetFog) {
  (void)result, (void)argc;
  const bool enable = KXGetBool(args, 0);
  // Rounding comes before the cast to an integer, which would otherwise cut the fraction off:
  // 254.6 gives 255, not 254. In the default rounding mode a half goes to the even neighbour, so
  // 2.5 gives 2.
  const int32_t colour = int32_t(Saturate_ToWord32(std::nearbyint(KXGetReal(args, 1))));
  GR_D3D_SetFog(enable, colour, KXGetInt32Sat(args, 2), KXGetInt32Sat(args, 3));
}
D3D_BUILTIN(F_D3DSetCulling) {
  (void)result, (void)argc;
  GR_D3D_SetCulling(KXGetBool(args, 0));
}
D3D_BUILTIN(F_D3DSetZwriteenable) {
  (void)result, (void)argc;
  GR_D3D_SetZWriteEnable(KXGetBool(args, 0));
}
D3D_BUILTIN(F_D3DSetLighting) {
  (void)result, (void)argc;
  // Reached under two script names, d3d_set_lighting and draw_set_lighting, so a change here
  // alters both.
  Light_SetLighting(KXGetBool(args, 0));
}

// ---- the primitive builder ----

D3D_BUILTIN(F_D3DPrimitiveBegin) {
  (void)result, (void)argc;
  // The -1 fills the place where F_D3DPrimitiveBeginTexture passes its texture; both forms start
  // the same builder, so the vertex calls and the end call that follow do not depend on which one
  // began it.
  GR_3D_PrimitiveBegin(KXGetInt32Sat(args, 0), -1);
}
D3D_BUILTIN(F_D3DPrimitiveBeginTexture) {
  (void)result, (void)argc;
  // The texture is read with KXGetPtrOrInt, not as a plain integer, so an argument holding a
  // pointer is accepted as well as a number. F_D3DModelDraw reads its texture the same way.
  GR_3D_PrimitiveBegin(KXGetInt32Sat(args, 0), KXGetPtrOrInt(args, 1));
}
D3D_BUILTIN(F_D3DPrimitiveEnd) {
  (void)result, (void)argc, (void)args;
  GR_3D_PrimitiveEnd();
}
D3D_BUILTIN(F_D3DVertex) {
  (void)result, (void)argc;
  GR_3D_Vertex(F(args, 0), F(args, 1), F(args, 2));
}
D3D_BUILTIN(F_D3DVertexColour) {
  (void)result, (void)argc;
  // The colour is read as an unsigned 32-bit value, not through F, because a float holds only 24
  // significant bits and would lose the low ones. Its index moves with the values in front of it:
  // 3 here, 5 after texture coordinates, 6 after a normal and 8 after both. The number behind it
  // is a float again.
  GR_3D_VertexColour(F(args, 0), F(args, 1), F(args, 2), KXGetUint32(args, 3), F(args, 4));
}
D3D_BUILTIN(F_D3DVertexTexture) {
  (void)result, (void)argc;
  GR_3D_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
D3D_BUILTIN(F_D3DVertexTextureColour) {
  (void)result, (void)argc;
  GR_3D_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), KXGetUint32(args, 5),
                            F(args, 6));
}
D3D_BUILTIN(F_D3DVertexNormal) {
  (void)result, (void)argc;
  GR_3D_VertexNormal(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}
D3D_BUILTIN(F_D3DVertexNormalColour) {
  (void)result, (void)argc;
  GR_3D_VertexNormalColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                           KXGetUint32(args, 6), F(args, 7));
}
D3D_BUILTIN(F_D3DVertexNormalTexture) {
  (void)result, (void)argc;
  GR_3D_VertexNormalTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                            F(args, 7));
}
D3D_BUILTIN(F_D3DVertexNormalTextureColour) {
  (void)result, (void)argc;
  GR_3D_VertexNormalTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                  F(args, 7), KXGetUint32(args, 8), F(args, 9));
}

// ---- projections and world transforms ----

D3D_BUILTIN(F_D3DSetProjection) {
  (void)result, (void)argc;
  GR_3D_SetProjection(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                      F(args, 8));
}
D3D_BUILTIN(F_D3DSetProjectionExt) {
  (void)result, (void)argc;
  GR_3D_SetProjectionExt(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                         F(args, 7), F(args, 8), F(args, 9), F(args, 10), F(args, 11), F(args, 12));
}
D3D_BUILTIN(F_D3DSetProjectionOrtho) {
  (void)result, (void)argc;
  GR_3D_SetProjectionOrtho(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
D3D_BUILTIN(F_D3DSetProjectionPerspective) {
  (void)result, (void)argc;
  GR_3D_SetProjectionPerspective(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

// The transforms with three numbers and with one angle share their shape.
template <void (*Op)(float, float, float)>
D3D_BUILTIN(F_Transform3) {
  (void)result, (void)argc;
  // Op is a template argument, so each transform gets a real function of its own with the built-in
  // signature. The table holds plain function pointers, which leave no room to carry a chosen
  // operation at run time.
  Op(F(args, 0), F(args, 1), F(args, 2));
}
template <void (*Op)(float)>
D3D_BUILTIN(F_Transform1) {
  (void)result, (void)argc;
  Op(F(args, 0));
}
template <void (*Op)(float, float, float, float)>
D3D_BUILTIN(F_Transform4) {
  (void)result, (void)argc;
  // Used by the two axis rotations, set and add; the four numbers go to Op in script order.
  Op(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
D3D_BUILTIN(F_D3DTransformSetIdentity) {
  (void)result, (void)argc, (void)args;
  GR_3D_TransformSetIdentity();
}
template <bool (*Op)()>
D3D_BUILTIN(F_TransformStack) {
  (void)argc, (void)args;
  // Unlike the other transform built-ins, these report back: the bool from Op becomes the real 1
  // or 0. Clearing the stack has no outcome to report and so has its own handler below.
  Builtin_SetReal(result, Op() ? 1 : 0);
}
D3D_BUILTIN(F_D3DTransformStackClear) {
  (void)result, (void)argc, (void)args;
  GR_3D_TransformStackClear();
}
D3D_BUILTIN(F_D3DTransformVertex) {
  (void)argc;
  // Copies are needed because GR_3D_TransformVertex works through pointers and changes the three
  // values in place; the script's arguments stay as they were.
  float x = F(args, 0), y = F(args, 1), z = F(args, 2);
  GR_3D_TransformVertex(&x, &y, &z);
  // The 3 must match the number of values that follow it.
  MakeRealArray(result, 3, double(x), double(y), double(z));
}

D3D_BUILTIN(F_MatrixSet) {
  (void)result, (void)argc;
  const uint32_t type = uint32_t(KXGetInt32Sat(args, 0));
  // The conversion to unsigned lets one comparison reject both ends: -1 becomes 4294967295 and
  // fails just as 3 does, leaving 0, 1 and 2.
  if (type > 2) {
    VM_Error("Illegal matrix type");
    return;
  }
  // Left unfilled until ScriptArray_ReadMatrix succeeds, so nothing may read it on the failure
  // path.
  float m[16];
  if (ScriptArray_ReadMatrix(&args[1], m) != kScriptArrayOk) {
    VM_Error("Illegal matrix");
    return;
  }
  // Reached only once both the type and the array have been accepted, so a call with illegal
  // arguments leaves the current matrices as they were.
  Graphics_SetMatrix(int(type), m);
  // Only a new world matrix drops the view bounds here, and it does so after the matrix is in
  // place.
  if (type == kMatrixWorld) GR_D3D_InvalidateViewBounds();
}

// ---- models ----

D3D_BUILTIN(F_D3DModelCreate) {
  (void)argc, (void)args;
  // The number answered is the index that the other model built-ins take as their first argument.
  Builtin_SetReal(result, GR_Model_Create());
}
D3D_BUILTIN(F_D3DModelDestroy) {
  (void)result, (void)argc;
  GR_Model_Free(KXGetInt32Sat(args, 0));
}
D3D_BUILTIN(F_D3DModelClear) {
  (void)result, (void)argc;
  GR_Model_Clear(KXGetInt32Sat(args, 0));
}

// Found in the save area, else in the bundle: 1 when the file was found,
// whether or not its text is a whole model (a text that is not leaves the
// model empty); 0, with a message, when it is in neither.
D3D_BUILTIN(F_D3DModelLoad) {
  (void)argc;
  // Set first, so that the early return below answers 0.
  Builtin_SetReal(result, 0);
  const int32_t index = KXGetInt32Sat(args, 0);
  const char* name = KXGetString(args, 1);
  char path[1024] = "";
  bool found = false;
  if (LoadSave_SaveFileExists(name))
    found = bool(LoadSave_SaveFileName(path, sizeof path, name));
  else if (LoadSave_BundleFileExists(name))
    found = bool(LoadSave_BundleFileName(path, sizeof path, name));
  // The flag holds the outcome of building the path, not of the existence test. A name that exists
  // in the save area but whose path cannot be built also ends here, and the bundle is not tried
  // for it.
  if (!found) {
    // A null name is replaced with an empty one, since printing null through %s is undefined.
    ErrorConsole->Output("d3d_model_load - unable to find file %s\n", name ? name : "");
    return;
  }
  Builtin_SetReal(result, 1);
  // (only a missing file is reported: a file that holds no model leaves the
  // model empty, which the game sees)
  (void)GR_Model_LoadFile(index, path);
}

// The saves and the buffer load answer nothing: the result stays as the
// call began it. A model file that could not be written is said (the file
// is as it was).
D3D_BUILTIN(F_D3DModelSave) {
  (void)result, (void)argc;
  const int32_t index = KXGetInt32Sat(args, 0);
  const char* name = KXGetString(args, 1);
  char path[1024] = "";
  // A name that gives no save path ends the call silently, before any folder is made.
  if (!LoadSave_SaveFileName(path, sizeof path, name)) return;
  // The folders must exist before the file can be written. This runs ahead of the model check, so
  // they are made even when the index names no model.
  File_CreatePathDirectories(path);
  // The model is looked up first so that an index without one stays silent; the message is kept
  // for a write that really failed.
  if (GR_Model_Get(index) && !GR_Model_SaveFile(index, path))
    ErrorConsole->Output("d3d_model_save: unable to write \"%s\"\n", name);
}

D3D_BUILTIN(F_D3DModelLoadBuffer) {
  (void)result, (void)argc;
  ErrorConsole->Output("Calling d3d_model_load_buffer\n");
  (void)GR_Model_LoadBuffer(KXGetInt32Sat(args, 0), KXGetInt32Sat(args, 1));  // (reports nothing, as said above)
}

D3D_BUILTIN(F_D3DModelSaveBuffer) {
  (void)result, (void)argc;
  (void)GR_Model_SaveBuffer(KXGetInt32Sat(args, 0), KXGetInt32Sat(args, 1));  // (reports nothing, as said above)
}

D3D_BUILTIN(F_D3DModelDraw) {
  (void)result, (void)argc;
  GR_Model_Draw(KXGetInt32Sat(args, 0), F(args, 1), F(args, 2), F(args, 3), KXGetPtrOrInt(args, 4));
}

// A model command of a kind: its slots from the arguments after the
// index, the integer slots read as integers (the closed flag as a flag).
template <int Kind>
D3D_BUILTIN(F_D3DModelCommand) {
  (void)result, (void)argc;
  // Slots per kind, without the model index. The count in kEntries is therefore one higher: kind 5
  // has 7 slots and is entered with 8, kind 1 has none and is entered with 1. A change here needs
  // the matching entry changed too, and no count may exceed the 10 places of values.
  static constexpr int kCounts[16] = {1, 0, 3, 5, 5, 7, 6, 8, 8, 10, 8, 10, 10, 9, 8, 8};
  // Zeroed so that GR_Model_AddCommand gets ten defined values whatever the kind; a kind 2 command
  // fills three and leaves seven at 0.
  double values[10] = {};
  for (int i = 0; i < kCounts[Kind]; ++i) {
    // Slot 8 of kinds 11 and 12 is argument 9 of d3d_model_cylinder and d3d_model_cone. The flag
    // is looked at only inside the integer branch, so it takes effect only while
    // GR_Model_IsIntegerSlot answers true for that slot.
    const bool flag = (Kind == 11 || Kind == 12) && i == 8;
    // Kind 0 always takes the integer branch, whatever GR_Model_IsIntegerSlot says of it. Slot i
    // comes from argument i + 1, past the model index. A colour is read unsigned and then
    // reinterpreted as signed, which keeps all 32 bits: 4278190335 is stored as -16776961. A
    // double holds either form exactly.
    if (Kind == 0 || GR_Model_IsIntegerSlot(Kind, i))
      values[i] = flag                                ? (KXGetBool(args, i + 1) ? 1 : 0)
                  : GR_Model_IsColourSlot(Kind, i) ? double(int32_t(KXGetUint32(args, i + 1)))
                                                   : double(KXGetInt32Sat(args, i + 1));
    else
      values[i] = double(F(args, i + 1));
  }
  GR_Model_AddCommand(KXGetInt32Sat(args, 0), Kind, values);
}

#undef D3D_BUILTIN

// Wraps handler H for N arguments. Handlers that take none are entered bare.
template <auto H, int N>
constexpr BuiltinFunctionHandler Padded = Builtin_Padded<H, N>;

// Script names, handlers and argument counts. The count stands twice in a padded entry, as N and
// as the last field, and the two must agree. Both spellings of colour share one handler. For model
// commands this table is the only link between a name and its kind number: 0 to 9 mirror the
// primitive builder, 10 to 15 are the ready-made shapes, and a wrong number would record a
// different command under the right name.
const Builtin3DEntry kEntries[] = {
    {"d3d_start", F_D3DStart, 0},
    {"d3d_set_perspective", Padded<F_D3DSetPerspective, 1>, 1},
    {"d3d_set_hidden", Padded<F_D3DSetHidden, 1>, 1},
    {"d3d_set_depth", Padded<F_D3DSetDepth, 1>, 1},
    {"d3d_set_shading", Padded<F_D3DSetShading, 1>, 1},
    {"d3d_set_fog", Padded<F_D3DSetFog, 4>, 4},
    {"d3d_set_culling", Padded<F_D3DSetCulling, 1>, 1},
    {"d3d_set_zwriteenable", Padded<F_D3DSetZwriteenable, 1>, 1},
    {"d3d_primitive_begin", Padded<F_D3DPrimitiveBegin, 1>, 1},
    {"d3d_primitive_begin_texture", Padded<F_D3DPrimitiveBeginTexture, 2>, 2},
    {"d3d_primitive_end", F_D3DPrimitiveEnd, 0},
    {"d3d_vertex", Padded<F_D3DVertex, 3>, 3},
    {"d3d_vertex_color", Padded<F_D3DVertexColour, 5>, 5},
    {"d3d_vertex_colour", Padded<F_D3DVertexColour, 5>, 5},
    {"d3d_vertex_texture", Padded<F_D3DVertexTexture, 5>, 5},
    {"d3d_vertex_texture_color", Padded<F_D3DVertexTextureColour, 7>, 7},
    {"d3d_vertex_texture_colour", Padded<F_D3DVertexTextureColour, 7>, 7},
    {"d3d_vertex_normal", Padded<F_D3DVertexNormal, 6>, 6},
    {"d3d_vertex_normal_color", Padded<F_D3DVertexNormalColour, 8>, 8},
    {"d3d_vertex_normal_colour", Padded<F_D3DVertexNormalColour, 8>, 8},
    {"d3d_vertex_normal_texture", Padded<F_D3DVertexNormalTexture, 8>, 8},
    {"d3d_vertex_normal_texture_color", Padded<F_D3DVertexNormalTextureColour, 10>, 10},
    {"d3d_vertex_normal_texture_colour", Padded<F_D3DVertexNormalTextureColour, 10>, 10},
    {"d3d_set_projection", Padded<F_D3DSetProjection, 9>, 9},
    {"d3d_set_projection_ext", Padded<F_D3DSetProjectionExt, 13>, 13},
    {"d3d_set_projection_ortho", Padded<F_D3DSetProjectionOrtho, 5>, 5},
    {"d3d_set_projection_perspective", Padded<F_D3DSetProjectionPerspective, 5>, 5},
    {"d3d_transform_set_identity", F_D3DTransformSetIdentity, 0},
    {"d3d_transform_set_translation", Padded<F_Transform3<GR_3D_TransformSetTranslation>, 3>, 3},
    {"d3d_transform_set_scaling", Padded<F_Transform3<GR_3D_TransformSetScaling>, 3>, 3},
    {"d3d_transform_set_rotation_x", Padded<F_Transform1<GR_3D_TransformSetRotationX>, 1>, 1},
    {"d3d_transform_set_rotation_y", Padded<F_Transform1<GR_3D_TransformSetRotationY>, 1>, 1},
    {"d3d_transform_set_rotation_z", Padded<F_Transform1<GR_3D_TransformSetRotationZ>, 1>, 1},
    {"d3d_transform_set_rotation_axis", Padded<F_Transform4<GR_3D_TransformSetRotationAxis>, 4>, 4},
    {"d3d_transform_add_translation", Padded<F_Transform3<GR_3D_TransformAddTranslation>, 3>, 3},
    {"d3d_transform_add_scaling", Padded<F_Transform3<GR_3D_TransformAddScaling>, 3>, 3},
    {"d3d_transform_add_rotation_x", Padded<F_Transform1<GR_3D_TransformAddRotationX>, 1>, 1},
    {"d3d_transform_add_rotation_y", Padded<F_Transform1<GR_3D_TransformAddRotationY>, 1>, 1},
    {"d3d_transform_add_rotation_z", Padded<F_Transform1<GR_3D_TransformAddRotationZ>, 1>, 1},
    {"d3d_transform_add_rotation_axis", Padded<F_Transform4<GR_3D_TransformAddRotationAxis>, 4>, 4},
    {"d3d_transform_stack_clear", F_D3DTransformStackClear, 0},
    {"d3d_transform_stack_empty", F_TransformStack<GR_3D_TransformStackEmpty>, 0},
    {"d3d_transform_stack_push", F_TransformStack<GR_3D_TransformStackPush>, 0},
    {"d3d_transform_stack_pop", F_TransformStack<GR_3D_TransformStackPop>, 0},
    {"d3d_transform_stack_top", F_TransformStack<GR_3D_TransformStackTop>, 0},
    {"d3d_transform_stack_discard", F_TransformStack<GR_3D_TransformStackDiscard>, 0},
    {"d3d_transform_vertex", Padded<F_D3DTransformVertex, 3>, 3},
    {"d3d_model_create", F_D3DModelCreate, 0},
    {"d3d_model_destroy", Padded<F_D3DModelDestroy, 1>, 1},
    {"d3d_model_clear", Padded<F_D3DModelClear, 1>, 1},
    {"d3d_model_load", Padded<F_D3DModelLoad, 2>, 2},
    {"d3d_model_save", Padded<F_D3DModelSave, 2>, 2},
    {"d3d_model_load_buffer", Padded<F_D3DModelLoadBuffer, 2>, 2},
    {"d3d_model_save_buffer", Padded<F_D3DModelSaveBuffer, 2>, 2},
    {"d3d_model_draw", Padded<F_D3DModelDraw, 5>, 5},
    {"d3d_model_primitive_begin", Padded<F_D3DModelCommand<0>, 2>, 2},
    {"d3d_model_primitive_end", Padded<F_D3DModelCommand<1>, 1>, 1},
    {"d3d_model_vertex", Padded<F_D3DModelCommand<2>, 4>, 4},
    {"d3d_model_vertex_color", Padded<F_D3DModelCommand<3>, 6>, 6},
    {"d3d_model_vertex_colour", Padded<F_D3DModelCommand<3>, 6>, 6},
    {"d3d_model_vertex_texture", Padded<F_D3DModelCommand<4>, 6>, 6},
    {"d3d_model_vertex_texture_color", Padded<F_D3DModelCommand<5>, 8>, 8},
    {"d3d_model_vertex_texture_colour", Padded<F_D3DModelCommand<5>, 8>, 8},
    {"d3d_model_vertex_normal", Padded<F_D3DModelCommand<6>, 7>, 7},
    {"d3d_model_vertex_normal_color", Padded<F_D3DModelCommand<7>, 9>, 9},
    {"d3d_model_vertex_normal_colour", Padded<F_D3DModelCommand<7>, 9>, 9},
    {"d3d_model_vertex_normal_texture", Padded<F_D3DModelCommand<8>, 9>, 9},
    {"d3d_model_vertex_normal_texture_color", Padded<F_D3DModelCommand<9>, 11>, 11},
    {"d3d_model_vertex_normal_texture_colour", Padded<F_D3DModelCommand<9>, 11>, 11},
    {"d3d_model_block", Padded<F_D3DModelCommand<10>, 9>, 9},
    {"d3d_model_cylinder", Padded<F_D3DModelCommand<11>, 11>, 11},
    {"d3d_model_cone", Padded<F_D3DModelCommand<12>, 11>, 11},
    {"d3d_model_ellipsoid", Padded<F_D3DModelCommand<13>, 10>, 10},
    {"d3d_model_wall", Padded<F_D3DModelCommand<14>, 9>, 9},
    {"d3d_model_floor", Padded<F_D3DModelCommand<15>, 9>, 9},
    {"d3d_set_lighting", Padded<F_D3DSetLighting, 1>, 1},
    {"draw_set_lighting", Padded<F_D3DSetLighting, 1>, 1},
    {"matrix_set", Padded<F_MatrixSet, 2>, 2},
};

}  // namespace

// The span only points at kEntries, which lives as long as the program, so the caller may keep it
// and has nothing to free.
std::span<const Builtin3DEntry> Legacy3D_Builtins() { return kEntries; }
