// The frame loop's turn: Run_Frame paces the frame to the target rate,
// updates sound, runs the main step between the graphics frame bracket,
// presents, and carries out the room-change code the step's events left
// (switch room, end, restart or load). The process shell calls it while the
// game-running flag is set, pumping window messages between calls.
#pragma once
#include <cstdint>

struct FrameLoopState {
  int64_t frameStart = 0;        // clock right after the last pacing wait
  int32_t targetFrameRate = 60;  // chosen this frame (the present reads it too)
  int64_t pacingWait = 0;        // microseconds this frame sleeps
  int32_t swapInterval = 0;      // vertical blanks the present waits for
  int32_t framesThisSecond = 0;
  int64_t secondStart = 0;
  int32_t fps = 0;               // frames counted in the last whole second of the clock
  float fpsReal = 0.0f;          // the rate the last frame's work alone would allow
  bool pacingEnabled = true;     // the debugger link switches pacing off and on
};

extern FrameLoopState g_FrameLoop;

// One frame; returns the rate of the game (the frame timer's rate in the
// newer-runtime mode, else the room speed, 60 without a room).
int64_t Run_Frame();
// The same frame, a script error that escapes it raised to the caller
// instead of reported as unhandled (the built-in sweep counts it as the
// script error of the call before and goes on).
int64_t Run_FrameRaising();
// The frame clock starts now (Run_Start): stamps, fps 0, one message pump, the
// "Entering main loop." banner, the step clock.
void Run_ResetFrameTiming();
// Room-change code -300: loads the pending load file.
void Run_LoadQueuedFile();
// `fps` and `fps_real` are Run_FPS and Run_FPSReal (game/run.h).

// How one frame paces: the sleep before the frame and the swap interval of
// its present.
struct FramePacingChoice {
  int64_t wait;          // microseconds
  int32_t swapInterval;  // unchanged from the input when timing is sleep-only
};
// The sleep for a frame of `fps` that has run `elapsed` microseconds:
// 1000000 / fps - elapsed in single precision, within 0 .. 1000000.
int64_t Run_PacingWait(int32_t fps, int64_t elapsed);
// Applies the display to the sleep: unless timing is sleep-only (the script's
// choice or the back end's fall-back), the swap interval follows the vsync
// flag; and where the vsync rule may be used and the refresh rate is within
// 0.1 of a multiple n < 5 of the frame rate, the present alone paces the
// frame (no sleep, interval max(n, vsync)).
FramePacingChoice Run_ChoosePacing(int64_t wait, int32_t swapInterval, int32_t fps, bool vsyncRuleAllowed,
                                   float refreshRate, bool vsync, bool sleepOnly);
