// Layers in game saves. A room's record holds its layer count and then each
// layer in list order (typed fields, booleans as s32 0 or 1):
//
//   s32 id; string name; s32 depth; f32 x, y, hspeed, vspeed; s32 visible,
//   dynamic; s32 begin script, end script (the script index, -1 for a
//   method); s32 shader;
//   s32 background count, then each: visible, foreground, sprite, htiled,
//     vtiled s32; xscale, yscale f32; stretch, blend s32; alpha, image
//     index, image speed f32; speed type s32;
//   s32 tile map count, then each: tile set s32; name string; x, y f32;
//     width, height s32; frame f32; width x height words u32; mask u32;
//   s32 sprite count, then each: sprite s32; image speed f32; speed type
//     s32; xscale, yscale, angle f32; blend u32; alpha, x, y f32;
//   s32 tile count, then each: visible, sprite s32; x, y f32; width, height
//     s32; xscale, yscale, the save-only float f32; blend u32; alpha f32;
//     left, top s32.
//
// Element ids, sprite image indices and the instance, particle, sequence and
// legacy tile list elements are not saved; read elements get fresh ids.
#include <cstring>

#include "base/memory_manager.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/save_fields.h"

using namespace save_fields;

namespace {

// Texts of tile map names read from saves: elements never free their names,
// so these live as long as the program.
struct SavedNames {
  char** names = nullptr;
  int32_t count = 0, capacity = 0;
};
SavedNames g_savedNames;

const char* KeepName(char* name) {
  SavedNames& s = g_savedNames;
  if (s.count == s.capacity) {
    s.capacity = s.capacity ? s.capacity * 2 : 16;
    s.names = static_cast<char**>(KX_REALLOC(s.names, sizeof(char*) * size_t(s.capacity)));
  }
  return s.names[s.count++] = name;
}

int32_t ScriptIndex(const RValue& v) { return v.Kind() == KIND_OBJECT ? -1 : RValue_ToInt32(&v); }

int32_t CountOf(const CLayer* layer, int32_t kind) {
  int32_t n = 0;
  for (const CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext) n += e->m_type == kind;
  return n;
}

template <typename T, typename F>
void EachOf(const CLayer* layer, int32_t kind, F write) {
  for (const CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext)
    if (e->m_type == kind) write(static_cast<const T*>(e));
}

void AddRead(CRoom* room, CLayer* layer, CLayerElementBase* e) {
  e->m_id = Layer_NewElementId(room);
  Layer_LinkElement(room, layer, e, false);
  if (room == Room_Current()) Layer_InitElement(room, layer, e);
}

}  // namespace

void LayerBackground_Read(CLayerBackgroundData* b, IBuffer* buffer) {
  b->visible = ReadBool(buffer);
  b->foreground = ReadBool(buffer);
  b->sprite = ReadS32(buffer);
  b->htiled = ReadBool(buffer);
  b->vtiled = ReadBool(buffer);
  b->xscale = ReadF32(buffer);
  b->yscale = ReadF32(buffer);
  b->stretch = ReadBool(buffer);
  b->blend = ReadS32(buffer);
  b->alpha = ReadF32(buffer);
  b->imageIndex = ReadF32(buffer);
  b->imageSpeed = ReadF32(buffer);
  b->speedType = ReadS32(buffer);
}

void Layer_WriteRoomToSave(CRoom* room, IBuffer* b) {
  S32(b, room ? room->m_layers.count : 0);
  if (!room) return;
  for (const CLayer* l = room->m_layers.first; l; l = l->m_pNext) {
    S32(b, l->m_id);
    (void)b->WriteString(l->m_pName);  // (the save stream marks a failure)
    S32(b, l->m_depth);
    F32(b, l->m_x);
    F32(b, l->m_y);
    F32(b, l->m_hspeed);
    F32(b, l->m_vspeed);
    Bool(b, l->m_visible);
    Bool(b, l->m_dynamic);
    S32(b, ScriptIndex(*l->m_beginScript.Get()));
    S32(b, ScriptIndex(*l->m_endScript.Get()));
    S32(b, l->m_shader);

    S32(b, CountOf(l, LAYER_ELEMENT_BACKGROUND));
    EachOf<CLayerBackgroundElement>(l, LAYER_ELEMENT_BACKGROUND, [&](const CLayerBackgroundElement* e) {
      static const CLayerBackgroundData kNone{};
      const CLayerBackgroundData& g = e->m_pBackground ? *e->m_pBackground : kNone;
      Bool(b, g.visible);
      Bool(b, g.foreground);
      S32(b, g.sprite);
      Bool(b, g.htiled);
      Bool(b, g.vtiled);
      F32(b, g.xscale);
      F32(b, g.yscale);
      Bool(b, g.stretch);
      S32(b, g.blend);
      F32(b, g.alpha);
      F32(b, g.imageIndex);
      F32(b, g.imageSpeed);
      S32(b, g.speedType);
    });

    S32(b, CountOf(l, LAYER_ELEMENT_TILEMAP));
    EachOf<CLayerTilemapElement>(l, LAYER_ELEMENT_TILEMAP, [&](const CLayerTilemapElement* e) {
      S32(b, e->m_tileset);
      (void)b->WriteString(e->m_pName);  // (the save stream marks a failure)
      F32(b, e->m_x);
      F32(b, e->m_y);
      const bool cells = e->m_pTiles && e->m_width > 0 && e->m_height > 0;
      S32(b, cells ? e->m_width : 0);
      S32(b, cells ? e->m_height : 0);
      F32(b, e->m_frame);
      if (cells)
        for (size_t i = 0, n = size_t(e->m_width) * size_t(e->m_height); i < n; ++i) U32(b, e->m_pTiles[i]);
      U32(b, e->m_mask);
    });

    S32(b, CountOf(l, LAYER_ELEMENT_SPRITE));
    EachOf<CLayerSpriteElement>(l, LAYER_ELEMENT_SPRITE, [&](const CLayerSpriteElement* e) {
      S32(b, e->m_spriteIndex);
      F32(b, e->m_imageSpeed);
      S32(b, e->m_speedType);
      F32(b, e->m_xscale);
      F32(b, e->m_yscale);
      F32(b, e->m_angle);
      U32(b, e->m_blend);
      F32(b, e->m_alpha);
      F32(b, e->m_x);
      F32(b, e->m_y);
    });

    S32(b, CountOf(l, LAYER_ELEMENT_TILE));
    EachOf<CLayerTileElement>(l, LAYER_ELEMENT_TILE, [&](const CLayerTileElement* e) {
      Bool(b, e->m_visible);
      S32(b, e->m_index);
      F32(b, e->m_x);
      F32(b, e->m_y);
      S32(b, e->m_width);
      S32(b, e->m_height);
      F32(b, e->m_xscale);
      F32(b, e->m_yscale);
      F32(b, e->m_saveOnly);
      U32(b, e->m_blend);
      F32(b, e->m_alpha);
      S32(b, e->m_left);
      S32(b, e->m_top);
    });
  }
}

