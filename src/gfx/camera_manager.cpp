/*
 * Holds the cameras in a table indexed by their ids, turns view rectangles into matrices and sends
 * those to the device. Changes to a rectangle mark the camera dirty, and RebuildView works them
 * into the matrices when Apply or Update next needs them; Update first runs the camera's script or
 * follows its target. The table owns the cameras, while the active pointer and the view slots only
 * borrow them, so destruction must go through the manager, and a hold delays the delete while a
 * script runs. Room start and end bind the slots and clear out room-owned cameras. Saves are read
 * into a staging list before they replace the table.
 */
#include "gfx/camera_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/error_place.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "base/matrix.h"
#include "base/saturate.h"
#include "data/buffer.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"
#include "value/gc.h"
#include "value/js_object.h"
#include "value/object_base.h"
#include "vm/script.h"
#include "vm/vm_compare.h"
#include "value/instance.h"

namespace {

// One remembered 2D view for Camera_SetViewRect. The camera is owned by the entry, has no place in
// the manager's table and can't be found by id. The stamp is the frame of last use and decides
// which entry is given up first.
struct CachedCamera {
  CCamera* camera = nullptr;  // a copy of the matrices and the rectangle
  int64_t stamp = -1;         // -1: free
};

// The state shared by the manager and the cameras. In the table the index is the camera's id, and
// destroyed cameras leave null slots that are used again.
struct CameraManagerState {
  // Each hook is tested before it is called, so cameras work in a reduced way without them: no
  // following, no room limits.
  CameraWorldHooks world;
  CachedCamera cache[16];
  int64_t frame = 0;
  CCamera* active = nullptr;
  // The self of camera scripts when the game doesn't use the script object model. It lives from
  // RoomStart to RoomEnd as a collector root.
  CInstance* scriptInstance = nullptr;
  // Starts with one empty slot and not with none, because growth doubles the size and twice zero
  // would stay zero.
  std::vector<CCamera*> table = std::vector<CCamera*>(1, nullptr);
  // Slot 0 is for the default camera, 1 to 8 for the room's eight views. GetCamera searches these
  // before the table, so a pointer to a deleted camera must not stay in them.
  CCamera* viewSlots[9] = {};
  // First index considered for new cameras and for the sweep in RoomEnd; the cameras below it are
  // spared by both.
  int32_t searchStart = 0;
  // Index of the camera last created or found in the table. It is a hint that gets checked again
  // before use, and also the mark CCameraManager_MarkRoomCameras takes.
  int32_t lastIndex = -1;
  int32_t defaultId = -1;
};
CameraManagerState g_cameras;

// Counts slots, empty ones included, and not cameras.
int32_t Capacity() { return int32_t(g_cameras.table.size()); }

}  // namespace

// ---- CCamera ----------------------------------------------------------------------

CCamera::CCamera() {
  Matrix_Identity(m_proj);
  Matrix_Identity(m_view);
  // The combined matrix and its inverse stay zero until the first SetViewMat or SetProjMat
  // computes them, although both factors start as identity.
  std::fill(std::begin(m_viewProj), std::end(m_viewProj), 0.0f);
  Matrix_Identity(m_invProj);
  Matrix_Identity(m_invView);
  std::fill(std::begin(m_invViewProj), std::end(m_invViewProj), 0.0f);
}

CCamera::~CCamera() = default;

// A camera is 2D when the projection has no perspective term and doesn't mix the axes, and when x
// and y don't influence depth in the view. Turning about the z axis keeps it 2D, and offsets in
// row 3 aren't looked at. The comparisons with zero are exact, so even a tiny tilt makes it 3D.
void CCamera::Recompute2D() {
  m_is2D = m_proj[2 * 4 + 3] == 0.0f && m_proj[1 * 4 + 0] == 0.0f && m_proj[2 * 4 + 0] == 0.0f &&
           m_proj[0 * 4 + 1] == 0.0f && m_proj[2 * 4 + 1] == 0.0f && m_proj[0 * 4 + 2] == 0.0f &&
           m_proj[1 * 4 + 2] == 0.0f && m_view[0 * 4 + 2] == 0.0f && m_view[1 * 4 + 2] == 0.0f;
}

// The products and inverses follow every matrix set; a singular matrix
// leaves its inverse slot holding the matrix itself.
void CCamera::RecomputeProducts() {
  // Points are row vectors here, so the view comes first and the projection second; the other
  // order would give a different matrix.
  Matrix_Multiply(m_viewProj, m_view, m_proj);
  std::memcpy(m_invViewProj, m_viewProj, sizeof m_invViewProj);
  (void)Matrix_Inverse(m_invViewProj);  // singular: the slot keeps the matrix itself
  Recompute2D();
}

// Only matrices and the 2D flag change. The rectangle and the dirty flag stay, so on a dirty
// camera the next rebuild replaces what is set here; callers rebuild first.
void CCamera::SetProjMat(const float m[16]) {
  std::memcpy(m_proj, m, sizeof m_proj);
  std::memcpy(m_invProj, m, sizeof m_invProj);
  (void)Matrix_Inverse(m_invProj);  // singular: the slot keeps the matrix itself
  RecomputeProducts();
}

