// Per-step updates of a room: its layers' motion and animation and the
// scrolling of its legacy backgrounds.
#pragma once

#include <cstdint>

class CRoom;

// In the newer-runtime mode the room's layers move by their speeds and their
// elements animate (CRoom::UpdateLayers).
void CRoom_UpdateLayers(CRoom* room);
// Each of the room's 8 legacy backgrounds moves by its speed
// (CRoom::ScrollBackgrounds).
void CRoom_ScrollBackgrounds(CRoom* room);
// The number of frames an element animating a sprite cycles through; 0 when
// the sprite does not exist.
int32_t Sprite_GetAnimationFrameCount(int32_t index);
