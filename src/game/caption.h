// Caption prefixes of the game window.
#pragma once

// Sets the caption prefixes.
void Caption_Init();
// Frees them and drops the cached game folder (end of every turn).
void Caption_Free();
