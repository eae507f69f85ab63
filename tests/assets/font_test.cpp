// Fonts: the FONT chunk read from bytes laid out by hand (both entry
// layouts, the packed size and first-character words, holes, damaged
// entries), glyph lookup with its stand-in, sprite fonts, and the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/game_header.h"
#include "base/memory_manager.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "draw/text.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/gfx_test_support.h"
#include "game/resource_functions.h"
#include "assets/hand_font.h"
#include "assets/vector_blob.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"

namespace {

uint32_t FloatSizeWord(float size) {
  uint32_t bits;
  std::memcpy(&bits, &size, 4);
  return 0x80000000u | bits;
}

class FontChunk : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    savedVersion = g_GameHeader.version;
  }
  void TearDown() override {
    g_GameHeader.version = savedVersion;
    Font_Init();
    GR_Text_Free();
    RecordedGraphics::TearDown();
  }
  int savedVersion = 0;
};

TEST_F(FontChunk, EntryFieldsInBothLayouts) {
  struct Case {
    int version;
    uint32_t sizeWord, firstWord;
    float size;
    int first, charset, antialias;
  };
  for (const Case& c : {Case{17, FloatSizeWord(10.5f), 32u | 1u << 16 | 3u << 24, 10.5f, 32, 1, 2},
                        Case{17, 12, 32, 12.0f, 32, 0, 0},
                        // Before 17 the size word is an integer and there is no ascender word.
                        Case{16, 14, 33u | 2u << 24, 14.0f, 33, 0, 1}}) {
    SCOPED_TRACE(c.version);
    HandImageScope scope(false);
    g_GameHeader.version = c.version;
    HandImage m(1024);
    LayHandFont(m, c.version, 0, c.sizeWord, c.firstWord);
    ASSERT_TRUE(Font_Load(m.At(16), 12, m.At(0)));
    ASSERT_EQ(Font_Count(), 2);
    EXPECT_TRUE(Font_Exists(0));
    EXPECT_FALSE(Font_Exists(1));  // a zero offset leaves a hole
    EXPECT_STREQ(Font_Name(0), "fnt_hand");
    EXPECT_STREQ(Font_Name(1), "<undefined>");
    EXPECT_EQ(Font_Find("fnt_hand"), 0);
    EXPECT_EQ(Font_Find("FNT_HAND"), -1);
    CFontQV* f = Font_Data(0);
    EXPECT_STREQ(f->GetName(), "Hand Sans");
    EXPECT_FLOAT_EQ(f->GetSize(), c.size);
    EXPECT_TRUE(f->GetBold());
    EXPECT_FALSE(f->GetItalic());
    EXPECT_EQ(f->GetFirst(), c.first);
    EXPECT_EQ(f->GetLast(), 0x20AC);
    EXPECT_EQ(f->m_charset, c.charset);
    EXPECT_EQ(f->m_antialias, c.antialias);
    EXPECT_EQ(f->LineHeight(), 7);
    EXPECT_EQ(f->GetTexture(), intptr_t(m.At(800)));
    // The glyph table is sorted, whatever the chunk's order, and read in place.
    ASSERT_EQ(f->GlyphCount(), 6);
    for (int i = 1; i < f->GlyphCount(); ++i) EXPECT_LT(f->GlyphAt(i - 1)->ch, f->GlyphAt(i)->ch);
    FontGlyph* b = f->GetGlyph('B');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((void*)b, (void*)m.At(300));
    EXPECT_EQ(b->kerningCount, 2);
    EXPECT_EQ(b->offset, 1);
    EXPECT_EQ(b->shift, 5);
    Font_Init();
  }
}

