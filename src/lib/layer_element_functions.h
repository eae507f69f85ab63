// The background-, sprite- and tile-element built-ins of the layer family:
// make, find, destroy, read and change single elements of layers.
#pragma once

#include "value/rvalue.h"

// The forward declaration is enough because the handler signatures only use pointers to the class,
// so files that include this header need not pull in its full definition.
class KXObjectBase;

// Spells out the one signature that handlers here share. The result goes out through the first
// pointer, and args holds argc values. The semicolon is part of the macro because rows in the
// tables below follow one another with no separator, so each expansion has to end its own
// declaration.
#define LAYER_ELEMENT_HANDLER(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// Each row gives script name, handler and argument count, and the caller's X decides what a row
// becomes: a declaration further down, or a Code_Function_Add call in layer_functions.cpp. A new
// row therefore needs a handler definition too, or the link fails once the row is registered. Rows
// before the last need the trailing backslash, since the macro ends at the first line without one.
// layer_background_sprite and layer_background_change name the same handler, so a change to
// F_LayerBackgroundSprite alters both built-ins.
#define LAYER_BACKGROUND_FUNCTIONS(X)                                      \
  X("layer_background_get_id", F_LayerBackgroundGetId, 1)                 \
  X("layer_background_exists", F_LayerBackgroundExists, 2)                \
  X("layer_background_create", F_LayerBackgroundCreate, 2)                \
  X("layer_background_destroy", F_LayerBackgroundDestroy, 1)              \
  X("layer_background_visible", F_LayerBackgroundVisible, 2)              \
  X("layer_background_htiled", F_LayerBackgroundHtiled, 2)                \
  X("layer_background_vtiled", F_LayerBackgroundVtiled, 2)                \
  X("layer_background_xscale", F_LayerBackgroundXscale, 2)                \
  X("layer_background_yscale", F_LayerBackgroundYscale, 2)                \
  X("layer_background_stretch", F_LayerBackgroundStretch, 2)              \
  X("layer_background_blend", F_LayerBackgroundBlend, 2)                  \
  X("layer_background_alpha", F_LayerBackgroundAlpha, 2)                  \
  X("layer_background_index", F_LayerBackgroundIndex, 2)                  \
  X("layer_background_speed", F_LayerBackgroundSpeed, 2)                  \
  X("layer_background_sprite", F_LayerBackgroundSprite, 2)                \
  X("layer_background_change", F_LayerBackgroundSprite, 2)                \
  X("layer_background_get_visible", F_LayerBackgroundGetVisible, 1)       \
  X("layer_background_get_sprite", F_LayerBackgroundGetSprite, 1)         \
  X("layer_background_get_htiled", F_LayerBackgroundGetHtiled, 1)         \
  X("layer_background_get_vtiled", F_LayerBackgroundGetVtiled, 1)         \
  X("layer_background_get_xscale", F_LayerBackgroundGetXscale, 1)         \
  X("layer_background_get_yscale", F_LayerBackgroundGetYscale, 1)         \
  X("layer_background_get_stretch", F_LayerBackgroundGetStretch, 1)       \
  X("layer_background_get_blend", F_LayerBackgroundGetBlend, 1)           \
  X("layer_background_get_alpha", F_LayerBackgroundGetAlpha, 1)           \
  X("layer_background_get_index", F_LayerBackgroundGetIndex, 1)           \
  X("layer_background_get_speed", F_LayerBackgroundGetSpeed, 1)

