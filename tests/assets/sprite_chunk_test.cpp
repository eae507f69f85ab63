// The SPRT and BGND chunks read from bytes laid out by hand from the record
// layouts: every field at its offset, holes in the tables, the three frame
// count layouts, packed masks, and damaged records.
#include <gtest/gtest.h>

#include "assets/background.h"
#include "assets/sprite.h"
#include "assets/draw_test_support.h"
#include "value/instance.h"

namespace {

// A sprite record at `at` (old layout unless countWord is -1 or 0):
// name at nameAt; 10 x 3; box left 1, right 8, bottom 2, top 0; transparent,
// not smooth, preload; box mode 2; the collision kind; origin (4, 1).
void SpriteRecord(HandImage& m, size_t at, size_t nameAt, int32_t collision, int32_t countWord) {
  m.U32(at + 0, uint32_t(nameAt));
  m.I32(at + 4, 10);
  m.I32(at + 8, 3);
  m.I32(at + 12, 1);  // left
  m.I32(at + 16, 8);  // right
  m.I32(at + 20, 2);  // bottom
  m.I32(at + 24, 0);  // top
  m.U32(at + 28, 1);
  m.U32(at + 32, 0);
  m.U32(at + 36, 7);  // any non-zero word is true
  m.I32(at + 40, 2);
  m.I32(at + 44, collision);
  m.I32(at + 48, 4);
  m.I32(at + 52, 1);
  m.I32(at + 56, countWord);
}

class SpriteChunk : public ::testing::Test {
 protected:
  void TearDown() override { Sprite_Reset(); }
};

TEST_F(SpriteChunk, OldLayoutWithHolesMasksAndFlags) {
  HandImageScope scope(false);
  HandImage m(1024);
  // The chunk body: three slots, the middle one empty.
  m.U32(16, 3);
  m.U32(20, 64);
  m.U32(24, 0);
  m.U32(28, 400);
  // Sprite 0: three frames, three masks of 2 x 3 bytes (separate masks).
  SpriteRecord(m, 64, 900, 1, 3);
  m.U32(124, 800);  // frame entries
  m.U32(128, 0);    // frame 1 has none
  m.U32(132, 822);
  m.U32(136, 3);    // mask count
  m.U8(140, 0x80);  // mask 0: pixel (0, 0)
  m.U8(141, 0x40);  //         pixel (9, 0)
  m.U8(146 + 2, 0x20);  // mask 1, row 1: pixel (2, 1)
  m.U8(152 + 5, 0x40);  // mask 2, row 2: pixel (9, 2)
  // Sprite 2: one mask shared by its two frames; rotated-box collision.
  SpriteRecord(m, 400, 910, 2, 2);
  m.U32(460, 800);
  m.U32(464, 800);
  m.U32(468, 1);
  m.U8(472, 0xFF);
  m.Entry(800, {0, 0, 10, 3, 0, 0, 10, 3, 10, 3, 0});
  m.Entry(822, {0, 4, 10, 3, 0, 0, 10, 3, 10, 3, 0});
  m.Text(900, "spr_first");
  m.Text(910, "spr_third");
  m.Install();
  ASSERT_TRUE(Sprite_Load(m.At(16), 16, m.At(0)));

  EXPECT_EQ(Sprite_Count(), 3);
  EXPECT_EQ(Sprite_CountUsed(), 2);
  EXPECT_FALSE(Sprite_Exists(1));
  EXPECT_STREQ(Sprite_Name(1), "<undefined>");
  EXPECT_STREQ(Sprite_Name(2), "spr_third");
  EXPECT_EQ(Sprite_Find("spr_third"), 2);
  EXPECT_EQ(Sprite_Find("spr_second"), -1);

  CSprite* s = Sprite_Data(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_index, 0);
  EXPECT_STREQ(s->GetName(), "spr_first");
  EXPECT_EQ(s->m_width, 10);
  EXPECT_EQ(s->m_height, 3);
  EXPECT_EQ(s->m_bboxLeft, 1);
  EXPECT_EQ(s->m_bboxRight, 8);
  EXPECT_EQ(s->m_bboxBottom, 2);
  EXPECT_EQ(s->m_bboxTop, 0);
  EXPECT_TRUE(s->m_transparent);
  EXPECT_FALSE(s->m_smooth);
  EXPECT_TRUE(s->m_preload);
  EXPECT_EQ(s->m_bboxMode, 2);
  EXPECT_TRUE(s->m_precise);
  EXPECT_FALSE(s->m_rotatedBox);
  EXPECT_EQ(s->m_xOrigin, 4);
  EXPECT_EQ(s->m_yOrigin, 1);
  EXPECT_EQ(s->m_numFrames, 3);
  EXPECT_EQ(s->GetCullRadius(), 7) << "corner (10, 3) from (4, 1): ceil(sqrt(40))";
  EXPECT_EQ(s->GetPageEntry(0), reinterpret_cast<TPageEntry*>(m.At(800)));
  EXPECT_EQ(s->GetPageEntry(1), nullptr);
  EXPECT_EQ(s->GetPageEntry(2), reinterpret_cast<TPageEntry*>(m.At(822)));
  EXPECT_FALSE(s->OwnsPageEntries());
  EXPECT_EQ(s->m_playbackSpeed, 30.0f);
  EXPECT_EQ(s->m_playbackSpeedType, 0);

  // Masks expand on the first collision test, one byte per pixel.
  EXPECT_FALSE(s->MasksExpanded());
  s->ExpandMasks(0);
  ASSERT_EQ(s->GetMaskCount(), 3);
  EXPECT_TRUE(s->m_separateMasks);
  const uint8_t* m0 = s->MaskOf(0);
  EXPECT_EQ(m0[0], 1);
  EXPECT_EQ(m0[9], 1);
  EXPECT_EQ(m0[1] + m0[8] + m0[10], 0);
  EXPECT_EQ(s->MaskOf(1)[1 * 10 + 2], 1);
  EXPECT_EQ(s->MaskOf(2)[2 * 10 + 9], 1);
  EXPECT_EQ(s->MaskOf(-1), s->MaskOf(2)) << "a negative frame wraps";

  CSprite* t = Sprite_Data(2);
  EXPECT_FALSE(t->m_precise);
  EXPECT_TRUE(t->m_rotatedBox);
  t->ExpandMasks(0);
  EXPECT_FALSE(t->m_separateMasks);
  ASSERT_EQ(t->GetMaskCount(), 1);
  EXPECT_EQ(t->MaskOf(1), t->MaskOf(0)) << "one stored mask serves every frame";
  EXPECT_EQ(t->MaskOf(1)[7], 1);
  EXPECT_EQ(t->MaskOf(1)[8], 0);
}

TEST_F(SpriteChunk, CollisionKindsSetPreciseOrRotatedBox) {
  struct Case {
    int32_t kind;
    bool precise, rotated;
  };
  for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{0, false, false}, Case{3, false, false}}) {
    HandImageScope scope(false);
    HandImage m(512);
    m.U32(16, 1);
    m.U32(20, 64);
    SpriteRecord(m, 64, 400, c.kind, 1);
    m.U32(124, 0);
    m.U32(128, 0);
    m.Text(400, "k");
    m.Install();
    ASSERT_TRUE(Sprite_Load(m.At(16), 8, m.At(0)));
    EXPECT_EQ(Sprite_Data(0)->m_precise, c.precise) << "kind " << c.kind;
    EXPECT_EQ(Sprite_Data(0)->m_rotatedBox, c.rotated) << "kind " << c.kind;
    Sprite_Reset();
  }
}

