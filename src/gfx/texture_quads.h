// Textured quads: a texture (by id) or a texture-page entry, with position,
// origin, scale, angle (radians), colour (0xBBGGRR) and alpha, written as two
// triangles of 24-byte vertices into the batch. Each drawer returns false
// when the id or the entry's page is not a valid texture.
#pragma once
#include <cstdint>

#include "gfx/tpage_entry.h"

struct DeviceTexture;

bool GR_Texture_DrawSimple(int id, float x, float y);
bool GR_Texture_DrawSimpleTPE(TPageEntry* entry, float x, float y);
bool GR_Texture_DrawExt(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
bool GR_Texture_DrawExtTPE(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPartTPE(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool GR_Texture_DrawGeneralTPE(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                               float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha);
bool GR_Texture_DrawPosTPE(TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha);
bool GR_Texture_DrawTiled(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool tileAcross, bool tileDown, float visibleX, float visibleY, float visibleWidth,
                          float visibleHeight, uint32_t colour, float alpha);
bool GR_Texture_DrawTiledTPE(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                             float yscale, bool tileAcross, bool tileDown, float visibleX, float visibleY,
                             float visibleWidth, float visibleHeight, uint32_t colour, float alpha);
// Tile counts of the tilers, held to 0..16384 per axis (a real count
// truncated; NaN gives 0), and rows cut so that columns x rows stays within
// about a million: tiny scales and huge areas draw the first tiles from the
// top left instead of hanging the frame.
int64_t GR_Texture_TileCount(double count);
void GR_Texture_BoundTileCells(int64_t columns, int64_t* rows);
// One quad from corners top-left, top-right, bottom-right, bottom-left.
void GR_Texture_AddQuad(DeviceTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4);
