/*
 * Keeps a room's layers in a list sorted from small depth to large, and on each layer a list of
 * elements such as instances, backgrounds, tile maps and sequences. A definition room is filled by
 * Layer_LoadRoomLayers, copied by Layer_CopyRoomLayers, started by Layer_PrepareRoom and stopped
 * by Layer_EndRoom. Lists and id maps describe the same records, so code that links or frees one
 * must update both. Records come from shared pools and go back there, while ids and the script
 * instance live in g_Layers across rooms. Events can run script that changes the layers, so ids
 * rather than pointers are kept across them.
 */
#include "world/room_layers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "base/id_counter.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "base/text_conversions.h"
#include "anim/sequence.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "world/instance_commands.h"
#include "world/instance_world.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"

// One set of counters and settings for all rooms: layer and element ids go on counting from one
// room to the next, so a new room does not restart them.
LayerGlobals g_Layers;

namespace {

// ---- pools -------------------------------------------------------------------------
// Records are handed out reset to their defaults and never given back to the
// allocator: a pointer to a freed layer or element still names a record of
// the right kind (walks that may see records freed under them rely on it).
template <typename T>
struct LayerPool {
  // A stack of unused records: the one returned last is taken first. A stale pointer may therefore
  // soon name a record that is in use again for something else, and only its kind can be relied
  // on.
  T** free = nullptr;
  int32_t freeCount = 0;
  int32_t capacity = 0;
  // The size of the next refill, doubled after each one. The layer pool starts with 32 records;
  // running out adds 32, then 64, then 128. The first fill in Layer_InitPools does not double it.
  int32_t growCount;
  int32_t initialCount;

  explicit LayerPool(int32_t initial) : growCount(initial), initialCount(initial) {}

  void Push(T* record) {
    // Only the array of pointers is reallocated here (64 slots, then 128, and so on). The records
    // themselves stay where they are, so pointers held in lists and maps remain valid.
    if (freeCount == capacity) {
      capacity = capacity ? capacity * 2 : 64;
      free = static_cast<T**>(KX_REALLOC(free, sizeof(T*) * size_t(capacity)));
    }
    free[freeCount++] = record;
  }
  void Fill(int32_t n) {
    for (int32_t i = 0; i < n; ++i) Push(new T());
  }
  // The record belongs to no room yet: the caller sets its id and links it. Running out refills
  // the pool, so this also works before Layer_InitPools has filled it.
  T* Take() {
    if (freeCount == 0) {
      Fill(growCount);
      growCount *= 2;
    }
    return free[--freeCount];
  }
  // The record must already be out of its list and maps, because the reset wipes its links and
  // ids. It must be returned once only: a second push would hand the same record to two owners.
  void Return(T* record) {
    *record = T();
    Push(record);
  }
};

struct Pools {
  LayerPool<CLayer> layers{32};
  LayerPool<CLayerBackgroundElement> backgrounds{32};
  LayerPool<CLayerInstanceElement> instances{256};
  LayerPool<CLayerOldTilemapElement> oldTilemaps{32};
  LayerPool<CLayerSpriteElement> sprites{64};
  LayerPool<CLayerTilemapElement> tilemaps{32};
  LayerPool<CLayerParticleElement> particles{32};
  LayerPool<CLayerTileElement> tiles{1024};
  LayerPool<CLayerSequenceElement> sequences{32};
  LayerPool<OldTileBlock> blocks{32};
};
Pools g_Pools;

// The kind is set on each take because Return resets it with the other fields. ReturnElement later
// picks the pool by this value, so it must not change while the element is in use.
template <typename T>
T* TakeElement(LayerPool<T>& pool, int32_t kind) {
  T* e = pool.Take();
  e->m_type = kind;
  return e;
}

// The casts trust m_type, so an element with the wrong kind would be reset as another type and end
// up in the wrong pool. What the element owns, such as tile arrays, must be freed before this.
void ReturnElement(CLayerElementBase* e) {
  switch (e->m_type) {
    case LAYER_ELEMENT_BACKGROUND: g_Pools.backgrounds.Return(static_cast<CLayerBackgroundElement*>(e)); break;
    case LAYER_ELEMENT_INSTANCE: g_Pools.instances.Return(static_cast<CLayerInstanceElement*>(e)); break;
    case LAYER_ELEMENT_OLD_TILEMAP: g_Pools.oldTilemaps.Return(static_cast<CLayerOldTilemapElement*>(e)); break;
    case LAYER_ELEMENT_SPRITE: g_Pools.sprites.Return(static_cast<CLayerSpriteElement*>(e)); break;
    case LAYER_ELEMENT_TILEMAP: g_Pools.tilemaps.Return(static_cast<CLayerTilemapElement*>(e)); break;
    case LAYER_ELEMENT_PARTICLE: g_Pools.particles.Return(static_cast<CLayerParticleElement*>(e)); break;
    case LAYER_ELEMENT_TILE: g_Pools.tiles.Return(static_cast<CLayerTileElement*>(e)); break;
    case LAYER_ELEMENT_SEQUENCE: g_Pools.sequences.Return(static_cast<CLayerSequenceElement*>(e)); break;
    default: break;
  }
}

// ---- names and scripts -------------------------------------------------------------------

void FreeName(const char* name) {
  // A name either points into the loaded game data or is a heap copy owned by its layer. The
  // address tells which, so a name from the file is left alone.
  if (name && !GameData_Contains(name)) KX_FREE(const_cast<char*>(name));
}

// Folds A to Z only, by adding 32 ('A' 65 becomes 97); other bytes must match exactly. The
// difference is tested before the end, so "ab" against "abc" fails at the terminator of the
// shorter text.
bool SameTextIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

// An object counts only when it is a script reference. Other values are read as a script index,
// where 0 is a valid script and a negative number such as -1 means none.
bool HasScript(const RValue& v) {
  if (v.Kind() == KIND_OBJECT) return v.pObj && v.pObj->m_objectKind == OBJKIND_SCRIPTREF;
  return RValue_ToInt32(&v) >= 0;
}

// The name goes first because the reset forgets its pointer. The caller must already have emptied
// the layer and taken it out of the room's list and map.
void ReturnLayer(CLayer* layer) {
  FreeName(layer->m_pName);
  g_Pools.layers.Return(layer);  // (the reset lets go of its scripts)
}

template <typename M, typename V>
void MapInsert(M& map, int32_t key, V value) {
  // A map gets its storage at the first insert, which also covers a room whose maps were freed by
  // Layer_ClearRoom.
  if (map.Capacity() == 0) map.Init(128);
  map.Insert(key, value);
}

// ---- element lists -----------------------------------------------------------------

void UnlinkElement(CLayer* layer, CLayerElementBase* e) {
  // The stamp moves with each unlinking, including the first half of a move, but not with an
  // insert.
  ++g_Layers.changeStamp;
  if (e->m_pPrev)
    e->m_pPrev->m_pNext = e->m_pNext;
  else
    layer->m_pFirstElement = e->m_pNext;
  if (e->m_pNext)
    e->m_pNext->m_pPrev = e->m_pPrev;
  else
    layer->m_pLastElement = e->m_pPrev;
  // The element's own links are cleared, so a walk that unlinks as it goes must read the next or
  // previous element beforehand.
  e->m_pNext = e->m_pPrev = nullptr;
  --layer->m_elementCount;
}

// A null "after" means the front of the list. The element must not be in a list already, since its
// old neighbours would go on pointing at it. Its m_pLayer and the maps are left to the caller.
void InsertAfter(CLayer* layer, CLayerElementBase* after, CLayerElementBase* e) {
  e->m_pPrev = after;
  e->m_pNext = after ? after->m_pNext : layer->m_pFirstElement;
  if (e->m_pNext)
    e->m_pNext->m_pPrev = e;
  else
    layer->m_pLastElement = e;
  if (after)
    after->m_pNext = e;
  else
    layer->m_pFirstElement = e;
  ++layer->m_elementCount;
}

// True for the elements that make up the front part of a layer. An instance element whose instance
// is not attached yet does not count.
bool AttachedActive(const CLayerElementBase* e) {
  if (e->m_type != LAYER_ELEMENT_INSTANCE) return false;
  const CInstance* inst = static_cast<const CLayerInstanceElement*>(e)->m_pInstance;
  return inst && !(inst->m_instFlags & INSTFLAG_DEACTIVATED);
}

// The cache is checked by id alone, so it must let go of the record before the pool resets it and
// hands it out again. Call this while m_id is still set, as it is the map's key.
void ForgetElement(CRoom* room, CLayerElementBase* e) {
  RoomLayers& r = room->m_layers;
  r.elementMap.Delete(e->m_id);
  if (r.cachedElement == e) r.cachedElement = nullptr;
}

// ---- layer lists -------------------------------------------------------------------

void UnlinkLayer(CRoom* room, CLayer* layer) {
  // Takes the layer out of the list only. The id map keeps its entry, which lets Layer_SetDepth
  // move a layer without touching the map; code that drops the layer deletes the entry itself.
  ++g_Layers.changeStamp;
  RoomLayers& r = room->m_layers;
  if (layer->m_pPrev)
    layer->m_pPrev->m_pNext = layer->m_pNext;
  else
    r.first = layer->m_pNext;
  if (layer->m_pNext)
    layer->m_pNext->m_pPrev = layer->m_pPrev;
  else
    r.last = layer->m_pPrev;
  layer->m_pNext = layer->m_pPrev = nullptr;
  --r.count;
}

// Keeps no order of its own: the caller picks an "after" that leaves the depths rising. Null puts
// the layer first.
void LinkLayerAfter(CRoom* room, CLayer* after, CLayer* layer) {
  RoomLayers& r = room->m_layers;
  layer->m_pPrev = after;
  layer->m_pNext = after ? after->m_pNext : r.first;
  if (layer->m_pNext)
    layer->m_pNext->m_pPrev = layer;
  else
    r.last = layer;
  if (after)
    after->m_pNext = layer;
  else
    r.first = layer;
  ++r.count;
}

// One more than the larger of the last id made and the highest the rooms'
// data gave. Past the largest int32 the ids start again at 1 and then
// follow the last one made alone (the data's highest would send every new
// layer back to 1), skipping the ids the room holds.
int32_t NewLayerId(CRoom* room) {
  LayerGlobals& g = g_Layers;
  // With last id 5 and highest loaded id 12 the first new layer gets 13, and 13 then becomes the
  // last id made.
  int32_t id = g.layerIdsWrapped ? g.lastLayerId : std::max(g.lastLayerId, g.highestLoadedId);
  do {
    const int32_t next = IdCounter_After(id, 1);
    // An id that comes out smaller than the one before shows that the counter has started again.
    if (next < id) g.layerIdsWrapped = true;
    id = next;
  } while (room && Layer_FindById(room, id));
  g.lastLayerId = id;
  return id;
}

}  // namespace

