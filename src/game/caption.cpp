/*
 * Sets the run-wide values back to their starting state at the beginning of a turn and gives up
 * the owned texts at its end; both functions also clear the game id in the shared header.
 */
#include "game/caption.h"

#include "base/runner_state.h"
#include "base/game_header.h"
#include "game/run_game.h"
#include "game/run_step.h"
#include "value/ref_string.h"
#include "world/run_state.h"
#include "draw/room_draw.h"

constinit CaptionState g_Caption;

void Caption_Init() {
  CaptionState& c = g_Caption;
  // A second start in one process (the tests') gives the first texts back.
  RefString::Release(c.captionScore);
  RefString::Release(c.captionLives);
  RefString::Release(c.captionHealth);
  c.captionScore = RefString::Create("Score: '");
  c.captionLives = RefString::Create("Lives: ");
  c.captionHealth = RefString::Create("Health: ");
  c.score = 0;
  c.lives = -1;
  c.health = 100.0;
  c.showScore = true;
  c.showLives = false;
  c.showHealth = false;
  c.scoreShownChosen = false;
  c.captionChanged = false;
  c.cursorSprite = -1;
  Run_State().transitionKind = 0;
  c.viewCurrent = 0;
  DrawRoom_SetDrawEventsOn(true);
  AppSurface_ResetForTurn();
  g_RunStep.stepCounter = 0;
  Run_SetGameRunning(false);
  Run_SetFramePaused(false);
  Runner_SetQuitRequested(false);
  g_GameHeader.gameId = 0;
}

void Caption_Free() {
  CaptionState& c = g_Caption;
  RefString::Release(c.captionScore);
  RefString::Release(c.captionLives);
  RefString::Release(c.captionHealth);
  // Caption_Init releases these three pointers again on the next turn, so they must not still name
  // texts given up here.
  c.captionScore = c.captionLives = c.captionHealth = nullptr;
  RunnerForgetGameDirectory();
  g_GameHeader.gameId = 0;
  // Index w holds header word w + 5: words 6 to 9 are cleared, word 5 at index 0 stays.
  for (int w = 1; w <= 4; ++w) g_GameHeader.words5to9[w] = 0;
}
