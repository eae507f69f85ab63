// Rooms as the process shell reads them.
#pragma once

// Frees the rooms.
void Room_FreeAll();
// The current room's size; false when there is no room.
bool Room_CurrentSize(int& width, int& height);
// Whether view 0-7 of the current room is visible and draws to the screen (surface id -1).
bool Room_ViewDrawsToScreen(int view);
