// Neutral bodies for calls into parts of this area that are not built yet.
#include "world/game_commands.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room.h"
#include "world/script.h"
#include "world/game_functions.h"
#include "world/layer_functions.h"
#include "world/mp_grid.h"
#include "value/instance.h"
#include "world/bounding_box.h"
#include "world/instance_tree.h"

// stub: replaced when world is built
void Game_End(int32_t) {}
// stub: replaced when world is built
void Object_Init() {}
// stub: replaced when world is built
bool Object_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when world is built
bool Object_Prepare() { return true; }
// stub: replaced when world is built
void Path_Free() {}
// stub: replaced when world is built
void Path_FreeAll() {}
// stub: replaced when world is built
bool Path_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when world is built
void Room_Init() {}
// stub: replaced when world is built
bool Room_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when world is built
void Room_Prepare() {}
// stub: replaced when world is built
void Room_SetLastInstanceId(int32_t) {}
// stub: replaced when world is built
void Room_SetLastTileId(int32_t) {}
// stub: replaced when world is built
void Room_SetOrder(int32_t, const uint8_t*) {}
// stub: replaced when world is built
void Script_Init() {}
// stub: replaced when world is built
bool Script_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when world is built
bool Script_Prepare() { return true; }

// stub: replaced when the game world is built
void InitGameFunctions() {}

// stub: replaced when the game world is built
void InitLayerFunctions() {}

// stub: replaced when the game world is built
void Path_Init() {}

// stub: replaced when the game world is built
void MPGrid_FreeAll() {}

// stub: replaced when the game world is built
void Room_FreeAll() {}

// stub: replaced when the game world is built
bool Room_CurrentSize(int& width, int& height) {
  width = height = 0;
  return false;
}

// stub: replaced when the game world is built
bool Room_ViewDrawsToScreen(int view) { return false; }

// stub: replaced when the game world is built
void Object_FreeEventLists() {}

// stub: replaced when the game world is built
void Object_FreeAll() {}

// stub: replaced when the game world is built
void Script_Free() {}

// stub: replaced when world is built
void CObject::AddInstance(CObject*, CInstance*) {}
// stub: replaced when world is built
void CObject::RemoveInstance(CObject*, CInstance*) {}
// stub: replaced when world is built
CObject* Object_FindByIndex(int) { return nullptr; }
// stub: replaced when world is built
const char* Object_GetName(int) { return "<undefined>"; }
// stub: replaced when world is built
void InstanceTree_MarkMoved(CInstance*) {}
// stub: replaced when world is built
void InstanceTree_Remove(CInstance*) {}
// stub: replaced when world is built
bool InstanceTree_KeepsAllInstances() { return false; }
// stub: replaced when world is built
int Script_FindByName(const char*) { return -1; }
// stub: replaced when world is built
void Compute_BoundingBox(CInstance* inst, bool) { inst->m_instFlags &= ~INSTFLAG_BBOX_STALE; }

// stub: replaced when world is built
void Room_SetCurrent(CRoom*) {}
// stub: replaced when world is built
CRoom* Room_Current() { return nullptr; }
// stub: replaced when world is built
CRoom* Room_Find(int32_t) { return nullptr; }
// stub: replaced when world is built
bool Room_Exists(int32_t) { return false; }
// stub: replaced when world is built
int32_t Room_Count() { return 0; }
// stub: replaced when world is built
int32_t Room_First() { return -1; }
// stub: replaced when world is built
void Object_BuildEventLists() {}
// stub: replaced when world is built
void InstanceTree_Reset() {}
// stub: replaced when world is built
bool Script_Perform(int, CInstance*, CInstance*, int, RValue*, RValue*) { return false; }