void CCamera::SetViewMat(const float m[16]) {
  std::memcpy(m_view, m, sizeof m_view);
  std::memcpy(m_invView, m, sizeof m_invView);
  (void)Matrix_Inverse(m_invView);  // singular: the slot keeps the matrix itself
  RecomputeProducts();
}

// The getters copy the stored matrices and don't look at the dirty flag. A caller that needs the
// current rectangle in them calls RebuildView or Update first.
void CCamera::GetViewMat(float out[16]) const { std::memcpy(out, m_view, sizeof m_view); }
void CCamera::GetProjMat(float out[16]) const { std::memcpy(out, m_proj, sizeof m_proj); }
void CCamera::GetViewProjMat(float out[16]) const { std::memcpy(out, m_viewProj, sizeof m_viewProj); }
void CCamera::GetInvViewMat(float out[16]) const { std::memcpy(out, m_invView, sizeof m_invView); }
void CCamera::GetInvProjMat(float out[16]) const { std::memcpy(out, m_invProj, sizeof m_invProj); }
void CCamera::GetInvViewProjMat(float out[16]) const { std::memcpy(out, m_invViewProj, sizeof m_invViewProj); }

// Copies matrices, rectangle and angle. The id, target, speeds, borders, scripts and flags stay
// those of the receiver, which lets a cached view be poured into a live camera without changing
// what it is.
void CCamera::CopyFrom(const CCamera* o) {
  std::memcpy(m_proj, o->m_proj, sizeof m_proj);
  std::memcpy(m_view, o->m_view, sizeof m_view);
  std::memcpy(m_viewProj, o->m_viewProj, sizeof m_viewProj);
  std::memcpy(m_invProj, o->m_invProj, sizeof m_invProj);
  std::memcpy(m_invView, o->m_invView, sizeof m_invView);
  std::memcpy(m_invViewProj, o->m_invViewProj, sizeof m_invViewProj);
  m_viewX = o->m_viewX, m_viewY = o->m_viewY, m_viewWidth = o->m_viewWidth, m_viewHeight = o->m_viewHeight;
  m_viewAngle = o->m_viewAngle;
}

namespace {
void UpVector(float angle, float up[3]) {
  // Degrees to radians, with the sign turned. Angle 0 gives the up vector (0, 1, 0), angle 90
  // gives (-1, 0, 0).
  const float a = -angle * 0.017453292f;
  up[0] = std::sin(a);
  up[1] = std::cos(a);
  up[2] = 0;
}
}  // namespace

void CCamera::BuildOrthoView(float cx, float cy) {
  float up[3], view[16], proj[16];
  UpVector(m_viewAngle, up);
  // The eye stands 16000 in front of the plane z = 0 and the depth range is 32000, so drawing
  // between z -16000 and 16000 is inside it, with z = 0 halfway.
  const float eye[3] = {cx, cy, -16000.0f}, target[3] = {cx, cy, 0};
  Matrix_LookAt(view, eye, target, up);
  Matrix_Ortho(proj, m_viewWidth, m_viewHeight, 0.0f, 32000.0f);
  SetViewMat(view);
  SetProjMat(proj);
  // Cleared here because the matrices now match the rectangle; otherwise each later Apply would
  // build them again.
  m_viewDirty = false;
}

void CCamera::BuildPerspectiveView(float cx, float cy) {
  float up[3], view[16], proj[16];
  UpVector(m_viewAngle, up);
  // The eye stands one view width away, and the projection is 1 wide at near distance 1. At z = 0
  // the view is therefore as wide as its rectangle: 640 units away it spans 640 by 480 for a 640
  // by 480 view.
  const float eye[3] = {cx, cy, -m_viewWidth}, target[3] = {cx, cy, 0};
  Matrix_LookAt(view, eye, target, up);
  // The height is relative to the width and negative, which mirrors y. A zero width gives height 0
  // instead of a division by zero.
  Matrix_Perspective(proj, 1.0f, m_viewWidth != 0.0f ? -(m_viewHeight / m_viewWidth) : 0.0f, 1.0f, 32000.0f);
  SetViewMat(view);
  SetProjMat(proj);
  m_viewDirty = false;
}

// Keeps the kind of projection the camera has, perspective or orthographic, but replaces both
// matrices, so ones set by script are lost when the rectangle changes afterwards.
void CCamera::RebuildView() {
  const float cx = m_viewX + m_viewWidth / 2, cy = m_viewY + m_viewHeight / 2;
  if (m_proj[2 * 4 + 3] != 0.0f)
    BuildPerspectiveView(cx, cy);
  else
    BuildOrthoView(cx, cy);
}

