/*
 * Resets the drawing, caption, step and window values that belong to a whole game, and supplies
 * the room speed the frame loop paces by.
 */
#include "game/run_game.h"

#include "base/window_state.h"
#include "game/caption.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
#include "game/options.h"
#include "game/run_step.h"
#include "gfx/graphics_core.h"
#include "gfx/primitives.h"
#include "world/room.h"

void Run_ResetGameGlobals() {
  if (g_GameHeader.newerRuntime) {
    GR_Draw_SetColour(g_Options.defaultDrawColour);
    // In this mode the frame loop takes its rate from the timer; otherwise it asks Run_RoomSpeed.
    g_FrameTimer.SetFPS(g_GameHeader.gameSpeed);
  }
  g_Caption.score = 0;
  g_Caption.lives = -1;
  g_Caption.cursorSprite = -1;
  g_RunStep.stepCounter = 0;
  Run_State().transitionKind = 0;
  Window_SetCursor(g_Options.showCursor ? 0 : -1);
  GR_D3D_SetInterpolation((g_GameHeader.flags & kHeaderInterpolate) != 0);
}

int32_t Run_RoomSpeed() {
  CRoom* room = Room_Current();
  if (!room) return 60;
  if (room->m_speed < 1) room->m_speed = 1;
  return room->m_speed;
}