TEST_F(SpriteChunk, FrameCountLayoutsOfTheLayerMode) {
  HandImageScope scope(true);
  HandImage m(1024);
  m.U32(16, 3);
  m.U32(20, 64);
  m.U32(24, 200);
  m.U32(28, 400);
  // Extended, version 2: speed 15 frames per game frame, no sequence; the
  // kind's data at 80 start with the frame count.
  SpriteRecord(m, 64, 900, 0, -1);
  m.I32(124, 2);
  m.I32(128, 0);
  m.F32(132, 15.0f);
  m.I32(136, 1);
  m.U32(140, 0);
  m.U32(144, 2);  // frames
  m.U32(148, 800);
  m.U32(152, 800);
  m.U32(156, 0);  // no masks
  // Extended, version 1: no sequence word, the data at 76.
  SpriteRecord(m, 200, 910, 0, -1);
  m.I32(260, 1);
  m.I32(264, 0);
  m.F32(268, 8.0f);
  m.I32(272, 0);
  m.U32(276, 1);
  m.U32(280, 800);
  m.U32(284, 0);
  // Old layout with a count word of 0: the count follows.
  SpriteRecord(m, 400, 920, 0, 0);
  m.U32(460, 1);
  m.U32(464, 800);
  m.U32(468, 0);
  m.Entry(800, {0, 0, 10, 3, 0, 0, 10, 3, 10, 3, 0});
  m.Text(900, "a");
  m.Text(910, "b");
  m.Text(920, "c");
  m.Install();
  ASSERT_TRUE(Sprite_Load(m.At(16), 16, m.At(0)));
  const CSprite* a = Sprite_Data(0);
  EXPECT_EQ(a->m_numFrames, 2);
  EXPECT_EQ(a->m_playbackSpeed, 15.0f);
  EXPECT_EQ(a->m_playbackSpeedType, 1);
  EXPECT_EQ(a->GetPageEntry(1), reinterpret_cast<TPageEntry*>(m.At(800)));
  const CSprite* b = Sprite_Data(1);
  EXPECT_EQ(b->m_numFrames, 1);
  EXPECT_EQ(b->m_playbackSpeed, 8.0f);
  EXPECT_EQ(Sprite_Data(2)->m_numFrames, 1);
}

