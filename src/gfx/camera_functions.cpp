// The camera and view built-ins. Camera handlers answer -1 unless they say
// otherwise, do nothing for an id that names no camera, and refuse a wrong
// argument count with their own message. The view_ handlers go through the
// view built-in variables (view_camera, view_xport ...), which act on the
// current room's eight views.
#include "gfx/camera_functions.h"

#include "gfx/camera_manager.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "value/stored_conversion.h"
#include "vm/code_function.h"

namespace {

// The named handlers share one signature through this macro. It names only the result, self, the
// count and the arguments, so the second object stays unnamed; the handlers made from templates
// below spell the same signature out.
#define CAMERA_BUILTIN(name) void name(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args)

// The camera of argument 0 when the count is right; null otherwise (with
// the count message when it is wrong). The result is -1 first.
CCamera* CameraArgument(RValue* result, int argc, RValue* args, int wanted, const char* name) {
  Builtin_SetReal(result, -1);
  // The count must match exactly, so surplus arguments are refused like missing ones. Handlers
  // that accept optional arguments can't come through here.
  if (argc != wanted) {
    VM_Error("%s() - wrong number of arguments", name);
    return nullptr;
  }
  // The pointer is borrowed from the manager. A handler that may run script before it uses the
  // camera should keep the id and look it up again, as SetMatrix does.
  return CCameraManager::GetCamera(KXGetInt32(args, 0));
}

CAMERA_BUILTIN(F_CameraCreate) {
  Builtin_SetReal(result, -1);
  if (argc != 0) {
    VM_Error("camera_create() - doesn't take any arguments");
    return;
  }
  if (CCamera* c = CCameraManager::CreateCamera()) Builtin_SetReal(result, c->GetID());
}

CAMERA_BUILTIN(F_CameraCreateView) {
  Builtin_SetReal(result, -1);
  // Only a lower bound is checked: arguments 4 to 9 are optional and anything beyond them is
  // ignored.
  if (argc < 4) {
    VM_Error("camera_create_view() - must have at least 4 arguments");
    return;
  }
  // The arguments are read before the camera is created, so one that can't be read leaves no
  // half-made camera in the manager's table.
  const float x = KXGetFloat(args, 0), y = KXGetFloat(args, 1), w = KXGetFloat(args, 2), h = KXGetFloat(args, 3);
  const float angle = argc > 4 ? KXGetFloat(args, 4) : 0;
  const int32_t target = argc > 5 ? KXGetInt32(args, 5) : -1;
  // A negative speed means no limit when the camera follows its target. Zero would be a real limit
  // and hold the view still on that axis, so -1 is the default here and not 0.
  const float speedX = argc > 6 ? KXGetFloat(args, 6) : -1, speedY = argc > 7 ? KXGetFloat(args, 7) : -1;
  const float borderX = argc > 8 ? KXGetFloat(args, 8) : 0, borderY = argc > 9 ? KXGetFloat(args, 9) : 0;
  CCamera* c = CCameraManager::CreateCamera();
  if (!c) return;
  c->SetViewX(x), c->SetViewY(y), c->SetViewWidth(w), c->SetViewHeight(h), c->SetViewAngle(angle);
  c->SetViewTarget(target);
  c->SetViewSpeedX(speedX), c->SetViewSpeedY(speedY);
  c->SetViewBorderX(borderX), c->SetViewBorderY(borderY);
  float projection[16];
  c->GetProjMat(projection);
  // Element 11 (row 2, column 3) is what tells a perspective projection from an orthographic one
  // throughout the camera code. A new camera starts with the identity projection, which has 0
  // there, so it gets the orthographic form. The builders take the centre, not the corner: x 100
  // with w 640 gives 420.
  if (projection[2 * 4 + 3] != 0)
    c->BuildPerspectiveView(x + w / 2, y + h / 2);
  else
    c->BuildOrthoView(x + w / 2, y + h / 2);
  Builtin_SetReal(result, c->GetID());
}

CAMERA_BUILTIN(F_CameraDestroy) {
  // The result stays -1 on success too, so a script can't tell from it whether a camera was
  // destroyed.
  if (CCamera* c = CameraArgument(result, argc, args, 1, "camera_destroy")) CCameraManager::DestroyCamera(c->GetID());
}
CAMERA_BUILTIN(F_CameraApply) {
  // Sends the camera's matrices to the device but doesn't make it the active camera:
  // camera_get_active answers as before.
  if (CCamera* c = CameraArgument(result, argc, args, 1, "camera_apply")) c->Apply();
}
CAMERA_BUILTIN(F_CameraGetActive) {
  // The argument count isn't checked here or in the two default-camera handlers below.
  CCamera* c = CCameraManager::GetActiveCamera();
  Builtin_SetReal(result, c ? c->GetID() : -1);
}
CAMERA_BUILTIN(F_CameraGetDefault) {
  const int32_t id = Camera_GetDefaultId();
  // The default id is a plain number that destroying the camera doesn't reset, so it is looked up
  // first and a stale one is answered as -1.
  Builtin_SetReal(result, CCameraManager::GetCamera(id) ? id : -1);
}
CAMERA_BUILTIN(F_CameraSetDefault) {
  BuiltinArgs<1> a(args, argc);
  const int32_t id = KXGetInt32(a, 0);
  // An id without a camera, -1 included, leaves the default as it was. The answer is 0 either way,
  // unlike the -1 of most camera handlers.
  if (CCameraManager::GetCamera(id)) Camera_SetDefaultId(id);
  Builtin_SetReal(result, 0);
}

// camera_set_view_mat and camera_set_proj_mat.
template <bool view>
void SetMatrix(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const char* name = view ? "camera_set_view_mat" : "camera_set_proj_mat";
  // The pointer is used as a test and then dropped; the id is kept instead, because converting the
  // array's elements below can run script that destroys the camera.
  if (!CameraArgument(result, argc, args, 2, name)) return;
  const int32_t id = KXGetInt32(args, 0);
  const RValue& array = args[1];
  if ((array.kind & KIND_MASK) != KIND_ARRAY || !array.pArray) {
    VM_Error("%s() - array invalid (has it been created properly?)", name);
    return;
  }
  // Sixteen entries are four rows of four, entry row * 4 + column, with the translation in entries
  // 12 to 14.
  if (array.pArray->Length() != 16) {
    VM_Error("%s() - must be 16 entries in array", name);
    return;
  }
  float m[16];
  bool plain = true;
  // Stops at the first element whose conversion may run script. One such element sends the whole
  // array down the copying path.
  for (int i = 0; i < 16 && plain; ++i) plain = !StoredConversion_MayRunScript(array.pArray->Element(i));
  if (plain) {
    // The elements lie one after another, so the first one's address serves as an argument list
    // and the usual reader can index it.
    for (int i = 0; i < 16; ++i) m[i] = KXGetFloat(array.pArray->Element(0), i);
  } else {
    // The elements are converted from copies, the camera found again after.
    StoredReals elements;
    elements.Reserve(16);
    // Every element is copied before one is converted: a script run by a conversion could
    // otherwise change or shrink the array while it is being read.
    for (int i = 0; i < 16; ++i) elements.Add(array.pArray->Element(i));
    elements.Convert();
    for (int i = 0; i < 16; ++i) m[i] = float(elements.Real(size_t(i)));
  }
  CCamera* c = CCameraManager::GetCamera(id);
  // A camera destroyed by such a script ends the call quietly, with -1 as the result.
  if (!c) return;
  // A pending change of the rectangle is worked into the matrices before the new one is stored. If
  // the view stayed dirty, the next Apply or Update would rebuild both matrices from the rectangle
  // and lose the one set here. After camera_set_view_pos and then camera_set_view_mat, the given
  // matrix therefore stands.
  if (c->IsViewDirty()) c->RebuildView();
  if (view)
    c->SetViewMat(m);
  else
    c->SetProjMat(m);
}

// camera_get_view_mat and camera_get_proj_mat (the projection with y
// mirrored, as the device gets it).
template <bool view>
void GetMatrix(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  CCamera* c = CameraArgument(result, argc, args, 1, view ? "camera_get_view_mat" : "camera_get_proj_mat");
  if (!c) return;
  // The setters of position, size and angle only mark the view dirty; without this the script
  // would read matrices from before its own change.
  if (c->IsViewDirty()) c->RebuildView();
  float m[16];
  if (view) {
    c->GetViewMat(m);
  } else {
    c->GetProjMat(m);
    // Negates column 1, entries 1, 5, 9 and 13. That equals the multiplication by a y-flipping
    // matrix in CCamera::Apply. Only the local copy changes, not the camera's own projection.
    for (int row = 0; row < 4; ++row) m[row * 4 + 1] = -m[row * 4 + 1];
  }
  // The result holds the -1 from CameraArgument at this point and is released before it becomes an
  // array.
  RValue_Free(result);
  RValue_SetNewArray(result);
  if (!result->pArray->Resize(16)) return;
  for (int i = 0; i < 16; ++i) *result->pArray->Element(i) = RValue_Real(m[i]);
}

// The three script slots.
enum ScriptSlot { kUpdate, kBegin, kEnd };
// Both name tables are indexed by ScriptSlot, so their order must follow the enum. The names are
// used in the argument-count messages.
constexpr const char* kScriptSetters[] = {"camera_set_update_script", "camera_set_begin_script",
                                          "camera_set_end_script"};
constexpr const char* kScriptGetters[] = {"camera_get_update_script", "camera_get_begin_script",
                                          "camera_get_end_script"};

// The value is handed to the camera unchecked. Its kind matters when the camera runs it: a real is
// taken as a script index, an object is called as a function, and other kinds count as no script.
template <ScriptSlot slot>
void SetScript(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  CCamera* c = CameraArgument(result, argc, args, 2, kScriptSetters[slot]);
  if (!c) return;
  if (slot == kUpdate) c->SetUpdateScript(&args[1]);
  if (slot == kBegin) c->SetBeginScript(&args[1]);
  if (slot == kEnd) c->SetEndScript(&args[1]);
}

// Answers what the slot holds, index or function, without running it. The -1 put there by
// CameraArgument is overwritten through RValue_Assign.
template <ScriptSlot slot>
void GetScript(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  CCamera* c = CameraArgument(result, argc, args, 1, kScriptGetters[slot]);
  if (!c) return;
  const RValue* v = slot == kUpdate ? c->GetUpdateScript() : slot == kBegin ? c->GetBeginScript() : c->GetEndScript();
  RValue_Assign(result, v);
}

// Setters of two view fields (position, size, speed, border), which mark
// the view dirty when `dirty`. Both values are read before either is set: a
// second that cannot be read leaves the camera as it was.
template <void (CCamera::*setA)(float), void (CCamera::*setB)(float), bool dirty>
void SetPair(RValue* result, CCamera* c, RValue* args) {
  (void)result;
  const float a = KXGetFloat(args, 1), b = KXGetFloat(args, 2);
  (c->*setA)(a);
  (c->*setB)(b);
  // Position and size enter the matrices, so they need a rebuild. Speed and border matter only to
  // the follow step of CCamera::Update and pass false.
  if (dirty) c->SetViewDirty();
}

CAMERA_BUILTIN(F_CameraSetViewPos) {
  if (CCamera* c = CameraArgument(result, argc, args, 3, "camera_set_view_pos"))
    SetPair<&CCamera::SetViewX, &CCamera::SetViewY, true>(result, c, args);
}
// The position is the corner, so a new size moves the centre as well: with x at 100, going from
// width 200 to 400 shifts it from 200 to 300.
CAMERA_BUILTIN(F_CameraSetViewSize) {
  if (CCamera* c = CameraArgument(result, argc, args, 3, "camera_set_view_size"))
    SetPair<&CCamera::SetViewWidth, &CCamera::SetViewHeight, true>(result, c, args);
}
// A negative speed lifts the limit on that axis; zero stops the view from following along it.
CAMERA_BUILTIN(F_CameraSetViewSpeed) {
  if (CCamera* c = CameraArgument(result, argc, args, 3, "camera_set_view_speed"))
    SetPair<&CCamera::SetViewSpeedX, &CCamera::SetViewSpeedY, false>(result, c, args);
}
// The border is the distance the target keeps from the view's edges. From half the view's size
// upward, the follow step centres the target instead.
CAMERA_BUILTIN(F_CameraSetViewBorder) {
  if (CCamera* c = CameraArgument(result, argc, args, 3, "camera_set_view_border"))
    SetPair<&CCamera::SetViewBorderX, &CCamera::SetViewBorderY, false>(result, c, args);
}
CAMERA_BUILTIN(F_CameraSetViewAngle) {
  if (CCamera* c = CameraArgument(result, argc, args, 2, "camera_set_view_angle")) {
    c->SetViewAngle(KXGetFloat(args, 1));
    // The angle reaches the matrices through the up vector of the view, so they must be rebuilt
    // before the next use.
    c->SetViewDirty();
  }
}
// Stores the number without looking for an instance. The view moves at the next Update, and a
// negative number turns following off.
CAMERA_BUILTIN(F_CameraSetViewTarget) {
  if (CCamera* c = CameraArgument(result, argc, args, 2, "camera_set_view_target"))
    c->SetViewTarget(KXGetInt32(args, 1));
}

// The field getters, one per field.
struct FieldGetter {
  // The script-side name, needed for the argument-count message.
  const char* name;
  float (CCamera::*get)() const;
};
// The position in this table is the template argument of GetField in InitCameraFunctions, so a new
// entry belongs at the end; one put in the middle would shift the getters behind it.
constexpr FieldGetter kFieldGetters[] = {
    {"camera_get_view_x", &CCamera::GetViewX},
    {"camera_get_view_y", &CCamera::GetViewY},
    {"camera_get_view_width", &CCamera::GetViewWidth},
    {"camera_get_view_height", &CCamera::GetViewHeight},
    {"camera_get_view_speed_x", &CCamera::GetViewSpeedX},
    {"camera_get_view_speed_y", &CCamera::GetViewSpeedY},
    {"camera_get_view_border_x", &CCamera::GetViewBorderX},
    {"camera_get_view_border_y", &CCamera::GetViewBorderY},
    {"camera_get_view_angle", &CCamera::GetViewAngle},
};

// Reads the stored field and rebuilds nothing. The rectangle isn't derived from the matrices, so a
// matrix set by script leaves these answers unchanged.
template <int field>
void GetField(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const FieldGetter& g = kFieldGetters[field];
  if (CCamera* c = CameraArgument(result, argc, args, 1, g.name)) Builtin_SetReal(result, (c->*g.get)());
}
// The target is a whole-number id, not a float, so it can't go through the member-pointer table
// above.
CAMERA_BUILTIN(F_CameraGetViewTarget) {
  if (CCamera* c = CameraArgument(result, argc, args, 1, "camera_get_view_target"))
    Builtin_SetReal(result, c->GetViewTarget());
}

// ---- views: through the view built-in variables ----------------------------

enum ViewField { kCamera, kVisible, kXPort, kYPort, kWPort, kHPort, kSurfaceId, kViewFields };
// The built-in variable record of a view field; null while the variables
// are not registered.
CBuiltinVariable* ViewVariable(int field) {
  // Indexed by ViewField: the order here must follow the enum.
  static const char* const names[kViewFields] = {"view_camera", "view_visible", "view_xport",     "view_yport",
                                                  "view_wport",  "view_hport",   "view_surface_id"};
  return Variable_BuiltIn_Record(Variable_BuiltIn_Find(names[field]));
}

template <int field>
void GetView(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const int32_t view = KXGetInt32(a, 0);
  CBuiltinVariable* v = ViewVariable(field);
  // With no variable or no getter the result is left exactly as the caller passed it; no -1 is
  // stored as in the camera handlers.
  if (!v || !v->getter) return;
  RValue_Free(result);
  (void)v->getter(CInstance_From(self), view, result);  // (a view it refuses reads as the getter left it)
}

template <int field>
void SetView(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const int32_t view = KXGetInt32(a, 0);
  // The argument is turned into a real first, so the variable's setter receives a number whatever
  // kind the script passed.
  RValue value = RValue_Real(KXGetReal(a, 1));
  // Set after both arguments were read and before the setter runs, so the answer is 0 whether or
  // not the view accepts the value.
  Builtin_SetReal(result, 0);
  CBuiltinVariable* v = ViewVariable(field);
  if (v && v->setter) (void)v->setter(CInstance_From(self), view, &value);  // (a view it refuses is left as it is)
}

}  // namespace

