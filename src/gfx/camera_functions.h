// Camera and view built-ins.
#pragma once

// Registers the camera built-ins.
void InitCameraFunctions();
