#include "game/frame_timer.h"
#include "game/run.h"

// stub: replaced when game is built
double CFrameTimer::GetFPS() { return 30.0; }

// stub: replaced when game is built
void Run_RemoveFromPendingLists(CInstance*) {}

// stub: replaced when game is built
void Run_MarkActiveListsChanged() {}

#include "game/game_strings.h"
// stub: replaced when game is built
int GameStrings_Find(const char*) { return -1; }