void CCamera::Apply() {
  if (m_viewDirty) RebuildView();
  float x, y, w, h, angle = 0;
  // A perspective view has no single visible rectangle on the plane, so the whole room serves as
  // the bounds, or 1 by 1 when there is no room.
  if (m_proj[2 * 4 + 3] != 0.0f) {
    int rw = 1, rh = 1;
    if (!g_cameras.world.roomSize || !g_cameras.world.roomSize(rw, rh)) rw = rh = 1;
    x = 0, y = 0, w = float(rw), h = float(rh);
  } else {
    auto point = [&](float px, float py, float out[3]) {
      // Takes a clip-space point at depth 0 back to the world. There is no division by w, which
      // holds because this branch is reached only without a perspective term.
      const float* m = m_invViewProj;
      for (int c = 0; c < 3; ++c) out[c] = px * m[0 * 4 + c] + py * m[1 * 4 + c] + m[3 * 4 + c];
    };
    float L[3], R[3], B[3], T[3];
    // The middles of the left, right, bottom and top edges. Distances between opposite middles
    // give width and height even when the view is turned, which corner coordinates alone would
    // not.
    point(-1, 0, L), point(1, 0, R), point(0, -1, B), point(0, 1, T);
    auto length = [](const float a[3], const float b[3]) {
      const float d2 = (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]);
      return d2 > 0.0f ? std::sqrt(d2) : 0.0f;
    };
    w = length(L, R);
    h = length(B, T);
    // Row 3 of the inverse view is the camera's position. Half the size is taken off to get the
    // corner of the unturned rectangle; the turn is passed separately as the angle.
    const float cx = m_invView[3 * 4 + 0], cy = m_invView[3 * 4 + 1];
    x = cx - w / 2;
    y = cy - h / 2;
    // With zero height there is no up direction to measure; the angle then stays 0 and nothing is
    // divided by zero.
    if (h > 0.0f) {
      const float ux = (T[0] - B[0]) / h, uy = (T[1] - B[1]) / h;
      // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp. acos
      // covers only 0 to 180 degrees, and the sign of ux picks the other half: (1, 0) gives 90,
      // (-1, 0) gives 360 - 90 = 270.
      float a = std::acos(std::clamp(uy, -1.0f, 1.0f));
      if (ux < 0.0f) a = 6.2831855f - a;
      angle = a * 360.0f / 6.2831855f;
    }
  }
  GR_D3D_SetViewBounds(x, y, w, h, angle);
  float flip[16], proj[16];
  Matrix_Identity(flip);
  // Mirrors y for the device in a local copy. The stored projection stays unmirrored, and
  // camera_get_proj_mat applies the same mirroring to its answer.
  flip[1 * 4 + 1] = -1.0f;
  Matrix_Multiply(proj, m_proj, flip);
  // Waiting batches go out first, so that they are drawn with the matrices they were queued under.
  Graphics_Flush();
  Graphics_SetMatrices(nullptr, m_view, proj);
  GR_D3D_InvalidateViewBounds();
}

void CCamera::Update() {
  // The script may destroy this camera. The hold keeps the object allocated until Update returns,
  // so the test below can still read it.
  CCameraHold hold(this);
  const bool ran = RunScript(m_updateScript.Get(), "update");
  if (hold.Destroyed()) return;  // the update script destroyed the camera
  // An update script takes the place of the built-in following; the two don't both move the view
  // in one update.
  if (!ran) {
    CInstance* inst = m_target >= 0 && g_cameras.world.followTarget ? g_cameras.world.followTarget(m_target) : nullptr;
    if (inst) {
      if (g_cameras.world.refreshBox) g_cameras.world.refreshBox(inst);
      // Whole positions keep the view from sitting at fractions because of the target's own
      // fractional movement.
      const float ix = std::floor(inst->i_x), iy = std::floor(inst->i_y);
      // Moves one axis as little as needed to keep the target its border away from both edges.
      // With view 0, size 400 and border 100, a target at 350 gives 350 + 100 - 400 = 50, while
      // one at 200 leaves the view at 0. When the two borders fill the view, there is no free
      // middle and the target is centred.
      auto follow = [](float p, float border, float size, float v) {
        if (2 * border >= size) return p - size / 2;
        if (v > p - border) return p - border;
        if (p + border > v + size) return p + border - size;
        return v;
      };
      float nx = follow(ix, m_borderX, m_viewWidth, m_viewX);
      float ny = follow(iy, m_borderY, m_viewHeight, m_viewY);
      int rw = 0, rh = 0;
      const bool room = g_cameras.world.roomSize && g_cameras.world.roomSize(rw, rh);
      // The lower limit comes first and the upper one last, so in a room smaller than the view the
      // right and bottom edges win: room 300 and view 400 give -100.
      nx = std::max(0.0f, nx);
      ny = std::max(0.0f, ny);
      if (room && nx + m_viewWidth > float(rw)) nx = float(rw) - m_viewWidth;
      if (room && ny + m_viewHeight > float(rh)) ny = float(rh) - m_viewHeight;
      // Allows at most one speed step from the old position: from 0 towards 50 at speed 5 gives 5.
      // It runs after the room limits, so a view outside the room walks back in steps and doesn't
      // jump. A negative speed means no limit.
      auto limit = [](float n, float v, float speed) {
        if (speed < 0) return n;
        if (v > n && v - n > speed) n = v - speed;
        if (n > v && n - v > speed) n = v + speed;
        return n;
      };
      nx = limit(nx, m_viewX, m_speedX);
      ny = limit(ny, m_viewY, m_speedY);
      m_viewX = nx;
      m_viewY = ny;
      const float cx = nx + m_viewWidth / 2, cy = ny + m_viewHeight / 2;
      if (m_proj[2 * 4 + 3] != 0.0f)
        BuildPerspectiveView(cx, cy);
      else
        BuildOrthoView(cx, cy);
    }
  }
  // Catches changes made by the script or by setters when no target was followed; after a follow
  // step the flag is already clear.
  if (m_viewDirty) RebuildView();
}

