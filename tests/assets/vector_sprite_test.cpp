// Vector sprites from blobs laid out word by word from the blob layout:
// versions 4 and 6 (the fringe counts), run-length masks, the sprite fields
// a blob sets, gradient ramps, frames and their triangles through the
// recording device, blobs that do not hold what they say, single shapes
// placed by scripts with their masks, and tiled copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/game_data.h"
#include "base/memory_manager.h"
#include "assets/sprite.h"
#include "game/game_chunks.h"
#include "gamebuild/game_builder.h"
#include "value/gc.h"
#include "support/sandbox_fixture.h"
#include <fstream>
#include "assets/vector_sprite.h"
#include "assets/vector_blob.h"
#include "gfx/gfx_test_support.h"
#include "gfx/image_fixtures.h"
#include "host/gpu_recorder.h"
#include "support/allocation_watch.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/device_texture.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

namespace {

using namespace vector_blob;

class VectorSprites : public RecordedGraphics {
 protected:
  void TearDown() override {
    Graphics_Flush();
    RecordedGraphics::TearDown();
  }
  // The vertices of every 16-byte draw since the last flush.
  std::vector<VertexPosColour> Drawn() {
    Graphics_Flush();
    std::vector<VertexPosColour> out = RecordedVertices<VertexPosColour>(recorder);
    recorder->calls.clear();
    return out;
  }
};

TEST_F(VectorSprites, AVersion4BlobSetsTheSpriteAndDrawsItsTriangle) {
  const std::vector<uint8_t> blob = MakeBlob(4, 1, [](Blob& b) {
    b.U(1).F(0).F(200).F(0).F(200);
    Instance(b, 0, 1, 0);
  });
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(blob.data(), blob.size(), 2, 3));
  EXPECT_EQ(s.m_type, SPRITE_TYPE_VECTOR);
  EXPECT_EQ(s.m_numFrames, 1);
  EXPECT_EQ(s.m_width, 10);  // no masks: the bounds
  EXPECT_EQ(s.m_height, 5);
  EXPECT_FALSE(s.m_precise);
  EXPECT_EQ(s.m_xOrigin, 2);
  EXPECT_EQ(s.m_bboxRight, 10);
  EXPECT_EQ(s.m_bboxBottom, 5);
  EXPECT_EQ(s.GetCullRadius(), 8);  // corner (10, 0) from (2, 3): 8.5 truncated
  ASSERT_NE(s.GetVector()->FindShape(77), nullptr);
  EXPECT_EQ(s.GetVector()->FindShape(78), nullptr);
  Graphics_Flush();
  recorder->calls.clear();
  // Drawn at (20, 10), twice as wide, in half-transparent white: the colour
  // multiplier halves the fill's alpha.
  s.DrawVector(0, 2, 3, 20, 10, 2, 1, 0, 0xFFFFFF, 0.5f);
  std::vector<VertexPosColour> v = Drawn();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FLOAT_EQ(v[0].x, 20 - 4);
  EXPECT_FLOAT_EQ(v[0].y, 10 - 3);
  EXPECT_FLOAT_EQ(v[1].x, 20 - 4 + 20);
  EXPECT_FLOAT_EQ(v[2].y, 10 - 3 + 10);
  EXPECT_EQ(v[0].colour & 0xFFFFFFu, 0x0000FEu);  // 255 x 255 >> 8
  EXPECT_EQ(v[0].colour >> 24, 0x7Eu);            // 255 x 127 >> 8
  // Whatever the box mode, a vector sprite's box stays its overall bounds.
  for (int mode : {1, 0}) {
    s.SetBoundingBoxMode(mode);
    EXPECT_EQ(s.m_bboxLeft, 0) << mode;
    EXPECT_EQ(s.m_bboxTop, 0) << mode;
    EXPECT_EQ(s.m_bboxRight, 10) << mode;
    EXPECT_EQ(s.m_bboxBottom, 5) << mode;
  }
}

