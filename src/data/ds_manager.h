// Data structures (lists, maps, grids ...) by index.
#pragma once

// Frees every data structure at shutdown.
void DS_FreeAll();
// Registers the data-structure built-ins.
void InitDSFunctions();
// Chooses the checked or unchecked ds_grid_get/ds_grid_set handlers.
void DS_SetGridChecks(bool checked);
