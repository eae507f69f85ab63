#include <gtest/gtest.h>

#include <cstring>

#include "gfx/builtin_shaders.h"
#include "gfx/device_texture.h"
#include "gfx/vertex_batcher.h"
#include "gfx_test_support.h"

namespace {

class Batcher : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    texture = Graphics_CreateTexture(16, 16, 0, 0, kTexFormatRGBA8);
    other = Graphics_CreateTexture(16, 16, 0, 0, kTexFormatRGBA8);
    // Grow the vertex array first, so that tests see room for appends.
    Graphics_AllocVerts(kPrimPointList, nullptr, kFormatPosNormalColourTex, 4096);
    Graphics_UnallocVerts(4096);
    Graphics_Flush();
    recorder->calls.clear();
  }
  void TearDown() override {
    EXPECT_TRUE(Graphics_FreeTexture(texture));
    EXPECT_TRUE(Graphics_FreeTexture(other));
    RecordedGraphics::TearDown();
  }
  VertexPosColourTex* Quad(DeviceTexture* t, float x) {
    auto* v = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleList, t, kFormatPosColourTex, 6);
    for (int i = 0; i < 6; ++i) v[i] = VertexPosColourTex{0, 0, 0xFFFFFFFF, x + i, 0, 0};
    return v;
  }
  DeviceTexture* texture = nullptr;
  DeviceTexture* other = nullptr;
};

TEST_F(Batcher, MatchingRequestsShareOneDrawCall) {
  VertexPosColourTex* a = Quad(texture, 0);
  VertexPosColourTex* b = Quad(texture, 10);
  EXPECT_EQ(b, a + 6);
  Graphics_Flush();
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->topology, kGpuTriangles);
  EXPECT_EQ(draws[0]->count, 12);
  EXPECT_EQ(draws[0]->textures[0], texture->copy->texture);
  EXPECT_EQ(draws[0]->program, Graphics_GetBuiltinProgram(kPairTextured));
  float x;
  std::memcpy(&x, draws[0]->vertices.data() + 6 * 24 + 12, 4);
  EXPECT_EQ(x, 10.0f);
}

// The built-in programs are compiled when a draw first needs one, each once
// for a device: making the device compiles none, and a device made again
// compiles its own.
TEST_F(Batcher, BuiltinProgramsAreCompiledAtTheirFirstDrawOnly) {
  EXPECT_EQ(recorder->ProgramsCreated(), 0);
  Quad(texture, 0);
  Graphics_Flush();
  const int afterFirst = recorder->ProgramsCreated();
  EXPECT_GE(afterFirst, 1);
  Quad(texture, 0);
  Graphics_Flush();
  GpuProgram* textured = Graphics_GetBuiltinProgram(kPairTextured);
  EXPECT_EQ(recorder->ProgramsCreated(), afterFirst);
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->program, textured);
  EXPECT_EQ(draws[1]->program, textured);
  EXPECT_NE(Graphics_GetBuiltinProgram(kPairLit), nullptr);
  EXPECT_EQ(recorder->ProgramsCreated(), afterFirst + 1);
}

