// Neutral bodies for calls into parts of this area that are not built yet.
#include "game/tag_manager.h"
#include "game/frame_timer.h"
#include "game/run_game.h"

// stub: replaced when game is built
bool TagManager_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when game is built
void Run_ResetGameGlobals() {}
// stub: replaced when game is built
void CFrameTimer_SetFPS(double) {}
