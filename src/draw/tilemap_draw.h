// Tile maps and single tiles drawn from a tile set (a background cut into
// equal tiles). A tile word names a tile (bits 0-18, 0 = empty) and how it is
// turned: bit 28 mirror, bit 29 flip, bit 30 rotate a quarter turn; the word
// is combined with the map's mask and the global tile mask before use.
#pragma once
#include <cstdint>

class CBackground;
class CLayer;
struct CLayerTilemapElement;
struct DeviceTexture;

enum : uint32_t {
  TILE_INDEX_MASK = 0x7FFFF,
  TILE_MIRROR = 0x10000000,
  TILE_FLIP = 0x20000000,
  TILE_ROTATE = 0x40000000,
};

// Where a tile set's tiles lie on its texture.
struct TilesetTextureInfo {
  DeviceTexture* texture = nullptr;
  float uOffset = 0, vOffset = 0;  // the first tile's inner corner
  float uSize = 0, vSize = 0;      // one tile
  float uStride = 0, vStride = 0;  // from one tile to the next
  float xScale = 1, yScale = 1;    // the page entry's scale
  bool rawQuads = false;           // the tiles can go straight into the batch
};
// False when the tile set has no texture.
bool Tileset_GetTextureInfo(CBackground* tileset, TilesetTextureInfo* info);

// Draws a tile map over the visible area (left, top, right, bottom): for a
// layer at the element's position plus the layer offset and the current 2D
// depth; with no layer at (x, y) and depth.
void Tilemap_Draw(const int area[4], CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth);
// Draws one tile of a tile set at (x, y).
void Tilemap_DrawTile(const int area[4], CBackground* tileset, uint32_t word, int32_t frame, float x, float y,
                      float depth);