// A device that shades shared vertices once gets each quad of a triangle
// list as four vertices and six indices, in both corner orders the quad
// writers use, and any other triangle as it is: the indexed triangles are
// the written ones, in order, from one upload of vertices then indices.
TEST_F(Batcher, QuadsGoAsFourVerticesToADeviceThatIndexes) {
  recorder->SetIndexedDraws(true);
  auto* v = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleList, texture, kFormatPosColourTex, 21);
  auto corner = [](float x) { return VertexPosColourTex{x / 8, 1, 0xFF00FF00, x, 2 * x, 0}; };
  const VertexPosColourTex a[4] = {corner(1), corner(2), corner(3), corner(4)};
  const VertexPosColourTex b[4] = {corner(5), corner(6), corner(7), corner(8)};
  const VertexPosColourTex c[4] = {corner(9), corner(10), corner(11), corner(12)};
  const VertexPosColourTex written[21] = {a[0], a[1], a[2], a[2], a[3], a[0],             // order 0 1 2 2 3 0
                                          b[0], b[1], b[2], b[1], b[3], b[2],             // order 0 1 2 1 3 2
                                          corner(13), corner(14), corner(15),             // a lone triangle
                                          c[0], c[1], c[2], c[2], c[3], c[1]};            // neither order
  std::memcpy(v, written, sizeof written);
  Graphics_Flush();
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_TRUE(draws[0]->indexed);
  EXPECT_EQ(draws[0]->topology, kGpuTriangles);
  EXPECT_EQ(draws[0]->textures[0], texture->copy->texture);
  ASSERT_EQ(draws[0]->count, 21);
  ASSERT_EQ(draws[0]->vertices.size(), sizeof written);
  EXPECT_EQ(std::memcmp(draws[0]->vertices.data(), written, sizeof written), 0);
  // Two quads of four, then the lone triangle and the last pair as six.
  ASSERT_EQ(recorder->CountCalls(kGpuCallUpdateBuffer), 1);
  for (const GpuCall& call : recorder->calls)
    if (call.kind == kGpuCallUpdateBuffer) { EXPECT_EQ(call.count, (4 + 4 + 3 + 6) * 24 + 21 * 2); }

  // A list without a quad in it is drawn as written.
  recorder->calls.clear();
  auto* t = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleList, texture, kFormatPosColourTex, 3);
  std::memcpy(t, written + 12, 3 * sizeof *t);
  Graphics_Flush();
  ASSERT_EQ(recorder->Draws().size(), 1u);
  EXPECT_FALSE(recorder->Draws()[0]->indexed);
  EXPECT_EQ(recorder->Draws()[0]->count, 3);
}

// An indexed draw whose triangles each have one colour at all three corners
// takes the program that reads the colour from one corner; a single corner
// of another colour, in a pair's shared corners, its own corner or a lone
// triangle, keeps the interpolating one.
TEST_F(Batcher, IndexedDrawsOfOneColourPerTriangleTakeTheFlatColourProgram) {
  recorder->SetIndexedDraws(true);
  GpuProgram* flat = Graphics_GetBuiltinProgram(kPairTextured, true);
  GpuProgram* interpolating = Graphics_GetBuiltinProgram(kPairTextured, false);
  ASSERT_NE(flat, nullptr);
  ASSERT_NE(flat, interpolating);
  auto corner = [](float x, uint32_t colour) { return VertexPosColourTex{x / 8, 1, colour, x, 2 * x, 0}; };
  struct Case {
    int odd;  // the vertex given another colour; -1: none
    bool flatExpected;
  };
  // Vertices: a quad as 0 1 2 2 3 0 (0-5), a quad of another colour as
  // 0 1 2 1 3 2 (6-11), a lone triangle (12-14).
  const Case cases[] = {{-1, true}, {0, false}, {2, false}, {4, false}, {10, false}, {13, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.odd);
    VertexPosColourTex v[15];
    const VertexPosColourTex a[4] = {corner(1, 0xFF00FF00), corner(2, 0xFF00FF00), corner(3, 0xFF00FF00),
                                     corner(4, 0xFF00FF00)};
    const VertexPosColourTex b[4] = {corner(5, 0x8000FFFF), corner(6, 0x8000FFFF), corner(7, 0x8000FFFF),
                                     corner(8, 0x8000FFFF)};
    const VertexPosColourTex order[15] = {a[0], a[1], a[2], a[2], a[3], a[0], b[0], b[1], b[2], b[1], b[3], b[2],
                                          corner(9, 0xFFFFFFFF), corner(10, 0xFFFFFFFF), corner(11, 0xFFFFFFFF)};
    std::memcpy(v, order, sizeof v);
    // A shared corner keeps both of its copies alike, so that the pair stays a quad.
    if (c.odd >= 0) {
      for (VertexPosColourTex& x : v)
        if (std::memcmp(&x, &order[c.odd], sizeof x) == 0) x.colour = 0xFF0000FF;
    }
    recorder->calls.clear();
    auto* out = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleList, texture, kFormatPosColourTex, 15);
    std::memcpy(out, v, sizeof v);
    Graphics_Flush();
    auto draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0]->indexed);
    EXPECT_EQ(draws[0]->program, c.flatExpected ? flat : interpolating);
  }
}

