// Cameras as the texture tiler sees them.
#pragma once

class CCamera;

// The camera applied to the view being drawn, or null.
CCamera* CCameraManager_GetActive();
// True for a camera with an orthographic, unrotated projection.
bool CCamera_Is2D(const CCamera* camera);

// Frees every camera (CCameraManager::Reset).
void CCameraManager_Reset();