// The number after each handler matches the count the handler works with. For camera_create_view
// it is the least count, since that handler reads up to ten arguments.
void InitCameraFunctions() {
  Code_Function_Add("camera_create", F_CameraCreate, 0);
  Code_Function_Add("camera_create_view", F_CameraCreateView, 4);
  Code_Function_Add("camera_destroy", F_CameraDestroy, 1);
  Code_Function_Add("camera_apply", F_CameraApply, 1);
  Code_Function_Add("camera_get_active", F_CameraGetActive, 0);
  Code_Function_Add("camera_get_default", F_CameraGetDefault, 0);
  Code_Function_Add("camera_set_default", F_CameraSetDefault, 1);
  Code_Function_Add("camera_set_view_mat", SetMatrix<true>, 2);
  Code_Function_Add("camera_set_proj_mat", SetMatrix<false>, 2);
  Code_Function_Add("camera_set_update_script", SetScript<kUpdate>, 2);
  Code_Function_Add("camera_set_begin_script", SetScript<kBegin>, 2);
  Code_Function_Add("camera_set_end_script", SetScript<kEnd>, 2);
  Code_Function_Add("camera_set_view_pos", F_CameraSetViewPos, 3);
  Code_Function_Add("camera_set_view_size", F_CameraSetViewSize, 3);
  Code_Function_Add("camera_set_view_speed", F_CameraSetViewSpeed, 3);
  Code_Function_Add("camera_set_view_border", F_CameraSetViewBorder, 3);
  Code_Function_Add("camera_set_view_angle", F_CameraSetViewAngle, 2);
  Code_Function_Add("camera_set_view_target", F_CameraSetViewTarget, 2);
  Code_Function_Add("camera_get_view_mat", GetMatrix<true>, 1);
  Code_Function_Add("camera_get_proj_mat", GetMatrix<false>, 1);
  Code_Function_Add("camera_get_update_script", GetScript<kUpdate>, 1);
  Code_Function_Add("camera_get_begin_script", GetScript<kBegin>, 1);
  Code_Function_Add("camera_get_end_script", GetScript<kEnd>, 1);
  // The template arguments 0 to 8 are positions in kFieldGetters; the name registered here and the
  // name in that entry must agree, or the count message names another function.
  Code_Function_Add("camera_get_view_x", GetField<0>, 1);
  Code_Function_Add("camera_get_view_y", GetField<1>, 1);
  Code_Function_Add("camera_get_view_width", GetField<2>, 1);
  Code_Function_Add("camera_get_view_height", GetField<3>, 1);
  Code_Function_Add("camera_get_view_speed_x", GetField<4>, 1);
  Code_Function_Add("camera_get_view_speed_y", GetField<5>, 1);
  Code_Function_Add("camera_get_view_border_x", GetField<6>, 1);
  Code_Function_Add("camera_get_view_border_y", GetField<7>, 1);
  Code_Function_Add("camera_get_view_angle", GetField<8>, 1);
  Code_Function_Add("camera_get_view_target", F_CameraGetViewTarget, 1);
  Code_Function_Add("view_get_camera", GetView<kCamera>, 1);
  Code_Function_Add("view_get_visible", GetView<kVisible>, 1);
  Code_Function_Add("view_get_xport", GetView<kXPort>, 1);
  Code_Function_Add("view_get_yport", GetView<kYPort>, 1);
  Code_Function_Add("view_get_wport", GetView<kWPort>, 1);
  Code_Function_Add("view_get_hport", GetView<kHPort>, 1);
  Code_Function_Add("view_get_surface_id", GetView<kSurfaceId>, 1);
  Code_Function_Add("view_set_camera", SetView<kCamera>, 2);
  Code_Function_Add("view_set_visible", SetView<kVisible>, 2);
  Code_Function_Add("view_set_xport", SetView<kXPort>, 2);
  Code_Function_Add("view_set_yport", SetView<kYPort>, 2);
  Code_Function_Add("view_set_wport", SetView<kWPort>, 2);
  Code_Function_Add("view_set_hport", SetView<kHPort>, 2);
  Code_Function_Add("view_set_surface_id", SetView<kSurfaceId>, 2);
}