TEST_F(VectorSprites, Version6FringesAndMasks) {
  const std::vector<uint8_t> blob = MakeBlob(
      6, 1,
      [](Blob& b) {
        b.U(1).F(0).F(200).F(0).F(200);
        Instance(b, 0, 1, 0);
      },
      1);
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(blob.data(), blob.size(), 0, 0));
  EXPECT_EQ(s.m_width, 4);  // the mask's size
  EXPECT_EQ(s.m_height, 2);
  EXPECT_TRUE(s.m_precise);
  ASSERT_EQ(s.GetMaskCount(), 1);
  const uint8_t want[8] = {0, 0, 0, 1, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(s.MaskOf(0), want, 8), 0);
  // With anti-aliasing on, the edge pair gets a quad of two triangles whose
  // outer points carry the colour with alpha 0.
  VectorSprite_SetAntialias(true);
  Graphics_Flush();
  recorder->calls.clear();
  s.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
  VectorSprite_SetAntialias(false);
  std::vector<VertexPosColour> v = Drawn();
  ASSERT_EQ(v.size(), 6u + 3u);
  EXPECT_EQ(v[0].colour >> 24, 0xFEu);
  EXPECT_EQ(v[2].colour >> 24, 0u);
  EXPECT_LT(v[2].x, 0);  // pushed outwards
}

TEST_F(VectorSprites, FrameIndicesWrapAndInstancesFollowTheirMatrix) {
  // Three frames, each placing the triangle 10 pixels further right.
  const std::vector<uint8_t> blob = MakeBlob(4, 3, [](Blob& b) {
    for (int f = 0; f < 3; ++f) {
      b.U(1).F(0).F(200).F(0).F(200);
      Instance(b, 0, 1, 0, {1, 0, float(200 * f), 0, 1, 0});
    }
  });
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(blob.data(), blob.size(), 0, 0));
  Graphics_Flush();
  recorder->calls.clear();
  s.DrawVector(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
  std::vector<VertexPosColour> v = Drawn();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FLOAT_EQ(v[0].x, 20);  // frame 2
  // A quarter turn counter-clockwise: the triangle's x axis runs up.
  s.DrawVector(0, 0, 0, 0, 0, 1, 1, 90, 0xFFFFFF, 1);
  v = Drawn();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[1].x, 0, 1e-4);
  EXPECT_NEAR(v[1].y, -10, 1e-4);
}

TEST_F(VectorSprites, GradientRampsBlendBetweenStops) {
  const std::vector<std::pair<uint8_t, uint32_t>> stops = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
  EXPECT_EQ(VectorGradient_ColourAt(stops, 0), 0xFF0000FFu);
  EXPECT_EQ(VectorGradient_ColourAt(stops, 300), 0xFFFF0000u);
  const uint32_t mid = VectorGradient_ColourAt(stops, 128);
  EXPECT_NEAR(double(mid & 0xFF), 127, 1);
  EXPECT_NEAR(double((mid >> 16) & 0xFF), 128, 1);
  EXPECT_EQ(mid >> 24, 254u);  // the integer blend loses a step between equal bytes
  EXPECT_EQ(VectorGradient_ColourAt({}, 10), 0u);
  EXPECT_EQ(VectorGradient_ColourAt({{100, 0x11223344u}}, 10), 0x11223344u);
}

TEST_F(VectorSprites, BoundsAndColourTransformsAtTheEndsOfTheirRange) {
  // Bounds of 1e30, NaN and -1e30 twentieths size and box the sprite at the
  // integer ends (NaN as 0); the culling radius stops at the largest.
  const std::vector<uint8_t> wide = MakeBlob(4, 1, OneTriangleFrame, 0, 4, 2, {-1e30f, 1e30f, NAN, 1e30f});
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(wide.data(), wide.size(), 0, 0));
  EXPECT_EQ(s.m_width, INT32_MAX);
  EXPECT_EQ(s.m_height, INT32_MAX);
  EXPECT_EQ(s.m_bboxLeft, INT32_MIN);
  EXPECT_EQ(s.m_bboxTop, 0);
  EXPECT_EQ(s.GetCullRadius(), INT32_MAX);

  // Colour transforms of the integer ends clamp each byte of the red,
  // opaque fill (drawn at full alpha: bytes 254 after the draw multiplier).
  struct Case {
    const char* what;
    int32_t mul, add;
    uint32_t colour;
  };
  for (const Case& c : {Case{"largest multiplier", INT32_MAX, 0, 0xFF0000FFu},
                        Case{"smallest multiplier", INT32_MIN, 0, 0u},
                        Case{"largest addend", 256, INT32_MAX, 0xFFFFFFFFu},
                        Case{"both smallest", INT32_MIN, INT32_MIN, 0u}}) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> blob = MakeBlob(4, 1, [&](Blob& b) {
      b.U(1).F(0).F(200).F(0).F(200);
      Instance(b, 0, 1, 0, {1, 0, 0, 0, 1, 0}, {c.add, c.add, c.add, c.add}, {c.mul, c.mul, c.mul, c.mul});
    });
    CSprite t;
    ASSERT_TRUE(t.LoadVectorData(blob.data(), blob.size(), 0, 0));
    Drawn();
    t.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    std::vector<VertexPosColour> v = Drawn();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].colour, c.colour);
  }
}

