// Per-step updates of a room: its layers' motion and animation and the
// scrolling of its legacy backgrounds.
#pragma once

class CRoom;

// In the newer-runtime mode the room's layers move by their speeds and their
// elements animate (CRoom::UpdateLayers).
void CRoom_UpdateLayers(CRoom* room);
// Each of the room's 8 legacy backgrounds moves by its speed
// (CRoom::ScrollBackgrounds).
void CRoom_ScrollBackgrounds(CRoom* room);