TEST_F(FontChunk, DamagedEntriesAreRefusedNotRead) {
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // Offsets of the entry (64 + 4 k), the glyph list and the glyph records.
  for (const Case& c : {Case{"entry offset past the image", 20, 5000}, Case{"glyph offset past the image", 112, 1020},
                        Case{"glyph count past the image", 108, 100000},
                        Case{"page entry past the image", 92, 1010},
                        Case{"kerning pairs past the image", 314, 0x7FFF}}) {
    SCOPED_TRACE(c.what);
    HandImageScope scope(false);
    g_GameHeader.version = 17;
    HandImage m(1024);
    LayHandFont(m, 17, 0, 12, 32);
    // Rewrite one word of the installed image in place.
    if (c.at == 314)
      GameData_PutU16(m.At(c.at), uint16_t(c.value));
    else
      GameData_PutU32(m.At(c.at), c.value);
    EXPECT_THROW(Font_Load(m.At(16), 12, m.At(0)), GameDataError);
    Font_Init();
  }
}

TEST_F(FontChunk, MissingCharactersTakeTheStandInOrNothing) {
  HandImageScope scope(false);
  g_GameHeader.version = 17;
  HandImage m(1024);
  LayHandFont(m, 17, 0, 12, 32);
  ASSERT_TRUE(Font_Load(m.At(16), 12, m.At(0)));
  CFontQV* f = Font_Data(0);
  EXPECT_EQ(f->GetGlyph('Z'), f->GetGlyph(kFontFallbackChar));
  EXPECT_EQ(f->GetShift('Z'), 4);
  EXPECT_EQ(f->GetGlyph(0x20AC)->shift, 8);
  // Without the stand-in the character measures 0 and draws nothing.
  GR_Text_SetFont(-1);
  CFontQV* def = GR_Text_CurrentFont();
  EXPECT_EQ(def->GetGlyph(0x4E00), nullptr);
  EXPECT_EQ(def->GetShift(0x4E00), 0);
}

TEST_F(FontChunk, ScalesOutOfRangeMeasureAtTheIntegerEnds) {
  // The x and y scale words of the entry (64 + 32, 64 + 36) rewritten in the
  // image: measures stop at the integer ends, and NaN measures 0.
  struct Case {
    float xscale, yscale;
    int width, height;
  };
  const uint32_t line[] = {'A', 'B', 0};
  for (const Case& c : {Case{1e30f, NAN, INT32_MAX, 0}, Case{-1e30f, -1e30f, INT32_MIN, INT32_MIN},
                        Case{NAN, 1e30f, 0, INT32_MAX}}) {
    SCOPED_TRACE(c.xscale);
    HandImageScope scope(false);
    g_GameHeader.version = 17;
    HandImage m(1024);
    LayHandFont(m, 17, 0, 12, 32);
    std::memcpy(m.At(96), &c.xscale, 4);
    std::memcpy(m.At(100), &c.yscale, 4);
    ASSERT_TRUE(Font_Load(m.At(16), 12, m.At(0)));
    CFontQV* f = Font_Data(0);
    EXPECT_EQ(f->TextWidth(line), c.width);
    EXPECT_EQ(f->TextHeight(), c.height);
    Font_Init();
  }
}

// A run-time sprite of `frames` frames of w x h whose frame f is opaque in
// columns f .. w - 1 - f (trimmed page entries follow the opaque part).
CSprite* StripSprite(int frames, int w, int h) {
  auto* s = new CSprite();
  for (int f = 0; f < frames; ++f) {
    std::vector<uint32_t> px(size_t(w) * size_t(h), 0xFF0000FFu);
    BitmapLoader* loader = BitmapLoader::Create(px.data(), w, h);
    TBitmap* b = loader->GetBitmap(0);
    if (f == 0)
      s->CreateFromBitmap(b, false, false, false, true, 0, 0, true);
    else
      s->AddFromBitmap(b, false, false, true);
    delete b;
    delete loader;
  }
  return s;
}