TEST_F(VectorSprites, BlobsThatDoNotHoldWhatTheySayAreRefused) {
  const std::vector<uint8_t> good = MakeBlob(4, 1, [](Blob& b) {
    b.U(1).F(0).F(200).F(0).F(200);
    Instance(b, 0, 1, 0);
  });
  CSprite s;
  EXPECT_FALSE(s.LoadVectorData(nullptr, 0, 0, 0));
  for (size_t cut : {size_t(3), size_t(40), good.size() - 4}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(s.LoadVectorData(good.data(), cut, 0, 0));
  }
  // A shape count far past the bytes.
  std::vector<uint8_t> bad = good;
  bad[4] = 0xFF, bad[5] = 0xFF, bad[6] = 0xFF;
  EXPECT_FALSE(s.LoadVectorData(bad.data(), bad.size(), 0, 0));
  // Instances naming shapes that are not there draw nothing and read
  // nothing outside.
  const std::vector<uint8_t> stray = MakeBlob(4, 1, [](Blob& b) {
    b.U(2).F(0).F(200).F(0).F(200);
    Instance(b, 5, 1, 0);
    Instance(b, -1, 2, 0);
  });
  ASSERT_TRUE(s.LoadVectorData(stray.data(), stray.size(), 0, 0));
  Graphics_Flush();
  recorder->calls.clear();
  s.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_TRUE(Drawn().empty());
}

// A version 4 blob of two shapes, a solid triangle and a bitmap shape of
// the type and size given whose image bytes are `image`, and one frame.
Blob BitmapShapeBlob(int type, int width, int height, const std::vector<uint8_t>& image) {
  Blob b;
  b.U(0).U(2);  // version 4 without JPEG tables; two shapes
  SolidTriangleShape(b, 4, 0xFF0000FFu, 77);
  b.I(2).I(78).I(type).I(width).I(height).U(uint32_t(image.size())).U(0).U(0);
  b.bytes.insert(b.bytes.end(), image.begin(), image.end());
  while (b.bytes.size() % 4) b.bytes.push_back(0);
  b.U(0).U(1).F(0).F(200).F(0).F(200).U(0).I(4).I(2);
  OneTriangleFrame(b);
  return b;
}

// A bitmap shape becomes a texture: a picture larger than the device holds
// is refused on its header's size (its shape then has no texture), before a
// pixel of it is decoded; the raw forms are refused on their given size.
// At the device's real largest side (16384) a shape costs what its data
// hold: a GIF whose screen is 16384 x 16384 and whose one image is 1 x 1
// becomes a 1 x 1 texture, and raw pixels whose given size their bytes do
// not hold are refused before a picture of that size is made.
TEST_F(VectorSprites, BitmapShapesCostWhatTheirDataHoldWithinWhatTheDeviceHolds) {
  struct Case {
    int side, type, width, height;
    std::vector<uint8_t> image;  // empty: made to the size given
    int madeWidth;               // 0: refused
    size_t mostAllocated;        // 0: not bounded
  };
  const Case cases[] = {
      {4096, 1, 64, 8, {}, 64, 0},
      {4096, 1, 8192, 8192, {}, 0, 4096},
      {4096, 1, 4097, 2, {}, 0, 4096},
      {4096, 6, 64, 2, {}, 64, 0},
      {4096, 6, 4097, 1, {}, 0, 4096},
      {16384, 1, 16384, 16384, OnePixelGif(16384, 16384), 1, size_t(64) << 10},
      {16384, 6, 8192, 8192, std::vector<uint8_t>(16, 0x80), 0, size_t(64) << 10},
      {16384, 5, 8192, 8192, std::vector<uint8_t>(16, 0), 0, size_t(64) << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + ", " + std::to_string(c.type) + ": " + std::to_string(c.width) + " x " +
                 std::to_string(c.height));
    static_cast<GpuRecorder*>(Graphics_Device())->SetMaxTextureSize(c.side);
    ASSERT_EQ(Graphics_LargestTextureSide(), c.side);
    const std::vector<uint8_t> image =
        !c.image.empty() ? c.image
        : c.type == 1    ? HandPng(uint32_t(c.width), uint32_t(c.height), PNG_COLOR_TYPE_RGB_ALPHA, 0,
                                   ZlibRows(size_t(c.width) * 4, size_t(c.height)))
                         : std::vector<uint8_t>(size_t(c.width) * size_t(c.height) * 4, 0x80);
    const Blob b = BitmapShapeBlob(c.type, c.width, c.height, image);
    const AllocationWatch watch(1);
    std::unique_ptr<VectorSprite> v(VectorSprite::Parse(b.bytes.data(), b.bytes.size()));
    const size_t largest = watch.Largest();
    ASSERT_TRUE(v);
    ASSERT_EQ(v->shapes.size(), 2u);
    EXPECT_EQ(v->shapes[1].textureId >= 0, c.madeWidth > 0);
    if (c.madeWidth > 0) {
      const TextureRecord* t = GR_Texture_Get(v->shapes[1].textureId);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->width, c.madeWidth);
    }
    // Refused: the image's own bytes at most, never the size it claims.
    if (c.mostAllocated && AllocationWatch::Available()) {
      EXPECT_LT(largest, image.size() + c.mostAllocated);
    }
  }
}