int32_t Layer_NewElementId(CRoom* room) {
  int32_t id;
  // Only elements already in the room's map are seen here; an id handed out but not linked yet is
  // kept apart by the counter moving on. Without a room the counter's next value is taken
  // unchecked.
  do {
    id = IdCounter_Take(g_Layers.nextElementId, 0);
  } while (room && Layer_FindElement(room, id));
  return id;
}

namespace {

// The element's pointer and ready mark and the instance's flag and layer id change together, as
// the removal code relies on them agreeing. The layer given must be the one that holds the
// element.
void AttachInstance(CLayerInstanceElement* e, CLayer* layer, CInstance* inst) {
  e->m_pInstance = inst;
  inst->m_instFlags |= INSTFLAG_ON_LAYER;
  inst->m_layerId = layer->m_id;
  e->m_ready = true;
}

// A layer made for a depth lives only while something is on it; other layers stay when empty. The
// layer may be back in the pool afterwards, so callers must not use it again.
void DestroyOrphan(CRoom* room, CLayer* layer) {
  if (layer && layer->m_dynamic && layer->m_elementCount == 0) Layer_Destroy(room, layer->m_id);
}

// The room's list of sequence elements with a live sequence instance: room
// for one id at first, doubling; a removed id takes the last id's place.
void AddSequenceElementId(CRoom* room, int32_t id) {
  RoomLayers& r = room->m_layers;
  if (r.sequenceCount >= r.sequenceCapacity) {
    const int32_t grown = r.sequenceCapacity ? r.sequenceCapacity * 2 : 1;
    r.sequenceElements = static_cast<int32_t*>(KX_REALLOC(r.sequenceElements, sizeof(int32_t) * size_t(grown)));
    r.sequenceCapacity = grown;
  }
  r.sequenceElements[r.sequenceCount++] = id;
}

void RemoveSequenceElementId(CRoom* room, int32_t id) {
  RoomLayers& r = room->m_layers;
  for (int32_t i = 0; i < r.sequenceCount; ++i) {
    if (r.sequenceElements[i] != id) continue;
    // The order of the list is not kept: removing 4 from 4, 7, 9 leaves 9, 7.
    r.sequenceElements[i] = r.sequenceElements[--r.sequenceCount];
    return;
  }
}

// Takes the sequence instance from a started sequence element, which then
// plays nothing and is no longer listed; null when it had none.
CSequenceInstance* DetachSequenceInstance(CRoom* room, CLayerSequenceElement* e) {
  // Clearing the ready mark makes a second call answer null, so the clean-up event cannot run
  // twice for one start. Layer_FreeElement counts on this when it goes on to
  // Layer_ReleaseElementRuntime.
  if (!e->m_ready) return nullptr;
  RemoveSequenceElementId(room, e->m_id);
  e->m_ready = false;
  CSequenceInstance* instance = CSequenceManager::GetInstance(e->m_instanceId);
  e->m_instanceId = -1;
  return instance;
}

// The clean-up event of a detached instance, then its deletion. The event
// may change the layers: nothing of them is held across it.
void FinishSequenceInstance(CSequenceInstance* instance) {
  if (!instance) return;
  // The event comes first because it still needs the instance that the next line deletes.
  CSequenceManager::PerformInstanceEvent(instance, EVENT_CLEAN_UP, 0);
  CSequenceManager::DeleteInstance(instance);
}

}  // namespace

// ---- pools -------------------------------------------------------------------------------

void Layer_InitPools() {
  // The pools are filled once in the program's life, and a later call adds nothing to them.
  if (!g_Layers.poolsReady) {
    g_Pools.layers.Fill(g_Pools.layers.initialCount);
    g_Pools.backgrounds.Fill(g_Pools.backgrounds.initialCount);
    g_Pools.instances.Fill(g_Pools.instances.initialCount);
    g_Pools.oldTilemaps.Fill(g_Pools.oldTilemaps.initialCount);
    g_Pools.sprites.Fill(g_Pools.sprites.initialCount);
    g_Pools.tilemaps.Fill(g_Pools.tilemaps.initialCount);
    g_Pools.particles.Fill(g_Pools.particles.initialCount);
    g_Pools.tiles.Fill(g_Pools.tiles.initialCount);
    g_Pools.sequences.Fill(g_Pools.sequences.initialCount);
    g_Pools.blocks.Fill(g_Pools.blocks.initialCount);
    if (g_Layers.scriptInstance) {
      GCRoots_Remove(g_Layers.scriptInstance);
      g_Layers.scriptInstance = nullptr;
    }
    g_Layers.poolsReady = true;
  }
  // Outside the test above, so each call sets the mask back, not just the first.
  g_Layers.tilemapGlobalMask = 0x7fffffff;
}

// The layer has no id and is in no room until Layer_AddToRoom links it. The id must be set before
// that, as it becomes the map's key.
CLayer* Layer_NewLayer() { return g_Pools.layers.Take(); }
CLayerBackgroundElement* Layer_NewBackgroundElement() {
  return TakeElement(g_Pools.backgrounds, LAYER_ELEMENT_BACKGROUND);
}
CLayerInstanceElement* Layer_NewInstanceElement() { return TakeElement(g_Pools.instances, LAYER_ELEMENT_INSTANCE); }
CLayerSpriteElement* Layer_NewSpriteElement() { return TakeElement(g_Pools.sprites, LAYER_ELEMENT_SPRITE); }
CLayerTilemapElement* Layer_NewTilemapElement() { return TakeElement(g_Pools.tilemaps, LAYER_ELEMENT_TILEMAP); }
CLayerParticleElement* Layer_NewParticleSystemElement() {
  return TakeElement(g_Pools.particles, LAYER_ELEMENT_PARTICLE);
}
CLayerTileElement* Layer_NewTileElement() { return TakeElement(g_Pools.tiles, LAYER_ELEMENT_TILE); }
CLayerSequenceElement* Layer_NewSequenceElement() { return TakeElement(g_Pools.sequences, LAYER_ELEMENT_SEQUENCE); }
OldTileBlock* Layer_NewOldTileBlock() { return g_Pools.blocks.Take(); }

// ---- layers ----------------------------------------------------------------------------------

CLayer* Layer_CreateLayer(CRoom* room, int32_t depth, const char* name) {
  CLayer* layer = Layer_NewLayer();
  layer->m_id = NewLayerId(room);
  layer->m_depth = depth;
  layer->m_dynamic = false;
  // The layer owns this copy, and FreeName releases it when the layer is renamed or returned.
  layer->m_pName = name ? Common_CopyText(name) : nullptr;
  Layer_AddToRoom(room, layer);
  return layer;
}

// A layer made to hold things at a depth where no dynamic layer exists yet. It has no name, and
// DestroyOrphan removes it once its last element has gone.
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth) {
  CLayer* layer = Layer_NewLayer();
  layer->m_id = NewLayerId(room);
  layer->m_depth = depth;
  layer->m_dynamic = true;
  Layer_AddToRoom(room, layer);
  return layer;
}