TEST_F(FontChunk, SpriteFontsTakeOneFramePerCharacterAndAddASpace) {
  CSprite* s = StripSprite(3, 8, 10);
  const int sprite = Sprite_AddInMemory(s);
  for (bool proportional : {false, true}) {
    SCOPED_TRACE(proportional);
    const int index = Font_AddSpriteExt(sprite, "CAB", proportional, 2);
    ASSERT_GE(index, 0);
    CFontQV* f = Font_Data(index);
    ASSERT_EQ(f->GlyphCount(), 4);
    EXPECT_EQ(f->GetGlyph(' ')->shift, 10);  // the largest advance of the three
    EXPECT_EQ(f->GetGlyph('C')->width, 0);   // the frame
    EXPECT_EQ(f->GetGlyph('A')->width, 1);
    EXPECT_EQ(f->GetGlyph('B')->height, 10);
    EXPECT_EQ(f->GetFirst(), ' ');
    EXPECT_EQ(f->GetLast(), ' ' + 4);
    EXPECT_EQ(f->LineHeight(), 10);
  }
  // Characters past the frame count are dropped; a text with a space gets no other.
  const int index = Font_AddSprite(sprite, 'a', false, 0);
  EXPECT_EQ(Font_Data(index)->GlyphCount(), 4);
  EXPECT_NE(Font_Data(index)->GetGlyph('c'), nullptr);
  EXPECT_EQ(Font_Data(Font_AddSpriteExt(sprite, "A B C D", false, 0))->GlyphCount(), 3);
  // A missing sprite makes no font and leaves the table as it was.
  const int count = Font_Count();
  EXPECT_EQ(Font_AddSpriteExt(sprite + 1, "A", false, 0), -1);
  EXPECT_EQ(Font_Count(), count);
  EXPECT_FALSE(Font_ReplaceSpriteExt(index, sprite + 1, "A", false, 0));
  EXPECT_TRUE(Font_ReplaceSpriteExt(index, sprite, "Q", false, 0));
  EXPECT_NE(Font_Data(index)->GetGlyph('Q'), nullptr);
  EXPECT_STREQ(Font_Name(index), ("__newfont" + std::to_string(index)).c_str());
  Font_Init();
  Sprite_ClearInMemory();
  delete s;
}

// A separation at the ends of the integers gives advances at the ends of
// what a glyph holds, not a wrapped sum.
TEST_F(FontChunk, SpriteFontSeparationsAtTheIntegerEndsStopAtTheGlyphsRange) {
  CSprite* s = StripSprite(2, 8, 10);
  const int sprite = Sprite_AddInMemory(s);
  for (bool proportional : {false, true}) {
    SCOPED_TRACE(proportional);
    CFontQV* wide = Font_Data(Font_AddSpriteExt(sprite, "AB", proportional, INT32_MAX));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetGlyph('A')->shift, INT16_MAX);
    EXPECT_EQ(wide->GetGlyph(' ')->shift, INT16_MAX);
    CFontQV* narrow = Font_Data(Font_AddSpriteExt(sprite, "AB", proportional, INT32_MIN));
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->GetGlyph('B')->shift, INT16_MIN);
  }
  Font_Init();
  Sprite_ClearInMemory();
  delete s;
}

// A proportional font of a vector sprite measures each frame's bounds (its
// page entries hold the pictures of its fills, not its frames).
TEST_F(FontChunk, ProportionalVectorSpriteFontsMeasureTheirFrames) {
  using namespace vector_blob;
  // Two frames: bounds 2 to 10 and 1 to 4 pixels across.
  const std::vector<uint8_t> blob = MakeBlob(4, 2, [](Blob& b) {
    b.U(1).F(40).F(200).F(0).F(200);
    Instance(b, 0, 1, 0);
    b.U(1).F(20).F(80).F(0).F(200);
    Instance(b, 0, 1, 0);
  });
  auto* s = new CSprite();
  ASSERT_TRUE(s->LoadVectorData(blob.data(), blob.size(), 0, 0));
  OpaqueBounds* b = s->GetFrameBounds(1);
  EXPECT_EQ(b->left, 1);
  EXPECT_EQ(b->right, 4);
  EXPECT_EQ(b->bottom, 10);
  KX_FREE(b);
  const int sprite = Sprite_AddInMemory(s);
  CFontQV* f = Font_Data(Font_AddSpriteExt(sprite, "AB", true, 3));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetGlyph('A')->offset, -2);
  EXPECT_EQ(f->GetGlyph('A')->shift, 3 + 8);
  EXPECT_EQ(f->GetGlyph('B')->offset, -1);
  EXPECT_EQ(f->GetGlyph('B')->shift, 3 + 3);
  Font_Init();
  Sprite_ClearInMemory();
  delete s;
}

