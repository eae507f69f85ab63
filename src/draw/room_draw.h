// The room drawing pass.
#pragma once

// The view-port scale factors of the last room drawing (1 when nothing scales).
void DrawRoom_GetPortScale(float& kx, float& ky);
// Sizes the back buffer to the room's enabled views (or the room).
void Room_UpdateBackBufferSize();
// Draws the current room's frame.
void DrawRoom();
