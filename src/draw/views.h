// Views, the GUI transform and view cameras: legacy views follow their
// targets, view cameras update, views are published to the window layer for
// mouse mapping and the scale from view ports to the application surface is
// computed; the GUI pass draws in a space of its own; 2D cameras pointed at a
// room rectangle reuse cached matrices.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/camera_manager.h"

class CCamera;

void Room_UpdateViews();
void GUI_Begin();
void GUI_ApplyTransform();
// The GUI layer follows the window again (the game's chunks are read
// anew): no size set, no maximising, scales 1 and no offsets.
void Views_ResetGUISize();
// display_set_gui_size and display_set_gui_maximise: they set the GUI
// layer's one state (input/window_coords) and re-apply the transform while
// the GUI pass runs (x offset and y offset of 2147483648.0 mean none given).
void Display_SetGUISize(int width, int height);
void Display_SetGUIMaximise(float xscale, float yscale, float xoffset, float yoffset);
// The view scale: application-surface size over the extent of the ports.
void DrawRoom_GetPortScale(float& kx, float& ky);
void DrawRoom_SetPortScale(float kx, float ky);
// The index of the view being drawn (view_current).
int32_t DrawRoom_CurrentView();
void DrawRoom_SetCurrentView(int32_t view);
// True only while the three GUI events run.
bool DrawRoom_InGUIPass();
void DrawRoom_SetGUIPass(bool on);