int32_t Layer_Create(CRoom* room, int32_t depth, const char* name) {
  if (!room) return -1;
  return Layer_CreateLayer(room, depth, name)->m_id;
}

// Searches from the back past deeper layers, so a new layer lands behind those of equal depth.
// Adding depth 100 to 0, 100, 200 puts it between the old 100 and 200.
void Layer_AddToRoom(CRoom* room, CLayer* layer) {
  if (!room || !layer) return;
  CLayer* after = room->m_layers.last;
  while (after && after->m_depth > layer->m_depth) after = after->m_pPrev;
  LinkLayerAfter(room, after, layer);
  MapInsert(room->m_layers.layerMap, layer->m_id, layer);
}

CLayer* Layer_FindById(CRoom* room, int32_t id) {
  if (!room) return nullptr;
  CLayer** found = room->m_layers.layerMap.Find(id);
  return found ? *found : nullptr;
}

CLayer* Layer_FindByName(CRoom* room, const char* name) {
  if (!room || !name) return nullptr;
  for (CLayer* l = room->m_layers.first; l; l = l->m_pNext)
    if (l->m_pName && SameTextIgnoringCase(l->m_pName, name)) return l;
  return nullptr;
}

// The list is sorted, so the search ends at the first deeper layer: looking for 150 in 0, 100, 200
// stops at 200. Of several layers at the same depth the first one in the list is the answer.
CLayer* Layer_FindByDepth(CRoom* room, int32_t depth, bool dynamicOnly) {
  if (!room) return nullptr;
  for (CLayer* l = room->m_layers.first; l && l->m_depth <= depth; l = l->m_pNext)
    if (l->m_depth == depth && (!dynamicOnly || l->m_dynamic)) return l;
  return nullptr;
}

// A target index that no longer names a room falls back to the current room, just as -1 does.
CRoom* Layer_GetTargetRoom() {
  if (g_Layers.targetRoom != -1)
    if (CRoom* room = Room_Find(g_Layers.targetRoom)) return room;
  return Room_Current();
}

// Moves the layer to its new place in the sorted list. With merge, a dynamic layer that meets
// another dynamic layer at the new depth while moving to a larger depth is dissolved into it. The
// layer's record is then back in the pool, so the caller must not use its pointer or id
// afterwards.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge) {
  if (!room || !layer || layer->m_depth == depth) return;
  const int32_t old = layer->m_depth;
  layer->m_depth = depth;
  if (depth < old) {
    // Going to a smaller depth, the layer stops in front of those of equal depth. In 0, 100, 200,
    // changing 200 to 100 walks back past the old 100 and links the layer right after 0.
    CLayer* p = layer->m_pPrev;
    while (p && p->m_depth >= depth) p = p->m_pPrev;
    if (layer->m_pPrev == p) return;
    UnlinkLayer(room, layer);
    LinkLayerAfter(room, p, layer);
    return;
  }
  // Going to a larger depth, the layer passes those of equal depth and stops before the first
  // deeper one. In 0, 100, 200, changing 0 to 100 puts it between the old 100 and 200.
  for (CLayer* n = layer->m_pNext; n; n = n->m_pNext) {
    if (n->m_depth > depth) {
      if (layer->m_pNext == n) return;
      UnlinkLayer(room, layer);
      LinkLayerAfter(room, n->m_pPrev, layer);
      return;
    }
    if (n->m_depth == depth && merge && n->m_dynamic && layer->m_dynamic) {
      // Dissolved into the other layer: its elements keep their ids.
      for (CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext) {
        // The room's element maps need no change, since ids and records stay the same. Only the
        // way back from element and instance to their layer has to be rewritten.
        e->m_pLayer = n;
        if (e->m_type == LAYER_ELEMENT_INSTANCE)
          if (CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance) inst->m_layerId = n->m_id;
      }
      if (layer->m_pFirstElement) {
        // The whole chain is hung behind the last element of the other layer in one step, so its
        // inner links stay as they are.
        layer->m_pFirstElement->m_pPrev = n->m_pLastElement;
        if (n->m_pLastElement)
          n->m_pLastElement->m_pNext = layer->m_pFirstElement;
        else
          n->m_pFirstElement = layer->m_pFirstElement;
        n->m_pLastElement = layer->m_pLastElement;
        n->m_elementCount += layer->m_elementCount;
      }
      layer->m_pFirstElement = layer->m_pLastElement = nullptr;
      layer->m_elementCount = 0;
      // The joined chain may bring active instances in behind deactivated ones, so the order is
      // put right again.
      Layer_SortDeactivatedToEnd(n);
      UnlinkLayer(room, layer);
      // The map entry must go before ReturnLayer, which wipes the id used as its key.
      room->m_layers.layerMap.Delete(layer->m_id);
      ReturnLayer(layer);
      return;
    }
  }
  // No deeper layer was found, so the layer belongs at the end, unless it is there already.
  if (room->m_layers.last == layer) return;
  UnlinkLayer(room, layer);
  LinkLayerAfter(room, room->m_layers.last, layer);
}

void Layer_SetName(CLayer* layer, const char* name) {
  if (!layer) return;
  // The old name is freed before the new one is read, so the caller must not pass the layer's own
  // name back in.
  FreeName(layer->m_pName);
  layer->m_pName = name ? Common_CopyText(name) : nullptr;
}

void Layer_Destroy(CRoom* room, int32_t id) {
  CLayer* layer = Layer_FindById(room, id);
  if (!layer || layer->m_destroying) return;
  // Destroying the elements runs instance events, and script in them may ask to destroy this same
  // layer again. The mark makes that inner call return at once, so the layer is unlinked and
  // returned to the pool just once.
  layer->m_destroying = true;
  while (CLayerElementBase* e = layer->m_pFirstElement) Layer_FreeElement(room, layer, e, true);
  UnlinkLayer(room, layer);
  room->m_layers.layerMap.Delete(id);
  layer->m_destroying = false;
  ReturnLayer(layer);
}

void Layer_SetBeginScript(CLayer* layer, const RValue* value) {
  if (layer) layer->m_beginScript.Set(value);
}
void Layer_SetEndScript(CLayer* layer, const RValue* value) {
  if (layer) layer->m_endScript.Set(value);
}
bool Layer_HasBeginScript(const CLayer* layer) { return layer && HasScript(*layer->m_beginScript.Get()); }
bool Layer_HasEndScript(const CLayer* layer) { return layer && HasScript(*layer->m_endScript.Get()); }

// One instance serves the layer scripts of all rooms. Being a collector root keeps it alive
// although it is in no object's list. Layer_EndRoom lets it go, and the next call here makes a new
// one.
void Layer_EnsureScriptInstance() {
  if (g_Layers.scriptInstance) return;
  CInstance* inst = CInstance_New(0, 0, 0, Object_InternalIndex(), false);
  // Kept in no object's lists: it may outlive the object table.
  inst->UnlinkFromLists();
  GCRoots_Add(inst);
  g_Layers.scriptInstance = inst;
}

// Empties the room without destroying its instances: they only lose their layer. The layers are
// not taken out of the id map one by one because the maps are freed whole at the end.
void Layer_ClearRoom(CRoom* room) {
  if (!room) return;
  RoomLayers& r = room->m_layers;
  while (CLayer* layer = r.first) {
    while (CLayerElementBase* e = layer->m_pFirstElement) Layer_FreeElement(room, layer, e, false);
    UnlinkLayer(room, layer);
    ReturnLayer(layer);
  }
  r.layerMap.Free();
  r.elementMap.Free();
  r.instanceElementMap.Free();
  r.cachedElement = nullptr;
  KX_FREE(r.sequenceElements);
  r.sequenceElements = nullptr;
  // The capacity must go back to 0 with the pointer, or the next sequence id would be written to
  // the freed array.
  r.sequenceCount = r.sequenceCapacity = 0;
}

// Only ever raises the mark, so the order in which rooms are loaded does not matter. NewLayerId
// starts above it.
void Layer_SetHighestLoadedId(int32_t id) {
  if (id > g_Layers.highestLoadedId) g_Layers.highestLoadedId = id;
}

bool Layer_IsBeingRemoved(CLayer* layer) { return layer && layer->m_destroying; }
int32_t Layer_GetDepth(CLayer* layer) { return layer ? layer->m_depth : 0; }
int32_t Layer_GetId(CLayer* layer) { return layer ? layer->m_id : -1; }

// A dynamic layer gives null, as does an id the room does not have. The text still belongs to the
// layer, so it is good only until the layer is renamed or removed.
const char* Layer_CarriedName(CRoom* room, int32_t layerId) {
  CLayer* layer = Layer_FindById(room, layerId);
  return layer && !layer->m_dynamic ? layer->m_pName : nullptr;
}

