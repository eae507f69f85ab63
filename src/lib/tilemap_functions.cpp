// Tile maps and tile words from scripts. A tile map argument is an element id
// that must name a tile map of the target room. Words and masks come back as
// unsigned 32-bit numbers, the tile_set_ results as signed ones. Cells
// outside the map are never read or written.
#include "lib/tilemap_functions.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/saturate.h"
#include "assets/background.h"
#include "draw/tilemap_draw.h"
#include "gfx/graphics_core.h"
#include "gfx/transform_stack.h"
#include "value/arg_readers.h"
#include "value/script_error.h"
#include "world/layer_args.h"
#include "world/room.h"

namespace {

using Args = RValue*;

// Reads and changes tile maps and their cells for scripts, draws them, and takes tile words apart.
// Apart from F_TilemapGetGlobalMask, the handlers first store a default result (-1, 0 or false)
// and then check the argument count, so an early return leaves that default standing. Map handlers
// next look up the element through Map and Target; the pixel ones turn a room position into a cell
// with FindPixelCell before they touch the words through Cell. The tile word handlers need no map
// and compute from their arguments alone. The one state shared between calls, besides the maps
// themselves, is the global mask in g_Layers, which IndexInSet applies when cells are set.
CRoom* Target() { return Layer_GetTargetRoom(); }

// The element id is read from argument 0, so a handler that uses this must take its map first. A
// caller that needs the layer's offset passes layer to receive it; the others leave it null.
CLayerTilemapElement* Map(RValue* args, CLayer** layer = nullptr) {
  return LayerArgs_ElementOf<CLayerTilemapElement>(Target(), args, 0, LAYER_ELEMENT_TILEMAP, layer);
}

bool CountOk(const char* name, int argc, int count) { return LayerArgs_Count(name, argc, count); }

// The old value is released before the slot is overwritten, since the assignment replaces the
// whole RValue.
void SetBool(RValue* result, bool b) {
  RValue_Free(result);
  *result = RValue_Bool(b);
}

// Both axes are tested because Cell works on one flat array: on a map 10 wide, column 10 of row 0
// would land on index 10, which is column 0 of row 1.
bool InMap(const CLayerTilemapElement* m, int32_t cx, int32_t cy) {
  return cx >= 0 && cx < m->m_width && cy >= 0 && cy < m->m_height;
}

// Cells lie row by row. The caller must have made sure that m_pTiles is not null and that the cell
// is inside the map, as nothing is checked here.
uint32_t& Cell(CLayerTilemapElement* m, int32_t cx, int32_t cy) {
  // The factors are widened before the multiplication, so the index is not computed in 32-bit
  // signed arithmetic, where a large map could overflow it.
  return m->m_pTiles[size_t(cy) * size_t(m->m_width) + size_t(cx)];
}

// Whether the word's tile index, seen through the masks, names a tile of the set.
bool IndexInSet(const CLayerTilemapElement* m, const CBackground* set, uint32_t word) {
  // Only the comparison is masked; callers store the word as given. If the masks hide all index
  // bits, the index tested is 0, which passes for any set that has a tile.
  const uint32_t index = word & m->m_mask & g_Layers.tilemapGlobalMask & TILE_INDEX_MASK;
  // The count is tested for being positive first, because a negative one cast to unsigned would
  // become huge and let any index through.
  return set->m_tileCount > 0 && index < uint32_t(set->m_tileCount);
}

// The cell under a room position for the pixel built-ins: the map with its
// layer, its words and its tile set found, reporting each miss with the
// built-in's texts; false when nothing is to be done (the default stands).
struct PixelCell {
  // FindPixelCell fills this only when it returns true; the pointers are borrowed from the room
  // and the asset, not owned. The cell may still need ClampToMap before it is used as an index.
  CLayerTilemapElement* map;
  CBackground* set;
  int32_t cx, cy;
};
// positionArg is the index of the x argument, with y right after it: 1 for the getters, 2 for
// tilemap_set_at_pixel, whose argument 1 is the word. corruptedHasNewline only picks between two
// spellings of the error texts.
bool FindPixelCell(RValue* args, int positionArg, const char* name, bool corruptedHasNewline, PixelCell* out) {
  CLayer* layer = nullptr;
  CLayerTilemapElement* m = Map(args, &layer);
  if (!m || !layer) {
    ErrorConsole->Output("%s() - couldn't find specified tilemap\n", name);
    return false;
  }
  if (!m->m_pTiles) {
    VM_Error(corruptedHasNewline ? "%s() - tilemap element corrupted\n" : "%s() - tilemap element corrupted", name);
    return false;
  }
  CBackground* set = Background_Data(m->m_tileset);
  // The tile sizes must be positive because they are divisors further down and also give the map's
  // extent in pixels.
  if (!set || set->m_tileWidth <= 0 || set->m_tileHeight <= 0) {
    VM_Error(corruptedHasNewline ? "%s() - could not find tileset for this map\n"
                                 : "%s() - could not find tileset for this map",
             name);
    return false;
  }
  // The map's position is relative to its layer, so the two offsets add up: a layer at x 20 and a
  // map at x 100 put the left edge at 120.
  const float ox = m->m_x + layer->m_x, oy = m->m_y + layer->m_y;
  // The map's size in pixels, in 32 bits (a size past them wraps).
  const int32_t w = Wrap_MulInt32(m->m_width, set->m_tileWidth), h = Wrap_MulInt32(m->m_height, set->m_tileHeight);
  const float lx = KXGetFloat(args, positionArg) - ox, ly = KXGetFloat(args, positionArg + 1) - oy;
  // The far edges are excluded: with 10 columns of 16 pixels, a local x of 160 is already off the
  // map. A width or height of 0 leaves no position that passes.
  if (!(lx >= 0 && lx < float(w) && ly >= 0 && ly < float(h))) return false;  // NaN lies on no map
  const float rx = 1.0f / float(set->m_tileWidth), ry = 1.0f / float(set->m_tileHeight);
  out->map = m;
  out->set = set;
  // With tiles 16 wide and the left edge at 120, a room x of 155 gives 35 local pixels, 35 / 16 =
  // 2.19, and so column 2.
  out->cx = int32_t(std::floor(lx * rx));
  out->cy = int32_t(std::floor(ly * ry));
  return true;
}

// Bounded to the map (at the far edge the product can reach the width).
void ClampToMap(PixelCell* c) {
  // The upper bound is applied before the lower one, so the result is never below 0. FindPixelCell
  // has only let positions on the map through, so width and height are at least 1 here.
  if (c->cx > c->map->m_width - 1) c->cx = c->map->m_width - 1;
  if (c->cy > c->map->m_height - 1) c->cy = c->map->m_height - 1;
  if (c->cx < 0) c->cx = 0;
  if (c->cy < 0) c->cy = 0;
}

// Shared body of the property getters. field runs only once the map is found, so it may read the
// element without a null test; a missing map leaves -1 and prints missWarning if there is one.
template <typename F>
void MapGetter(RValue* result, int argc, Args args, const char* name, const char* missWarning, F field) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk(name, argc, 1)) return;
  CLayerTilemapElement* m = Map(args);
  if (!m) {
    if (missWarning) ErrorConsole->Output("%s", missWarning);
    return;
  }
  LayerArgs_SetReal(result, field(m));
}