CCameraHold::~CCameraHold() {
  // Holds nest, as when RunScript takes one inside Update's. The last one to end deletes a camera
  // that was destroyed meanwhile.
  if (--m_camera->m_holds == 0 && m_camera->m_destroyed) delete m_camera;
}

// Frees a camera that has left the manager, or leaves that to its last
// hold.
void Camera_Discard(CCamera* camera) {
  if (!camera) return;
  // With a hold open, some caller up the stack still uses the pointer; the mark tells it through
  // Destroyed() and hands the delete to the hold.
  if (camera->m_holds > 0) camera->m_destroyed = true;
  else delete camera;
}

// Answers whether the value stood for a script, which is what makes Update skip the following. The
// result of the script itself is dropped.
bool CCamera::RunScript(const RValue* value, const char* role) {
  if (!value) return false;
  CCameraHold hold(this);
  // Names the camera and the role in errors raised while the script runs.
  const ErrorPlaceScope place("the %s script of camera %d", role, int(m_id));
  if ((value->kind & KIND_MASK) == KIND_OBJECT) {
    // The function runs under a hold of its own: it may replace the slot's
    // value or destroy the camera.
    RootedValue running;
    running.Set(value);
    RValue result = RValue_Real(0);
    // A throw on its way to a try outside: the update gives way to it as it
    // would to any script it runs.
    (void)JS_CallValue(g_cameras.scriptInstance, &result, running.Get());
    RValue_Free(&result);
    return true;
  }
  // Any real names a script; NaN, like any other kind, names none.
  const double number = (value->kind & KIND_MASK) == KIND_REAL ? value->val : -1.0;
  // Values outside the 32-bit range are pinned to its ends. The -1 from here or from the line
  // above means no script.
  const int32_t index = Saturate_ToInt<int32_t>(number, -1);
  if (index == -1) return false;
  // The script runs with the camera as the event object, put back however
  // it ends.
  struct EventObjectScope {
    int32_t (*swap)(int32_t);
    int32_t saved;
    ~EventObjectScope() {
      if (swap) (void)swap(saved);  // (the object it answers is the camera's own, put away)
    }
  } eventObject{g_cameras.world.swapEventObject,
                g_cameras.world.swapEventObject ? g_cameras.world.swapEventObject(m_id) : -1};
  // In the script object model the global object is self; otherwise it is the instance made at
  // room start. Without either the script isn't run, yet the answer is true.
  KXObjectBase* self = g_GameHeader.scriptObjectModel ? g_GC.globalObject : g_cameras.scriptInstance;
  if (self) Script_Run(index, self, self);
  return true;
}

// Game saves: every value through the buffer as a signed 32-bit integer
// (type 6) or a 32-bit float (type 8). The writes go into the game save's
// stream, which marks a value it cannot take.
namespace {
// A real holds a 32-bit integer exactly, so nothing is lost on the way into the buffer.
void PutInt(IBuffer* b, int32_t v) {
  RValue r = RValue_Real(v);
  (void)b->Write(6, &r);
}
void PutFloat(IBuffer* b, float v) {
  RValue r = RValue_Real(v);
  (void)b->Write(8, &r);
}
bool GetNumber(IBuffer* b, int type, double* out) {
  // Signed 32-bit fields read back as int32 values, the float fields as reals.
  RValue r = RValue_Real(0);
  // On failure the output is left untouched, so callers must test the answer before they use the
  // value.
  const bool read = bool(b->Read(type, &r));
  if (read) *out = RValue_ToReal(&r);
  RValue_Free(&r);
  return read;
}
// A saved slot has room for a script index only. A function object is written as -1 and reads back
// as no script.
int32_t ScriptWord(const RValue* v) {
  return (v->kind & KIND_MASK) == KIND_REAL ? Saturate_ToInt<int32_t>(v->val, -1) : -1;
}
}  // namespace

// The order of the writes is the format, and Deserialise must read the same one. A record is 1 +
// 96 + 9 + 6 = 112 values of 4 bytes, 448 bytes in all. The scripts go begin, end, update.
void CCamera::Serialise(IBuffer* b) {
  PutInt(b, m_id);
  for (const float* m : {m_proj, m_view, m_viewProj, m_invProj, m_invView, m_invViewProj})
    for (int i = 0; i < 16; ++i) PutFloat(b, m[i]);
  for (float v : {m_viewX, m_viewY, m_viewWidth, m_viewHeight, m_speedX, m_speedY, m_borderX, m_borderY, m_viewAngle})
    PutFloat(b, v);
  PutInt(b, m_target);
  PutInt(b, ScriptWord(m_beginScript.Get()));
  PutInt(b, ScriptWord(m_endScript.Get()));
  PutInt(b, ScriptWord(m_updateScript.Get()));
  PutInt(b, m_is2D);
  PutInt(b, m_viewDirty);
}

