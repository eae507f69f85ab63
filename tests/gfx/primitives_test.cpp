/*
 * Checks how colours are packed and clamped, how the draw state limits its settings, and which
 * vertices and draw calls the shape functions produce. A shape test sets the pen, draws, flushes
 * the batch and reads topology, count and vertices back from a recording device, clearing the
 * recorded calls before the next shape. Alpha, colour, circle precision and corner numbering live
 * outside the test objects, so a setting stays until something puts it back. The last test hands
 * vertices straight to a GraphicsRecorder and reads its lists, with no draw calls involved.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/colour_packing.h"
#include "gfx/graphics_recorder.h"
#include "gfx/primitives.h"
#include "gfx_test_support.h"

namespace {

TEST(ColourPacking, AlphaBytesAndChannelMixing) {
  struct Case {
    float alpha;
    int byte;
  };
  // Alpha is clamped to 0..1, then multiplied by 255 with the fraction dropped: 0.5 gives 127.5
  // and so 127.
  for (Case c : {Case{1.0f, 255}, Case{1.5f, 255}, Case{-0.5f, 0}, Case{0.5f, 127}})
    EXPECT_EQ(GR_AlphaToByte(c.alpha), c.byte) << c.alpha;
  EXPECT_EQ(GR_ColourWithAlpha(0x12345678, 0x80), 0x80345678u);
  // Unlike the alpha byte, a mixed channel rounds: halfway between 0 and 255 is 127.5, which
  // becomes 128, or 0x80.
  EXPECT_EQ(GR_MergeColour(0x0000FF, 0xFF0000, 0.5f), 0x800080u);
  // The first channel lands in bits 16 to 23 and keeps its low 8 bits, so 0x112 becomes 0x12.
  // GR_MakeColour below takes the opposite order, its first channel in the lowest byte.
  EXPECT_EQ(GR_PackColourBytes(0x112, 0x34, 0x56, 0x7F), 0x7F123456u);
  EXPECT_EQ(GR_MakeColour(1, 2, 3), 0x030201u);
  EXPECT_EQ(GR_MakeColourAlpha(0xFF0000, 0.5f), 0x7FFF0000u);
  EXPECT_EQ(GR_MakeColourAlpha(0xFF0000, 2), 0xFFFF0000u);
  EXPECT_EQ(GR_MakeColourAlpha(0xFF0000, -1), 0x00FF0000u);
}

// Alphas and mixes that are NaN or far out of range are clamped before any
// cast to an integer: NaN gives no alpha, huge values the ends of the range;
// a mix channel wraps to its low 8 bits, and a channel with no value gives 0.
TEST(ColourPacking, NaNAndHugeValuesAreClampedBeforeTheirCasts) {
  const float nan = NAN, inf = INFINITY;
  struct Case {
    float alpha;
    int truncated, rounded;
  };
  // The last two cases tell truncating from rounding: 0.002 * 255 is 0.51, which gives 0 one way
  // and 1 the other.
  for (Case c : {Case{nan, 0, 0}, Case{-nan, 0, 0}, Case{inf, 255, 255}, Case{-inf, 0, 0}, Case{1e30f, 255, 255},
                 Case{-1e30f, 0, 0}, Case{0.5f, 127, 128}, Case{0.002f, 0, 1}}) {
    EXPECT_EQ(GR_AlphaToByte(c.alpha), c.truncated) << c.alpha;
    EXPECT_EQ(GR_AlphaToByteRounded(c.alpha), c.rounded) << c.alpha;
  }
  EXPECT_EQ(GR_MakeColourAlpha(0x123456, nan), 0x00123456u);
  EXPECT_EQ(GR_MakeColourAlpha(0x123456, 1e30f), 0xFF123456u);
  EXPECT_EQ(GR_MergeColour(0x0000FF, 0xFF0000, nan), 0u);
  EXPECT_EQ(GR_MergeColour(0x000000, 0x000001, 1e30f), 0u) << "1e30 is a multiple of 256";
  EXPECT_EQ(GR_MergeColour(0x000000, 0x000001, 300.0f), 0x00002Cu) << "300 wraps to 44";
  EXPECT_EQ(GR_MergeColour(0x000000, 0x000001, -1.0f), 0x0000FFu) << "-1 wraps to 255";
  EXPECT_EQ(GR_MergeColour(0x000000, 0x000001, inf), 0u);
  GR_Draw_SetAlpha(nan);
  EXPECT_EQ(GR_Draw_GetAlpha(), 0.0f);
  GR_Draw_SetAlpha(1e30f);
  EXPECT_EQ(GR_Draw_GetAlpha(), 1.0f);
  GR_Draw_SetAlpha(1);
}

TEST(DrawState, CirclePrecisionIsAMultipleOfFourFromFourToSixtyFour) {
  for (auto [asked, got] : {std::pair{30, 28}, {2, 4}, {100, 64}, {24, 24}}) {
    GR_Draw_SetCirclePrecision(asked);
    EXPECT_EQ(GR_Draw_GetCirclePrecision(), got) << asked;
  }
  GR_Draw_SetCirclePrecision(24);
}

TEST(DrawState, QuadCornersCarryTheirNumberWhenAsked) {
  // White has bits 0 and 16 set, the two that corner numbers use, so an unchanged 0xFFFFFFFF shows
  // that numbering is off.
  const uint32_t* c = GR_Draw_QuadColours(0xFFFFFF, 1);
  EXPECT_EQ(c[0], 0xFFFFFFFFu);
  GR_Draw_SetCornerId(true);
  // The corner number's low bit replaces bit 0 and its high bit replaces bit 16, so corner 3 turns
  // 0x808080 into 0x818081.
  c = GR_Draw_QuadColours(0x808080, 1);
  EXPECT_EQ(c[0], 0xFF808080u & ~0x10001u);
  EXPECT_EQ(c[1], 0xFF808081u);
  EXPECT_EQ(c[2], 0xFF818080u);
  EXPECT_EQ(c[3], 0xFF818081u);
  // The switch outlasts the test, and left on it would alter the low bits of later quad colours.
  GR_Draw_SetCornerId(false);
}

// Starts each shape test from the same pen: precision 24, full alpha and colour 0x0000FF, which
// the expected counts and colours below rely on.
class Shapes : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    GR_Draw_SetCirclePrecision(24);
    GR_Draw_SetAlpha(1);
    GR_Draw_SetColour(0x0000FF);
  }
  // Flushes first, because shapes wait in a batch until then. Null means no draw or more than one,
  // so a non-null result also proves that the shape took a single draw call.
  const GpuCall* OnlyDraw() {
    Graphics_Flush();
    auto draws = recorder->Draws();
    return draws.size() == 1 ? draws[0] : nullptr;
  }
};

TEST_F(Shapes, CirclesAndRoundRectanglesFollowThePrecision) {
  GR_Draw_Circle(10, 10, 5, false);
  const GpuCall* d = OnlyDraw();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->topology, kGpuTriangles);
  // Precision 24 gives 24 triangles of 3 vertices. The outline below needs 25 points, since a line
  // strip must repeat its first point to close.
  EXPECT_EQ(d->count, 72);
  recorder->calls.clear();
  GR_Draw_Circle(10, 10, 5, true);
  d = OnlyDraw();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->topology, kGpuLineStrip);
  EXPECT_EQ(d->count, 25);
  auto v = DrawnVertices<VertexPosColourTex>(d);
  EXPECT_FLOAT_EQ(v[0].x, 16);  // centre 11 after the offset, radius 5
  EXPECT_FLOAT_EQ(v[0].y, 11);
  recorder->calls.clear();
  GR_Draw_RoundRect(0, 0, 20, 10, 4, 4, false);
  d = OnlyDraw();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->count, (30 - 2) * 3);  // a fan of 30 drawn as triangles
}

TEST_F(Shapes, RectanglesTakeTheOffsetOnTheirSecondCorner) {
  struct Case {
    float x1, y1, x2, y2, left, top, right, bottom;
  };
  // The second corner as passed gets 1 added, the corners are put in order, and 0.01 goes on the
  // right and bottom. From 10 to 0, the 0 becomes a left edge of 1 and the 10 a right edge of
  // 10.01.
  for (Case c : {Case{0, 0, 10, 10, 0, 0, 11.01f, 11.01f}, Case{10, 10, 0, 0, 1, 1, 10.01f, 10.01f}}) {
    recorder->calls.clear();
    GR_Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, false);
    const GpuCall* d = OnlyDraw();
    ASSERT_TRUE(d);
    auto v = DrawnVertices<VertexPosColourTex>(d);
    // A fan of five makes three triangles, so 9 vertices. Vertex 0 is the top left corner and
    // vertex 2 the opposite one.
    ASSERT_EQ(v.size(), 9u);  // a fan of five
    EXPECT_FLOAT_EQ(v[0].x, c.left);
    EXPECT_FLOAT_EQ(v[0].y, c.top);
    EXPECT_FLOAT_EQ(v[2].x, c.right);
    EXPECT_FLOAT_EQ(v[2].y, c.bottom);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
  }
  recorder->calls.clear();
  GR_Draw_Rectangle(0, 0, 4, 4, true);
  Graphics_Flush();
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->topology, kGpuLineStrip);
  EXPECT_EQ(draws[1]->topology, kGpuPoints);
  EXPECT_EQ(draws[1]->count, 4);
}

TEST_F(Shapes, LinesAndPointsTakeTheOffsetAndTheDrawAlpha) {
  GR_Draw_SetAlpha(0.5f);
  GR_Draw_Line(0, 0, 10, 0);
  GR_Draw_PointColour(3, 4, 0x00FF00);
  Graphics_Flush();
  auto draws = recorder->Draws();
  // Lines and points differ in topology, so they cannot share a draw call.
  ASSERT_EQ(draws.size(), 2u);
  auto line = DrawnVertices<VertexPosColour>(draws[0]);
  EXPECT_EQ(line[0].x, 1.0f);
  EXPECT_EQ(line[1].x, 11.0f);
  EXPECT_EQ(line[1].y, 1.0f);
  EXPECT_EQ(line[0].colour, 0x7F0000FFu);
  EXPECT_EQ(DrawnVertices<VertexPosColour>(draws[1])[0].colour, 0x7F00FF00u);
  recorder->calls.clear();
  // Both ends coincide, so there is no direction to widen the line or point the arrow along, and
  // nothing may be drawn.
  GR_Draw_LineWidth(5, 5, 5, 5, 3);
  GR_Draw_LineWidthColour(5, 5, 5, 5, 3, 0, 0);
  GR_Draw_Arrow(5, 5, 5, 5, 3);
  Graphics_Flush();
  EXPECT_TRUE(recorder->Draws().empty());
}

TEST_F(Shapes, HealthBarFillsTheShareInTheMixedColour) {
  GR_Draw_Healthbar(0, 0, 100, 10, 75, 0, 0x000000, 0x0000FF, 0x00FF00, 0, false, false);
  const GpuCall* d = OnlyDraw();
  ASSERT_TRUE(d);
  auto v = DrawnVertices<VertexPosColourTex>(d);
  EXPECT_FLOAT_EQ(v[2].x, 76.01f);  // the bar reaches 75, plus the offset
  // 75 lies halfway between 50 and 100, so the bar mixes the last two colours evenly: 0x0000FF and
  // 0x00FF00 give 0x80 in each channel.
  EXPECT_EQ(v[0].colour, 0xFF008080u);
  recorder->calls.clear();
  GR_Draw_Healthbar(0, 0, 100, 10, 0, 0, 0, 0, 0, 0, false, true);
  Graphics_Flush();
  EXPECT_TRUE(recorder->Draws().empty());
}

TEST_F(Shapes, PrimitiveBuilderDrawsWholePrimitivesAndKeepsTheRest) {
  GR_Draw_PrimitiveBegin(kPrimTriangleList, -1);
  for (int i = 0; i < 4; ++i) GR_Draw_Vertex((float)i, 0);
  GR_Draw_PrimitiveEnd();
  const GpuCall* d = OnlyDraw();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->count, 4);  // the incomplete fourth vertex goes into the batch too
  recorder->calls.clear();
  GR_Draw_PrimitiveBegin(kPrimLineStrip, -1);
  // Of these 1005 vertices the single draw carries 1001; the others are not drawn.
  for (int i = 0; i < 1005; ++i) GR_Draw_VertexColour((float)i, 0, 0xFF, 0.5f);
  GR_Draw_PrimitiveEnd();
  d = OnlyDraw();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->count, 1001);
  EXPECT_EQ(DrawnVertices<VertexPosColourTex>(d)[0].colour, 0x7F0000FFu);
}

TEST(GraphicsRecorderLists, StripsAndFansBecomeListsWithStripWindingKept) {
  GraphicsRecorder r;
  VertexPosNormalColourTex v[5] = {};
  for (int i = 0; i < 5; ++i) v[i].x = (float)i;
  r.AddPrimitive(kPrimTriangleStrip, 5, v);
  ASSERT_EQ(r.lists[GraphicsRecorder::kTriangles].count, 9);
  // Every second triangle of a strip winds the other way, so the middle one is stored as 3, 2, 1
  // to face the same side as its neighbours.
  const float expected[9] = {0, 1, 2, 3, 2, 1, 2, 3, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.lists[GraphicsRecorder::kTriangles].vertices[i].x, expected[i]) << i;
  r.AddPrimitive(kPrimTriangleFan, 4, v);
  EXPECT_EQ(r.lists[GraphicsRecorder::kTriangles].count, 15);
  r.AddPrimitive(kPrimLineStrip, 3, v);
  EXPECT_EQ(r.lists[GraphicsRecorder::kLines].count, 4);
  r.AddPrimitive(kPrimTriangleFan, 2, v);
  // A fan of two has no triangle to add, and the unknown kind 99 puts its two vertices among the
  // points.
  r.AddPrimitive(99, 2, v);
  EXPECT_EQ(r.lists[GraphicsRecorder::kTriangles].count, 15);
  EXPECT_EQ(r.lists[GraphicsRecorder::kPoints].count, 2);

  // A key with its lowest bit clear lets the next SetColour recolour the vertices. The colour is
  // stored there with that bit cleared, while the key keeps it set and so blocks further changes.
  r.colourKey = 0;
  r.SetColour(0xFF00FF01);
  EXPECT_EQ(r.lists[GraphicsRecorder::kPoints].vertices[0].colour, 0xFF00FF00u);
  EXPECT_EQ(r.colourKey, 0xFF00FF01u);
  r.SetColour(0x12);  // the key's lowest bit is set: nothing changes
  EXPECT_EQ(r.lists[GraphicsRecorder::kPoints].vertices[0].colour, 0xFF00FF00u);
  r.Free();
}

}  // namespace