// A map of more cells than a game file may hold is refused, before anything
// is allocated.
void TooManyCells(const char* name, int32_t w, int32_t h) {
  // The cast matches the %llu in the text whatever integer type the constant has.
  VM_Error("%s() - a tile map of %d x %d cells is too large (at most %llu)", name, int(w), int(h),
           static_cast<unsigned long long>(kTilemapMaxCells));
}

// Passes on the refusal of a size as a script error. The width setter hands in the current height
// and the height setter the current width, so one axis changes at a time.
void Resize(const char* name, CLayerTilemapElement* m, int32_t w, int32_t h) {
  if (!Layer_ResizeTilemap(m, w, h)) TooManyCells(name, w, h);
}

// Shared body of the property setters. apply reads argument 1 itself, which is allowed because the
// count of 2 has been checked by then. The result stays -1 even when the value was set, so it
// tells a script nothing about success.
template <typename F>
void MapSetter(RValue* result, int argc, Args args, const char* name, const char* missWarning, F apply) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk(name, argc, 2)) return;
  CLayerTilemapElement* m = Map(args);
  if (!m) {
    if (missWarning) ErrorConsole->Output("%s", missWarning);
    return;
  }
  apply(m);
}

// The tile size belongs to the tile set, not to the map, so it is looked up anew at each call. A
// missing map leaves -1 without a message, while a map whose tile set is missing raises an error.
void TileSize(RValue* result, int argc, Args args, const char* name, bool width) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk(name, argc, 1)) return;
  CLayerTilemapElement* m = Map(args);
  if (!m) return;
  CBackground* set = Background_Data(m->m_tileset);
  if (!set) {
    VM_Error("%s() - could not find tileset for this map", name);
    return;
  }
  LayerArgs_SetReal(result, width ? set->m_tileWidth : set->m_tileHeight);
}

