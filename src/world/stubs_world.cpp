// Neutral bodies for calls into parts of this area that are not built yet.
#include "world/game_commands.h"
#include "world/game_functions.h"
#include "world/layer_functions.h"
#include "world/mp_grid.h"
#include "world/path.h"
#include "world/room_layers.h"

// stub: replaced when the game world is built
void Game_End(int32_t) {}
// stub: replaced when the game world is built
void InitGameFunctions() {}

// stub: replaced when paths are built
void Path_Free() {}
// stub: replaced when paths are built
void Path_FreeAll() {}
// stub: replaced when paths are built
bool Path_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when paths are built
void Path_Init() {}
// stub: replaced when paths are built
CPath* Path_Find(int32_t) { return nullptr; }
// stub: replaced when paths are built
float CPath::GetLength() { return 0; }
// stub: replaced when paths are built
void CPath::GetPosition(float, float* x, float* y) { *x = *y = 0; }
// stub: replaced when paths are built
bool CInstance_AdvancePath(CInstance*) { return false; }

// stub: replaced when motion-planning grids are built
void MPGrid_FreeAll() {}

// stub: replaced when layers are built
void InitLayerFunctions() {}
// stub: replaced when layers are built
void Layer_ClearRoom(CRoom*) {}
// stub: replaced when layers are built
void Layer_LoadRoomLayers(CRoom*, const uint8_t*) {}
// stub: replaced when layers are built
void Layer_CopyRoomLayers(CRoom*, CRoom*) {}
// stub: replaced when layers are built
void Layer_AddInstance(CRoom*, CInstance*) {}
// stub: replaced when layers are built
void Layer_AddInstanceToLayer(CRoom*, CLayer*, CInstance*) {}
// stub: replaced when layers are built
void Layer_RemoveInstance(CRoom*, CInstance*) {}
// stub: replaced when layers are built
CLayer* Layer_FindById(CRoom*, int32_t) { return nullptr; }
// stub: replaced when layers are built
CLayer* Layer_FindByName(CRoom*, const char*) { return nullptr; }
// stub: replaced when layers are built
int32_t Layer_FindInstanceLayerId(CRoom*, int32_t) { return -1; }
// stub: replaced when layers are built
int32_t Layer_GetDepth(CLayer*) { return 0; }
// stub: replaced when layers are built
int32_t Layer_GetId(CLayer*) { return -1; }
// stub: replaced when layers are built
int32_t Layer_Create(CRoom*, int32_t, const char*) { return -1; }
// stub: replaced when layers are built
const char* Layer_CarriedName(CRoom*, int32_t) { return nullptr; }
// stub: replaced when layers are built
void Layer_UpdateInstanceActivation(CRoom*, CInstance*) {}
// stub: replaced when layers are built
void Layer_UpdateInstanceDepth(CRoom*, CInstance*) {}
// stub: replaced when layers are built
void Layer_PrepareRoom() {}
// stub: replaced when layers are built
void Layer_EndRoom() {}