// Fills the object as it reads, so after a false answer it is part old and part new and has to be
// thrown away, as ReadStaged does.
bool CCamera::Deserialise(IBuffer* b) {
  double v;
  if (!GetNumber(b, 6, &v)) return false;
  m_id = Saturate_ToInt32(v);
  for (float* m : {m_proj, m_view, m_viewProj, m_invProj, m_invView, m_invViewProj})
    for (int i = 0; i < 16; ++i) {
      if (!GetNumber(b, 8, &v)) return false;
      m[i] = float(v);
    }
  for (float* f : {&m_viewX, &m_viewY, &m_viewWidth, &m_viewHeight, &m_speedX, &m_speedY, &m_borderX, &m_borderY,
                   &m_viewAngle}) {
    if (!GetNumber(b, 8, &v)) return false;
    *f = float(v);
  }
  // The rectangle and angle become matrices, culling bounds and integers: a
  // record holding values that are not finite numbers is damaged.
  for (float f : {m_viewX, m_viewY, m_viewWidth, m_viewHeight, m_viewAngle})
    if (!std::isfinite(f)) return false;
  if (!GetNumber(b, 6, &v)) return false;
  m_target = Saturate_ToInt32(v);
  for (RootedValue* slot : {&m_beginScript, &m_endScript, &m_updateScript}) {
    if (!GetNumber(b, 6, &v)) return false;
    // Goes back into the slot as a plain real; -1 is what RunScript takes as no script.
    const RValue index = RValue_Real(double(Saturate_ToInt32(v)));
    slot->Set(&index);
  }
  if (!GetNumber(b, 6, &v)) return false;
  m_is2D = v != 0;
  if (!GetNumber(b, 6, &v)) return false;
  m_viewDirty = v != 0;
  // Room ownership and the keep flag aren't part of the record. Loaded cameras therefore belong to
  // no room and RoomEnd passes them by.
  m_roomOwned = m_keep = false;
  return true;
}

// ---- the manager -------------------------------------------------------------------

