// Room layers: in the newer-runtime mode every room holds a list of layers
// sorted by ascending depth, and every layer a list of elements (backgrounds,
// instances, legacy tile lists, sprites, tile maps, particle systems, tiles,
// sequences). Records come from per-kind pools and go back to them.
//
// Invariants:
// - A room's layer list is sorted by depth; among equal depths the layer
//   added last comes last. Drawing walks the list from its deep end.
// - While instances are attached, a layer lists its active instances' elements
//   first, then its other elements, then the elements of deactivated instances.
// - Every element of a room is in the room's element map under its id; an
//   instance element also in the instance-element map under its instance id.
// - A ready instance element points at its instance, and the instance carries
//   the on-layer flag and the layer's id.
// Rooms of the older model have no layers; every operation then does nothing.
#pragma once
#include <cstdint>

#include "anim/slot_ref.h"
#include "base/hash_map.h"
#include "value/gc.h"
#include "value/rvalue.h"

class CInstance;
class CLayer;
class CRoom;
class IBuffer;
struct CLayerElementBase;

enum : int32_t {
  LAYER_ELEMENT_BACKGROUND = 1,
  LAYER_ELEMENT_INSTANCE = 2,
  LAYER_ELEMENT_OLD_TILEMAP = 3,
  LAYER_ELEMENT_SPRITE = 4,
  LAYER_ELEMENT_TILEMAP = 5,
  LAYER_ELEMENT_PARTICLE = 6,
  LAYER_ELEMENT_TILE = 7,
  LAYER_ELEMENT_SEQUENCE = 8,
};

// The head of every element.
struct CLayerElementBase {
  int32_t m_type = 0;
  int32_t m_id = -1;
  bool m_ready = false;
  const char* m_pName = nullptr;  // never owned by the element
  CLayer* m_pLayer = nullptr;
  CLayerElementBase* m_pNext = nullptr;
  CLayerElementBase* m_pPrev = nullptr;
};

// The settings of a background element.
struct CLayerBackgroundData {
  bool visible = true;
  bool foreground = false;
  int32_t sprite = -1;
  bool htiled = false;
  bool vtiled = false;
  float xscale = 1;
  float yscale = 1;
  bool stretch = false;
  int32_t blend = -1;  // colour in the low 24 bits
  float alpha = 1;
  float imageIndex = 0;
  float imageSpeed = 1;
  int32_t speedType = 0;  // 0 frames per second, 1 frames per game step
};

struct CLayerBackgroundElement : CLayerElementBase {
  CLayerBackgroundData* m_pBackground = nullptr;  // owned
};

struct CLayerInstanceElement : CLayerElementBase {
  int32_t m_instanceId = -1;
  CInstance* m_pInstance = nullptr;  // set only while ready
};

// One run-time legacy tile of a legacy tile list.
struct OldTileEntry {
  float x, y;
  int32_t background, left, top, width, height;
  float depth;
  int32_t id;
  float xscale, yscale;
  int32_t colour;
  float alpha;
  bool visible;
};

struct OldTileBlock {
  OldTileEntry tiles[32];
  int32_t count = 0;
  OldTileBlock* m_pNext = nullptr;
  OldTileBlock* m_pPrev = nullptr;
};

struct CLayerOldTilemapElement : CLayerElementBase {
  // One owned block: the count, that many record pointers, the 48-byte records.
  uint8_t* m_pTiles = nullptr;
  int32_t m_tileCount = 0;
  OldTileBlock* m_pFirstBlock = nullptr;
  OldTileBlock* m_pLastBlock = nullptr;
  int32_t m_blockCount = 0;
};

struct CLayerSpriteElement : CLayerElementBase {
  int32_t m_spriteIndex = -1;
  float m_headPosition = 0;
  float m_headDirection = 1;
  float m_imageIndex = 0;
  float m_imageSpeed = 1;
  int32_t m_speedType = 0;
  float m_xscale = 1;
  float m_yscale = 1;
  float m_angle = 0;
  uint32_t m_blend = 0xFFFFFFFF;
  float m_alpha = 1;
  float m_x = 0;
  float m_y = 0;
};

struct CLayerTilemapElement : CLayerElementBase {
  int32_t m_tileset = -1;  // background index
  float m_x = 0;
  float m_y = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  float m_frame = 0;
  uint32_t* m_pTiles = nullptr;  // width x height words; owned unless inside the game data
  uint32_t m_mask = 0x7fffffff;
};

struct CLayerParticleElement : CLayerElementBase {
  int32_t m_systemIndex = -1;
};

