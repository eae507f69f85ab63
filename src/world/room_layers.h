// Room layers as instances reach them.
#pragma once
#include <cstdint>

class CInstance;
class CLayer;
class CRoom;

CLayer* Layer_FindById(CRoom* room, int32_t id);
// Whether the layer is being removed (it then holds no new instances).
bool Layer_IsBeingRemoved(CLayer* layer);
// Puts the instance on the layer; nothing when it is already on one.
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* inst);
// Takes the instance off its layer and clears its on-layer flag.
void Layer_RemoveInstance(CRoom* room, CInstance* inst);
