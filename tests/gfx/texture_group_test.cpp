// Texture groups: the TGIN chunk read from bytes laid out by hand, page
// numbers resolved to texture ids, the two finds, and damaged records.
#include <gtest/gtest.h>

#include "assets/draw_test_support.h"
#include "gfx/device_texture.h"
#include "gfx/texture_group.h"
#include "support/captured_console.h"

namespace {

// Two groups: "Level" with pages 1 and 0, sprites 4 and 5, font 2 and no
// tileset list; "level" (a name differing in case) with page 1.
void LayGroups(HandImage& m, int32_t version) {
  m.I32(16, version);
  m.U32(20, 2);
  m.U32(24, 100);
  m.U32(28, 200);
  m.Text(900, "Level");
  m.Text(910, "level");
  // group 0
  m.U32(100, 900);
  m.U32(104, 300);  // pages
  m.U32(108, 320);  // sprites
  m.U32(112, 340);  // skeletal sprites (empty list)
  m.U32(116, 350);  // fonts
  m.U32(120, 0);    // no tileset list
  m.U32(300, 2), m.U32(304, 1), m.U32(308, 0);
  m.U32(320, 2), m.U32(324, 4), m.U32(328, 5);
  m.U32(340, 0);
  m.U32(350, 1), m.U32(354, 2);
  // group 1
  m.U32(200, 910);
  m.U32(204, 400);
  m.U32(400, 1), m.U32(404, 1);
  m.Install();
}

class TextureGroups : public ::testing::Test {
 protected:
  void TearDown() override {
    TextureGroup_Free();
    TextureGroup_SetSkeletonPages({});
  }
};

TEST_F(TextureGroups, SkeletalSpritesAddTheirAtlasTexturesAfterThePages) {
  HandImageScope scope(false);
  HandImage m(1024);
  LayGroups(m, 1);
  // Group 0 lists skeletal sprites 3 (two atlas pages, textures 40 and 41)
  // and 8 (not skeletal: nothing).
  m.U32(340, 2), m.U32(344, 3), m.U32(348, 8);
  m.Install();
  TextureGroup_SetSkeletonPages({[](int32_t sprite) { return sprite == 3 ? 2 : 0; },
                                 [](int32_t sprite, int32_t page) { return sprite == 3 ? 40 + page : -1; }});
  ASSERT_TRUE(TextureGroup_Load(m.At(16), 16, m.At(0)));
  TextureGroup* g = TextureGroup_Find("Level");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->skeletonCount, 2);
  ASSERT_EQ(g->textureCount, 4);
  const int32_t ids[] = {7, 9};
  TextureGroup_ResolveTextures(ids, 2);
  // The pages resolve; the atlas textures are texture ids already and stay.
  EXPECT_EQ(g->textures[0], 9);
  EXPECT_EQ(g->textures[1], 7);
  EXPECT_EQ(g->textures[2], 40);
  EXPECT_EQ(g->textures[3], 41);
  EXPECT_EQ(TextureGroup_FindByTexture(41), g);
}

TEST_F(TextureGroups, ChunkListsAndFinds) {
  for (int32_t version : {0, 1}) {
    SCOPED_TRACE(version);
    HandImageScope scope(false);
    HandImage m(1024);
    LayGroups(m, version);
    ASSERT_TRUE(TextureGroup_Load(m.At(16), 16, m.At(0)));
    ASSERT_EQ(TextureGroup_Count(), 2);
    TextureGroup* g = TextureGroup_Find("Level");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(TextureGroup_Find("LEVEL"), nullptr);
    EXPECT_EQ(TextureGroup_Find(nullptr), nullptr);
    EXPECT_EQ(TextureGroup_Find("level"), g + 1);
    // Without skeletal sprites the textures are the page list, in order.
    ASSERT_EQ(g->textureCount, 2);
    EXPECT_EQ(g->textures[0], 1);
    EXPECT_EQ(g->textures[1], 0);
    ASSERT_EQ(g->spriteCount, 2);
    EXPECT_EQ(g->sprites[1], 5);
    EXPECT_EQ(g->skeletonCount, 0);
    ASSERT_EQ(g->fontCount, 1);
    EXPECT_EQ(g->fonts[0], 2);
    EXPECT_EQ(g->tilesetCount, 0);
        // Pages 0 and 1 are textures 7 and 9; a page number past the pages stays.
    const int32_t ids[] = {7, 9};
    TextureGroup_ResolveTextures(ids, 2);
    EXPECT_EQ(g->textures[0], 9);
    EXPECT_EQ(g->textures[1], 7);
    // Texture 9 is in both groups: the first one answers.
    EXPECT_EQ(TextureGroup_FindByTexture(9), g);
    EXPECT_EQ(TextureGroup_FindByTexture(7), g);
    EXPECT_EQ(TextureGroup_FindByTexture(8), nullptr);
  }
}