TEST_F(Batcher, TextureFormatOrTypeChangesSplitTheBatch) {
  Quad(texture, 0);
  Quad(other, 0);
  Graphics_AllocVerts(kPrimLineList, other, kFormatPosColourTex, 2);
  Graphics_AllocVerts(kPrimLineList, other, kFormatPosColour, 2);
  Graphics_Flush();
  EXPECT_EQ(recorder->Draws().size(), 4u);
}

TEST_F(Batcher, StateChangeSplitsUnlessItIsUndoneBeforeTheNextRequest) {
  Quad(texture, 0);
  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 0);
  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 1);
  Quad(texture, 0);
  EXPECT_EQ(recorder->Draws().size(), 0u);

  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 0);
  Quad(texture, 0);
  // The first batch is drawn before the new blend state reaches the device.
  ASSERT_EQ(recorder->Draws().size(), 1u);
  size_t draw = 0, blend = 0;
  for (size_t i = 0; i < recorder->calls.size(); ++i) {
    if (recorder->calls[i].kind == kGpuCallDraw && !draw) draw = i + 1;
    if (recorder->calls[i].kind == kGpuCallBlend && !recorder->calls[i].blend.enable) blend = i + 1;
  }
  EXPECT_EQ(blend, 0u);
  Graphics_Flush();
  ASSERT_EQ(recorder->Draws().size(), 2u);
  for (size_t i = 0; i < recorder->calls.size(); ++i)
    if (recorder->calls[i].kind == kGpuCallBlend && !recorder->calls[i].blend.enable) blend = i + 1;
  EXPECT_GT(blend, draw);
}

TEST_F(Batcher, StripsAndFansAreAlwaysBatchesOfTheirOwn) {
  for (int type : {kPrimLineStrip, kPrimTriangleStrip, kPrimTriangleFan}) {
    recorder->calls.clear();
    Graphics_AllocVerts(type, texture, kFormatPosColourTex, 4);
    Graphics_AllocVerts(type, texture, kFormatPosColourTex, 4);
    Graphics_Flush();
    EXPECT_EQ(recorder->Draws().size(), 2u) << "type " << type;
  }
}

TEST_F(Batcher, FansAreDrawnAsTriangleLists) {
  auto* v = (VertexPosColour*)Graphics_AllocVerts(kPrimTriangleFan, nullptr, kFormatPosColour, 5);
  for (int i = 0; i < 5; ++i) v[i] = VertexPosColour{(float)i, 0, 0, 0};
  Graphics_Flush();
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->topology, kGpuTriangles);
  ASSERT_EQ(draws[0]->count, 9);
  const float expected[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
  for (int i = 0; i < 9; ++i) {
    float x;
    std::memcpy(&x, draws[0]->vertices.data() + i * 16, 4);
    EXPECT_EQ(x, expected[i]) << i;
  }

  recorder->calls.clear();
  Graphics_AllocVerts(kPrimTriangleFan, nullptr, kFormatPosColour, 2);
  Graphics_Flush();
  EXPECT_TRUE(recorder->Draws().empty());
}

TEST_F(Batcher, ArrayGrowsToHoldThePreviousBatchAndTheRequest) {
  const int f = kFormatPosNormalColourTex;
  Graphics_AllocVerts(kPrimPointList, nullptr, f, 3000);
  int capacity = Graphics_GetBatch().capacityVerts;
  Graphics_AllocVerts(kPrimPointList, nullptr, f, capacity - 3000 + 1);
  // It did not fit: flushed, and the array now holds both.
  EXPECT_EQ(Graphics_GetBatch().count, capacity - 3000 + 1);
  EXPECT_GE(Graphics_GetBatch().capacityVerts, capacity + 1);
  Graphics_Flush();

  // Beyond 16384 vertices the array needs to hold only the request.
  Graphics_AllocVerts(kPrimPointList, nullptr, f, 16000);
  capacity = Graphics_GetBatch().capacityVerts;
  Graphics_AllocVerts(kPrimPointList, nullptr, f, capacity - 16000 + 1);
  EXPECT_EQ(Graphics_GetBatch().capacityVerts, capacity);
  EXPECT_EQ(Graphics_GetBatch().count, capacity - 16000 + 1);
}

