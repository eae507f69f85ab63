#include "game/run_frame.h"

#include <cmath>
#include <exception>

#include "audio/sound.h"
#include "base/command_line.h"
#include "base/console.h"
#include "base/error_place.h"
#include "base/saturate.h"
#include "base/window_state.h"
#include "base/message_pump.h"
#include "base/timing.h"
#include "game/caption.h"
#include "game/debug_overlay.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
#include "game/game_save.h"
#include "game/run.h"
#include "game/run_game.h"
#include "game/run_step.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "input/gamepad.h"
#include "input/io_main.h"
#include "input/virtual_buttons.h"
#include "net/debug_link.h"
#include "net/profiler.h"
#include "value/arg_readers.h"
#include "vm/vm_error.h"
#include "draw/room_draw.h"

constinit FrameLoopState g_FrameLoop;

namespace {

// Room-change codes besides room indices.
constexpr int32_t kNoRoomChange = -1;
constexpr int32_t kEndGame = -100;
constexpr int32_t kRestartGame = -200;
constexpr int32_t kLoadGame = -300;
constexpr int32_t kAbortGame = -400;

constexpr uint32_t kTimingWaitBarColour = 0xff804040;
constexpr int kProfilerKindFrame = 6;
constexpr int kProfilerMarkerRoomSpeedSync = 20;

// The rate the game runs at: the frame timer's in the newer-runtime mode,
// else the room speed.
int64_t GameRate() {
  if (g_GameHeader.newerRuntime) return Saturate_ToInt64(g_FrameTimer.GetFPS());
  return Run_RoomSpeed();
}

void RestartGame() {
  Run_EndGame();
  Gamepad_PostDiscoveredEvents();
  Debug_ReinsertBreakpoints();
  Run_StartGame();
}

// One frame up to the debugger poll; false when the game is not running or
// ended in this frame (the frame then returns 60 and polls no debugger).
bool FrameBody() {
  FrameLoopState& f = g_FrameLoop;
  Code_ResetScratch();
  CProfiler::BeginFrame();

  int64_t now = int64_t(Timing_Time());
  if (now < f.frameStart) f.frameStart = now;

  int32_t fps;
  bool vsyncRule;
  bool timed = true;
  if (g_GameHeader.newerRuntime) {
    g_FrameTimer.Tick();
    if (g_FrameTimer.m_targetFPS > 0.0) {
      fps = Saturate_ToInt32(g_FrameTimer.GetFPS());
      vsyncRule = true;
    } else {
      fps = 60;
      vsyncRule = false;
      timed = false;
    }
  } else {
    fps = Run_RoomSpeed();
    vsyncRule = true;
  }
  if (fps < 1) fps = 1;  // a timer target below 1 frame a second paces as 1
  f.targetFrameRate = fps;
  FramePacing& pacing = Graphics_GetFramePacing();
  pacing.targetFrameRate = fps;

  int64_t elapsed = now - f.frameStart;
  if (Profiler_IsRunning()) elapsed -= Profiler_LastFrameOverhead();
  f.pacingWait = timed ? Run_PacingWait(fps, elapsed) : 0;

  if (f.pacingEnabled) {
    // Without a device nothing presents, so nothing but the sleep can pace.
    const bool sleepOnly = pacing.sleepTiming || pacing.vsyncFallback || !Graphics_Device();
    FramePacingChoice choice = Run_ChoosePacing(f.pacingWait, f.swapInterval, fps, vsyncRule,
                                                Graphics_GetRefreshRate(), Graphics_GetVSync(), sleepOnly);
    f.pacingWait = choice.wait;
    f.swapInterval = choice.swapInterval;
    pacing.vblanksPerFrame = f.swapInterval;
    DebugOverlay_BeginBar(kTimingWaitBarColour, "TimingWait");
    const bool profiling = Profiler_IsRunning();
    if (profiling) CProfiler::Push(kProfilerKindFrame, kProfilerMarkerRoomSpeedSync);
    Timing_Sleep(f.pacingWait);
    if (profiling) CProfiler::Pop();
    DebugOverlay_EndBar();
  }

  if (!Run_GameRunning()) {
    CProfiler::EndFrame();
    return false;
  }

  now = int64_t(Timing_Time());
  f.frameStart = now;
  if (now < f.secondStart) f.secondStart = now;
  if (now / 1000000 > f.secondStart / 1000000) {
    f.fps = f.framesThisSecond;
    f.framesThisSecond = 0;
    f.secondStart = now;
  }
  ++f.framesThisSecond;

  {
    const ErrorPlaceNamed place("the sound update");
    SoundTick();
  }

  if (!Run_FramePaused()) {
    {
      const ErrorPlaceNamed place("the frame's start");
      MainWindowState& w = Window_State();
      if (w.displayResetCountdown > 1) {
        GR_D3D_ApplyRequestedWindowSize();
        --w.displayResetCountdown;
      } else if (w.displayResetCountdown == 1) {
        GR_D3D_ResetDisplay();
        w.displayResetCountdown = 0;
      }
      Start_Frame();
    }
    const bool profiling = Profiler_IsRunning();
    if (profiling) CProfiler::BeginStep();
    Run_Step();
    if (profiling) CProfiler::EndStep();
    {
      const ErrorPlaceNamed place("the frame's end");
      IO_DrawVirtualButtons();
      // A frame that ends with a switch to a room index shows nothing: the
      // new room's first frame is the next picture.
      End_Frame(Run_RoomChangeCode() < 0 && DrawRoom_DrawEventsOn());
    }
    if (!Runner_CommandLine().pendingGame.empty()) Run_SetRoomChangeCode(kAbortGame);

    const int32_t code = Run_RoomChangeCode();
    if (code >= 0) {
      SwitchRoom(code);
    } else if (code == kEndGame || code == kAbortGame) {
      Run_SetGameRunning(false);
      return false;
    } else if (code == kRestartGame) {
      RestartGame();
    } else if (code == kLoadGame) {
      const ErrorPlaceNamed place("the loading of a saved game");
      Run_LoadQueuedFile();
    } else if (code != kNoRoomChange) {
      // No command makes another code; one would otherwise be carried out
      // again every frame.
      ErrorConsole->Output("Unknown room change code %d ignored\n", code);
      Run_SetRoomChangeCode(kNoRoomChange);
    }
  }

  const int64_t work = int64_t(Timing_Time()) - f.frameStart;
  f.fpsReal = work > 0 ? 1000000.0f / float(work) : 0.0f;
  CProfiler::EndFrame();
  const ErrorPlaceNamed place("the debugger's poll");
  Debug_Tick();
  return true;
}

}  // namespace