TEST_F(SpriteChunk, TheExtendedLayoutOutsideTheLayerModeKeepsTheDefaultSpeed) {
  HandImageScope scope(false);
  HandImage m(512);
  m.U32(16, 1);
  m.U32(20, 64);
  SpriteRecord(m, 64, 400, 0, -1);
  m.I32(124, 2);
  m.I32(128, 0);
  m.U32(132, 0);  // the kind's data at 68: no frame count here, no masks
  m.Text(400, "x");
  m.Install();
  ASSERT_TRUE(Sprite_Load(m.At(16), 8, m.At(0)));
  EXPECT_EQ(Sprite_Data(0)->m_numFrames, 0);
  EXPECT_EQ(Sprite_Data(0)->m_playbackSpeed, 30.0f);
  EXPECT_EQ(Sprite_Data(0)->m_playbackSpeedType, 0);
}

TEST_F(SpriteChunk, DamagedRecordsAreRefusedNotRead) {
  struct Case {
    const char* what;
    int32_t frames, masks;
    size_t imageSize;
    int32_t width = 10, height = 3;
    uint32_t entry = 0;  // the frame's page-entry offset
  };
  // A mask block running past the image, a frame table past it, negative
  // counts, masks whose size product wraps: ((width + 7) / 8) x height x
  // count is 2^28 x 2^30 x 64 = 2^64, and a frame whose page entry lies
  // past the image (refused with nothing left allocated).
  for (const Case& c : {Case{"short masks", 1, 4, 148}, Case{"huge frame count", 0x20000000, 0, 256},
                        Case{"negative masks", 1, -1, 256}, Case{"negative frames", -5, 0, 256},
                        Case{"mask bytes wrap", 1, 64, 256, 0x7FFFFFF9, 0x40000000},
                        Case{"frame entry past the image", 1, 0, 256, 10, 3, 0x10000}}) {
    HandImageScope scope(false);
    HandImage m(c.imageSize);
    m.U32(16, 1);
    m.U32(20, 64);
    SpriteRecord(m, 64, 40, 1, c.frames);
    m.I32(64 + 4, c.width);
    m.I32(64 + 8, c.height);
    if (c.frames == 1) {
      m.U32(124, c.entry);
      m.I32(128, c.masks);
    }
    m.Text(40, "d");
    m.Install();
    EXPECT_THROW(Sprite_Load(m.At(16), 8, m.At(0)), GameDataError) << c.what;
    Sprite_Reset();
  }
}