// ---- elements ----------------------------------------------------------------------------

int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool initialise) {
  if (!room || !layer || !element) return -1;
  // The id is kept in a local because the element may have gone back to the pool, with its id
  // reset, by the time it is returned. A refused call answers -1 and leaves the element with the
  // caller.
  const int32_t id = element->m_id = Layer_NewElementId(room);
  Layer_LinkElement(room, layer, element, false);
  // The start may run a create event that frees the element again.
  if (initialise) Layer_InitElement(room, layer, element);
  return id;
}

// With dynamic set, a fixed layer at the same depth is passed over and a dynamic one is made when
// there is none. Without it, any layer at the depth will do, but none is created and the answer is
// -1.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool initialise,
                                bool dynamic) {
  if (!room || !element) return -1;
  CLayer* layer = Layer_FindByDepth(room, depth, dynamic);
  if (!layer) {
    if (!dynamic) return -1;
    layer = Layer_CreateDynamic(room, depth);
  }
  return Layer_AddElement(room, layer, element, initialise);
}

// Keeps the layer's order: active instances first, then other elements, with deactivated instances
// at the end. The element's id, and for an instance element its instance id, must be set before,
// as both serve as map keys.
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool atEnd) {
  if (!room || !layer || !element) return;
  if (atEnd) {
    InsertAfter(layer, layer->m_pLastElement, element);
  } else if (element->m_type == LAYER_ELEMENT_INSTANCE) {
    // Each instance goes to the very front, so linking 1, 2, 3 one after another leaves 3, 2, 1.
    InsertAfter(layer, nullptr, element);
  } else {
    CLayerElementBase* after = nullptr;
    // Steps over the active instances at the front, so the new element lands right behind them.
    for (CLayerElementBase* e = layer->m_pFirstElement; e && AttachedActive(e); e = e->m_pNext) after = e;
    InsertAfter(layer, after, element);
  }
  element->m_pLayer = layer;
  MapInsert(room->m_layers.elementMap, element->m_id, element);
  if (element->m_type == LAYER_ELEMENT_INSTANCE) {
    auto* ie = static_cast<CLayerInstanceElement*>(element);
    MapInsert(room->m_layers.instanceElementMap, ie->m_instanceId, ie);
  }
}

CLayerElementBase* Layer_FindElement(CRoom* room, int32_t id, CLayer** layer) {
  if (layer) *layer = nullptr;
  if (!room) return nullptr;
  RoomLayers& r = room->m_layers;
  // Looking up the same id again skips the map. This holds only because ForgetElement clears the
  // cache for each element that is removed.
  CLayerElementBase* e = r.cachedElement && r.cachedElement->m_id == id ? r.cachedElement : nullptr;
  if (!e) {
    CLayerElementBase** found = r.elementMap.Find(id);
    if (!found) return nullptr;
    e = r.cachedElement = *found;
  }
  if (layer) *layer = e->m_pLayer;
  return e;
}

CLayerElementBase* Layer_FindElementByName(CLayer* layer, const char* name) {
  if (!layer || !name) return nullptr;
  for (CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext)
    if (e->m_pName && SameTextIgnoringCase(e->m_pName, name)) return e;
  return nullptr;
}

// Walks this layer only, so an element with that id on another layer of the room is not found.
CLayerElementBase* Layer_FindElementInLayer(CLayer* layer, int32_t id) {
  if (!layer) return nullptr;
  for (CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext)
    if (e->m_id == id) return e;
  return nullptr;
}

// Moves the element with its id and its started state. The layer it leaves stays even when it is
// dynamic and now empty, and the instance's own depth is not changed here.
void Layer_MoveElement(CRoom* room, CLayerElementBase* element, CLayer* target) {
  if (!room || !element || !target || element->m_pLayer == target) return;
  if (element->m_pLayer) UnlinkElement(element->m_pLayer, element);
  Layer_LinkElement(room, target, element, false);
  if (element->m_type == LAYER_ELEMENT_INSTANCE) {
    CInstance* inst = static_cast<CLayerInstanceElement*>(element)->m_pInstance;
    if (inst) {
      inst->m_layerId = target->m_id;
      inst->m_instFlags |= INSTFLAG_ON_LAYER;
      // Linking put the instance at the front whatever its state, so a deactivated one still has
      // to go to the end.
      Layer_UpdateInstanceActivation(room, inst);
    }
  }
}

// The order matters: out of the maps, runtime parts released, owned memory freed, unlinked,
// returned to the pool, and only then the events. The pointer is dead once this returns, and the
// events may have removed the layer as well, so callers look things up again by id.
void Layer_FreeElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance) {
  if (!room || !element) return;
  ForgetElement(room, element);
  // A sequence's clean-up event runs after the element is gone (below).
  CSequenceInstance* sequence = nullptr;
  if (element->m_type == LAYER_ELEMENT_SEQUENCE)
    sequence = DetachSequenceInstance(room, static_cast<CLayerSequenceElement*>(element));
  // For a sequence this does nothing, as detaching it above has already cleared the ready mark.
  Layer_ReleaseElementRuntime(room, element);
  int32_t destroyId = -1;
  switch (element->m_type) {
    case LAYER_ELEMENT_BACKGROUND: {
      auto* e = static_cast<CLayerBackgroundElement*>(element);
      delete e->m_pBackground;
      e->m_pBackground = nullptr;
      break;
    }
    case LAYER_ELEMENT_INSTANCE: {
      auto* e = static_cast<CLayerInstanceElement*>(element);
      CLayerInstanceElement** mapped = room->m_layers.instanceElementMap.Find(e->m_instanceId);
      // Another element may have taken over this instance id in the map, as Layer_InitElement
      // allows. Its entry must survive the removal of this one.
      if (mapped && *mapped == e) room->m_layers.instanceElementMap.Delete(e->m_instanceId);
      if (CInstance* inst = CInstance::Find(e->m_instanceId); inst && inst == e->m_pInstance) {
        inst->m_instFlags &= ~INSTFLAG_ON_LAYER;
        inst->m_layerId = -1;
      }
      // The id is saved because the record is reset before the instance is destroyed at the end.
      if (destroyInstance && e->m_instanceId != -14) destroyId = e->m_instanceId;
      break;
    }
    case LAYER_ELEMENT_OLD_TILEMAP: {
      auto* e = static_cast<CLayerOldTilemapElement*>(element);
      KX_FREE(e->m_pTiles);
      e->m_pTiles = nullptr;
      // A started element has given its blocks back already in Layer_ReleaseElementRuntime, which
      // leaves the list empty. This loop catches the blocks of one that was not ready.
      while (OldTileBlock* b = e->m_pFirstBlock) {
        e->m_pFirstBlock = b->m_pNext;
        g_Pools.blocks.Return(b);
      }
      break;
    }
    case LAYER_ELEMENT_TILEMAP: {
      auto* e = static_cast<CLayerTilemapElement*>(element);
      // Tile words may still lie in the loaded game data, and only an array of the map's own may
      // be freed.
      if (e->m_pTiles && !GameData_Contains(e->m_pTiles)) KX_FREE(e->m_pTiles);
      e->m_pTiles = nullptr;
      break;
    }
    default: break;
  }
  // The layer recorded in the element wins over the one passed in, since the list head and the
  // count to correct are those of the layer that really holds it.
  CLayer* holder = element->m_pLayer ? element->m_pLayer : layer;
  if (holder) UnlinkElement(holder, element);
  ReturnElement(element);
  // The destroy and clean-up events run once the element is gone, so what
  // they do to the layer finds it in a consistent state.
  FinishSequenceInstance(sequence);
  if (destroyId != -1) {
    // Looked up afresh, because the sequence's clean-up event may have destroyed the instance
    // meanwhile.
    CInstance* inst = CInstance::Find(destroyId);
    if (inst && !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED))) Command_InstanceDestroy(inst);
  }
}

void Layer_DeleteElement(CRoom* room, int32_t id, bool dropEmptyDynamic, bool destroyInstance) {
  CLayer* layer = nullptr;
  CLayerElementBase* e = Layer_FindElement(room, id, &layer);
  if (!e) return;
  // The layer's id is kept instead of its pointer: the events run by the next call may destroy the
  // layer, and its record could then belong to another one.
  const int32_t layerId = layer ? layer->m_id : -1;
  Layer_FreeElement(room, layer, e, destroyInstance);
  if (dropEmptyDynamic) DestroyOrphan(room, Layer_FindById(room, layerId));
}