struct CLayerTileElement : CLayerElementBase {
  bool m_visible = true;
  int32_t m_index = -1;  // sprite or background
  float m_x = 0;
  float m_y = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  float m_xscale = 1;
  float m_yscale = 1;
  float m_saveOnly = 0;  // carried only by game saves
  uint32_t m_blend = 0xFFFFFFFF;
  float m_alpha = 1;
  int32_t m_left = 0;
  int32_t m_top = 0;
};

struct CLayerSequenceElement : CLayerElementBase {
  SlotRef m_sequence;  // the sequence it plays; names none once that is destroyed
  int32_t m_instanceId = -1;
  float m_speedScale = 1;
  int32_t m_speedType = 0;
  float m_xscale = 1;
  float m_yscale = 1;
  float m_angle = 0;
  uint32_t m_blend = 0xFFFFFFFF;
  float m_alpha = 1;
  float m_x = 0;
  float m_y = 0;
  float m_headPosition = 0;
};

class CLayer {
 public:
  int32_t m_id = -1;
  int32_t m_depth = 0;
  float m_x = 0;
  float m_y = 0;
  float m_hspeed = 0;
  float m_vspeed = 0;
  bool m_visible = true;
  bool m_destroying = false;
  bool m_dynamic = false;
  const char* m_pName = nullptr;  // owned unless inside the game data
  // A script index (-1 none) or a function object, each slot holding its
  // own value (RootedValue).
  RootedValue m_beginScript{RValue_Real(-1)};
  RootedValue m_endScript{RValue_Real(-1)};
  int32_t m_shader = -1;
  CLayerElementBase* m_pFirstElement = nullptr;
  CLayerElementBase* m_pLastElement = nullptr;
  int32_t m_elementCount = 0;
  CLayer* m_pNext = nullptr;
  CLayer* m_pPrev = nullptr;
  uint32_t m_walkMark = 0;  // the mark of the last drawing walk that visited it (draw/layer_draw)
};

// The layer fields of a room.
struct RoomLayers {
  CLayer* first = nullptr;
  CLayer* last = nullptr;
  int32_t count = 0;
  CHashMap<int32_t, CLayer*> layerMap;
  CHashMap<int32_t, CLayerElementBase*> elementMap;
  CLayerElementBase* cachedElement = nullptr;
  CHashMap<int32_t, CLayerInstanceElement*> instanceElementMap;
  int32_t* sequenceElements = nullptr;  // owned
  int32_t sequenceCount = 0;
  int32_t sequenceCapacity = 0;
};

// The most cells a tile map of a game file may have: its words must fit a
// file that 32-bit offsets address. The loader refuses a larger map; the
// game builder refuses it at its line.
constexpr uint64_t kTilemapMaxCells = 0x3FFFFFFF;
// Whether a map of w x h cells stays within that bound; a side below 1
// makes no cells. A script's map is held to it as a file's is.
inline bool Layer_TilemapFits(int32_t w, int32_t h) {
  return w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) <= kTilemapMaxCells;
}

// Process-wide state of the layer system.
struct LayerGlobals {
  int32_t nextElementId = 0;
  int32_t lastLayerId = 0;
  int32_t highestLoadedId = 0;
  bool layerIdsWrapped = false;  // the layer ids went past the largest int32 and start again at 1
  int32_t targetRoom = -1;  // room index the layer built-ins act on; -1 the current room
  bool forceDepth = false;
  float forcedDepth = 0;  // within -16000..16000
  uint32_t tilemapGlobalMask = 0x7fffffff;
  CInstance* scriptInstance = nullptr;  // self of layer scripts; made on first need
  bool poolsReady = false;
  // Advances whenever an element or a layer leaves its list: walks that run
  // scripts between elements look their place up again when it moved.
  uint32_t changeStamp = 0;
  // The mark of the latest drawing walk over the layers (never 0).
  uint32_t walkMark = 0;
};
extern LayerGlobals g_Layers;

// ---- pools -----------------------------------------------------------------------
void Layer_InitPools();
CLayer* Layer_NewLayer();
CLayerBackgroundElement* Layer_NewBackgroundElement();
CLayerInstanceElement* Layer_NewInstanceElement();
CLayerSpriteElement* Layer_NewSpriteElement();
CLayerTilemapElement* Layer_NewTilemapElement();
CLayerParticleElement* Layer_NewParticleSystemElement();
CLayerTileElement* Layer_NewTileElement();
CLayerSequenceElement* Layer_NewSequenceElement();
OldTileBlock* Layer_NewOldTileBlock();

