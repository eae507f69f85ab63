// Neutral bodies for calls into parts of this area that are not built yet.
#include "core/runner.h"
#include "game/caption.h"
#include "game/debug_overlay.h"
#include "game/frame_timer.h"
#include "game/high_score.h"
#include "game/resource_functions.h"
#include "game/resource_log.h"
#include "game/run_game.h"
#include "game/tag_manager.h"
#include "game/game_strings.h"
#include "game/run.h"

// stub: replaced when game is built
bool TagManager_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when game is built
void Run_ResetGameGlobals() {}
// stub: replaced when game is built
void CFrameTimer_SetFPS(double) {}
// stub: replaced when game is built
void Run_Frame() {}
// stub: replaced when game is built
void Caption_Init() {}
// stub: replaced when game is built (the real one also frees the caption prefixes)
void Caption_Free() { RunnerForgetGameDirectory(); }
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
void Resource_LogTextureUnpack(DeviceTexture*) {}
// stub: replaced when game is built
void Resource_LogTextureFlush(DeviceTexture*) {}

// stub: replaced when game is built
double CFrameTimer_GetFPS() { return 30.0; }
// stub: replaced when game is built
void Run_MarkActiveListsChanged() {}
// stub: replaced when game is built
int GameStrings_Find(const char*) { return -1; }

#include "game/asset_query.h"
// stub: replaced when game is built
int Asset_Find(const char*, int* kind) {
  if (kind) *kind = -1;
  return -1;
}

// stub: replaced when game is built
CaptionState g_Caption;
// stub: replaced when game is built
int32_t Run_AsyncLoad() { return -1; }
// stub: replaced when game is built
int32_t Run_EventData() { return -1; }
// stub: replaced when game is built
int64_t Run_DeltaTime() { return 0; }
// stub: replaced when game is built
int32_t Run_FPS() { return 0; }
// stub: replaced when game is built
float Run_FPSReal() { return 0.0f; }

#include "game/game_save.h"
// stub: replaced when game save and load are built
void Run_SaveGame(const char*) {}
// stub: replaced when game save and load are built
void Run_LoadGame(const char*) {}
// stub: replaced when game save and load are built
void Run_SaveGameBuffer(int32_t) {}
// stub: replaced when game save and load are built
void Run_QueueLoadGame(int32_t) {}
