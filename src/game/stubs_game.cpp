// Neutral bodies for calls into parts of this area that are not built yet.
#include "game/tag_manager.h"
#include "game/frame_timer.h"
#include "game/game_strings.h"
#include "game/run.h"
#include "game/run_game.h"

// stub: replaced when game is built
bool TagManager_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when game is built
void Run_ResetGameGlobals() {}
// stub: replaced when game is built
void CFrameTimer_SetFPS(double) {}
// stub: replaced when game is built
double CFrameTimer_GetFPS() { return 30.0; }
// stub: replaced when game is built
void Run_RemoveFromPendingLists(CInstance*) {}
// stub: replaced when game is built
void Run_MarkActiveListsChanged() {}
// stub: replaced when game is built
int GameStrings_Find(const char*) { return -1; }