// Words are read unsigned, so the masking and flag tests work on plain bits with no sign to carry
// along.
uint32_t Word(RValue* args, int i) { return KXGetUint32(args, i); }

// make gets the word from argument 0 and may read argument 1 when count is 2, as it runs after the
// count check. The cast to int32_t gives the signed result: a word of 0xFFFFFFFF comes back as -1.
template <typename F>
void WordSetter(RValue* result, int argc, Args args, const char* name, int count, F make) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk(name, argc, count)) return;
  LayerArgs_SetReal(result, int32_t(make(Word(args, 0))));
}

// Shared body of the tile word queries. part sees the raw word, with neither the map's mask nor
// the global one applied.
template <typename F>
void WordGetter(RValue* result, int argc, Args args, const char* name, F part) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk(name, argc, 1)) return;
  LayerArgs_SetReal(result, part(Word(args, 0)));
}

// The flag is on above one half: 1 sets the bit, while 0.5, 0, negative numbers and NaN clear it.
// The other bits of the word are kept.
uint32_t WithFlag(uint32_t word, uint32_t bit, float flag) { return flag > 0.5f ? word | bit : word & ~bit; }

}  // namespace

// ---- tile map elements ----------------------------------------------------------------------

void F_LayerTilemapCreate(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_tilemap_create", argc, 6)) return;
  CRoom* room;
  // This also fills room, which LayerArgs_AddCreated needs at the end together with the layer.
  CLayer* layer = LayerArgs_CreatingLayer(
      args, &room, "layer_tilemap_create() - could not find specified layer in current room\n", false);
  if (!layer) return;
  // Negative sizes make a map without cells.
  // Every argument before anything is allocated: a conversion error must
  // leave nothing behind.
  const int32_t w = KXGetInt32Sat(args, 4), h = KXGetInt32Sat(args, 5);
  const int32_t tileset = KXGetInt32Sat(args, 3);
  const float x = KXGetFloat(args, 1), y = KXGetFloat(args, 2);
  // The size is tested before the product below is formed and before any memory is taken, so a
  // refused map needs no cleanup.
  if (!Layer_TilemapFits(w, h)) {
    TooManyCells("layer_tilemap_create", w, h);
    return;
  }
  // Either side being 0 or less gives no cells, and tiles then stays null; other handlers
  // recognise a map without cells by that null pointer.
  const size_t cells = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
  uint32_t* tiles = nullptr;
  if (cells) {
    tiles = static_cast<uint32_t*>(KX_ALLOC(cells * 4));
    if (!tiles) return;  // the allocator has reported the failure
    // Zero words have tile index 0, which F_TileGetEmpty reports as empty, so a new map starts out
    // blank.
    std::memset(tiles, 0, cells * 4);
  }
  // The element is made only after the cells were obtained, so a failed allocation leaves no
  // half-built element.
  auto* e = Layer_NewTilemapElement();
  e->m_tileset = tileset;
  e->m_x = x;
  e->m_y = y;
  // Negative sides become 0 but a positive one is kept even without cells: 5 by 0 stays 5 by 0,
  // and a later tilemap_set_height passes that 5 on as the width.
  e->m_width = cells ? w : (w > 0 ? w : 0);
  e->m_height = cells ? h : (h > 0 ? h : 0);
  e->m_pTiles = tiles;
  LayerArgs_AddCreated(result, room, layer, e);
}

// The result is -1 whether or not an element was removed.
void F_LayerTilemapDestroy(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_tilemap_destroy", argc, 1)) return;
  Layer_DeleteElement(Target(), KXGetInt32Sat(args, 0), true, false);
}

