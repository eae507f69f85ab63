// The tile map and tile word built-ins of the layer family: tile map
// elements, their cells by cell or by room position, their masks and size,
// the global tile mask, draw_tile and draw_tilemap, and the tile word parts.
#pragma once

#include "value/rvalue.h"

// Holds one table of the tile map and tile word built-ins and generates the handler declarations
// from it. Whoever expands TILEMAP_FUNCTIONS passes two macros, one for the handlers that belong
// here and one for those of other families, and each row hands over its name, handler and argument
// count. The header itself expands it once, for the declarations. KXObjectBase needs only a
// forward declaration because the handlers take it by pointer.
class KXObjectBase;

// In registration order: name, handler, argument count. The SHARED rows are
// the tile set queries: handlers that other families define and register
// under background names.
#define TILEMAP_FUNCTIONS(X, SHARED)                                    \
  X("layer_tilemap_get_id", F_LayerTilemapGetId, 1)                     \
  X("layer_tilemap_exists", F_LayerTilemapExists, 2)                    \
  X("layer_tilemap_create", F_LayerTilemapCreate, 6)                    \
  X("layer_tilemap_destroy", F_LayerTilemapDestroy, 1)                  \
  X("tilemap_tileset", F_TilemapTileset, 2)                             \
  X("tilemap_x", F_TilemapX, 2)                                         \
  X("tilemap_y", F_TilemapY, 2)                                         \
  X("tilemap_set", F_TilemapSet, 4)                                     \
  X("tilemap_set_at_pixel", F_TilemapSetAtPixel, 4)                     \
  SHARED("tileset_get_texture", F_BackgroundGetTexture, 1)              \
  SHARED("tileset_get_uvs", F_BackgroundGetUVs, 1)                      \
  SHARED("tileset_get_name", F_BackgroundGetName, 1)                    \
  X("tilemap_get_tileset", F_TilemapGetTileset, 1)                      \
  X("tilemap_get_tile_width", F_TilemapGetTileWidth, 1)                 \
  X("tilemap_get_tile_height", F_TilemapGetTileHeight, 1)               \
  X("tilemap_get_width", F_TilemapGetWidth, 1)                          \
  X("tilemap_get_height", F_TilemapGetHeight, 1)                        \
  X("tilemap_set_width", F_TilemapSetWidth, 1)                          \
  X("tilemap_set_height", F_TilemapSetHeight, 1)                        \
  X("tilemap_get_x", F_TilemapGetX, 1)                                  \
  X("tilemap_get_y", F_TilemapGetY, 1)                                  \
  X("tilemap_get", F_TilemapGet, 3)                                     \
  X("tilemap_get_at_pixel", F_TilemapGetAtPixel, 3)                     \
  X("tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3)         \
  X("tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3)         \
  X("tilemap_clear", F_TilemapClear, 2)                                 \
  X("draw_tilemap", F_DrawTilemap, 3)                                   \
  X("draw_tile", F_DrawTile, 5)                                         \
  X("tilemap_set_global_mask", F_TilemapSetGlobalMask, 1)               \
  X("tilemap_get_global_mask", F_TilemapGetGlobalMask, 0)               \
  X("tilemap_set_mask", F_TilemapSetMask, 2)                            \
  X("tilemap_get_mask", F_TilemapGetMask, 1)                            \
  X("tilemap_get_frame", F_TilemapGetFrame, 1)                          \
  X("tile_set_empty", F_TileSetEmpty, 1)                                \
  X("tile_set_index", F_TileSetIndex, 2)                                \
  X("tile_set_flip", F_TileSetFlip, 2)                                  \
  X("tile_set_mirror", F_TileSetMirror, 2)                              \
  X("tile_set_rotate", F_TileSetRotate, 2)                              \
  X("tile_get_empty", F_TileGetEmpty, 1)                                \
  X("tile_get_index", F_TileGetIndex, 1)                                \
  X("tile_get_flip", F_TileGetFlip, 1)                                  \
  X("tile_get_mirror", F_TileGetMirror, 1)                              \
  X("tile_get_rotate", F_TileGetRotate, 1)

// Uses only the handler column; name and count are there because a row passes three arguments. The
// signature must match the definitions: as these are C++ functions, a body with other parameter
// types would be a separate overload, and the declared one would stay undefined.
#define TILEMAP_DECLARE(name, handler, count) \
  void handler(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// Expands to nothing, so the shared handlers are not declared a second time here. Code that takes
// their addresses from the table needs the declarations of the families that own them.
#define TILEMAP_DECLARED_ELSEWHERE(name, handler, count)
// Both helper macros must exist at this point, since the table's rows are expanded here and not
// where the table is defined. They are removed right after, while the table stays available for
// other expansions.
TILEMAP_FUNCTIONS(TILEMAP_DECLARE, TILEMAP_DECLARED_ELSEWHERE)
#undef TILEMAP_DECLARE
#undef TILEMAP_DECLARED_ELSEWHERE
