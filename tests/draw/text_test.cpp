// Text layout and drawing through the recording device with the hand-laid
// font: line breaks and wrapping, the "#" rewrite, alignment, the glyph quads
// of each drawing form, and measuring.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/game_header.h"
#include "assets/font.h"
#include "draw/text.h"
#include "gfx/gfx_test_support.h"
#include "gfx/primitives.h"
#include "gfx/vertex_batcher.h"
#include "assets/hand_font.h"
#include "draw/graphic_functions.h"
#include "support/builtin_invoke.h"

namespace {

class Text : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    savedVersion = g_GameHeader.version;
    g_GameHeader.version = 17;
    scope = new HandImageScope(false);
    HandImage m(1024);
    LayHandFont(m, 17, HandFontTexture(), 12, 32);
    ASSERT_TRUE(Font_Load(m.At(16), 12, m.At(0)));
    GR_Text_SetFont(0);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_SetAlpha(1);
  }
  void TearDown() override {
    Graphics_Flush();
    GR_Text_Free();
    Font_Init();
    delete scope;
    g_GameHeader.version = savedVersion;
    RecordedGraphics::TearDown();
  }
  // The lines of a text as UTF-32 strings.
  std::vector<std::u32string> Lines(const char* text, int width) {
    TStringList list;
    GR_Text_SplitLines(text, width, &list);
    std::vector<std::u32string> out;
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(reinterpret_cast<const char32_t*>(list.Line(i)));
    return out;
  }
  // The glyph quads of the open batch: top-left corner of each.
  struct Quad {
    float x, y, right, bottom;
    uint32_t colour[4];
  };
  // Every glyph quad drawn since the last Reset, in order (the batch is
  // flushed and the recorded draws read).
  std::vector<Quad> Quads() {
    Graphics_Flush();
    std::vector<Quad> out;
    const std::vector<VertexPosColourTex> v = RecordedVertices<VertexPosColourTex>(recorder);
    for (size_t i = 0; i + 5 < v.size(); i += 6)
      out.push_back({v[i].x, v[i].y, v[i + 2].x, v[i + 2].y,
                     {v[i].colour, v[i + 1].colour, v[i + 2].colour, v[i + 4].colour}});
    return out;
  }
  void Reset() {
    Graphics_Flush();
    recorder->calls.clear();
    GR_Text_SetHAlign(0);
    GR_Text_SetVAlign(0);
  }
  HandImageScope* scope = nullptr;
  int savedVersion = 0;
};

TEST_F(Text, LineBreaksPairAcrossLines) {
  struct Case {
    const char* text;
    std::vector<std::u32string> lines;
  };
  for (const Case& c : {Case{"A\r\nB", {U"A", U"B"}}, Case{"A\n\rB", {U"A", U"B"}},
                        Case{"A\n\nB", {U"A", U"", U"B"}}, Case{"A\r\n\nB", {U"A", U"B"}},
                        Case{"A\n", {U"A"}}, Case{"", {}}, Case{"\n", {U""}}, Case{"AB", {U"AB"}}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Lines(c.text, -1), c.lines);
    EXPECT_EQ(Lines(nullptr, -1).size(), 0u);
  }
}

TEST_F(Text, WrappingAtAWidth) {
  // Advances: A 6, B 5, space 3.
  struct Case {
    const char* text;
    int width;
    std::vector<std::u32string> lines;
  };
  for (const Case& c : {Case{"AA BB", 15, {U"AA", U"BB"}},       // the space at the break is not kept
                        Case{"AAAA", 10, {U"AAAA"}},              // one long word stays whole
                        Case{"AAAA BB", 10, {U"AAAA", U"BB"}},    // ... and is cut after
                        Case{"AA BB AA", 100, {U"AA BB AA"}},
                        Case{"A B\nBB", 100, {U"A B", U"BB"}},    // breaks still break
                        Case{"  AB", 11, {U"  AB"}},              // leading spaces are kept, not measured
                        Case{"AB   ", 11, {U"AB"}},               // trailing ones go
                        Case{"A\r\nB", 100, {U"A", U"B"}}}) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.width));
    EXPECT_EQ(Lines(c.text, c.width), c.lines);
  }
}

TEST_F(Text, ACharacterWiderThanTheWidthIsReported) {
  ConsoleCapture capture;
  EXPECT_EQ(Lines("AB", 3).size(), 0u);
  EXPECT_NE(capture.debug.text.find("string \"AB\" with width 3 - unable to fit"), std::string::npos);
  // Lines found before stay.
  EXPECT_EQ(Lines("B\nA", 5), std::vector<std::u32string>{U"B"});
}

