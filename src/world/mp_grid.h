// Motion-planning grids.
#pragma once
#include <cstdint>

// Frees every grid.
void MPGrid_FreeAll();
// The number of grids.
int32_t MPGrid_Count();