// Counts differ from the background table where the names look alike: layer_sprite_get_id is
// registered with 2 arguments and layer_background_get_id with 1, and create takes 4 here against
// 2 there. Property setters are listed with 2 arguments and their getters with 1.
#define LAYER_SPRITE_FUNCTIONS(X)                              \
  X("layer_sprite_get_id", F_LayerSpriteGetId, 2)              \
  X("layer_sprite_exists", F_LayerSpriteExists, 2)             \
  X("layer_sprite_create", F_LayerSpriteCreate, 4)             \
  X("layer_sprite_destroy", F_LayerSpriteDestroy, 1)           \
  X("layer_sprite_change", F_LayerSpriteChange, 2)             \
  X("layer_sprite_index", F_LayerSpriteIndex, 2)               \
  X("layer_sprite_speed", F_LayerSpriteSpeed, 2)               \
  X("layer_sprite_xscale", F_LayerSpriteXscale, 2)             \
  X("layer_sprite_yscale", F_LayerSpriteYscale, 2)             \
  X("layer_sprite_angle", F_LayerSpriteAngle, 2)               \
  X("layer_sprite_blend", F_LayerSpriteBlend, 2)               \
  X("layer_sprite_alpha", F_LayerSpriteAlpha, 2)               \
  X("layer_sprite_x", F_LayerSpriteX, 2)                       \
  X("layer_sprite_y", F_LayerSpriteY, 2)                       \
  X("layer_sprite_get_sprite", F_LayerSpriteGetSprite, 1)      \
  X("layer_sprite_get_index", F_LayerSpriteGetIndex, 1)        \
  X("layer_sprite_get_speed", F_LayerSpriteGetSpeed, 1)        \
  X("layer_sprite_get_xscale", F_LayerSpriteGetXscale, 1)      \
  X("layer_sprite_get_yscale", F_LayerSpriteGetYscale, 1)      \
  X("layer_sprite_get_angle", F_LayerSpriteGetAngle, 1)        \
  X("layer_sprite_get_blend", F_LayerSpriteGetBlend, 1)        \
  X("layer_sprite_get_alpha", F_LayerSpriteGetAlpha, 1)        \
  X("layer_sprite_get_x", F_LayerSpriteGetX, 1)                \
  X("layer_sprite_get_y", F_LayerSpriteGetY, 1)

// Tiles have no get_id row, unlike the two tables above. The region pair is uneven: the setter is
// registered with 5 arguments, while the getter takes 1 and has to hand the region back through
// its single result.
#define LAYER_TILE_FUNCTIONS(X)                                \
  X("layer_tile_exists", F_LayerTileExists, 2)                 \
  X("layer_tile_create", F_LayerTileCreate, 8)                 \
  X("layer_tile_destroy", F_LayerTileDestroy, 1)               \
  X("layer_tile_change", F_LayerTileChange, 2)                 \
  X("layer_tile_xscale", F_LayerTileXscale, 2)                 \
  X("layer_tile_yscale", F_LayerTileYscale, 2)                 \
  X("layer_tile_blend", F_LayerTileBlend, 2)                   \
  X("layer_tile_alpha", F_LayerTileAlpha, 2)                   \
  X("layer_tile_x", F_LayerTileX, 2)                           \
  X("layer_tile_y", F_LayerTileY, 2)                           \
  X("layer_tile_region", F_LayerTileRegion, 5)                 \
  X("layer_tile_visible", F_LayerTileVisible, 2)               \
  X("layer_tile_get_sprite", F_LayerTileGetSprite, 1)          \
  X("layer_tile_get_xscale", F_LayerTileGetXscale, 1)          \
  X("layer_tile_get_yscale", F_LayerTileGetYscale, 1)          \
  X("layer_tile_get_blend", F_LayerTileGetBlend, 1)            \
  X("layer_tile_get_alpha", F_LayerTileGetAlpha, 1)            \
  X("layer_tile_get_x", F_LayerTileGetX, 1)                    \
  X("layer_tile_get_y", F_LayerTileGetY, 1)                    \
  X("layer_tile_get_region", F_LayerTileGetRegion, 1)          \
  X("layer_tile_get_visible", F_LayerTileGetVisible, 1)

// Keeps only the handler from a row and drops name and count, which matter at registration alone.
#define LAYER_ELEMENT_DECLARE(name, handler, count) LAYER_ELEMENT_HANDLER(handler)
// The declarations land in the global namespace, so the definitions must stand there too; one
// inside an unnamed namespace would be a different function. F_LayerBackgroundSprite is declared
// twice because two rows share it, which the language allows for identical declarations.
LAYER_BACKGROUND_FUNCTIONS(LAYER_ELEMENT_DECLARE)
LAYER_SPRITE_FUNCTIONS(LAYER_ELEMENT_DECLARE)
LAYER_TILE_FUNCTIONS(LAYER_ELEMENT_DECLARE)
#undef LAYER_ELEMENT_DECLARE
