// The game header (the GEN8 chunk) as the process shell reads it.
#pragma once
#include <cstdint>

// The game's name ("" before a header is read); names the save area.
const char* GameHeader_GetName();
// The display caption.
const char* GameHeader_GetDisplayName();
// Forgets the game's name (a return to the launching game works it out again).
void GameHeader_ClearName();
// The window size the game asks for (640 x 480 before a header is read).
int GameHeader_GetWindowWidth();
int GameHeader_GetWindowHeight();
// Option flags: 0x1 fullscreen, 0x10 keep aspect, 0x20 show cursor, 0x40 resizable, 0x2000 roaming save area,
// 0x4000 borderless, 0x10000 built-in splash.
uint32_t GameHeader_GetOptionFlags();
// The debugger-disabled byte.
bool GameHeader_DebuggerDisabled();