TEST_F(Text, HashesBreakLinesOnlyOutsideTheLayerMode) {
  EXPECT_EQ(Lines("A#B", -1), (std::vector<std::u32string>{U"A", U"B"}));
  EXPECT_EQ(Lines("A\\#B", -1), (std::vector<std::u32string>{U"A#B"}));
  g_GameHeader.newerRuntime = true;
  EXPECT_EQ(Lines("A#B", -1), (std::vector<std::u32string>{U"A#B"}));
  EXPECT_EQ(Lines("A\\#B", -1), (std::vector<std::u32string>{U"A\\#B"}));
  g_GameHeader.newerRuntime = false;
  // The caller's text is never changed.
  char text[] = "A#B";
  GR_Text_Width(text, -1);
  EXPECT_STREQ(text, "A#B");
}

TEST_F(Text, MultiByteCharactersAreOneGlyphEach) {
  EXPECT_EQ(Lines("\xC3\xA9\xE2\x82\xAC", -1), std::vector<std::u32string>{U"\u00E9\u20AC"});
  EXPECT_EQ(GR_Text_Width("\xC3\xA9\xE2\x82\xAC", -1), 6 + 8);
  Reset();
  GR_Text_Draw(10, 20, "\xC3\xA9\xE2\x82\xAC", -1, -1);
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_FLOAT_EQ(q[0].x, 9);
  EXPECT_FLOAT_EQ(q[0].right, 9 + 7);  // width 5 and a pixel each side
  EXPECT_FLOAT_EQ(q[1].x, 15);
}

TEST_F(Text, MeasuringFollowsTheGlyphMetrics) {
  EXPECT_EQ(GR_Text_Width("AB", -1), 11);
  EXPECT_EQ(GR_Text_Width("AB\nAAA", -1), 18);
  EXPECT_EQ(GR_Text_Width("A Z", -1), 6 + 3 + 4);  // Z takes the stand-in's advance
  EXPECT_EQ(GR_Text_Width("", -1), 0);
  EXPECT_EQ(GR_Text_Height("", -1, -1), 0);
  EXPECT_EQ(GR_Text_Height("AB", -1, -1), 7);
  EXPECT_EQ(GR_Text_Height("A\nB\nA", -1, -1), 21);
  EXPECT_EQ(GR_Text_Height("A\nB\nA", 10, -1), 27);
  EXPECT_EQ(GR_Text_Height("AA BB", -1, 15), 14);
  // The font's scales apply.
  Font_Data(0)->m_xScale = 2;
  Font_Data(0)->m_yScale = 1.5f;
  EXPECT_EQ(GR_Text_Width("AB", -1), 22);
  EXPECT_EQ(GR_Text_Height("AB", -1, -1), 10);  // 10.5 truncated
}

TEST_F(Text, SeparationsAndWidthsAtTheIntegerEndsMeasureAndPlaceWithoutWrapping) {
  // A separation of 2e9 (string_height_ext, draw_text_ext): three lines are
  // 4e9 + 7 high, and the middle and bottom alignments move by 3e9 and 6e9.
  EXPECT_EQ(GR_Text_Height("A\nA\nA", 2000000000, -1), 4000000007LL);
  for (int valign : {1, 2}) {
    Reset();
    GR_Text_SetVAlign(valign);
    GR_Text_Draw(40, 30, "A\nA\nA", 2000000000, -1);
    std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_FLOAT_EQ(q[0].y, 30.0f - float(valign * 3000000000LL) - 1) << valign;
  }
  // A line as wide as the integers reach (the font scaled by -1e30) is
  // moved by its width without negating past the ends.
  Font_Data(0)->m_xScale = -1e30f;
  for (int halign : {1, 2}) {
    Reset();
    GR_Text_SetHAlign(halign);
    GR_Text_Draw(40, 30, "A", -1, -1);
    std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_GT(q[0].x, 1e9f) << halign;
  }
}

TEST_F(Text, AlignmentsPlaceEachLine) {
  struct Case {
    int halign, valign;
    float x0, y0;  // where the first glyph quad starts for "AB" at (40, 30)
  };
  // Width 11: centred starts 5 left (11 / 2 truncated); the quad starts a pixel before.
  for (const Case& c : {Case{0, 0, 39, 29}, Case{1, 0, 34, 29}, Case{2, 0, 28, 29}, Case{0, 1, 39, 29 - 3},
                        Case{0, 2, 39, 29 - 7}, Case{7, 9, 39, 29}}) {
    SCOPED_TRACE(std::to_string(c.halign) + " " + std::to_string(c.valign));
    Reset();
    GR_Text_SetHAlign(c.halign);
    GR_Text_SetVAlign(c.valign);
    GR_Text_Draw(40, 30, "AB", -1, -1);
    std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].x, c.x0);
    EXPECT_FLOAT_EQ(q[0].y, c.y0);
    EXPECT_FLOAT_EQ(q[1].x, c.x0 + 6 + 1);  // B's advance after A, and its bearing of 1
  }
  // Three lines of separation 15 in the middle move up 22 (45 / 2 truncated).
  Reset();
  GR_Text_SetVAlign(1);
  GR_Text_Draw(40, 100, "A\nA\nA", 15, -1);
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_FLOAT_EQ(q[0].y, 100 - 22 - 1);
  EXPECT_FLOAT_EQ(q[2].y, 100 - 22 - 1 + 30);
  // Values other than 1 and 2 are left and top.
  GR_Text_SetHAlign(7);
  EXPECT_EQ(GR_Text_GetHAlign(), 0);
}

