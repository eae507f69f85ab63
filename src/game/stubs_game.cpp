// Stand-ins for loader services the graphics subsystem calls.
#include "game/debug_overlay.h"
#include "game/game_data.h"
#include "game/resource_log.h"

// stub: replaced when game is built
bool GameData_Contains(const void*) { return false; }
// stub: replaced when game is built
void DebugOverlay_Init() {}
// stub: replaced when game is built
void DebugOverlay_ResetBars() {}
// stub: replaced when game is built
void DebugOverlay_Draw() {}
// stub: replaced when game is built
void Resource_LogTextureUnpack(DeviceTexture*) {}
// stub: replaced when game is built
void Resource_LogTextureFlush(DeviceTexture*) {}
