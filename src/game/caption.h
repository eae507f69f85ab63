// Caption prefixes of the game window.
#pragma once

// Sets the caption prefixes.
void Caption_Init();
// Frees them and drops the cached game folder (end of every turn).
void Caption_Free();

#include <cstdint>
struct RefString;

// Run-wide values scripts see as built-in variables: score, lives, health,
// their display switches and caption prefixes, the cursor sprite and the
// transition kind.
struct CaptionState {
  RefString* captionScore = nullptr;  // owned prefixes
  RefString* captionLives = nullptr;
  RefString* captionHealth = nullptr;
  int32_t score = 0;
  int32_t lives = -1;
  double health = 100.0;
  bool showScore = true;
  bool showLives = false;
  bool showHealth = false;
  bool scoreShownChosen = false;  // the game set show_score itself
  int32_t cursorSprite = -1;
  int32_t transitionKind = 0;
};
extern CaptionState g_Caption;