// The element is searched only in the given layer, so a tile map that lies on another layer counts
// as absent, and so does an element of another kind.
void F_LayerTilemapExists(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, 0);
  if (!CountOk("layer_tilemap_exists", argc, 2)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  if (!layer) {
    ErrorConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
    return;
  }
  CLayerElementBase* e = Layer_FindElementInLayer(layer, KXGetInt32Sat(args, 1));
  if (e && e->m_type == LAYER_ELEMENT_TILEMAP) LayerArgs_SetReal(result, 1);
}

// Looks in the layer for an element that bears the layer's own name and accepts it only if it is a
// tile map. A layer without a name has nothing to search by and leaves -1.
void F_LayerTilemapGetId(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_tilemap_get_id", argc, 1)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  if (!layer) {
    ErrorConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
    return;
  }
  if (!layer->m_pName) return;
  CLayerElementBase* e = Layer_FindElementByName(layer, layer->m_pName);
  if (e && e->m_type == LAYER_ELEMENT_TILEMAP) LayerArgs_SetReal(result, e->m_id);
}

// ---- properties -------------------------------------------------------------------------------

#define MAP_GETTER(handler, name, warning, expression)                           \
  void handler(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) { \
    MapGetter(result, argc, args, name, warning, [](const CLayerTilemapElement* m) { return double(expression); }); \
  }
// The conversion to double gives the differently typed fields one return type and keeps a full
// unsigned mask, so 0xFFFFFFFF reads as 4294967295. x and y are the map's own offset, without the
// layer's. Only the frame and mask getters print a message when the map is missing.
MAP_GETTER(F_TilemapGetWidth, "tilemap_get_width", nullptr, m->m_width)
MAP_GETTER(F_TilemapGetHeight, "tilemap_get_height", nullptr, m->m_height)
MAP_GETTER(F_TilemapGetX, "tilemap_get_x", nullptr, m->m_x)
MAP_GETTER(F_TilemapGetY, "tilemap_get_y", nullptr, m->m_y)
MAP_GETTER(F_TilemapGetTileset, "tilemap_get_tileset", nullptr, m->m_tileset)
MAP_GETTER(F_TilemapGetFrame, "tilemap_get_frame", "tilemap_get_frame() - couldn't find specified tilemap\n",
           m->m_frame)
MAP_GETTER(F_TilemapGetMask, "tilemap_get_mask", "tilemap_get_mask() - couldn't find specified tilemap\n", m->m_mask)
#undef MAP_GETTER

#define MAP_SETTER(handler, name, warning, statement)                            \
  void handler(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) { \
    MapSetter(result, argc, args, name, warning, [&](CLayerTilemapElement* m) { statement; }); \
  }
MAP_SETTER(F_TilemapX, "tilemap_x", nullptr, m->m_x = KXGetFloat(args, 1))
MAP_SETTER(F_TilemapY, "tilemap_y", nullptr, m->m_y = KXGetFloat(args, 1))
MAP_SETTER(F_TilemapTileset, "tilemap_tileset", nullptr, m->m_tileset = KXGetInt32Sat(args, 1))
MAP_SETTER(F_TilemapSetMask, "tilemap_set_mask", "tilemap_set_mask() - couldn't find specified tilemap\n",
           m->m_mask = KXGetUint32(args, 1))
MAP_SETTER(F_TilemapSetWidth, "tilemap_set_width", nullptr, Resize("tilemap_set_width", m, KXGetInt32Sat(args, 1), m->m_height))
MAP_SETTER(F_TilemapSetHeight, "tilemap_set_height", nullptr, Resize("tilemap_set_height", m, m->m_width, KXGetInt32Sat(args, 1)))
#undef MAP_SETTER

void F_TilemapGetTileWidth(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  TileSize(result, argc, args, "tilemap_get_tile_width", true);
}
void F_TilemapGetTileHeight(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  TileSize(result, argc, args, "tilemap_get_tile_height", false);
}

void F_TilemapGetGlobalMask(RValue* result, KXObjectBase*, KXObjectBase*, int, Args) {
  LayerArgs_SetReal(result, g_Layers.tilemapGlobalMask);
}
void F_TilemapSetGlobalMask(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("tilemap_set_global_mask", argc, 1)) return;
  // Takes effect for later index checks on any map, because IndexInSet combines it with the map's
  // own mask. Words already stored in cells are not changed.
  g_Layers.tilemapGlobalMask = KXGetUint32(args, 0);
}

