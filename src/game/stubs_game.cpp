// Neutral bodies for calls into parts of this area that are not built yet.
#include "base/runner_state.h"
#include "game/caption.h"
#include "base/frame_timer.h"
#include "game/resource_functions.h"
#include "game/run_game.h"
#include "game/game_strings.h"
#include "game/run.h"
#include "game/async_pass.h"
#include "game/run_step.h"

// stub: replaced when game is built
int GameStrings_Find(const char*) { return -1; }

