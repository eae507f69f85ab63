// The loaded game data image.
#pragma once

// True when the address lies inside the game data held in memory.
bool GameData_Contains(const void* address);
