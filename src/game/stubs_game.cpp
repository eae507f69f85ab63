// Neutral bodies for calls into parts of this area that are not built yet.
#include "base/runner_state.h"
#include "game/caption.h"
#include "game/debug_overlay.h"
#include "game/frame_timer.h"
#include "game/high_score.h"
#include "game/resource_functions.h"
#include "game/run_game.h"
#include "game/tag_manager.h"
#include "game/game_strings.h"
#include "game/run.h"
#include "game/game_save.h"
#include "game/async_pass.h"
#include "game/run_step.h"

// stub: replaced when game is built
bool TagManager_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when game is built
void HighScore_Load() {}
// stub: replaced when game is built
void HighScore_Clear() {}
// stub: replaced when game is built
void HighScore_SaveIfChanged() {}
// stub: replaced when game is built
void InitResourceFunctions() {}
// stub: replaced when game is built
void DebugOverlay_Init() {}
// stub: replaced when game is built
void DebugOverlay_ResetBars() {}
// stub: replaced when game is built
void DebugOverlay_Draw() {}

// stub: replaced when game is built
int GameStrings_Find(const char*) { return -1; }

#include "game/asset_query.h"
// stub: replaced when game is built
int Asset_Find(const char*, int* kind) {
  if (kind) *kind = -1;
  return -1;
}


// stub: replaced when game is built
void DebugOverlay_BeginBar(uint32_t, const char*) {}
// stub: replaced when game is built
void DebugOverlay_EndBar() {}
// stub: replaced when game saves are built
bool Run_LoadGame(const char*) { return false; }
// stub: replaced when game saves are built
const char* Run_PendingLoadFileName() { return nullptr; }
// stub: replaced when game saves are built
void Run_ApplyQueuedLoad() {}
// stub: replaced when game save and load are built
void Run_SaveGame(const char*) {}
// stub: replaced when game save and load are built
void Run_SaveGameBuffer(int32_t) {}
// stub: replaced when game save and load are built
void Run_QueueLoadGame(int32_t) {}
