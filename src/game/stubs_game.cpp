// Neutral forms of game-loader services used before the loader exists.
#include "game/game_data.h"

// stub: replaced when game is built
bool GameData_Contains(const void*) { return false; }
