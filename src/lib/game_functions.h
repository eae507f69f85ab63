// The "Game.." built-ins.
#pragma once

// Registers the game built-ins.
void InitGameFunctions();