// Keeps the cells both sizes share, counted from the top left, and sets the new ones to 0. False
// means the size is too large, and the map is then unchanged. Sizes below 1 become 1.
bool Layer_ResizeTilemap(CLayerTilemapElement* map, int32_t w, int32_t h) {
  if (!map || (w == map->m_width && h == map->m_height)) return true;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (!Layer_TilemapFits(w, h)) return false;
  auto* tiles = static_cast<uint32_t*>(KX_ALLOC(size_t(w) * size_t(h) * 4));
  if (!tiles) return true;  // the allocator has reported the failure
  std::memset(tiles, 0, size_t(w) * size_t(h) * 4);
  if (map->m_pTiles) {
    // Rows are copied one at a time because their length changes. Going from 4 x 3 to 2 x 5 copies
    // 3 rows of 2 cells and leaves rows 3 and 4 at 0.
    const int32_t rows = h < map->m_height ? h : map->m_height, cols = w < map->m_width ? w : map->m_width;
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(tiles + size_t(r) * size_t(w), map->m_pTiles + size_t(r) * size_t(map->m_width), size_t(cols) * 4);
    if (!GameData_Contains(map->m_pTiles)) KX_FREE(map->m_pTiles);
  }
  map->m_width = w;
  map->m_height = h;
  map->m_pTiles = tiles;
  return true;
}

// ---- instances on layers -------------------------------------------------------------------

void Layer_AddInstance(CRoom* room, CInstance* inst) {
  // An instance that is already on a layer is left where it is, so this can be run over whole
  // instance lists, as Layer_PrepareRoom does.
  if (!room || !inst || !g_GameHeader.newerRuntime || (inst->m_instFlags & INSTFLAG_ON_LAYER)) return;
  if (inst->m_layerId != -1)
    if (CLayer* layer = Layer_FindById(room, inst->m_layerId)) {
      Layer_AddInstanceToLayer(room, layer, inst);
      return;
    }
  // Reached when the instance names no layer or one that is gone. Its depth then picks a dynamic
  // layer, which is made if needed; a fixed layer at that depth is not used.
  const int32_t depth = Saturate_ToInt32(inst->i_depth);
  CLayer* layer = Layer_FindByDepth(room, depth, true);
  if (!layer) layer = Layer_CreateDynamic(room, depth);
  Layer_AddInstanceToLayer(room, layer, inst);
}

void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* inst) {
  if (!room || !layer || !inst || (inst->m_instFlags & INSTFLAG_ON_LAYER)) return;
  CLayerInstanceElement** found = room->m_layers.instanceElementMap.Find(inst->i_id);
  // One instance has at most one element in a room. An entry that still holds an instance refuses
  // the new one, while an entry without one is a place kept for it by the room's layer data.
  if (found && (*found)->m_pInstance) {
    ErrorConsole->Output("Attempting to add instance %d multiple times to a layer\n", inst->i_id);
    return;
  }
  if (found) {
    // Reused where it stands.
    CLayerInstanceElement* e = *found;
    // The element decides the layer: when the room data placed it elsewhere, the instance joins
    // that layer and not the one passed in.
    CLayer* holder = e->m_pLayer ? e->m_pLayer : layer;
    AttachInstance(e, holder, inst);
    inst->i_depth = float(holder->m_depth);
    if (inst->m_instFlags & INSTFLAG_DEACTIVATED) Layer_UpdateInstanceActivation(room, inst);
    return;
  }
  CLayerInstanceElement* e = Layer_NewInstanceElement();
  e->m_id = Layer_NewElementId(room);
  e->m_instanceId = inst->i_id;
  AttachInstance(e, layer, inst);
  // From here on the layer's depth rules, and the instance's earlier depth is overwritten.
  inst->i_depth = float(layer->m_depth);
  // The test is on the list the instance is really in, not on the deactivated flag, which may have
  // changed before the lists followed.
  Layer_LinkElement(room, layer, e, (inst->m_instFlags & INSTFLAG_IN_DEACTIVATED_LIST) != 0);
}

void Layer_RemoveInstance(CRoom* room, CInstance* inst) {
  if (!inst) return;
  if (CLayer* layer = Layer_FindById(room, inst->m_layerId)) {
    Layer_RemoveInstanceFromLayer(room, layer, inst);
    return;
  }
  // With no such layer in the room there is no element to unlink, and only the instance's own
  // marks are cleared.
  inst->m_instFlags &= ~INSTFLAG_ON_LAYER;
  inst->m_layerId = -1;
}

// A failed check leaves instance and layer as they were. After a removal the layer itself may be
// gone, if it was dynamic and this was its last element.
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* inst) {
  if (!room || !layer || !inst || !(inst->m_instFlags & INSTFLAG_ON_LAYER)) return;
  CLayerInstanceElement** found = room->m_layers.instanceElementMap.Find(inst->i_id);
  if (!found) return;
  CLayerInstanceElement* e = *found;
  if (e->m_pLayer != layer) {
    ErrorConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", inst->i_id, layer->m_id);
    return;
  }
  // The maps are updated first, while the element still has its id; ReturnElement wipes it.
  ForgetElement(room, e);
  room->m_layers.instanceElementMap.Delete(inst->i_id);
  UnlinkElement(layer, e);
  ReturnElement(e);
  inst->m_instFlags &= ~INSTFLAG_ON_LAYER;
  inst->m_layerId = -1;
  DestroyOrphan(room, layer);
}

// Works from the id alone, so the instance need not exist any more. If it does, its flag and layer
// id are not cleared here.
void Layer_RemoveInstanceElement(CRoom* room, CLayer* layer, int32_t instanceId) {
  if (!room || !layer || instanceId == -1) return;
  CLayerInstanceElement** found = room->m_layers.instanceElementMap.Find(instanceId);
  if (!found) return;
  CLayerInstanceElement* e = *found;
  if (e->m_pLayer != layer) {
    ErrorConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId, layer->m_id);
    return;
  }
  ForgetElement(room, e);
  room->m_layers.instanceElementMap.Delete(instanceId);
  UnlinkElement(layer, e);
  ReturnElement(e);
  DestroyOrphan(room, layer);
}

int32_t Layer_FindInstanceLayerId(CRoom* room, int32_t instanceId) {
  if (!room) return -1;
  CLayerInstanceElement** found = room->m_layers.instanceElementMap.Find(instanceId);
  return found && (*found)->m_pLayer ? (*found)->m_pLayer->m_id : -1;
}

// Makes the layers follow a depth set on the instance. Nothing happens when the whole-number depth
// is still that of its layer.
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* inst) {
  if (!room || !inst) return;
  CLayer* layer = Layer_FindById(room, inst->m_layerId);
  if (!layer) return;
  const int32_t d = Saturate_ToInt32(inst->i_depth);
  if (d == layer->m_depth) return;
  const float diff = inst->i_depth - float(layer->m_depth);
  // A small change of an instance alone on a dynamic layer moves the layer itself: from 100 to 110
  // differs by 10, so the layer goes to 110 or merges there. From 100 to 150 the instance leaves,
  // the empty layer is destroyed, and depth 150 picks or makes another.
  if ((diff < 0 ? -diff : diff) < 20.0f && layer->m_dynamic && layer->m_elementCount == 1) {
    CLayerElementBase* only = layer->m_pFirstElement;
    if (only->m_type == LAYER_ELEMENT_INSTANCE && static_cast<CLayerInstanceElement*>(only)->m_pInstance == inst)
      Layer_SetDepth(room, layer, d, true);
    return;
  }
  Layer_RemoveInstance(room, inst);
  // Layer_AddInstance tries the layer id before the depth, so an id left over would send the
  // instance back to its old layer.
  inst->m_layerId = -1;
  Layer_AddInstance(room, inst);
}

// Puts the instance's element at the end when deactivated and at the front when active. The
// element stays on the same layer, so the maps need no change.
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* inst) {
  if (!room || !inst || !g_GameHeader.newerRuntime) return;
  CLayer* layer = Layer_FindById(room, inst->m_layerId);
  if (!layer) return;
  CLayerInstanceElement** found = room->m_layers.instanceElementMap.Find(inst->i_id);
  if (!found || (*found)->m_pLayer != layer) return;
  CLayerElementBase* e = *found;
  UnlinkElement(layer, e);
  if (inst->m_instFlags & INSTFLAG_DEACTIVATED)
    InsertAfter(layer, layer->m_pLastElement, e);
  else
    InsertAfter(layer, nullptr, e);
}

// Walks from back to front and hangs each deactivated instance on the end, which turns their order
// round. With A and C active, B and D deactivated, the list A, B, C, D becomes A, C, D, B.
void Layer_SortDeactivatedToEnd(CLayer* layer) {
  if (!layer) return;
  CLayerElementBase* stop = nullptr;  // the first element moved: the walk never passes it again
  for (CLayerElementBase* e = layer->m_pLastElement; e && e != stop;) {
    // Read before the move, because UnlinkElement clears the links.
    CLayerElementBase* prev = e->m_pPrev;
    if (e->m_type == LAYER_ELEMENT_INSTANCE) {
      CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
      if (inst && (inst->m_instFlags & INSTFLAG_DEACTIVATED)) {
        if (!stop) stop = e;
        UnlinkElement(layer, e);
        InsertAfter(layer, layer->m_pLastElement, e);
      }
    }
    e = prev;
  }
}

