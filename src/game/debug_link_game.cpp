/*
 * Connects the debugger link to the game layer by filling a DebugLinkGame with functions and
 * passing it to DebugLink_SetGame.
 */
#include "game/debug_link_game.h"

#include "game/debug_data.h"
#include "game/run.h"
#include "game/run_frame.h"
#include "game/variable_lookup.h"
#include "net/debug_link.h"

void DebugLinkGame_InstallHooks() {
  DebugLinkGame game;
  game.fpsReal = Run_FPSReal;
  game.fps = Run_FPS;
  game.setPacing = [](bool on) { g_FrameLoop.pacingEnabled = on; };
  // Length and pointer agree: without an image they are 0 and null.
  game.debugImage = [](size_t* length) -> const uint8_t* {
    *length = g_DebugData.image ? g_DebugData.length : 0;
    return g_DebugData.image;
  };
  game.findVariable = Code_Variable_FindByType;
  game.instanceCodeName = DebugData_InstanceName;
  DebugLink_SetGame(game);
}