TEST(BackgroundChunk, EntriesWithAPageAHoleAndATileSet) {
  HandImageScope scope(true);
  HandImage m(1024);
  m.U32(16, 3);
  m.U32(20, 64);
  m.U32(24, 0);
  m.U32(28, 200);
  // Background 0: name, transparent, smooth, preload, page entry, version 1.
  m.U32(64, 900);
  m.U32(68, 1);
  m.U32(72, 0);
  m.U32(76, 1);
  m.U32(80, 800);
  m.U32(84, 1);
  // Background 2: a tile set (version 2): 8 x 8 tiles, borders 2 and 1, 4
  // columns, 2 frames per tile, 3 tiles, a word not read, frame length
  // 100000 as 64 bits, then the 6-word frame table.
  m.U32(200, 910);
  m.U32(204, 0);
  m.U32(208, 1);
  m.U32(212, 0);
  m.U32(216, 800);
  m.U32(220, 2);
  const int32_t tileWords[] = {8, 8, 2, 1, 4, 2, 3, 77};
  for (int k = 0; k < 8; ++k) m.I32(224 + 4 * size_t(k), tileWords[k]);
  m.U32(256, 100000);
  m.U32(260, 0);
  for (int k = 0; k < 6; ++k) m.I32(264 + 4 * size_t(k), k + 10);
  m.Entry(800, {0, 0, 16, 12, 0, 0, 16, 12, 20, 14, 0});
  m.Text(900, "bg_a");
  m.Text(910, "ts_b");
  m.Install();
  ASSERT_TRUE(Background_Load(m.At(16), 16, m.At(0)));
  EXPECT_EQ(Background_Count(), 3);
  EXPECT_FALSE(Background_Exists(1));
  EXPECT_STREQ(Background_Name(1), "<undefined>");
  EXPECT_EQ(Background_Find("ts_b"), 2);
  const CBackground* a = Background_Data(0);
  EXPECT_EQ(a->GetWidth(), 20) << "the entry's bounding size";
  EXPECT_EQ(a->GetHeight(), 14);
  EXPECT_TRUE(a->GetTransparent());
  EXPECT_FALSE(a->GetSmooth());
  EXPECT_TRUE(a->GetPreload());
  EXPECT_EQ(a->GetPageEntry(), reinterpret_cast<TPageEntry*>(m.At(800)));
  EXPECT_EQ(a->m_tileWidth, 0) << "version 1 has no tile set";
  const CBackground* b = Background_Data(2);
  EXPECT_EQ(b->m_tileWidth, 8);
  EXPECT_EQ(b->m_tileBorderX, 2);
  EXPECT_EQ(b->m_tileBorderY, 1);
  EXPECT_EQ(b->m_tileColumns, 4);
  EXPECT_EQ(b->m_framesPerTile, 2);
  EXPECT_EQ(b->m_tileCount, 3);
  EXPECT_EQ(b->m_frameLength, 100000);
  EXPECT_EQ(GameData_I32(b->m_frameTable + 20), 15);
  Background_Reset();
}

TEST(BackgroundChunk, AFrameTablePastTheImageIsDamage) {
  HandImageScope scope(true);
  HandImage m(300);
  m.U32(16, 1);
  m.U32(20, 64);
  m.U32(64, 200);
  m.U32(84, 2);
  const int32_t tileWords[] = {8, 8, 0, 0, 1, 1000, 1000, 0};
  for (int k = 0; k < 8; ++k) m.I32(88 + 4 * size_t(k), tileWords[k]);
  m.Text(200, "t");
  m.Install();
  EXPECT_THROW(Background_Load(m.At(16), 8, m.At(0)), GameDataError);
  Background_Reset();
}

}  // namespace
