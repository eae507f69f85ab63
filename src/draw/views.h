// Views and the default camera.
#pragma once
#include <cstddef>
#include <cstdint>

// Creates the camera whose id becomes the default camera id.
void Camera_CreateDefault();
// The index of the view being drawn.
int32_t DrawRoom_CurrentView();
