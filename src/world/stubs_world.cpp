// Neutral bodies for calls into parts of this area that are not built yet.
#include <cmath>
#include <cstring>

#include "base/memory_manager.h"
#include "world/deferred_lists.h"
#include "value/instance.h"
#include "world/game_commands.h"
#include "world/layer_functions.h"
#include "world/room_layers.h"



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
void Layer_AddInstanceToLayer(CRoom*, CLayer*, CInstance* inst) { inst->m_instFlags |= INSTFLAG_ON_LAYER; }
// stub: replaced when layers are built
void Layer_RemoveInstance(CRoom*, CInstance* inst) { inst->m_instFlags &= ~INSTFLAG_ON_LAYER; }
// stub: replaced when layers are built
CLayer* Layer_FindById(CRoom*, int32_t) { return nullptr; }
// stub: replaced when layers are built
CLayer* Layer_FindByName(CRoom*, const char*) { return nullptr; }
// stub: replaced when layers are built
bool Layer_IsBeingRemoved(CLayer*) { return false; }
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

#include "world/room_step.h"
// stub: replaced when world is built
void CRoom_UpdateLayers(CRoom*) {}
// stub: replaced when world is built
void CRoom_ScrollBackgrounds(CRoom*) {}
