// Cameras as the texture tiler sees them.
#pragma once
#include <cstdint>

class CCamera;

// The camera applied to the view being drawn, or null.
CCamera* CCameraManager_GetActive();
// True for a camera with an orthographic, unrotated projection.
bool CCamera_Is2D(const CCamera* camera);

// Frees every camera (CCameraManager::Reset).
void CCameraManager_Reset();
// A new camera from a ROOM view entry (14 little-endian words: visible, view
// rectangle, port rectangle, border, speeds, followed object); its id.
int32_t CCameraManager_CreateCameraFromView(const uint8_t* viewEntry);
// A new camera copying the camera with that id; its id, -1 when there is none.
int32_t CCameraManager_CloneCamera(int32_t cameraId);
// After the ROOM chunk: the search for a free camera slot starts from the
// last camera made so far.
void CCameraManager_MarkRoomCameras();
// Binds view slot 0 to the default camera and 1-8 to the current room's views.
void CCameraManager_BindRoomViews();
// Drops the room-made cameras not marked kept and clears the view bindings.
void CCameraManager_EndRoom();
// Marks a camera (when it exists) kept or not at room end.
void CCameraManager_SetKept(int32_t cameraId, bool kept);
// The inverse view-projection matrix of a camera (row-major, row vectors),
// brought up to date first; false when the id has no camera.
bool CCameraManager_GetInvViewProjMat(int32_t cameraId, float out[16]);

class IBuffer;
// The camera section of a game save: s32 slot count, then per slot s32
// present and, when 1, a 448-byte record (id, six matrices, view rectangle,
// speeds, border, angle, target, three script numbers, 2D and view-dirty
// flags). The reader replaces every camera; it is handed a checked section.
void CCameraManager_WriteToSave(IBuffer* buffer);
bool CCameraManager_ReadFromSave(IBuffer* buffer);