TEST_F(VectorSprites, TheGameFileCarriesVectorSpritesInTheirSpriteRecord) {
  gamebuild::GameBuilder g;
  g.header.version = 17;
  g.header.runtimeGeneration = 2;
  g.header.roomOrder = {0};
  gamebuild::Room room;
  room.name = "rm";
  g.AddRoom(room);
  gamebuild::Sprite sprite;
  sprite.name = "spr_shape";
  sprite.layout = gamebuild::SpriteLayout::Extended;
  sprite.collision = 0;  // not precise: the record's box and origin stay
  sprite.bboxRight = 7;
  sprite.xorigin = 1;
  sprite.vectorBlob = MakeBlob(4, 2, [](Blob& b) {
    for (int f = 0; f < 2; ++f) {
      b.U(1).F(0).F(200).F(0).F(200);
      Instance(b, 0, 1, 0);
    }
  });
  g.AddSprite(sprite);
  const std::vector<uint8_t> bytes = g.Build();
  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size()));
  std::memcpy(image, bytes.data(), bytes.size());
  GameData_SetImage(image, bytes.size());
  ASSERT_EQ(GameData_PreLoadPass(image, bytes.size()), GameDataStatus::Ok);
  ASSERT_TRUE(ProcessGameChunks(image, bytes.size()));
  CSprite* s = Sprite_Data(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_type, SPRITE_TYPE_VECTOR);
  EXPECT_EQ(s->m_numFrames, 2);
  EXPECT_EQ(s->m_bboxRight, 7);
  EXPECT_EQ(s->m_xOrigin, 1);
  EXPECT_EQ(s->GetTexture(0), -1);
  Graphics_Flush();
  recorder->calls.clear();
  SpriteDraw(s, 1, 30, 30, 1, 1, 0, 0xFFFFFF, 1);
  std::vector<VertexPosColour> v = Drawn();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FLOAT_EQ(v[0].x, 29);
  GameData_Free();
  GC_ReleaseGlobalObject();
}

constexpr int kStencilRef = 30, kStencilEnable = 25, kStencilFunc = 29, kColourWrite = 24;