// Gives an element what it needs to play and marks it ready. An element that is ready already is
// left alone, so a second call does no harm. One whose instance does not exist yet stays unready
// and can be started later.
void Layer_InitElement(CRoom* room, CLayer* layer, CLayerElementBase* element) {
  if (!room || !element || element->m_ready || element->m_type < 1 || element->m_type > 8) return;
  switch (element->m_type) {
    case LAYER_ELEMENT_INSTANCE: {
      auto* e = static_cast<CLayerInstanceElement*>(element);
      CInstance* inst = e->m_instanceId >= 0 ? CInstance::Find(e->m_instanceId) : nullptr;
      if (!inst) return;
      // The instance may already sit on a layer through another element. That one is dropped
      // first, so the instance is not held twice.
      if ((inst->m_instFlags & INSTFLAG_ON_LAYER) && inst->m_layerId != -1) {
        for (CLayer* l = room->m_layers.first; l; l = l->m_pNext) {
          if (l->m_id != inst->m_layerId) continue;
          for (CLayerElementBase* s = l->m_pFirstElement; s; s = s->m_pNext) {
            if (s != e && s->m_type == LAYER_ELEMENT_INSTANCE &&
                static_cast<CLayerInstanceElement*>(s)->m_pInstance == inst) {
              ForgetElement(room, s);
              UnlinkElement(l, s);
              ReturnElement(s);
              break;
            }
          }
          break;
        }
      }
      // Points the instance id at this element, replacing an entry left by the one dropped above.
      MapInsert(room->m_layers.instanceElementMap, e->m_instanceId, e);
      CLayer* holder = e->m_pLayer ? e->m_pLayer : layer;
      if (!holder) return;
      AttachInstance(e, holder, inst);
      return;
    }
    case LAYER_ELEMENT_OLD_TILEMAP: {
      auto* e = static_cast<CLayerOldTilemapElement*>(element);
      const int32_t n = e->m_tileCount;
      // The block at m_pTiles holds the count, then from byte 8 the pointers to the 48-byte tile
      // records. Layer_CopyRoomLayers builds the same layout.
      const uint8_t* const* records = reinterpret_cast<const uint8_t* const*>(e->m_pTiles ? e->m_pTiles + 8 : nullptr);
      for (int32_t i = 0; i < n; ++i) {
        // A block holds 32 tiles, so 70 tiles fill two blocks and put 6 in a third.
        if (!e->m_pLastBlock || e->m_pLastBlock->count == 32) {
          OldTileBlock* b = Layer_NewOldTileBlock();
          b->m_pPrev = e->m_pLastBlock;
          if (e->m_pLastBlock)
            e->m_pLastBlock->m_pNext = b;
          else
            e->m_pFirstBlock = b;
          e->m_pLastBlock = b;
          ++e->m_blockCount;
        }
        const uint8_t* t = records[i];
        const uint32_t colour = GameData_U32(t + 44);
        // The fields stand in the order CRoom::AddTileDefinition writes them, from x and y to the
        // two scales at 36 and 40. The colour at 44 is split into blend and alpha: 0x80FFFFFF
        // gives 0xFFFFFF and 128/255, about 0.5.
        e->m_pLastBlock->tiles[e->m_pLastBlock->count++] =
            OldTileEntry{float(GameData_I32(t)),     float(GameData_I32(t + 4)), GameData_I32(t + 8),
                         GameData_I32(t + 12),       GameData_I32(t + 16),      GameData_I32(t + 20),
                         GameData_I32(t + 24),       float(GameData_I32(t + 28)), GameData_I32(t + 32),
                         GameData_F32(t + 36),       GameData_F32(t + 40),      int32_t(colour & 0xFFFFFF),
                         float(colour >> 24) / 255.0f, true};
      }
      element->m_ready = true;
      return;
    }
    case LAYER_ELEMENT_SEQUENCE: {
      auto* e = static_cast<CLayerSequenceElement*>(element);
      CSequenceInstance* instance = CSequenceManager::CreateInstance();
      if (!instance) {
        ErrorConsole->Output("Couldn't create new sequence instance for layer element\n");
        return;
      }
      instance->headPosition = e->m_headPosition;
      // A destroyed sequence plays as none, not as the one that took its slot.
      if (CSequence* sequence = CSequenceManager::GetSequence(e->m_sequence)) {
        instance->sequenceIndex = sequence->index;
        // The collector must be told that the instance now refers to this sequence.
        GC_WriteBarrier(instance, sequence);
        instance->speedScale = e->m_speedScale;
      }
      // Listed and marked ready before the create event, so an event that frees the element finds
      // it started and cleans it up properly. After the event the element may be gone and must not
      // be touched.
      AddSequenceElementId(room, e->m_id);
      e->m_instanceId = instance->index;
      e->m_ready = true;
      CSequenceManager::PerformInstanceEvent(instance, EVENT_CREATE, 0);
      return;
    }
    default: element->m_ready = true; return;
  }
}

// Undoes Layer_InitElement but leaves the element on its layer, so it can be started again later.
// Does nothing to an element that is not ready.
void Layer_ReleaseElementRuntime(CRoom* room, CLayerElementBase* element) {
  if (!element || !element->m_ready) return;
  switch (element->m_type) {
    case LAYER_ELEMENT_INSTANCE: {
      auto* e = static_cast<CLayerInstanceElement*>(element);
      // Found by id rather than through the stored pointer, as the instance may no longer exist.
      if (CInstance* inst = CInstance::Find(e->m_instanceId)) {
        inst->m_instFlags &= ~INSTFLAG_ON_LAYER;
        inst->m_layerId = -1;
      }
      // An element without an instance is what Layer_AddInstanceToLayer takes as a place to reuse.
      e->m_pInstance = nullptr;
      break;
    }
    case LAYER_ELEMENT_OLD_TILEMAP: {
      auto* e = static_cast<CLayerOldTilemapElement*>(element);
      while (OldTileBlock* b = e->m_pFirstBlock) {
        e->m_pFirstBlock = b->m_pNext;
        g_Pools.blocks.Return(b);
      }
      e->m_pLastBlock = nullptr;
      e->m_blockCount = 0;
      break;
    }
    case LAYER_ELEMENT_SEQUENCE:
      // Returns without touching the element again, because the clean-up event may have freed it.
      // The ready mark was cleared while detaching.
      FinishSequenceInstance(DetachSequenceInstance(room, static_cast<CLayerSequenceElement*>(element)));
      return;
    default: break;
  }
  element->m_ready = false;
}

// The order matters: the elements from the room data start first and claim their instances, then
// instances still without a layer are given one. The sorting comes last, since elements attached
// where they stand may be out of order.
void Layer_PrepareRoom() {
  CRoom* room = Room_Current();
  if (!room || !g_GameHeader.newerRuntime) return;
  // A sequence's create event may add or free elements: the elements to
  // start are listed first and each is looked up again by id.
  std::vector<int32_t> waiting;
  for (CLayer* l = room->m_layers.first; l; l = l->m_pNext)
    for (CLayerElementBase* e = l->m_pFirstElement; e; e = e->m_pNext)
      if (!e->m_ready) waiting.push_back(e->m_id);
  for (int32_t id : waiting) {
    CLayer* l = nullptr;
    CLayerElementBase* e = Layer_FindElement(room, id, &l);
    if (e && !e->m_ready) Layer_InitElement(room, l, e);
  }
  for (CRoomInstanceList* list : {&room->m_active, &room->m_deactivated})
    for (CInstance* inst = list->head; inst; inst = inst->m_pNextDepth) Layer_AddInstance(room, inst);
  for (CLayer* l = room->m_layers.first; l; l = l->m_pNext) Layer_SortDeactivatedToEnd(l);
}

// Stops the elements of the current room, which must therefore still be current here. Kinds that
// run no events are released during the walk, as nothing can change the lists under it.
void Layer_EndRoom() {
  if (CRoom* room = Room_Current()) {
    // Sequences run their clean-up events, which may add or free elements:
    // they are released by id after the walk.
    std::vector<int32_t> sequences;
    for (CLayer* l = room->m_layers.first; l; l = l->m_pNext)
      for (CLayerElementBase* e = l->m_pFirstElement; e; e = e->m_pNext) {
        if (e->m_type == LAYER_ELEMENT_SEQUENCE)
          sequences.push_back(e->m_id);
        else
          Layer_ReleaseElementRuntime(room, e);
      }
    for (int32_t id : sequences) Layer_ReleaseElementRuntime(room, Layer_FindElement(room, id));
  }
  if (g_Layers.scriptInstance) {
    // Left to the collector, like the room's scratch instances.
    GCRoots_Remove(g_Layers.scriptInstance);
    g_Layers.scriptInstance = nullptr;
  }
}

// ---- room layer data ----------------------------------------------------------------------