namespace CCameraManager {

CCamera* GetActiveCamera() { return g_cameras.active; }

// Tries the last index, then the view slots, then the whole table. The hint is checked against the
// id, because its slot may have been emptied or refilled since. A hit in the view slots doesn't
// move the hint.
CCamera* GetCamera(int32_t id) {
  auto& c = g_cameras;
  if (c.lastIndex >= 0 && c.lastIndex < Capacity() && c.table[size_t(c.lastIndex)] &&
      c.table[size_t(c.lastIndex)]->GetID() == id)
    return c.table[size_t(c.lastIndex)];
  for (CCamera* slot : c.viewSlots)
    if (slot && slot->GetID() == id) return slot;
  if (id == -1) return nullptr;
  for (int32_t i = 0; i < Capacity(); ++i)
    if (c.table[size_t(i)] && c.table[size_t(i)]->GetID() == id) {
      c.lastIndex = i;
      return c.table[size_t(i)];
    }
  return nullptr;
}

CCamera* SetActiveCamera(int32_t id) {
  // An id without a camera clears the active camera just as -1 does. Nothing is sent to the device
  // here.
  g_cameras.active = id == -1 ? nullptr : GetCamera(id);
  return g_cameras.active;
}

// Like GetCamera but without the view slots, since those give a pointer and not a table index.
int32_t FindIndex(int32_t id) {
  auto& c = g_cameras;
  if (id == -1) return -1;
  if (c.lastIndex >= 0 && c.lastIndex < Capacity() && c.table[size_t(c.lastIndex)] &&
      c.table[size_t(c.lastIndex)]->GetID() == id)
    return c.lastIndex;
  for (int32_t i = 0; i < Capacity(); ++i)
    if (c.table[size_t(i)] && c.table[size_t(i)]->GetID() == id) {
      c.lastIndex = i;
      return i;
    }
  return -1;
}

CCamera* CreateCamera() {
  auto& c = g_cameras;
  auto* camera = new CCamera();
  int32_t index = -1;
  // Takes the first free slot from the search start on, so the id of a destroyed camera can be
  // given out again.
  for (int32_t i = std::max(0, c.searchStart); i < Capacity(); ++i)
    if (!c.table[size_t(i)]) {
      index = i;
      break;
    }
  if (index < 0) {
    // With four full slots and search start 0 the new index is 4 and the table grows to 8. A
    // search start beyond the end, say 10, needs at least 11 slots, which the second part of the
    // maximum provides.
    index = std::max(Capacity(), c.searchStart);
    c.table.resize(std::max(size_t(Capacity()) * 2, size_t(index) + 1), nullptr);
  }
  c.table[size_t(index)] = camera;
  camera->SetID(index);
  c.lastIndex = index;
  return camera;
}

void DestroyCamera(int32_t id) {
  auto& c = g_cameras;
  const int32_t index = FindIndex(id);
  if (index < 0) return;
  CCamera* camera = c.table[size_t(index)];
  // The borrowed pointers are cleared before the camera is discarded, as it may be deleted at
  // once. The default id isn't changed, so users of it must expect to find no camera.
  if (c.active == camera) c.active = nullptr;
  // No slot may hold the camera once it is gone; with a room they are
  // filled again from its views.
  for (CCamera*& slot : c.viewSlots)
    if (slot == camera) slot = nullptr;
  c.table[size_t(index)] = nullptr;
  Camera_Discard(camera);
  // FindIndex has just pointed the hint at this slot, so it is withdrawn with the camera.
  if (c.lastIndex == index) c.lastIndex = -1;
  // Comes after the table slot was emptied; earlier, the lookup would put the dying camera back
  // into the view slots.
  RefreshViewSlots();
}

void DestroyAll() {
  auto& c = g_cameras;
  for (CCamera*& camera : c.table) {
    // The slot is emptied before the camera is discarded. The table keeps its size, and the search
    // start and default id keep their values.
    CCamera* gone = camera;
    camera = nullptr;
    Camera_Discard(gone);
  }
  std::fill(std::begin(c.viewSlots), std::end(c.viewSlots), nullptr);
  for (CachedCamera& slot : c.cache) {
    // Cached cameras are deleted directly: they only store copied views, run no scripts and so are
    // not held.
    delete slot.camera;
    slot = CachedCamera{};
  }
  c.active = nullptr;
  // Forgotten, not touched: it may have gone with the collector's objects
  // when the previous game ended.
  c.scriptInstance = nullptr;
  c.lastIndex = -1;
}

CCamera* CloneCamera(int32_t id) {
  CCamera* source = GetCamera(id);
  if (!source) return nullptr;
  // Creating a camera may move the table's storage, but the source pointer stays good because the
  // table holds pointers to separate objects.
  CCamera* camera = CreateCamera();
  camera->SetViewX(source->GetViewX());
  camera->SetViewY(source->GetViewY());
  camera->SetViewWidth(source->GetViewWidth());
  camera->SetViewHeight(source->GetViewHeight());
  camera->SetViewSpeedX(source->GetViewSpeedX());
  camera->SetViewSpeedY(source->GetViewSpeedY());
  camera->SetViewBorderX(source->GetViewBorderX());
  camera->SetViewBorderY(source->GetViewBorderY());
  camera->SetViewAngle(source->GetViewAngle());
  camera->SetViewTarget(source->GetViewTarget());
  camera->SetBeginScript(source->GetBeginScript());
  camera->SetEndScript(source->GetEndScript());
  camera->SetUpdateScript(source->GetUpdateScript());
  float m[16];
  source->GetViewMat(m);
  // Going through the setters also computes the clone's inverses, products and 2D flag, which
  // aren't copied one by one.
  camera->SetViewMat(m);
  source->GetProjMat(m);
  camera->SetProjMat(m);
  // A clone belongs to the room and is destroyed by RoomEnd unless it is marked as kept; it takes
  // that mark from its source.
  camera->SetRoomOwned(true);
  camera->SetKept(source->IsKept());
  return camera;
}

// Reads 32-bit integers at fixed byte offsets of a view entry: the rectangle at 4 to 16, border
// and speed at 36 to 48, the target at 52. The entry must reach at least 56 bytes.
CCamera* CreateCameraFromView(const uint8_t* e) {
  CCamera* camera = CreateCamera();
  camera->SetViewX(float(GameData_I32(e + 4)));
  camera->SetViewY(float(GameData_I32(e + 8)));
  camera->SetViewWidth(float(GameData_I32(e + 12)));
  camera->SetViewHeight(float(GameData_I32(e + 16)));
  camera->SetViewBorderX(float(GameData_I32(e + 36)));
  camera->SetViewBorderY(float(GameData_I32(e + 40)));
  camera->SetViewSpeedX(float(GameData_I32(e + 44)));
  camera->SetViewSpeedY(float(GameData_I32(e + 48)));
  camera->SetViewAngle(0);
  camera->SetViewTarget(GameData_I32(e + 52));
  camera->BuildOrthoView(camera->GetViewX() + camera->GetViewWidth() / 2,
                         camera->GetViewY() + camera->GetViewHeight() / 2);
  return camera;
}

// Takes over ownership of the camera and gives it the index as its id, whatever id it had. -1 asks
// for the first free slot from the search start on.
void PlaceCamera(CCamera* camera, int32_t index) {
  auto& c = g_cameras;
  if (index == -1) {
    for (int32_t i = std::max(0, c.searchStart); i < Capacity(); ++i)
      if (!c.table[size_t(i)]) {
        index = i;
        break;
      }
    if (index == -1) {
      index = Capacity();
      // The new index is the old capacity, and as that is at least 1, doubling makes room for it.
      c.table.resize(size_t(Capacity()) * 2, nullptr);
    }
  } else {
    // Sixteen slots of slack avoid growing again for each following id: index 20 in a table of 4
    // gives max(8, 36) = 36.
    if (index >= Capacity()) c.table.resize(std::max(size_t(Capacity()) * 2, size_t(index) + 16), nullptr);
    // A camera already in the slot goes through DestroyCamera and not a bare delete, so that the
    // active pointer and the view slots let go of it.
    if (CCamera* old = c.table[size_t(index)]) DestroyCamera(old->GetID());
  }
  c.table[size_t(index)] = camera;
  camera->SetID(index);
}

void RefreshViewSlots() {
  auto& c = g_cameras;
  int32_t ids[8];
  // Without a room the slots stay as they are, which is why DestroyCamera clears its own camera
  // from them first.
  if (!c.world.roomViewCameras || !c.world.roomViewCameras(ids)) return;
  c.viewSlots[0] = GetCamera(c.defaultId);
  for (int i = 0; i < 8; ++i) c.viewSlots[i + 1] = ids[i] == -1 ? nullptr : GetCamera(ids[i]);
}

void RoomStart() {
  auto& c = g_cameras;
  // Made once and kept until RoomEnd. It is registered as a root because the collector would
  // otherwise not know that this pointer uses it.
  if (!c.scriptInstance && c.world.newScriptInstance) {
    c.scriptInstance = c.world.newScriptInstance();
    if (c.scriptInstance) GCRoots_Add(c.scriptInstance);
  }
  RefreshViewSlots();
}

void RoomEnd() {
  auto& c = g_cameras;
  if (c.scriptInstance) {
    // Left to the collector, like the room's scratch instances.
    GCRoots_Remove(c.scriptInstance);
    c.scriptInstance = nullptr;
  }
  for (int32_t i = std::max(0, c.searchStart); i < Capacity(); ++i) {
    CCamera* camera = c.table[size_t(i)];
    // Only cameras owned by the room and not marked as kept go. DestroyCamera leaves the table's
    // size alone, so the loop over indices stays valid.
    if (camera && camera->IsRoomOwned() && !camera->IsKept()) DestroyCamera(camera->GetID());
  }
  // Must follow the loop, since each destroyed camera causes the slots to be filled again from the
  // room.
  std::fill(std::begin(c.viewSlots), std::end(c.viewSlots), nullptr);
}

// GetLastIndex may be -1 when nothing was created or found; the search then starts at 0.
void SetSearchStart(int32_t index) { g_cameras.searchStart = std::max(0, index); }
int32_t GetLastIndex() { return g_cameras.lastIndex; }
int32_t GetCapacity() { return Capacity(); }
CInstance* GetScriptInstance() { return g_cameras.scriptInstance; }

// Writes the slot count, then one word per slot, 1 followed by a record or 0 for an empty one.
// Four slots with one camera take 4 + 16 + 448 = 468 bytes.
void Serialise(IBuffer* b) {
  PutInt(b, Capacity());
  for (CCamera* camera : g_cameras.table) {
    PutInt(b, camera ? 1 : 0);
    if (camera) camera->Serialise(b);
  }
}

// Reads a whole save without touching the live cameras. On refusal the list is left empty, so a
// damaged save can't leave part of itself behind.
bool ReadStaged(IBuffer* b, StagedCameras* staged) {
  staged->clear();
  auto refuse = [staged] {
    staged->clear();
    return false;
  };
  double v;
  if (!GetNumber(b, 6, &v)) return false;
  // Every slot takes at least its present word: the count is bounded by the
  // bytes left, never taken on trust (it bounds the ids, which place
  // cameras in the table).
  const int32_t slots = Saturate_ToInt32(v);
  // Each slot needs 4 bytes at least, so with 40 bytes left a count of 11 is refused before the
  // loop starts.
  if (slots < 0 || slots > b->BytesLeft() / 4) return false;
  for (int32_t i = 0; i < slots; ++i) {
    if (!GetNumber(b, 6, &v)) return refuse();
    if (v == 0) continue;
    // The word is either 0 or 1; another value means the reading is out of step with the format.
    if (v != 1) return refuse();
    auto camera = std::make_unique<CCamera>();
    // An id has to lie inside the slot count, because PlaceCamera grows the table to fit whatever
    // index it is given.
    if (!camera->Deserialise(b) || camera->GetID() < 0 || camera->GetID() >= slots) return refuse();
    staged->push_back(std::move(camera));
  }
  return true;
}

void ApplyStaged(StagedCameras* staged) {
  // The old cameras go first, which also clears the active camera if it was among them. Should two
  // records carry the same id, the later one replaces the earlier in PlaceCamera.
  for (int32_t i = 0; i < Capacity(); ++i)
    if (CCamera* camera = g_cameras.table[size_t(i)]) DestroyCamera(camera->GetID());
  for (std::unique_ptr<CCamera>& camera : *staged) {
    // The id is read before release gives the pointer away to the table.
    const int32_t id = camera->GetID();
    PlaceCamera(camera.release(), id);
  }
  staged->clear();
}

// All or nothing: the present cameras survive a save that can't be read completely.
bool Deserialise(IBuffer* b) {
  StagedCameras staged;
  if (!ReadStaged(b, &staged)) return false;
  ApplyStaged(&staged);
  return true;
}

}  // namespace CCameraManager

