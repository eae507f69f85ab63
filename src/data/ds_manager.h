// Data structures (lists, maps, grids, stacks, queues, priority queues) by
// index: what the process shell and the library need of them.
#pragma once
#include <cstdint>

// The shutdown sweep: destroys every structure of every table (the nested
// ones with their owners), resets `async_load` to -1. Counts and capacities
// stay as they were.
void DS_FreeAll();
// Registers the 136 data-structure built-ins (data/ds_functions.h).
void InitDSFunctions();
// Installs the checked (true) or unchecked ds_grid_get / ds_grid_set
// handlers and keeps the flag for the grid statistics' mixed-kind warnings.
void DS_SetGridChecks(bool checked);
// The number of live structures of each kind (the debug resource counts).
int32_t DS_CountLiveLists();
int32_t DS_CountLiveMaps();
int32_t DS_CountLiveQueues();
int32_t DS_CountLiveGrids();
int32_t DS_CountLivePriorities();
int32_t DS_CountLiveStacks();