TEST_F(Text, ColouredTextBlendsAlongTheLine) {
  Reset();
  // Red on the left to blue on the right, over "AB" of width 11: A takes
  // 0 to 6/11 of the way, B the rest.
  GR_Text_DrawColour(10, 10, "AB", -1, -1, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 0.5f);
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].colour[0], 0x800000FFu);
  EXPECT_EQ(q[1].colour[1], 0x80FF0000u);
  const uint32_t middle = q[0].colour[1];
  EXPECT_EQ(middle & 0xFF00FF00u, 0x80000000u);  // the general quad rounds its alpha
  EXPECT_NEAR(double(middle & 0xFF), 255 * 5 / 11.0, 1);
  EXPECT_FLOAT_EQ(q[0].x, 9);  // at (x + offset - 1, y - 1), like the plain form
  EXPECT_FLOAT_EQ(q[0].y, 9);
}

TEST_F(Text, CornerIdsMarkEachGlyphCorner) {
  Reset();
  GR_Draw_SetCornerId(true);
  GR_Draw_SetColour(0x808080);
  GR_Text_Draw(10, 10, "A", -1, -1);
  GR_Draw_SetCornerId(false);
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].colour[0] & 0x10001u, 0u);        // top-left
  EXPECT_EQ(q[0].colour[1] & 0x10001u, 1u);        // top-right
  EXPECT_EQ(q[0].colour[2] & 0x10001u, 0x10000u);  // bottom-right
  EXPECT_EQ(q[0].colour[3] & 0x10001u, 0x10001u);  // bottom-left
}

TEST_F(Text, TransformedTextTurnsAboutItsStart) {
  Reset();
  GR_Text_DrawTransformed(20, 20, "A", -1, -1, 2, 2, 0);
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(q[0].x, 20 - 2);
  EXPECT_FLOAT_EQ(q[0].y, 20 - 2);
  EXPECT_FLOAT_EQ(q[0].right, 20 - 2 + 14);
  EXPECT_FLOAT_EQ(q[0].bottom, 20 - 2 + 18);
  // A quarter turn counter-clockwise: the line runs up the screen.
  Reset();
  GR_Text_DrawTransformed(20, 20, "AA", -1, -1, 1, 1, 90);
  q = Quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_NEAR(q[1].x - q[0].x, 0, 1e-4);
  EXPECT_NEAR(q[1].y - q[0].y, -6, 1e-4);
}

// The text built-ins take a value of any kind and draw its display text:
// the glyphs drawn are those of the text core given that text, and nothing
// is refused.
TEST_F(Text, TheTextBuiltinsDrawAnyValueAsItsDisplayText) {
  struct Case {
    std::function<RValue()> value;
    const char* text;
  };
  const Case cases[] = {{[] { return Undefined(); }, "undefined"},
                        {[] { return ArrayOf({5}); }, "[ 5 ]"},
                        {[] { return ArrayOf({"A", 7}); }, "[ \"A\",7 ]"},
                        {[] { return RValue_Real(12); }, "12"},
                        {[] { return RValue_Bool(true); }, "1"},
                        {[] {
                           RValue v = RValue_Real(0);
                           v.SetString("A B");
                           return v;
                         },
                         "A B"}};
  RaisedErrors errors;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reset();
    GR_Text_Draw(10, 20, c.text, -1, -1);
    const std::vector<Quad> want = Quads();
    ASSERT_FALSE(want.empty());
    Reset();
    RValue r = Invoke("draw_text", {RValue_Real(10), RValue_Real(20), c.value()}, InitGraphicFunctions);
    RValue_Free(&r);
    std::vector<Quad> got = Quads();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].x, want[i].x) << i;
      EXPECT_FLOAT_EQ(got[i].right, want[i].right) << i;
    }
    // The longest form reads its value the same way.
    Reset();
    GR_Text_DrawTransformedColour(10, 20, c.text, 9, 100, 2, 1, 0, 0xFF, 0xFF, 0xFF00, 0xFF00, 1);
    const std::vector<Quad> wantLong = Quads();
    Reset();
    r = Invoke("draw_text_ext_transformed_colour",
               {RValue_Real(10), RValue_Real(20), c.value(), RValue_Real(9), RValue_Real(100), RValue_Real(2),
                RValue_Real(1), RValue_Real(0), RValue_Real(0xFF), RValue_Real(0xFF), RValue_Real(0xFF00),
                RValue_Real(0xFF00), RValue_Real(1)},
               InitGraphicFunctions);
    RValue_Free(&r);
    got = Quads();
    ASSERT_EQ(got.size(), wantLong.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].x, wantLong[i].x) << i;
      EXPECT_EQ(got[i].colour[1], wantLong[i].colour[1]) << i;
    }
  }
  EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

}  // namespace