TEST_F(Batcher, LargeBatchGetsARingEntryOfItsOwnSize) {
  int before = Graphics_GetRingEntryCount();
  Graphics_AllocVerts(kPrimPointList, nullptr, kFormatPosNormalColourTex, 16384);
  Graphics_AllocVerts(kPrimPointList, nullptr, kFormatPosNormalColourTex, 10000);  // 949824 bytes in all
  EXPECT_EQ(Graphics_GetBatch().count, 26384);
  Graphics_Flush();
  ASSERT_EQ(Graphics_GetRingEntryCount(), before + 1);
  const BatchBuffer* e = Graphics_GetRingHead();
  while (e->next) e = e->next;
  EXPECT_EQ(e->capacity, 26384 * 36);
}

TEST_F(Batcher, EntriesWrittenThisFrameAreNeverDiscardedAndLaterFramesReuseThem) {
  // Fill more than one ring entry in a frame.
  for (int i = 0; i < 4; ++i) {
    Graphics_AllocVerts(kPrimPointList, nullptr, kFormatPosColourTex, 10000);
    Graphics_Flush();
  }
  int entries = Graphics_GetRingEntryCount();
  EXPECT_GE(entries, 2);
  int discards = 0;
  for (const GpuCall& c : recorder->calls)
    if (c.kind == kGpuCallUpdateBuffer && c.discard) ++discards;
  EXPECT_EQ(discards, entries);  // only fresh entries start at offset 0

  End_Frame(false);
  Start_Frame();
  recorder->calls.clear();
  for (int i = 0; i < 4; ++i) {
    Graphics_AllocVerts(kPrimPointList, nullptr, kFormatPosColourTex, 10000);
    Graphics_Flush();
  }
  EXPECT_EQ(Graphics_GetRingEntryCount(), entries);
}

// A frame that draws more than the ring holds reuses entries it wrote, each
// from its start with the old contents discarded, instead of growing the
// ring by everything the frame draws.
TEST_F(Batcher, AFrameDrawingMoreThanTheRingHoldsReusesItsEntries) {
  for (int i = 0; i < 100; ++i) {
    Graphics_AllocVerts(kPrimPointList, nullptr, kFormatPosColourTex, 16000);
    Graphics_Flush();
  }
  const int entries = Graphics_GetRingEntryCount();
  EXPECT_LE(entries, 64);
  int discards = 0;
  for (const GpuCall& c : recorder->calls)
    if (c.kind == kGpuCallUpdateBuffer) {
      EXPECT_TRUE(c.discard == (c.offset == 0));
      discards += c.discard;
    }
  EXPECT_EQ(discards, 100);  // each batch fills most of an entry
  EXPECT_EQ(recorder->Draws().size(), 100u);
}

TEST_F(Batcher, FreeingOrFlushingATextureDrawsItsWaitingVerticesFirst) {
  Quad(texture, 0);
  GpuTexture* device = texture->copy ? texture->copy->texture : nullptr;
  Graphics_FlushTexture(texture);
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_NE(draws[0]->textures[0], nullptr);
  (void)device;

  recorder->calls.clear();
  Quad(other, 0);
  EXPECT_TRUE(Graphics_FreeTexture(other));
  other = nullptr;
  ASSERT_EQ(recorder->Draws().size(), 1u);
  EXPECT_EQ(Graphics_GetBatch().type, -1);
}

TEST_F(Batcher, UnknownScriptFormatIsReportedAndTakenAsOneByte) {
  ConsoleCapture capture;
  Graphics_AllocVerts(kPrimPointList, nullptr, 0x1000005, 3);
  EXPECT_EQ(Graphics_GetBatch().stride, 1);
  EXPECT_EQ(capture.errors.text, "Invalid vertex format: 0x1000005\n");
  Graphics_Flush();
  EXPECT_NE(capture.errors.text.find("Invalid vertex format: 0x1000005\nInvalid vertex format: 0x1000005\n"),
            std::string::npos);
}

TEST_F(Batcher, FrameEndClosesTheBatchAndAdvancesTheStamp) {
  uint64_t stamp = Graphics_GetFrameStamp();
  Quad(texture, 0);
  End_Frame(false);
  EXPECT_EQ(Graphics_GetFrameStamp(), stamp + 1);
  EXPECT_EQ(Graphics_GetBatch().type, -1);
  EXPECT_EQ(recorder->Draws().size(), 1u);
  Start_Frame();
}

}  // namespace
