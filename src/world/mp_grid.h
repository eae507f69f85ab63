// Motion-planning grids.
#pragma once

// Frees every grid.
void MPGrid_FreeAll();