int32_t Run_FPS() { return g_FrameLoop.fps; }
float Run_FPSReal() { return g_FrameLoop.fpsReal; }

int64_t Run_PacingWait(int32_t fps, int64_t elapsed) {
  if (fps < 1) fps = 1;
  float w = 1000000.0f / float(fps) - float(elapsed);
  if (!(w > 0.0f)) w = 0.0f;
  int64_t wait = int64_t(std::min(w, 2000000.0f));
  return wait > 1000000 ? 1000000 : wait;
}

FramePacingChoice Run_ChoosePacing(int64_t wait, int32_t swapInterval, int32_t fps, bool vsyncRuleAllowed,
                                   float refreshRate, bool vsync, bool sleepOnly) {
  FramePacingChoice c{wait, swapInterval};
  if (sleepOnly) return c;
  const int32_t vsyncValue = vsync ? 1 : 0;
  c.swapInterval = vsyncValue;
  if (!vsyncRuleAllowed || fps < 1 || !(refreshRate > 0.0f)) return c;
  const float ratio = refreshRate / float(fps);
  const float lower = std::floor(ratio), upper = std::ceil(ratio);
  const float n = (ratio - lower <= upper - ratio) ? lower : upper;
  const float d = std::fabs(ratio - n);
  if (d < 0.1f && n < 5.0f) {
    c.wait = 0;
    c.swapInterval = std::max(int32_t(n), vsyncValue);
  }
  return c;
}

int64_t Run_FrameRaising() { return FrameBody() ? GameRate() : 60; }

int64_t Run_Frame() {
  try {
    return Run_FrameRaising();
  } catch (const KXQVLException&) {
    // The unhandled-exception report decides; when it returns (the game's
    // handler, or an abort that sets -400 for the next frame) the frame ends
    // without the profiler's end and the debugger poll.
    VM_HandleNativeCatch(std::current_exception());
  }
  return GameRate();
}

void Run_ResetFrameTiming() {
  FrameLoopState& f = g_FrameLoop;
  f.frameStart = f.secondStart = int64_t(Timing_Time());
  f.fps = 0;
  f.framesThisSecond = 0;
  RunnerProcessMessages();
  DebugConsole->Output("**********************************.\n");
  DebugConsole->Output("Entering main loop.\n");
  DebugConsole->Output("**********************************.\n");
  g_RunStep.lastStepStamp = int64_t(Timing_Time());
}

void Run_LoadQueuedFile() {
  Run_SetRoomChangeCode(kNoRoomChange);
  IO_Clear();
  (void)Run_LoadGame(Run_PendingLoadFileName());  // (a refusal warns itself; the game goes on)
}