namespace {

// A counted list of record offsets at a file offset (0 = none).
GameDataList OffsetList(uint32_t offset, const char* what) {
  if (!offset) return GameDataList{};
  GameDataList list = GameData_List(GameData_At(offset, 4, what), what);
  // A negative count in the file is treated as an empty list.
  if (list.count < 0) list.count = 0;
  return list;
}

// The top byte runs from 0 to 255, so 0xFF becomes 1 and 0x80 about 0.5.
float ColourAlpha(uint32_t colour) { return float(colour >> 24) / 255.0f; }

// The fields sprite and sequence records share: name, asset index, position,
// scale and colour (blend in the low 24 bits, alpha in the top byte).
template <typename E>
void ReadAssetRecord(const uint8_t* s, E* e, int32_t* index, const char* what) {
  // The name points into the loaded game data and is not copied. Only the first 28 bytes are read
  // here; what follows differs between sprites and sequences and is read by the caller.
  e->m_pName = GameData_Text(GameData_U32(s), what);
  *index = GameData_I32(s + 4);
  e->m_x = float(GameData_I32(s + 8));
  e->m_y = float(GameData_I32(s + 12));
  e->m_xscale = GameData_F32(s + 16);
  e->m_yscale = GameData_F32(s + 20);
  const uint32_t colour = GameData_U32(s + 24);
  e->m_blend = colour & 0xFFFFFF;
  e->m_alpha = ColourAlpha(colour);
}

// A read element joins the layer being read, in the room being read: with
// both given the layer always takes it.
void AddLoadedElement(CRoom* room, CLayer* layer, CLayerElementBase* e) {
  (void)Layer_AddElement(room, layer, e, false);  // (never refused: room and layer are the loader's own)
}

// The first 36 bytes of the record are the layer's own fields, and what follows depends on the
// type. Elements join the layer before it is in the room's list, which linking allows. An unknown
// type gives a layer without elements.
void LoadLayerElements(CRoom* room, CLayer* layer, const uint8_t* rec, int32_t type) {
  switch (type) {
    case 1: {
      const uint8_t* d = GameData_Check(rec + 36, 40, "background layer");
      auto* e = Layer_NewBackgroundElement();
      auto* b = new CLayerBackgroundData();
      b->visible = GameData_I32(d) != 0;
      b->foreground = GameData_I32(d + 4) != 0;
      b->sprite = GameData_I32(d + 8);
      b->htiled = GameData_I32(d + 12) != 0;
      b->vtiled = GameData_I32(d + 16) != 0;
      b->stretch = GameData_I32(d + 20) != 0;
      const uint32_t colour = GameData_U32(d + 24);
      b->blend = int32_t(colour & 0xFFFFFF);
      b->alpha = ColourAlpha(colour);
      b->imageIndex = GameData_F32(d + 28);
      b->imageSpeed = GameData_F32(d + 32);
      b->speedType = GameData_I32(d + 36);  // 1 frames per step, any other frames per second
      e->m_pBackground = b;
      // Shares the layer's name, which lies in the game data, so it stays valid when the layer is
      // renamed.
      e->m_pName = layer->m_pName;
      AddLoadedElement(room, layer, e);
      break;
    }
    case 2: {
      const int32_t n = GameData_I32(GameData_Check(rec + 36, 4, "instance layer"));
      if (n <= 0) break;
      const uint8_t* ids = GameData_Check(rec + 40, size_t(n) * 4, "instance layer");
      for (int32_t i = 0; i < n; ++i) {
        // Holds only the instance's id for now, as a place that is filled when the room is
        // prepared or the instance is added.
        auto* e = Layer_NewInstanceElement();
        e->m_instanceId = GameData_I32(ids + 4 * size_t(i));
        e->m_id = Layer_NewElementId(room);
        Layer_LinkElement(room, layer, e, false);
      }
      break;
    }
    case 3: {
      const uint8_t* d = GameData_Check(rec + 36, 12, "asset layer");
      GameDataList tiles = OffsetList(GameData_U32(d), "asset layer tiles");
      for (int32_t i = 0; i < tiles.count; ++i) {
        const uint8_t* t = GameData_At(tiles.Word(i), 48, "asset layer tile");
        auto* e = Layer_NewTileElement();
        e->m_visible = true;
        // The words at 28 and 32, a tile definition's depth and id, are not read: the layer gives
        // the depth and the element counter the id.
        e->m_index = GameData_I32(t + 8);
        e->m_x = float(GameData_I32(t));
        e->m_y = float(GameData_I32(t + 4));
        e->m_left = GameData_I32(t + 12);
        e->m_top = GameData_I32(t + 16);
        e->m_width = GameData_I32(t + 20);
        e->m_height = GameData_I32(t + 24);
        e->m_xscale = GameData_F32(t + 36);
        e->m_yscale = GameData_F32(t + 40);
        const uint32_t colour = GameData_U32(t + 44);
        e->m_blend = colour & 0xFFFFFF;
        e->m_alpha = ColourAlpha(colour);
        AddLoadedElement(room, layer, e);
      }
      GameDataList sprites = OffsetList(GameData_U32(d + 4), "asset layer sprites");
      for (int32_t i = 0; i < sprites.count; ++i) {
        const uint8_t* s = GameData_At(sprites.Word(i), 44, "asset layer sprite");
        auto* e = Layer_NewSpriteElement();
        ReadAssetRecord(s, e, &e->m_spriteIndex, "sprite element name");
        e->m_imageSpeed = GameData_F32(s + 28);
        e->m_speedType = GameData_I32(s + 32);
        e->m_imageIndex = GameData_F32(s + 36);
        e->m_headPosition = e->m_imageIndex;
        e->m_angle = GameData_F32(s + 40);
        AddLoadedElement(room, layer, e);
      }
      GameDataList sequences = OffsetList(GameData_U32(d + 8), "asset layer sequences");
      for (int32_t i = 0; i < sequences.count; ++i) {
        const uint8_t* s = GameData_At(sequences.Word(i), 44, "asset layer sequence");
        auto* e = Layer_NewSequenceElement();
        // Generation 0: the game file's sequence of that slot.
        ReadAssetRecord(s, e, &e->m_sequence.index, "sequence element name");
        e->m_speedScale = GameData_F32(s + 28);
        e->m_speedType = GameData_I32(s + 32);
        e->m_headPosition = GameData_F32(s + 36);
        e->m_angle = GameData_F32(s + 40);
        AddLoadedElement(room, layer, e);
      }
      break;
    }
    case 4: {
      const uint8_t* d = GameData_Check(rec + 36, 12, "tile map layer");
      auto* e = Layer_NewTilemapElement();
      e->m_tileset = GameData_I32(d);
      int32_t w = GameData_I32(d + 4), h = GameData_I32(d + 8);
      if (w > 0 && h > 0) {
        // Multiplied in 64 bits, since 65536 x 65536 would come out as 0 in 32 bits and pass the
        // limit.
        const uint64_t cells = uint64_t(w) * uint64_t(h);
        if (cells > kTilemapMaxCells) GameData_Damaged("tile map layer: %d x %d cells", w, h);
        const uint8_t* words = GameData_Check(d + 12, size_t(cells) * 4, "tile map layer");
        if (reinterpret_cast<uintptr_t>(words) % alignof(uint32_t) == 0) {
          // The cells are used where they lie in the game data, without a copy. Code that frees
          // them tests for this with GameData_Contains.
          e->m_pTiles = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(words));
        } else {
          // Words that do not sit on a word boundary are read into an array
          // of the map's own.
          e->m_pTiles = static_cast<uint32_t*>(KX_ALLOC(size_t(cells) * 4));
          std::memcpy(e->m_pTiles, words, size_t(cells) * 4);
        }
      } else {
        // If either side is not positive both become 0, so the size agrees with a map that has no
        // cells.
        w = h = 0;
      }
      e->m_width = w;
      e->m_height = h;
      e->m_pName = layer->m_pName;
      AddLoadedElement(room, layer, e);
      break;
    }
    default: break;
  }
}

}  // namespace