// The texture debug level: 1 logs the flushes and unpacks of the textures
// of a group, 2 and up those of every texture; a texture without an id
// never logs.
TEST_F(TextureGroups, LogLinesFollowTheDebugLevel) {
  HandImageScope scope(false);
  HandImage m(1024);
  LayGroups(m, 1);
  ASSERT_TRUE(TextureGroup_Load(m.At(16), 16, m.At(0)));
  const int32_t ids[] = {7, 9};
  TextureGroup_ResolveTextures(ids, 2);
  CapturedConsole captured;
  tagIConsole* saved = DebugConsole;
  DebugConsole = &captured;
  DeviceTexture grouped{}, loose{}, unnumbered{};
  grouped.id = 9, grouped.width = 32, grouped.height = 16;
  loose.id = 8, loose.width = 4, loose.height = 2;
  unnumbered.id = -1;
  EXPECT_FALSE(TextureGroup_MessagesEnabled());
  TextureGroup_SetMessageLevel(1);
  EXPECT_TRUE(TextureGroup_MessagesEnabled());
  for (DeviceTexture* t : {&grouped, &loose, &unnumbered}) {
    TextureGroup_LogTextureFlush(t);
    TextureGroup_LogTextureUnpack(t);
  }
  EXPECT_EQ(captured.text,
            "Texture flushed - Group: \"Level\", Texture ID: 9, Width: 32, Height 16\n"
            "Texture unpacked - Group: \"Level\", Texture ID: 9, Width: 32, Height 16\n");
  captured.text.clear();
  TextureGroup_SetMessageLevel(2);
  TextureGroup_LogTextureFlush(&loose);
  TextureGroup_LogTextureUnpack(&loose);
  TextureGroup_LogTextureFlush(&unnumbered);
  TextureGroup_LogTextureFlush(nullptr);
  EXPECT_EQ(captured.text,
            "Texture flushed - Group: None, Texture ID: 8, Width: 4, Height 2\n"
            "Texture unpacked - Group: None, Texture ID: 8, Width: 4, Height 2\n");
  TextureGroup_SetMessageLevel(0);
  EXPECT_FALSE(TextureGroup_MessagesEnabled());
  DebugConsole = saved;
}

TEST_F(TextureGroups, LaterVersionsAreNotReadAndDamageIsRefused) {
  HandImageScope scope(false);
  {
    HandImage m(1024);
    LayGroups(m, 2);
    EXPECT_FALSE(TextureGroup_Load(m.At(16), 16, m.At(0)));
    EXPECT_EQ(TextureGroup_Count(), 0);
  }
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  for (const Case& c : {Case{"group record past the image", 24, 2000}, Case{"list past the image", 108, 1022},
                        Case{"list count past the image", 320, 100000}, Case{"name without an end", 100, 1023},
                        Case{"more groups than the chunk holds", 20, 50}}) {
    SCOPED_TRACE(c.what);
    HandImage m(1024);
    LayGroups(m, 1);
    GameData_PutU32(m.At(c.at), c.value);
    if (c.at == 100) m.At(1023)[0] = 'x';
    EXPECT_THROW((void)TextureGroup_Load(m.At(16), 16, m.At(0)), GameDataError);
  }
}

}  // namespace
