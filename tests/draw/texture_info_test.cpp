// The uv arrays handed to scripts: a page entry's rectangle over its page's
// size, the trimmed offset and kept fraction, and the default array for
// texture ids, -1 and handles that are no registered entry; the tile set
// queries of the layer family over the tile sets that tile maps draw from.
#include <gtest/gtest.h>

#include <vector>

#include "assets/background.h"
#include "assets/texture_info.h"
#include "draw/tilemap_draw.h"
#include "game/resource_functions.h"
#include "gfx/gfx_test_support.h"
#include "gfx/texture_table.h"
#include "support/builtin_call.h"
#include "lib/layer_functions.h"
#include "world/room_layers.h"

namespace {

using TextureInfo = RecordedGraphics;

TEST_F(TextureInfo, EntryAndHandleUVs) {
  std::vector<uint32_t> page(64 * 16, 0xFFFFFFFFu);
  const int id = GR_Texture_Create(64, 16, page.data(), int(page.size() * 4));
  ASSERT_GE(id, 0);
  // 16 x 8 taken from (8, 4), placed at (2, 3) of a 20 x 12 image.
  TPageEntry entry{8, 4, 16, 8, 2, 3, 16, 8, 20, 12, int16_t(id)};
  double uv[8];
  ASSERT_TRUE(TextureInfo_EntryUVs(&entry, uv));
  const double want[8] = {0.125, 0.25, 0.375, 0.75, 2, 3, 0.8, 8.0 / 12};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(uv[i], want[i], 1e-6) << i;
  // Unregistered, the entry's address is no handle a script may use.
  const double defaults[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  for (intptr_t handle : {intptr_t(-1), intptr_t(id), reinterpret_cast<intptr_t>(&entry)}) {
    EXPECT_FALSE(TextureInfo_HandleUVs(handle, uv));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(uv[i], defaults[i]);
  }
  GR_Texture_RegisterPageEntry(&entry);
  EXPECT_TRUE(TextureInfo_HandleUVs(reinterpret_cast<intptr_t>(&entry), uv));
  EXPECT_NEAR(uv[2], 0.375, 1e-6);
  GR_Texture_UnregisterPageEntry(&entry);
  // An entry whose page is no texture answers nothing.
  TPageEntry orphan = entry;
  orphan.texture = 999;
  EXPECT_FALSE(TextureInfo_EntryUVs(&orphan, uv));
}

// The layer family registers the background queries again under tile set
// names; over a tile set that lies inside a larger page, the uvs a script
// gets frame exactly the tiles the tile map drawing takes from the page.
TEST_F(TextureInfo, TileSetQueriesAreTheBackgroundQueriesAndFrameTheDrawnTiles) {
  Code_Function_Clear();
  InitLayerFunctions();
  struct Row {
    const char* name;
    BuiltinFunctionHandler handler;
  };
  int previous = -1;
  ASSERT_TRUE(Code_Function_Find("tilemap_set_at_pixel", &previous));
  for (const Row& r : {Row{"tileset_get_texture", F_BackgroundGetTexture}, Row{"tileset_get_uvs", F_BackgroundGetUVs},
                       Row{"tileset_get_name", F_BackgroundGetName}, Row{"tilemap_get_tileset", nullptr}}) {
    int id = -1;
    ASSERT_TRUE(Code_Function_Find(r.name, &id)) << r.name;
    EXPECT_EQ(id, previous + 1) << r.name;
    EXPECT_EQ(Code_Function_GetArgCount(id), 1) << r.name;
    BuiltinFunctionHandler handler = nullptr;
    Code_Function_Get(id, nullptr, &handler, nullptr);
    if (r.handler) {
      EXPECT_EQ(handler, r.handler) << r.name;
    }
    previous = id;
  }

  // Two 16 x 16 tiles side by side at (16, 8) of a 64 x 32 page.
  Background_Init();
  const int set = Background_Create();
  CBackground* b = Background_Data(set);
  b->CreateBlank(64, 32, 0xFFFFFFFF, false);
  TPageEntry* e = b->GetPageEntry();
  ASSERT_NE(e, nullptr);
  *e = TPageEntry{16, 8, 32, 16, 0, 0, 32, 16, 32, 16, e->texture};
  b->m_tileWidth = b->m_tileHeight = 16;
  b->m_tileColumns = b->m_tileCount = 2;

  std::string error;
  RValue uvs = CallBuiltin("tileset_get_uvs", {set}, nullptr, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(TextOf(uvs), "[ 0.25,0.25,0.75,0.75,0,0,1,1 ]");
  TilesetTextureInfo info;
  ASSERT_TRUE(Tileset_GetTextureInfo(b, &info));
  ASSERT_TRUE(info.rawQuads);
  const double drawn[4] = {info.uOffset, info.vOffset, info.uOffset + 2 * info.uStride,
                           info.vOffset + info.vStride};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(float(uvs.pArray->m_pArray[i].val), float(drawn[i])) << i;
  RValue_Free(&uvs);

  RValue texture = CallBuiltin("tileset_get_texture", {set}, nullptr, &error);
  EXPECT_EQ(texture.kind, KIND_PTR);
  EXPECT_EQ(texture.ptr, static_cast<void*>(e));
  RValue name = CallBuiltin("tileset_get_name", {set}, nullptr, &error);
  EXPECT_EQ(TextOf(name), Background_Name(set));
  RValue_Free(&name);

  // A missing tile set: the background errors, result 0; its name is "<undefined>".
  for (const char* query : {"tileset_get_uvs", "tileset_get_texture"}) {
    RValue missing = CallBuiltin(query, {set + 1}, nullptr, &error);
    EXPECT_EQ(error, "Trying to get texture from non-existing background.") << query;
    EXPECT_EQ(missing.kind, KIND_REAL) << query;
    EXPECT_EQ(missing.val, 0) << query;
  }
  name = CallBuiltin("tileset_get_name", {-1}, nullptr, &error);
  EXPECT_EQ(TextOf(name), "<undefined>");
  RValue_Free(&name);
  Background_Init();
  Code_Function_Clear();
}

TEST_F(TextureInfo, TileMapsPastTheIntegersDrawNothingOfThemOnTheArea) {
  // A 2 x 2 map of 16-pixel tiles placed at reals past the integers (and
  // with such a frame) lies off the area: nothing is drawn, nothing wraps.
  Background_Init();
  const int set = Background_Create();
  CBackground* b = Background_Data(set);
  b->CreateBlank(64, 32, 0xFFFFFFFF, false);
  b->m_tileWidth = b->m_tileHeight = 16;
  b->m_tileColumns = b->m_tileCount = 2;
  TilesetTextureInfo info;
  ASSERT_TRUE(Tileset_GetTextureInfo(b, &info));
  ASSERT_TRUE(info.rawQuads);  // the path that places cells by integers
  uint32_t tiles[4] = {1, 1, 1, 1};
  CLayerTilemapElement map;
  map.m_tileset = set;
  map.m_width = map.m_height = 2;
  map.m_pTiles = tiles;
  map.m_frame = 1e20f;
  const int area[4] = {-100, -100, 100, 100};
  Graphics_Flush();
  recorder->calls.clear();
  for (float x : {1e20f, -1e20f, 3e9f, -3e9f})
    for (float y : {1e20f, -1e20f, 0.0f}) Tilemap_Draw(area, nullptr, &map, x, y, 0);
  Graphics_Flush();
  EXPECT_TRUE(RecordedVertices<VertexPosColourTex>(recorder).empty());
  map.m_pTiles = nullptr;
  Background_Init();
}

}  // namespace