TEST_F(VectorSprites, DrawShapePlacesOneShapeWithItsTwoColours) {
  const std::vector<uint8_t> blob = OneTriangle();
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(blob.data(), blob.size(), 3, 3));
  Graphics_Flush();
  recorder->calls.clear();
  // The origin plays no part; half as tall, a quarter turn counter-clockwise.
  s.DrawShape(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  s.DrawShape(77, 1, 0, 20, 30, 1, 0.5f, 90, 0xFFFFFF, 0x302010, 1);
  s.DrawShape(-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  std::vector<VertexPosColour> v = Drawn();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[0].x, 20, 1e-4);
  EXPECT_NEAR(v[0].y, 30, 1e-4);
  EXPECT_NEAR(v[1].y, 30 - 10, 1e-4);  // the x axis runs up
  EXPECT_NEAR(v[2].x, 20 + 5, 1e-4);
  // The fill (opaque red) times colour 1, then colour 2 added over a
  // multiplier of 255: red overflows, green and blue are colour 2's.
  EXPECT_EQ(v[0].colour, 0xFF3020FFu);
  // Ids that name no shape, and shape strings, draw nothing.
  s.DrawShape(78, 1, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
  s.DrawShapeString(0, "A", 0, 0, 1, 1, 0, 0, 0, 1);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(VectorSprites, DrawShapeMasksHoldUntilAGreaterDepthOrTheEnd) {
  const std::vector<uint8_t> blob = OneTriangle();
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(blob.data(), blob.size(), 0, 0));
  const int writeMask = g_RenderStateManager.GetRenderState(kColourWrite);
  Graphics_Flush();
  recorder->calls.clear();
  s.DrawShape(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  s.DrawShape(77, 1, 5, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);  // the mask
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilEnable), 1);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilRef), 1);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilFunc), 3);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kColourWrite), writeMask);
  s.DrawShape(77, 5, 0, 100, 0, 1, 1, 0, 0xFFFFFF, 0, 1);  // inside it
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilRef), 1);
  s.DrawShape(77, 6, 0, 200, 0, 1, 1, 0, 0xFFFFFF, 0, 1);  // takes it away first
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilRef), 0);
  std::vector<VertexPosColour> v = Drawn();
  ASSERT_EQ(v.size(), 12u);
  const float firstX[4] = {0, 100, 0, 200};  // mask, clipped shape, the mask again, the free shape
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[size_t(k) * 3].x, firstX[k]) << k;
  s.DrawShape(-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(Drawn().empty());  // no mask was left open
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilEnable), 0);

  // At most 256 masks are open at once; the end takes each away again.
  s.DrawShape(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (int k = 0; k < 300; ++k) s.DrawShape(77, 1, 1000, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilRef), 256);
  EXPECT_EQ(Drawn().size(), 256u * 3);
  s.DrawShape(-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(Drawn().size(), 256u * 3);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilEnable), 0);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilRef), 0);
}

TEST_F(VectorSprites, DrawShapeOutsideASequenceAndMasksOfFreedSprites) {
  const std::vector<uint8_t> blob = OneTriangle();
  CSprite kept, freed;
  ASSERT_TRUE(kept.LoadVectorData(blob.data(), blob.size(), 0, 0));
  ASSERT_TRUE(freed.LoadVectorData(blob.data(), blob.size(), 0, 0));
  const int writeMask = g_RenderStateManager.GetRenderState(kColourWrite);
  ASSERT_NE(writeMask, 0);
  // Without a begun sequence the first shape begins one: colour writes come
  // back as they were, not as never saved, and the end restores the rest.
  freed.DrawShape(77, 1, 5, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
  kept.DrawShape(77, 1, 5, 50, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kColourWrite), writeMask);
  Drawn();
  // A sprite freed with a mask open takes its mask with it.
  freed.FreeVectorData();
  kept.DrawShape(-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  std::vector<VertexPosColour> v = Drawn();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FLOAT_EQ(v[0].x, 50);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kStencilEnable), 0);
  // An end without a sequence does nothing.
  kept.DrawShape(-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kColourWrite), writeMask);
}

// Stretched, a vector frame fills the rectangle from its top-left corner,
// whatever its origin, in the colour and alpha given.
TEST_F(VectorSprites, StretchedFramesFillTheirRectangle) {
  // The triangle spans 10 x 10 of the 10 x 5 sprite from its top-left
  // corner; stretched to 20 x 15 it is scaled 2 x 3.
  const std::vector<uint8_t> blob = OneTriangle();
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(blob.data(), blob.size(), 2, 3));
  Drawn();
  s.DrawStretched(-1, 30, 40, 20, 15, 0x0000FF, 0.5f);  // frame -1 is the only frame
  std::vector<VertexPosColour> v = Drawn();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FLOAT_EQ(v[0].x, 30);
  EXPECT_FLOAT_EQ(v[0].y, 40);
  EXPECT_FLOAT_EQ(v[1].x, 30 + 20);
  EXPECT_FLOAT_EQ(v[2].y, 40 + 30);
  EXPECT_EQ(v[0].colour, 0x7E0000FEu);  // the red fill times red, alpha halved
  s.DrawStretched(0, 30, 40, 0, 15, 0xFFFFFF, 1);
  EXPECT_TRUE(Drawn().empty()) << "no width, nothing drawn";
}