// ---- cells --------------------------------------------------------------------------------------

void F_TilemapGet(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("tilemap_get", argc, 3)) return;
  CLayerTilemapElement* m = Map(args);
  if (!m) {
    ErrorConsole->Output("tilemap_get() - couldn't find specified tilemap\n");
    return;
  }
  if (!m->m_pTiles) {
    VM_Error("tilemap_get() - tilemap element corrupted");
    return;
  }
  const int32_t cx = KXGetInt32Sat(args, 1), cy = KXGetInt32Sat(args, 2);
  // A cell outside the map leaves -1, which no stored word can be mistaken for, since words are
  // returned unsigned.
  if (InMap(m, cx, cy)) LayerArgs_SetReal(result, Cell(m, cx, cy));
}

// The word is argument 1 and the cell follows in 2 and 3, unlike tilemap_get, where the cell comes
// first. True is returned only when the word was written.
void F_TilemapSet(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  SetBool(result, false);
  if (argc != 4) {
    VM_Error("tilemap_set() - wrong number of arguments\n");
    return;
  }
  CLayerTilemapElement* m = Map(args);
  if (!m) {
    ErrorConsole->Output("tilemap_set() - couldn't find specified tilemap\n");
    return;
  }
  // A map without cells is only reported on the console here, whereas tilemap_get raises a script
  // error for it.
  if (!m->m_pTiles) {
    ErrorConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    return;
  }
  const int32_t cx = KXGetInt32Sat(args, 2), cy = KXGetInt32Sat(args, 3);
  if (!InMap(m, cx, cy)) return;
  CBackground* set = Background_Data(m->m_tileset);
  const uint32_t word = Word(args, 1);
  // The index can be checked only against a set that was found; when the map has none, the word is
  // stored unchecked.
  if (set && !IndexInSet(m, set, word)) {
    ErrorConsole->Output("tilemap_set() - tile index outside tile set size\n");
    return;
  }
  Cell(m, cx, cy) = word;
  SetBool(result, true);
}

// Fills the whole map with one word, flags included, and does not compare its index with the tile
// set.
void F_TilemapClear(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("tilemap_clear", argc, 2)) return;
  CLayer* layer = nullptr;
  CLayerTilemapElement* m = Map(args, &layer);
  if (!m || !layer) return;
  if (!m->m_pTiles) {
    VM_Error("tilemap_clear() - tilemap element corrupted");
    return;
  }
  const uint32_t word = Word(args, 1);
  const size_t cells = size_t(m->m_width) * size_t(m->m_height);
  for (size_t i = 0; i < cells; ++i) m->m_pTiles[i] = word;
}

void F_TilemapGetAtPixel(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("tilemap_get_at_pixel", argc, 3)) return;
  PixelCell c;
  if (!FindPixelCell(args, 1, "tilemap_get_at_pixel", false, &c)) return;
  // Needed before Cell, because rounding in the scaled position could otherwise give an index one
  // past the last column or row.
  ClampToMap(&c);
  LayerArgs_SetReal(result, Cell(c.map, c.cx, c.cy));
}

void F_TilemapSetAtPixel(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  SetBool(result, false);
  if (!CountOk("tilemap_set_at_pixel", argc, 4)) return;
  PixelCell c;
  if (!FindPixelCell(args, 2, "tilemap_set_at_pixel", true, &c)) return;
  ClampToMap(&c);
  const uint32_t word = Word(args, 1);
  // FindPixelCell has already refused a map without a tile set, so c.set needs no null test,
  // unlike in F_TilemapSet.
  if (!IndexInSet(c.map, c.set, word)) {
    ErrorConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
    return;
  }
  Cell(c.map, c.cx, c.cy) = word;
  SetBool(result, true);
}

// Yields the column itself and does not read the cell. A position off the map leaves -1, which is
// no column.
void F_TilemapGetCellXAtPixel(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("tilemap_get_cell_x_at_pixel", argc, 3)) return;
  PixelCell c;
  if (FindPixelCell(args, 1, "tilemap_get_cell_x_at_pixel", false, &c)) LayerArgs_SetReal(result, c.cx);
}

void F_TilemapGetCellYAtPixel(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("tilemap_get_cell_y_at_pixel", argc, 3)) return;
  PixelCell c;
  if (FindPixelCell(args, 1, "tilemap_get_cell_y_at_pixel", false, &c)) LayerArgs_SetReal(result, c.cy);
}

