// Room layers as rooms and instances reach them: a room's layers, the layer
// elements of its instances, and the room entry and exit steps of layers.
// Rooms of the older model have no layers; every operation then does nothing.
#pragma once
#include <cstdint>

class CInstance;
class CLayer;
class CRoom;
class IBuffer;

// Frees the room's layers and elements (CRoom::Clear).
void Layer_ClearRoom(CRoom* room);
// Reads the room record's layer list (record version 2 and up).
void Layer_LoadRoomLayers(CRoom* room, const uint8_t* layerList);
// Gives a room copy the layers of its source.
void Layer_CopyRoomLayers(CRoom* copy, CRoom* source);
// Puts a new instance on the layer that matches its depth.
void Layer_AddInstance(CRoom* room, CInstance* inst);
// Puts the instance on the layer; nothing when it is already on one.
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* inst);
// Takes the instance off its layer and clears its on-layer flag.
void Layer_RemoveInstance(CRoom* room, CInstance* inst);
CLayer* Layer_FindById(CRoom* room, int32_t id);
// Whether the layer is being removed (it then holds no new instances).
bool Layer_IsBeingRemoved(CLayer* layer);
// Compared without ASCII case.
CLayer* Layer_FindByName(CRoom* room, const char* name);
// The id of the layer holding the room's instance element for an instance id, -1 for none.
int32_t Layer_FindInstanceLayerId(CRoom* room, int32_t instanceId);
// A layer's depth and id.
int32_t Layer_GetDepth(CLayer* layer);
int32_t Layer_GetId(CLayer* layer);
// A new named layer at a depth; its id.
int32_t Layer_Create(CRoom* room, int32_t depth, const char* name);
// The name a carried instance keeps of its layer: null when there is no such
// layer or it is a dynamic layer.
const char* Layer_CarriedName(CRoom* room, int32_t layerId);
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* inst);
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* inst);
// Room entry and exit steps of the layers (newer-runtime mode only).
void Layer_PrepareRoom();
void Layer_EndRoom();
// The layer list of a room record in a game save: the count, then every
// layer in list order.
void Layer_WriteRoomToSave(CRoom* room, IBuffer* buffer);
// Reads one saved layer and adds it to the room; false when the record
// cannot be read.
bool Layer_ReadFromSave(CRoom* room, IBuffer* buffer);
