// Run-wide values that scripts see as built-in variables (score, lives,
// health, their display switches and caption prefixes, the cursor sprite, the
// current view). They get their start values once per turn of the restart
// loop, the draw-event switch of the room drawing pass with them: Caption_Init from
// RunnerInit before a game is loaded, Caption_Free from the process entry
// after the game has ended. The caption prefixes are the texts the window
// caption puts in front of the score, the lives and the health.
#pragma once
#include <cstdint>

struct RefString;

struct CaptionState {
  // Prefixes: "Score: '" (the apostrophe belongs to it), "Lives: ",
  // "Health: ". Owned, each made with count 1.
  RefString* captionScore = nullptr;
  RefString* captionLives = nullptr;
  RefString* captionHealth = nullptr;

  int32_t score = 0;
  int32_t lives = -1;
  double health = 100.0;
  bool showScore = true;
  bool showLives = false;
  bool showHealth = false;
  bool scoreShownChosen = false;  // the game set show_score itself
  bool captionChanged = false;    // set by the caption action once a script set the caption
  int32_t cursorSprite = -1;
  int32_t viewCurrent = 0;
};

extern CaptionState g_Caption;

// Makes the three prefixes (earlier ones are dropped without freeing: the
// previous turn's Caption_Free freed them) and resets every run value of the
// turn: the values above, the step counter, the game-running and
// frame-paused flags, the quit flag and the game id.
void Caption_Init();
// Frees the prefixes, forgets the cached game folder and clears the game id
// and the kept header words 6 to 9 (end of every turn).
void Caption_Free();