// ---- drawing ------------------------------------------------------------------------------------

void F_DrawTile(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("draw_tile", argc, 5)) return;
  CBackground* set = Background_Data(KXGetInt32Sat(args, 0));
  if (!set) {
    ErrorConsole->Output("draw_tile() - couldn't find specified tilemap\n");
    return;
  }
  const uint32_t word = Word(args, 1);
  // No map is involved, so the index is compared without any mask. A count of 0 or less is treated
  // as 0, which refuses every index.
  if ((word & TILE_INDEX_MASK) >= uint32_t(set->m_tileCount > 0 ? set->m_tileCount : 0)) {
    ErrorConsole->Output("draw_tile() - tile index outside tile set count\n");
    return;
  }
  int area[4];
  GR_D3D_GetViewBounds(area);
  // Tile area and depth come from the current graphics state, so the call depends on the view and
  // depth in force when the script runs it.
  Tilemap_DrawTile(area, set, word, KXGetInt32Sat(args, 2), KXGetFloat(args, 3), KXGetFloat(args, 4), GR_3D_GetDepth());
}

// The position is taken from the arguments. A map without cells is a script error here, not an
// empty drawing.
void F_DrawTilemap(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("draw_tilemap", argc, 3)) return;
  CLayerTilemapElement* m = Map(args);
  if (!m) {
    ErrorConsole->Output("draw_tilemap() - couldn't find specified tilemap\n");
    return;
  }
  if (!m->m_pTiles) {
    VM_Error("draw_tilemap() - tilemap element corrupted");
    return;
  }
  int area[4];
  GR_D3D_GetViewBounds(area);
  Tilemap_Draw(area, nullptr, m, KXGetFloat(args, 1), KXGetFloat(args, 2), GR_3D_GetDepth());
}

// ---- tile words ---------------------------------------------------------------------------------

void F_TileSetEmpty(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // Clears the index only; mirror, flip and rotate bits survive, so the word may be nonzero and
  // still count as empty.
  WordSetter(r, argc, args, "tile_set_empty", 1, [](uint32_t w) { return w & ~TILE_INDEX_MASK; });
}
void F_TileSetIndex(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // The old index is cleared before the new one is merged in, since the bits would mix otherwise:
  // 5 | 2 gives 7.
  WordSetter(r, argc, args, "tile_set_index", 2, [&](uint32_t w) { return (w & ~TILE_INDEX_MASK) | Word(args, 1); });
}
void F_TileSetMirror(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WordSetter(r, argc, args, "tile_set_mirror", 2,
             [&](uint32_t w) { return WithFlag(w, TILE_MIRROR, KXGetFloat(args, 1)); });
}
void F_TileSetFlip(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WordSetter(r, argc, args, "tile_set_flip", 2, [&](uint32_t w) { return WithFlag(w, TILE_FLIP, KXGetFloat(args, 1)); });
}
void F_TileSetRotate(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WordSetter(r, argc, args, "tile_set_rotate", 2,
             [&](uint32_t w) { return WithFlag(w, TILE_ROTATE, KXGetFloat(args, 1)); });
}
void F_TileGetEmpty(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // Only the index decides, so a word with index 0 and the mirror bit set is still empty.
  WordGetter(r, argc, args, "tilemap_tile_get_empty", [](uint32_t w) { return (w & TILE_INDEX_MASK) == 0 ? 1 : 0; });
}
void F_TileGetIndex(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WordGetter(r, argc, args, "tilemap_tile_get_index", [](uint32_t w) { return w & TILE_INDEX_MASK; });
}
void F_TileGetMirror(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // The test is turned into 1 or 0 so that scripts do not see the numeric value of the bit; flip
  // and rotate do the same.
  WordGetter(r, argc, args, "tilemap_tile_get_mirror", [](uint32_t w) { return (w & TILE_MIRROR) ? 1 : 0; });
}
void F_TileGetFlip(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WordGetter(r, argc, args, "tilemap_tile_get_flip", [](uint32_t w) { return (w & TILE_FLIP) ? 1 : 0; });
}
void F_TileGetRotate(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WordGetter(r, argc, args, "tilemap_tile_get_rotate", [](uint32_t w) { return (w & TILE_ROTATE) ? 1 : 0; });
}
