// Vector sprites from blobs laid out word by word from the blob layout:
// versions 4 and 6 (the fringe counts), run-length masks, the sprite fields
// a blob sets, gradient ramps, frames and their triangles through the
// recording device, and blobs that do not hold what they say.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/game_data.h"
#include "base/memory_manager.h"
#include "draw/sprite.h"
#include "game/game_chunks.h"
#include "gamebuild/game_builder.h"
#include "value/gc.h"
#include "support/sandbox_fixture.h"
#include <fstream>
#include "draw/vector_sprite.h"
#include "vector_blob.h"
#include "gfx/gfx_test_support.h"
#include "gfx/primitives.h"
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
  // A damaged vector file makes no sprite.
  WriteText(Save("broken.kxs"), "not a vector blob");
  const int count = Sprite_Count();
  EXPECT_EQ(Sprite_Add("broken.kxs", 1, true, false, false, false, 0, 0), -1);
  EXPECT_EQ(Sprite_Add("missing.kxs", 1, true, false, false, false, 0, 0), -1);
  EXPECT_EQ(Sprite_Count(), count);
}

}  // namespace
