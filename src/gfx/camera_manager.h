// Cameras: a camera turns a room rectangle (position, size, angle) into a
// view and a projection matrix, keeps their product and the three inverses,
// and can follow an instance or an object inside the room. All cameras live
// in one table (CCameraManager) and are addressed by id, their index there.
// Matrices are row-major 4 x 4 floats used with row vectors.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "value/gc.h"
#include "value/rvalue.h"

class CInstance;
class IBuffer;

class CCamera {
 public:
  CCamera();
  ~CCamera();
  CCamera(const CCamera&) = delete;
  CCamera& operator=(const CCamera&) = delete;

  int32_t GetID() const { return m_id; }
  void SetID(int32_t id) { m_id = id; }
  float GetViewX() const { return m_viewX; }
  float GetViewY() const { return m_viewY; }
  float GetViewWidth() const { return m_viewWidth; }
  float GetViewHeight() const { return m_viewHeight; }
  float GetViewAngle() const { return m_viewAngle; }
  float GetViewSpeedX() const { return m_speedX; }
  float GetViewSpeedY() const { return m_speedY; }
  float GetViewBorderX() const { return m_borderX; }
  float GetViewBorderY() const { return m_borderY; }
  int32_t GetViewTarget() const { return m_target; }
  void SetViewX(float v) { m_viewX = v; }
  void SetViewY(float v) { m_viewY = v; }
  void SetViewWidth(float v) { m_viewWidth = v; }
  void SetViewHeight(float v) { m_viewHeight = v; }
  void SetViewAngle(float v) { m_viewAngle = v; }
  void SetViewSpeedX(float v) { m_speedX = v; }
  void SetViewSpeedY(float v) { m_speedY = v; }
  void SetViewBorderX(float v) { m_borderX = v; }
  void SetViewBorderY(float v) { m_borderY = v; }
  void SetViewTarget(int32_t v) { m_target = v; }
  void SetViewDirty() { m_viewDirty = true; }
  bool IsViewDirty() const { return m_viewDirty; }
  bool Is2D() const { return m_is2D; }
  bool IsRoomOwned() const { return m_roomOwned; }
  void SetRoomOwned(bool on) { m_roomOwned = on; }
  bool IsKept() const { return m_keep; }
  void SetKept(bool on) { m_keep = on; }

  // The script slots: a script index (-1 none) or a function object, each
  // slot holding its own value (RootedValue).
  const RValue* GetBeginScript() const { return m_beginScript.Get(); }
  const RValue* GetEndScript() const { return m_endScript.Get(); }
  const RValue* GetUpdateScript() const { return m_updateScript.Get(); }
  void SetBeginScript(const RValue* v) { m_beginScript.Set(v); }
  void SetEndScript(const RValue* v) { m_endScript.Set(v); }
  void SetUpdateScript(const RValue* v) { m_updateScript.Set(v); }

  void SetViewMat(const float m[16]);
  void SetProjMat(const float m[16]);
  void GetViewMat(float out[16]) const;
  void GetProjMat(float out[16]) const;
  void GetViewProjMat(float out[16]) const;
  void GetInvViewMat(float out[16]) const;
  void GetInvProjMat(float out[16]) const;
  void GetInvViewProjMat(float out[16]) const;
  void CopyFrom(const CCamera* other);

  void BuildOrthoView(float cx, float cy);
  void BuildPerspectiveView(float cx, float cy);
  void RebuildView();
  void Apply();
  // The follow step, after the update script. That script may destroy the
  // camera: the caller then touches it no more (a CCameraHold of its own
  // tells it so).
  void Update();
  // Runs a script slot's value; true when it counts as a script run. The
  // camera is held for the call (CCameraHold), so the call itself survives
  // a script that destroys it; a caller that uses the camera after the call
  // holds it too. An error report raised in the script names the camera's
  // script (`role`: "begin", "end", "update").
  bool RunScript(const RValue* value, const char* role);
  void RunBeginScript() { RunScript(m_beginScript.Get(), "begin"); }
  void RunEndScript() { RunScript(m_endScript.Get(), "end"); }
  void Serialise(IBuffer* buffer);
  // False when the stream does not hold a whole record.
  [[nodiscard]] bool Deserialise(IBuffer* buffer);

 private:
  void Recompute2D();
  void RecomputeProducts();

  float m_proj[16], m_view[16], m_viewProj[16], m_invProj[16], m_invView[16], m_invViewProj[16];
  float m_viewX = 0, m_viewY = 0, m_viewWidth = 0, m_viewHeight = 0;
  float m_speedX = 0, m_speedY = 0, m_borderX = 0, m_borderY = 0;
  float m_viewAngle = 0;
  int32_t m_target = -1;
  int32_t m_id = -1;
  RootedValue m_beginScript{RValue_Real(-1)}, m_endScript{RValue_Real(-1)}, m_updateScript{RValue_Real(-1)};
  bool m_is2D = true;
  bool m_viewDirty = false;
  bool m_roomOwned = false;
  bool m_keep = false;
  // Holds across script code (CCameraHold), and whether the camera was
  // destroyed while held: then it has left the manager and is freed when
  // the last hold ends.
  int32_t m_holds = 0;
  bool m_destroyed = false;

  friend class CCameraHold;
  friend void Camera_Discard(CCamera* camera);
};