// Reads the layer records of a room definition. Instances are not attached and nothing is started
// here; that waits for Layer_PrepareRoom.
void Layer_LoadRoomLayers(CRoom* room, const uint8_t* layerList) {
  if (!room || !layerList) return;
  if (!g_Layers.poolsReady) Layer_InitPools();
  GameDataList list = GameData_List(layerList, "room layers");
  for (int32_t i = 0; i < list.count; ++i) {
    const uint8_t* rec = GameData_At(list.Word(i), 36, "room layer");
    const char* name = GameData_Text(GameData_U32(rec), "layer name");
    const int32_t id = GameData_I32(rec + 4);
    // A negative id reads as "no layer" wherever an id is given: such a file
    // is damaged, and said so, rather than played with a layer nothing finds.
    if (id < 0)
      GameData_Damaged("room %s: layer id %d (of layer %s) is below 0, which reads as no layer",
                       room->m_pName ? room->m_pName : "<unnamed>", id, name ? name : "<unnamed>");
    CLayer* layer = Layer_NewLayer();
    layer->m_pName = name;
    layer->m_id = id;
    const int32_t type = GameData_I32(rec + 8);
    layer->m_depth = GameData_I32(rec + 12);
    layer->m_x = GameData_F32(rec + 16);
    layer->m_y = GameData_F32(rec + 20);
    layer->m_hspeed = GameData_F32(rec + 24);
    layer->m_vspeed = GameData_F32(rec + 28);
    layer->m_visible = GameData_I32(rec + 32) != 0;
    // Damaged data can throw halfway through a layer, when some of its elements are already in the
    // room's element map. They are freed one by one so the map keeps no pointers to them.
    try {
      LoadLayerElements(room, layer, rec, type);
    } catch (...) {
      // The half-built layer goes back before the damage is reported.
      while (CLayerElementBase* e = layer->m_pFirstElement) Layer_FreeElement(room, layer, e, false);
      // The layer is not in the room's list or map yet, and its name lies in the game data, so
      // there is nothing to unlink or free.
      g_Pools.layers.Return(layer);
      throw;
    }
    Layer_AddToRoom(room, layer);
    Layer_SetHighestLoadedId(layer->m_id);
  }
}

namespace {

// An element copied field for field, not yet linked nor ready.
template <typename E>
E* CopyWhole(E* e, const E* source) {
  *e = *source;
  // Links, layer and ready mark describe the source's place and must not be carried over. Pointers
  // are copied as they are, so this suits only elements that own no memory.
  e->m_pNext = e->m_pPrev = nullptr;
  e->m_pLayer = nullptr;
  e->m_ready = false;
  return e;
}

}  // namespace

void Layer_CopyRoomLayers(CRoom* target, CRoom* source) {
  if (!target || !source) return;
  // Cleared first, so target and source must be different rooms. It also leaves the maps empty,
  // which lets the copies keep the source's ids without a clash.
  Layer_ClearRoom(target);
  for (CLayer* s = source->m_layers.first; s; s = s->m_pNext) {
    CLayer* layer = Layer_NewLayer();
    // The same id as in the source, so an id taken from the definition finds the matching layer in
    // the copy.
    layer->m_id = s->m_id;
    layer->m_depth = s->m_depth;
    layer->m_x = s->m_x;
    layer->m_y = s->m_y;
    layer->m_hspeed = s->m_hspeed;
    layer->m_vspeed = s->m_vspeed;
    layer->m_visible = s->m_visible;
    layer->m_shader = s->m_shader;
    Layer_SetBeginScript(layer, s->m_beginScript.Get());
    Layer_SetEndScript(layer, s->m_endScript.Get());
    if (Layer_HasBeginScript(layer) || Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
    // A name in the game data can be shared. Any other is copied, because each layer frees its
    // own.
    layer->m_pName = !s->m_pName || GameData_Contains(s->m_pName) ? s->m_pName : Common_CopyText(s->m_pName);
    for (CLayerElementBase* se = s->m_pFirstElement; se; se = se->m_pNext) {
      CLayerElementBase* copy = nullptr;
      switch (se->m_type) {
        case LAYER_ELEMENT_BACKGROUND: {
          auto* src = static_cast<CLayerBackgroundElement*>(se);
          if (!src->m_pBackground) break;
          auto* e = Layer_NewBackgroundElement();
          e->m_pBackground = new CLayerBackgroundData(*src->m_pBackground);
          copy = e;
          break;
        }
        case LAYER_ELEMENT_INSTANCE: {
          auto* e = Layer_NewInstanceElement();
          // Only the id goes over: the copy must attach to an instance of its own room, not to the
          // source's.
          e->m_instanceId = static_cast<CLayerInstanceElement*>(se)->m_instanceId;
          copy = e;
          break;
        }
        case LAYER_ELEMENT_OLD_TILEMAP: {
          auto* src = static_cast<CLayerOldTilemapElement*>(se);
          if (!src->m_pTiles && !src->m_pFirstBlock) break;
          auto* e = TakeElement(g_Pools.oldTilemaps, LAYER_ELEMENT_OLD_TILEMAP);
          if (src->m_pTiles) {
            const int32_t n = src->m_tileCount;
            // Count, pointers and records share one block, so a single free releases them. With 2
            // tiles and 8-byte pointers the header takes 24 bytes, the records start at 24 and 72,
            // and the block is 120 bytes long.
            const size_t header = 8 + sizeof(uint8_t*) * size_t(n);
            e->m_pTiles = static_cast<uint8_t*>(KX_ALLOC(header + 48 * size_t(n)));
            std::memcpy(e->m_pTiles, &n, 4);
            auto** records = reinterpret_cast<uint8_t**>(e->m_pTiles + 8);
            auto* const* from = reinterpret_cast<uint8_t* const*>(src->m_pTiles + 8);
            for (int32_t i = 0; i < n; ++i) {
              // The pointers must lead into the new block, so they are worked out again and not
              // copied.
              records[i] = e->m_pTiles + header + 48 * size_t(i);
              std::memcpy(records[i], from[i], 48);
            }
            e->m_tileCount = n;
          }
          for (OldTileBlock* b = src->m_pFirstBlock; b; b = b->m_pNext) {
            OldTileBlock* nb = Layer_NewOldTileBlock();
            std::memcpy(nb->tiles, b->tiles, sizeof(b->tiles));
            nb->count = b->count;
            nb->m_pPrev = e->m_pLastBlock;
            if (e->m_pLastBlock)
              e->m_pLastBlock->m_pNext = nb;
            else
              e->m_pFirstBlock = nb;
            e->m_pLastBlock = nb;
            ++e->m_blockCount;
            // The tiles are in blocks already. If the element stayed unready, Layer_InitElement
            // would add those at m_pTiles a second time.
            e->m_ready = true;
          }
          copy = e;
          break;
        }
        case LAYER_ELEMENT_SPRITE: {
          auto* src = static_cast<CLayerSpriteElement*>(se);
          auto* e = Layer_NewSpriteElement();
          e->m_spriteIndex = src->m_spriteIndex;
          e->m_imageIndex = src->m_imageIndex;
          e->m_imageSpeed = src->m_imageSpeed;
          e->m_speedType = src->m_speedType;
          e->m_xscale = src->m_xscale;
          e->m_yscale = src->m_yscale;
          e->m_angle = src->m_angle;
          e->m_blend = src->m_blend;
          e->m_alpha = src->m_alpha;
          e->m_x = src->m_x;
          e->m_y = src->m_y;
          // Playback starts from the source's current image, not from its head position.
          e->m_headPosition = src->m_imageIndex;
          copy = e;
          break;
        }
        case LAYER_ELEMENT_TILEMAP: {
          auto* src = static_cast<CLayerTilemapElement*>(se);
          auto* e = Layer_NewTilemapElement();
          e->m_tileset = src->m_tileset;
          e->m_x = src->m_x;
          e->m_y = src->m_y;
          e->m_width = src->m_width;
          e->m_height = src->m_height;
          e->m_frame = src->m_frame;
          // Negative sizes become 0 before the conversion, where -1 would turn into a huge number.
          const size_t cells = size_t(src->m_width > 0 ? src->m_width : 0) * size_t(src->m_height > 0 ? src->m_height : 0);
          if (src->m_pTiles && cells) {
            // The copy gets its own cells, even when the source's lie in the game data, so
            // changing tiles in one room leaves the other as it was.
            e->m_pTiles = static_cast<uint32_t*>(KX_ALLOC(cells * 4));
            std::memcpy(e->m_pTiles, src->m_pTiles, cells * 4);
          }
          copy = e;
          break;
        }
        case LAYER_ELEMENT_PARTICLE: {
          auto* e = Layer_NewParticleSystemElement();
          e->m_systemIndex = static_cast<CLayerParticleElement*>(se)->m_systemIndex;
          copy = e;
          break;
        }
        case LAYER_ELEMENT_TILE: copy = CopyWhole(Layer_NewTileElement(), static_cast<CLayerTileElement*>(se)); break;
        case LAYER_ELEMENT_SEQUENCE:
          copy = CopyWhole(Layer_NewSequenceElement(), static_cast<CLayerSequenceElement*>(se));
          break;
        default: break;
      }
      // Reached with null for a background without data, an old tile map without tiles, or an
      // unknown kind: such elements are left out of the copy.
      if (!copy) continue;
      copy->m_id = se->m_id;
      copy->m_pName = se->m_pName;
      Layer_LinkElement(target, layer, copy, false);
    }
    // The source is sorted by depth already, so adding each layer at the end keeps the order
    // without a search.
    LinkLayerAfter(target, target->m_layers.last, layer);
    MapInsert(target->m_layers.layerMap, layer->m_id, layer);
  }
}