// ---- layers ----------------------------------------------------------------------
CLayer* Layer_CreateLayer(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth);
// A new named layer at a depth; its id (-1 without a room).
int32_t Layer_Create(CRoom* room, int32_t depth, const char* name);
void Layer_AddToRoom(CRoom* room, CLayer* layer);
CLayer* Layer_FindById(CRoom* room, int32_t id);
// Compared without ASCII case; unnamed layers never match.
CLayer* Layer_FindByName(CRoom* room, const char* name);
CLayer* Layer_FindByDepth(CRoom* room, int32_t depth, bool dynamicOnly);
// The room layer built-ins act on: the chosen room, else the current room.
CRoom* Layer_GetTargetRoom();
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void Layer_SetName(CLayer* layer, const char* name);
void Layer_Destroy(CRoom* room, int32_t id);
void Layer_SetBeginScript(CLayer* layer, const RValue* value);
void Layer_SetEndScript(CLayer* layer, const RValue* value);
bool Layer_HasBeginScript(const CLayer* layer);
bool Layer_HasEndScript(const CLayer* layer);
// Makes the layer-script instance when it does not exist.
void Layer_EnsureScriptInstance();
// Frees the room's layers and elements (instances are kept).
void Layer_ClearRoom(CRoom* room);
void Layer_SetHighestLoadedId(int32_t id);
// Whether the layer is being removed (it then holds no new instances).
bool Layer_IsBeingRemoved(CLayer* layer);
int32_t Layer_GetDepth(CLayer* layer);
int32_t Layer_GetId(CLayer* layer);
// The name a carried instance keeps of its layer: null when there is no such
// layer or it is a dynamic layer.
const char* Layer_CarriedName(CRoom* room, int32_t layerId);

// ---- elements --------------------------------------------------------------------
// Gives the element a new id and links it at the end of the layer (started
// when `initialise`); the id, or -1 without a room, a layer or an element:
// the element is then not taken and stays the caller's.
[[nodiscard]] int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool initialise);
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool initialise,
                                bool dynamic);
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool atEnd);
CLayerElementBase* Layer_FindElement(CRoom* room, int32_t id, CLayer** layer = nullptr);
// A new element id: the next of the process-wide counter that the room
// holds no element of.
int32_t Layer_NewElementId(CRoom* room);
CLayerElementBase* Layer_FindElementByName(CLayer* layer, const char* name);
CLayerElementBase* Layer_FindElementInLayer(CLayer* layer, int32_t id);
void Layer_MoveElement(CRoom* room, CLayerElementBase* element, CLayer* target);
void Layer_FreeElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance);
void Layer_DeleteElement(CRoom* room, int32_t id, bool dropEmptyDynamic, bool destroyInstance);

// Resizes a tile map's grid to w x h cells (each at least 1): the top-left
// block the two sizes share keeps its words, new cells are empty.
// False, the map as it was, when the new size passes Layer_TilemapFits.
[[nodiscard]] bool Layer_ResizeTilemap(CLayerTilemapElement* map, int32_t width, int32_t height);

// ---- instances on layers and run-time state --------------------------------------
// Puts an instance that is on no layer onto the layer its layer id names,
// else onto a dynamic layer at its depth.
void Layer_AddInstance(CRoom* room, CInstance* inst);
// Puts the instance on the layer; nothing when it is already on one.
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* inst);
// Takes the instance off its layer and clears its on-layer flag.
void Layer_RemoveInstance(CRoom* room, CInstance* inst);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* inst);
void Layer_RemoveInstanceElement(CRoom* room, CLayer* layer, int32_t instanceId);
// The id of the layer holding the room's instance element for an instance id, -1 for none.
int32_t Layer_FindInstanceLayerId(CRoom* room, int32_t instanceId);
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* inst);
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* inst);
void Layer_SortDeactivatedToEnd(CLayer* layer);
void Layer_InitElement(CRoom* room, CLayer* layer, CLayerElementBase* element);
void Layer_ReleaseElementRuntime(CRoom* room, CLayerElementBase* element);
// Room entry and exit steps of the current room's layers (newer-runtime mode).
void Layer_PrepareRoom();
void Layer_EndRoom();

// ---- room layer data ---------------------------------------------------------------
// Reads the room record's layer list (record version 2 and up); every offset
// and count is checked against the game image.
void Layer_LoadRoomLayers(CRoom* room, const uint8_t* layerList);
// Gives a room copy the layers of its source.
void Layer_CopyRoomLayers(CRoom* copy, CRoom* source);
// The layer list of a room record in a game save: the count, then every
// layer in list order.
void Layer_WriteRoomToSave(CRoom* room, IBuffer* buffer);
// Reads one saved layer and adds it to the room; false when the record
// cannot be read.
[[nodiscard]] bool Layer_ReadFromSave(CRoom* room, IBuffer* buffer);
// The thirteen saved values of one background element.
void LayerBackground_Read(CLayerBackgroundData* settings, IBuffer* buffer);
