// Instance commands: create, change, destroy, count and find the instances
// of the current room. Commands act on flags and events at once; list
// changes are deferred (a destroyed instance stays in the room's lists,
// flagged, until the frame's deferred step removes it).
#pragma once
#include <cstdint>

class CInstance;
class KXObjectBase;

// The new instance after its pre-create and create events, or null (no
// room, or an object index without an object: a script error).
CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y);
// The same with speed and direction set before the creation events run.
CInstance* Command_InstanceCreateMoving(int32_t objectIndex, float x, float y, float speed, float direction);
CInstance* Command_InstanceCreateDepth(int32_t objectIndex, float x, float y, int32_t depth, KXObjectBase* owner);
CInstance* Command_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId, KXObjectBase* owner);
CInstance* Command_InstanceCreateLayerName(int32_t objectIndex, float x, float y, const char* layerName,
                                           KXObjectBase* owner);
// A copy of the caller with its own new id; its id, -1 without a room.
int32_t Command_InstanceCopy(CInstance* self, bool performEvents);
void Command_InstanceChange(KXObjectBase* inst, int32_t objectIndex, bool performEvents);
// Destroy and clean-up events, once per instance; then the destroyed flag.
void Command_InstanceDestroy(KXObjectBase* inst);
void Game_InstanceDestroy(KXObjectBase* self, KXObjectBase* other, int32_t target, bool performEvents);
bool Game_InstanceExists(KXObjectBase* self, KXObjectBase* other, int32_t target);
// instance_number: -1 self and -2 other count 1 when live.
int32_t Game_InstanceNumber(KXObjectBase* self, KXObjectBase* other, int32_t target);
int32_t Command_InstanceNumber(int32_t target);
// The n-th live instance of the target, or null.
KXObjectBase* Game_InstanceFind(KXObjectBase* self, KXObjectBase* other, int32_t target, int32_t n);
// The id of the n-th entry of the room's active list, -4 outside it.
int32_t Game_InstanceIdGet(int32_t n);
void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents);
void Command_PositionDestroy(float x, float y);
void Command_SpriteSet(CInstance* inst, int32_t sprite);
