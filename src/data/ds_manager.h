// Data structures (lists, maps, grids ...) by index.
#pragma once
#include <cstdint>

// Frees every data structure at shutdown.
void DS_FreeAll();
// Registers the data-structure built-ins.
void InitDSFunctions();
// Chooses the checked or unchecked ds_grid_get/ds_grid_set handlers.
void DS_SetGridChecks(bool checked);
// The number of live structures of each kind (the debug resource counts).
int32_t DS_CountLiveLists();
int32_t DS_CountLiveMaps();
int32_t DS_CountLiveQueues();
int32_t DS_CountLiveGrids();
int32_t DS_CountLivePriorities();
int32_t DS_CountLiveStacks();