int32_t Camera_GetDefaultId() { return g_cameras.defaultId; }

void CCameraManager_InstallWorldHooks(const CameraWorldHooks& hooks) { g_cameras.world = hooks; }

namespace {
// Uses the tolerance of script comparisons, so rectangles that scripts would call equal share a
// cache entry.
bool Near(float a, float b) { return std::fabs(a - b) <= float(g_VMCompareEpsilon); }
}  // namespace

void Camera_AdvanceCacheFrame() { ++g_cameras.frame; }

// Points a camera at a rectangle and applies it. A 2D camera takes its matrices from a cache of 16
// recent views where it can; a 3D one is given a perspective built anew each time.
void Camera_SetViewRect(CCamera* camera, float x, float y, float w, float h, float angle) {
  if (!camera) return;
  auto& g = g_cameras;
  if (camera->Is2D()) {
    for (CachedCamera& slot : g.cache) {
      if (slot.stamp < 0 || !slot.camera) continue;
      const CCamera& c = *slot.camera;
      if (Near(c.GetViewHeight(), h) && Near(c.GetViewWidth(), w) && Near(c.GetViewX(), x) && Near(c.GetViewY(), y) &&
          Near(c.GetViewAngle(), angle)) {
        // A match saves building the matrices with their inverses and products. The new stamp
        // marks the entry as recently used.
        camera->CopyFrom(&c);
        camera->Apply();
        slot.stamp = g.frame;
        return;
      }
    }
    camera->SetViewX(x);
    camera->SetViewY(y);
    camera->SetViewWidth(w);
    camera->SetViewHeight(h);
    camera->SetViewAngle(angle);
    camera->BuildOrthoView(x + w * 0.5f, y + h * 0.5f);
    camera->Apply();
    CachedCamera* target = nullptr;
    for (CachedCamera& slot : g.cache)
      if (slot.stamp < 0) {
        target = &slot;
        break;
      }
    if (!target) {
      target = &g.cache[0];
      // With no free entry, the one unused for the most frames is overwritten. Equal stamps leave
      // the first of them chosen: stamps 7, 3, 3 pick the second entry.
      for (CachedCamera& slot : g.cache)
        if (slot.stamp < target->stamp) target = &slot;
    }
    // The object outlives a cleared stamp, so an entry that is freed and filled again reuses it.
    if (!target->camera) target->camera = new CCamera();
    target->camera->CopyFrom(camera);
    target->stamp = g.frame;
    return;
  }
  const float a = -angle * 0.017453292f;
  // The same eye, target and up vector as in BuildPerspectiveView, but made from the arguments;
  // the camera's own rectangle fields aren't written on this path.
  const float eye[3] = {x + w / 2, y + h / 2, -w}, at[3] = {x + w / 2, y + h / 2, 0},
              up[3] = {std::sin(a), std::cos(a), 0};
  float view[16], projection[16];
  Matrix_LookAt(view, eye, at, up);
  Matrix_Perspective(projection, 1.0f, w != 0.0f ? -h / w : 0.0f, 1.0f, 32000.0f);
  camera->SetViewMat(view);
  camera->SetProjMat(projection);
  camera->Apply();
  // Apply has just set the bounds of a perspective view to the whole room; the rectangle asked for
  // replaces them, so this has to come after it.
  GR_D3D_SetViewBounds(x, y, w, h, angle);
}

