#include "game/run_game.h"

#include <exception>

#include "audio/audio_engine.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/main_window.h"
#include "core/memory_manager.h"
#include "core/runner.h"
#include "draw/font.h"
#include "game/caption.h"
#include "game/frame_timer.h"
#include "game/game_header.h"
#include "game/options.h"
#include "game/run_frame.h"
#include "game/run_room.h"
#include "game/run_step.h"
#include "gfx/graphics_core.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "net/debug_link.h"
#include "net/profiler.h"
#include "value/gc.h"
#include "value/instance.h"
#include "vm/extension_package.h"
#include "vm/vm_error.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/room.h"

constinit RunGameState g_RunGame;

void Run_Start() {
  RunGameState& g = g_RunGame;
  if (!g.gameRunning) {
    g.gameRunning = true;
    Run_StartGame();
  }
  g.gameRunning = true;
  g.framePaused = false;
  Run_ResetFrameTiming();
  if (g_GameHeader.debugOff == 0) {
    const RunnerCommandLine& cmd = Runner_CommandLine();
    CProfiler::Init(cmd.profileDumpFile.empty() ? nullptr : cmd.profileDumpFile.c_str(), cmd.profileDumpFrames);
  }
  if (Debug_WaitingForConnection()) {
    g.framePaused = true;
    DebugConsole->Output("...Waiting for debugger to connect...\n");
  }
}

void Run_StartGame() {
  g_RenderStateManager.Pop();
  g_RenderStateManager.Push();
  Object_BuildEventLists();
  if (!Extension_CallInitFunctions()) return;
  Run_ResetLiveRooms(Room_Count());
  Run_ClearCarriedInstances();
  if (!Debug_WaitingForConnection()) {
    const int32_t first = Room_First();
    if (!Room_Exists(first)) {
      // Without a first room no event could ever run or end the game: end it
      // as a failed start rather than show an empty window for good.
      ErrorConsole->Output("The game has no room to start in (room %d)\n", first);
      Runner_SetExitCode(1);
      Run_SetNewRoom(ROOM_CHANGE_ABORT_GAME);
    } else {
      Run_SetNewRoom(first);
      Run_StartRoom(first, true);
      const int32_t next = Run_NewRoom();
      if (next >= 0) SwitchRoom(next);
    }
  }
  MemoryManager::DumpMemory();
}

void Run_EndGame() {
  try {
    Run_EndRoom(true);
    Run_FreeLiveRooms();
    if (Extension_CallFinalFunctions()) {
      Window_SetCursor(0);
      Audio_StopAll(false);
      Font_ResetDrawState();
      g_RenderStateManager.Reset();
      InstanceTree_Reset();
      GC_Collect(3);
    }
  } catch (const KXQVLException&) {
    VM_HandleNativeCatch(std::current_exception());
  }
}

void Run_ResetGameGlobals() {
  if (g_GameHeader.newerRuntime) {
    GR_Draw_SetColour(g_Options.defaultDrawColour);
    g_FrameTimer.SetFPS(g_GameHeader.gameSpeed);
  }
  g_Caption.score = 0;
  g_Caption.lives = -1;
  g_Caption.cursorSprite = -1;
  g_RunStep.stepCounter = 0;
  g_Caption.transitionKind = 0;
  Window_SetCursor(g_Options.showCursor ? 0 : -1);
  GR_D3D_SetInterpolation((g_GameHeader.flags & kHeaderInterpolate) != 0);
}

void Run_FreeAllInstances() { Run_FreeCarriedInstances(); }