bool Layer_ReadFromSave(CRoom* room, IBuffer* b) {
  if (!room) return false;
  if (!g_Layers.poolsReady) Layer_InitPools();
  CLayer* layer = Layer_NewLayer();
  layer->m_id = ReadS32(b);
  layer->m_pName = ReadText(b);
  layer->m_depth = ReadS32(b);
  layer->m_x = ReadF32(b);
  layer->m_y = ReadF32(b);
  layer->m_hspeed = ReadF32(b);
  layer->m_vspeed = ReadF32(b);
  layer->m_visible = ReadBool(b);
  layer->m_dynamic = ReadBool(b);
  const RValue begin = RValue_Real(ReadS32(b)), end = RValue_Real(ReadS32(b));
  Layer_SetBeginScript(layer, &begin);
  Layer_SetEndScript(layer, &end);
  if (Layer_HasBeginScript(layer) || Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
  layer->m_shader = ReadS32(b);
  Layer_AddToRoom(room, layer);

  const int32_t backgrounds = ReadCount(b, 13 * 4);
  if (backgrounds < 0) return false;
  for (int32_t i = 0; i < backgrounds; ++i) {
    auto* e = Layer_NewBackgroundElement();
    e->m_pBackground = new CLayerBackgroundData();
    LayerBackground_Read(e->m_pBackground, b);
    AddRead(room, layer, e);
  }

  // The least a tile map takes: seven four-byte fields and an empty name.
  const int32_t maps = ReadCount(b, 7 * 4 + 1);
  if (maps < 0) return false;
  for (int32_t i = 0; i < maps; ++i) {
    auto* e = Layer_NewTilemapElement();
    e->m_tileset = ReadS32(b);
    e->m_pName = KeepName(ReadText(b));
    e->m_x = ReadF32(b);
    e->m_y = ReadF32(b);
    const int32_t w = ReadS32(b), h = ReadS32(b);
    e->m_frame = ReadF32(b);
    const int64_t cells = int64_t(w) * int64_t(h);
    // The words must be in the save: a damaged size never asks for a block.
    if (w < 0 || h < 0 || cells > int64_t(b->BytesLeft() / 4)) {
      AddRead(room, layer, e);  // without cells: it goes with the room
      return false;
    }
    e->m_width = w;
    e->m_height = h;
    if (cells) {
      e->m_pTiles = static_cast<uint32_t*>(KX_ALLOC(size_t(cells) * 4));
      for (int64_t c = 0; c < cells; ++c) e->m_pTiles[c] = ReadU32(b);
    }
    e->m_mask = ReadU32(b);
    AddRead(room, layer, e);
  }

  const int32_t sprites = ReadCount(b, 10 * 4);
  if (sprites < 0) return false;
  for (int32_t i = 0; i < sprites; ++i) {
    auto* e = Layer_NewSpriteElement();
    e->m_spriteIndex = ReadS32(b);
    e->m_imageSpeed = ReadF32(b);
    e->m_speedType = ReadS32(b);
    e->m_xscale = ReadF32(b);
    e->m_yscale = ReadF32(b);
    e->m_angle = ReadF32(b);
    e->m_blend = ReadU32(b);
    e->m_alpha = ReadF32(b);
    e->m_x = ReadF32(b);
    e->m_y = ReadF32(b);
    AddRead(room, layer, e);
  }

  const int32_t tiles = ReadCount(b, 13 * 4);
  if (tiles < 0) return false;
  for (int32_t i = 0; i < tiles; ++i) {
    auto* e = Layer_NewTileElement();
    e->m_visible = ReadBool(b);
    e->m_index = ReadS32(b);
    e->m_x = ReadF32(b);
    e->m_y = ReadF32(b);
    e->m_width = ReadS32(b);
    e->m_height = ReadS32(b);
    e->m_xscale = ReadF32(b);
    e->m_yscale = ReadF32(b);
    e->m_saveOnly = ReadF32(b);
    e->m_blend = ReadU32(b);
    e->m_alpha = ReadF32(b);
    e->m_left = ReadS32(b);
    e->m_top = ReadS32(b);
    AddRead(room, layer, e);
  }
  return true;
}