// Keeps a camera's memory while script code runs: a camera destroyed
// meanwhile leaves the manager's table, its view slots and the active
// camera at once, as always, but is freed only when its last hold ends.
// After the script, Destroyed() tells the holder whether the camera is
// still one of the manager's.
class CCameraHold {
 public:
  explicit CCameraHold(CCamera* camera) : m_camera(camera) { ++camera->m_holds; }
  ~CCameraHold();
  CCameraHold(const CCameraHold&) = delete;
  CCameraHold& operator=(const CCameraHold&) = delete;
  bool Destroyed() const { return m_camera->m_destroyed; }

 private:
  CCamera* m_camera;
};

// Cameras read from a save, waiting to be placed.
using StagedCameras = std::vector<std::unique_ptr<CCamera>>;

namespace CCameraManager {
CCamera* CreateCamera();
CCamera* GetCamera(int32_t id);
CCamera* GetActiveCamera();
CCamera* SetActiveCamera(int32_t id);
int32_t FindIndex(int32_t id);
void DestroyCamera(int32_t id);
void DestroyAll();
CCamera* CloneCamera(int32_t id);
// A camera from a ROOM view entry (14 little-endian words: visible, view
// rectangle, port rectangle, borders, speeds, followed object).
CCamera* CreateCameraFromView(const uint8_t* viewEntry);
void PlaceCamera(CCamera* camera, int32_t index);
void RefreshViewSlots();
void RoomStart();
void RoomEnd();
void SetSearchStart(int32_t index);
int32_t GetLastIndex();
// The camera section of a game save: s32 slot count, then per slot s32
// present (0 or 1) and, when 1, a camera record (CCamera::Serialise).
void Serialise(IBuffer* buffer);
// Reads a section into staging, checked whole; false (staging empty, no
// camera touched) when it is damaged: a slot count the bytes left cannot
// hold, a present word other than 0 and 1, a record cut short, an id outside
// the slots, a view rectangle or angle that is not a finite number.
[[nodiscard]] bool ReadStaged(IBuffer* buffer, StagedCameras* staged);
// Destroys every camera and places the staged ones under their ids.
void ApplyStaged(StagedCameras* staged);
// ReadStaged, then ApplyStaged when the section is whole.
[[nodiscard]] bool Deserialise(IBuffer* buffer);
// The table's capacity (tests).
int32_t GetCapacity();
// The instance camera scripts run on while a room exists (null otherwise).
CInstance* GetScriptInstance();
}  // namespace CCameraManager

// What cameras need of the game world, filled by the world at start-up
// (CameraWorld_InstallHooks); until then there is no room and nothing to
// follow.
struct CameraWorldHooks {
  bool (*roomSize)(int& width, int& height) = nullptr;
  // The current room's eight view camera ids; false without a room.
  bool (*roomViewCameras)(int32_t ids[8]) = nullptr;
  // The live instance a camera follows: an instance id from 100000, else the
  // first live instance of that object; null when there is none.
  CInstance* (*followTarget)(int32_t target) = nullptr;
  // Brings a stale bounding box up to date.
  void (*refreshBox)(CInstance* inst) = nullptr;
  // A new instance of the internal object, in no object's lists.
  CInstance* (*newScriptInstance)() = nullptr;
  // Sets the event object (event_object) and answers the previous one.
  int32_t (*swapEventObject)(int32_t object) = nullptr;
};
void CCameraManager_InstallWorldHooks(const CameraWorldHooks& hooks);

// Points a camera at a room rectangle; 2D cameras reuse the matrices of one
// of the last 16 rectangles set (the camera cache).
void Camera_SetViewRect(CCamera* camera, float x, float y, float width, float height, float angle);
// Camera_SetViewRect on the default camera, then makes it active.
void Camera_SetDefaultViewRect(float x, float y, float width, float height, float angle);
// Creates the camera whose id becomes the default camera id and empties the
// camera cache.
void Camera_CreateDefault();
// Stamps later cache entries with the next frame.
void Camera_AdvanceCacheFrame();

// The default camera id (camera_get_default), -1 at start.
int32_t Camera_GetDefaultId();
void Camera_SetDefaultId(int32_t id);

// ---- as other areas reach cameras ----------------------------------------
// The camera applied to the view being drawn, or null.
CCamera* CCameraManager_GetActive();
// True for a camera whose matrices are plain 2D.
bool CCamera_Is2D(const CCamera* camera);
// Frees every camera (CCameraManager::DestroyAll).
void CCameraManager_Reset();
// A new camera from a ROOM view entry; its id.
int32_t CCameraManager_CreateCameraFromView(const uint8_t* viewEntry);
// A new camera copying the camera with that id; its id, -1 when there is none.
int32_t CCameraManager_CloneCamera(int32_t cameraId);
// After the ROOM chunk: new cameras never take slots below the last made.
void CCameraManager_MarkRoomCameras();
// Room start: the script instance and the view slots.
void CCameraManager_BindRoomViews();
// Room end: drops the room-made cameras not kept and clears the view slots.
void CCameraManager_EndRoom();
// Marks a camera (when it exists) kept or not at room end.
void CCameraManager_SetKept(int32_t cameraId, bool kept);
// The inverse view-projection matrix of a camera, brought up to date first;
// false when the id has no camera.
bool CCameraManager_GetInvViewProjMat(int32_t cameraId, float out[16]);