TEST_F(VectorSprites, TiledCopiesCoverTheAreaFromBeforeItsStart) {
  // The sprite is 10 x 5 with its origin at (2, 3); the triangle's first
  // corner is at the origin's opposite, so each copy's first vertex is its
  // top-left corner.
  const std::vector<uint8_t> blob = OneTriangle();
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(blob.data(), blob.size(), 2, 3));
  ASSERT_EQ(s.m_width, 10);
  ASSERT_EQ(s.m_height, 5);
  struct Case {
    const char* what;
    float xscale, yscale;
    bool across, down;
    std::vector<float> xs, ys;  // first-vertex x of each column, y of each row
  };
  const Case cases[] = {
      {"both ways", 1, 1, true, true, {-9, 1, 11, 21}, {-4, 1, 6}},
      {"across only: the row stays at y", 1, 1, true, false, {-9, 1, 11, 21}, {1}},
      {"down only: the column stays at x", 1, 1, false, true, {1}, {-4, 1, 6}},
      // Mirrored: each copy spans [first vertex - 10, first vertex].
      {"mirrored across", -1, 1, true, false, {5, 15, 25, 35}, {1}},
      {"twice as wide", 2, 1, true, false, {-1, 19, 39}, {1}},
      {"no width", 0, 1, true, true, {}, {}},
      {"no tile size", NAN, 1, true, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drawn();
    s.DrawTiled(0, 3, 4, c.xscale, c.yscale, c.across, c.down, 0, 0, 30, 10, 0xFFFFFF, 1);
    std::vector<VertexPosColour> v = Drawn();
    ASSERT_EQ(v.size(), c.xs.size() * c.ys.size() * 3);
    size_t k = 0;
    for (float x : c.xs)
      for (float y : c.ys) {
        EXPECT_FLOAT_EQ(v[k].x, x);
        EXPECT_FLOAT_EQ(v[k].y, y);
        k += 3;
      }
  }
}

class VectorFiles : public SandboxTest {
 protected:
  void TearDown() override {
    Sprite_Reset();
    SandboxTest::TearDown();
  }
};

TEST_F(VectorFiles, SpriteAddReadsKxsFilesAsVectorSprites) {
  const std::vector<uint8_t> blob = MakeBlob(4, 1, [](Blob& b) {
    b.U(1).F(0).F(200).F(0).F(200);
    Instance(b, 0, 1, 0);
  });
  std::ofstream(Save("shape.KXS"), std::ios::binary)
      .write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
  const int index = Sprite_Add("shape.KXS", 1, true, false, false, false, 3, 4);
  ASSERT_GE(index, 0);
  const CSprite* s = Sprite_Data(index);
  EXPECT_EQ(s->m_type, SPRITE_TYPE_VECTOR);
  EXPECT_FALSE(s->m_precise);  // a file without masks is not precise
  EXPECT_TRUE(s->m_preload);
  EXPECT_EQ(s->m_xOrigin, 3);
  EXPECT_EQ(s->m_bboxRight, 10);
  // A damaged vector file makes no sprite: one that is no blob, and ones
  // whose mask is larger than its runs can cover (three run bytes cover 384
  // pixels at most; the first is more than any allocation can hold) or has
  // negative sides.
  WriteText(Save("broken.kxs"), "not a vector blob");
  const int count = Sprite_Count();
  EXPECT_EQ(Sprite_Add("broken.kxs", 1, true, false, false, false, 0, 0), -1);
  struct MaskSize {
    int32_t width, height;
  };
  for (const MaskSize& m : {MaskSize{0x7FFFFFFF, 0x7FFFFFFF}, MaskSize{20, 20}, MaskSize{-4, -2}}) {
    const std::vector<uint8_t> masked = MakeBlob(4, 1, OneTriangleFrame, 1, m.width, m.height);
    std::ofstream(Save("masked.kxs"), std::ios::binary)
        .write(reinterpret_cast<const char*>(masked.data()), std::streamsize(masked.size()));
    EXPECT_EQ(Sprite_Add("masked.kxs", 1, true, false, false, false, 0, 0), -1) << m.width << " x " << m.height;
  }
  EXPECT_EQ(Sprite_Add("missing.kxs", 1, true, false, false, false, 0, 0), -1);
  EXPECT_EQ(Sprite_Count(), count);
}

}  // namespace