TEST_F(FontChunk, DeletedFontsLeaveTheirSlot) {
  CSprite* s = StripSprite(2, 4, 4);
  const int sprite = Sprite_AddInMemory(s);
  const int a = Font_AddSpriteExt(sprite, "AB", false, 0);
  const int b = Font_AddSpriteExt(sprite, "AB", false, 0);
  EXPECT_EQ(Font_CountUsed(), 2);
  EXPECT_TRUE(Font_Delete(a));
  EXPECT_FALSE(Font_Exists(a));
  EXPECT_FALSE(Font_Delete(a));
  EXPECT_EQ(Font_Count(), 2);
  EXPECT_EQ(Font_CountUsed(), 1);
  EXPECT_EQ(Font_Data(a), nullptr);
  EXPECT_STREQ(Font_Name(a), "<undefined>");
  // A new font takes the next index, never the hole.
  EXPECT_EQ(Font_AddSpriteExt(sprite, "AB", false, 0), b + 1);
  // Selecting a deleted font selects the default font.
  GR_Text_SetFont(a);
  EXPECT_EQ(GR_Text_GetFont(), -1);
  Font_Init();
  Sprite_ClearInMemory();
  delete s;
}

// font_replace_sprite checks the font before the sprite: a missing one of
// either is an error that leaves the font as it was and answers 0.
TEST_F(FontChunk, ReplacingASpriteFontNeedsTheFontAndTheSprite) {
  Resource_RegisterFontFunctions();
  BuiltinFunctionHandler replace = nullptr;
  for (int i = 0; i < g_BuiltinFunctions.count; ++i)
    if (std::strcmp(g_BuiltinFunctions.entries[i].name, "font_replace_sprite") == 0)
      replace = g_BuiltinFunctions.entries[i].handler;
  ASSERT_NE(replace, nullptr);
  CSprite* s = StripSprite(3, 4, 4);
  const int sprite = Sprite_AddInMemory(s);
  const int font = Font_AddSpriteExt(sprite, "AB", false, 0);
  const bool quiet = g_VMError.quietErrors;
  g_VMError.quietErrors = true;
  struct Case {
    int font, sprite;
    bool error;
    double answer;
    int glyphs;
  } cases[] = {{font + 7, sprite, true, 0, 3}, {font, sprite + 9, true, 0, 3}, {font, sprite, false, 1, 4}};  // glyphs and a space
  for (const Case& c : cases) {
    g_VMError.errorSeen = false;
    RValue args[5] = {RValue_Real(c.font), RValue_Real(c.sprite), RValue_Real('a'), RValue_Real(0), RValue_Real(0)};
    RValue result = RValue_Real(-5);
    replace(&result, nullptr, nullptr, 5, args);
    EXPECT_EQ(g_VMError.errorSeen, c.error) << c.font << " " << c.sprite;
    EXPECT_EQ(result.val, c.answer) << c.font << " " << c.sprite;
    EXPECT_EQ(Font_Data(font)->GlyphCount(), c.glyphs) << c.font << " " << c.sprite;
  }
  g_VMError.quietErrors = quiet;
  g_VMError.errorSeen = false;
  Font_Init();
  Sprite_ClearInMemory();
  delete s;
}

TEST_F(FontChunk, DefaultFontsOfBothModes) {
  for (bool layer : {false, true}) {
    HandImageScope scope(layer);
    GR_Text_Free();
    CFontQV* f = GR_Text_CurrentFont();
    EXPECT_STREQ(f->GetName(), layer ? "builtin" : "debug");
    EXPECT_EQ(f->GetFirst(), 32);
    EXPECT_EQ(f->GetLast(), layer ? 127 : 136);
    EXPECT_EQ(f->GlyphCount(), layer ? 96 : 105);
    EXPECT_FLOAT_EQ(f->m_glyphBorder, layer ? 0.0f : 0.5f);
    EXPECT_EQ(f->GetShift('A'), 11);
    EXPECT_EQ(f->LineHeight(), 13);
    EXPECT_NE(f->GetTexture(), -1);
  }
}

}  // namespace