void Camera_SetDefaultViewRect(float x, float y, float width, float height, float angle) {
  Camera_SetViewRect(CCameraManager::GetCamera(g_cameras.defaultId), x, y, width, height, angle);
  // Also makes the default camera active. With no camera under the default id, nothing is applied
  // and the active camera is cleared.
  CCameraManager::SetActiveCamera(g_cameras.defaultId);
}

void Camera_CreateDefault() {
  Camera_SetDefaultId(CCameraManager::CreateCamera()->GetID());
  // Marks the cached views as free without deleting their cameras, which are used again when the
  // entries are refilled.
  for (CachedCamera& slot : g_cameras.cache) slot.stamp = -1;
}
void Camera_SetDefaultId(int32_t id) { g_cameras.defaultId = id; }

CCamera* CCameraManager_GetActive() { return CCameraManager::GetActiveCamera(); }
// No camera counts as 2D, so callers may pass the active camera without testing for null.
bool CCamera_Is2D(const CCamera* camera) { return !camera || camera->Is2D(); }
void CCameraManager_Reset() { CCameraManager::DestroyAll(); }
int32_t CCameraManager_CreateCameraFromView(const uint8_t* viewEntry) {
  return CCameraManager::CreateCameraFromView(viewEntry)->GetID();
}
int32_t CCameraManager_CloneCamera(int32_t cameraId) {
  CCamera* camera = CCameraManager::CloneCamera(cameraId);
  return camera ? camera->GetID() : -1;
}
// The hint names the camera last created or found in the table, so this call belongs directly
// after the last camera to be spared; a lookup in between can move the mark. If that camera has
// index 5, its slot is taken and the next new one goes to 6 or later.
void CCameraManager_MarkRoomCameras() { CCameraManager::SetSearchStart(CCameraManager::GetLastIndex()); }
void CCameraManager_BindRoomViews() { CCameraManager::RoomStart(); }
void CCameraManager_EndRoom() { CCameraManager::RoomEnd(); }
// An id without a camera is ignored. The mark matters in RoomEnd, where it protects a room-owned
// camera.
void CCameraManager_SetKept(int32_t cameraId, bool kept) {
  if (CCamera* camera = CCameraManager::GetCamera(cameraId)) camera->SetKept(kept);
}
bool CCameraManager_GetInvViewProjMat(int32_t cameraId, float out[16]) {
  CCamera* camera = CCameraManager::GetCamera(cameraId);
  if (!camera) return false;
  // Update can run the camera's script, which may destroy it; without the hold the test after it
  // would read freed memory.
  CCameraHold hold(camera);
  // A dirty camera gets a full Update and not just a rebuild, so its script or its following can
  // also move the view before the matrix is read.
  if (camera->IsViewDirty()) camera->Update();
  if (hold.Destroyed()) return false;  // its update script destroyed it: no camera
  camera->GetInvViewProjMat(out);
  return true;
}
