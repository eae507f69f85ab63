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

#include "game/asset_query.h"
// stub: replaced when game is built
int Asset_Find(const char*, int* kind) {
  if (kind) *kind = -1;
  return -1;
}
#include "game/run_game.h"
// stub: replaced when game is built
void Run_SetRoomChangeCode(int32_t) {}
