// Sprite drawing through the recording device: which frame a frame number
// or an instance picks, culling against the visible area, the quad each
// drawer adds (origin, scale, angle, colour and alpha), and the failures
// reported for frames without a picture.
#include <gtest/gtest.h>

#include <cmath>

#include "assets/sprite.h"
#include "gfx/bitmap.h"
#include "assets/draw_test_support.h"
#include "gfx/bitmap32.h"
#include "gfx/device_texture.h"
#include "gfx/gfx_test_support.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "value/instance.h"

namespace {

class SpriteDrawing : public RecordedGraphics {
 protected:
  void TearDown() override {
    for (CSprite* s : sprites) delete s;
    RecordedGraphics::TearDown();
  }
  CSprite* Make(int frames, int w, int h, int xorigin = 0, int yorigin = 0) {
    sprites.push_back(MakeSprite(frames, w, h, xorigin, yorigin));
    return sprites.back();
  }
  // The frame the open batch draws, -1 when nothing was added.
  int BatchFrame(const CSprite* s) {
    const VertexBatch& b = Graphics_GetBatch();
    if (b.type < 0 || b.count == 0) return -1;
    for (int f = 0; f < s->m_numFrames; ++f)
      if (GR_Texture_GetDeviceTexture(s->GetTextureId(f)) == b.texture) return f;
    return -2;
  }
  const VertexPosColourTex* Quad() const {
    return reinterpret_cast<const VertexPosColourTex*>(Graphics_GetBatch().vertices);
  }
  void Reset() {
    Graphics_Flush();
    recorder->calls.clear();
  }
  std::vector<CSprite*> sprites;
};

TEST_F(SpriteDrawing, FrameNumbersWrapAsEachFormSays) {
  CSprite* s = Make(4, 4, 4);
  struct Case {
    const char* form;
    float frame;
    int want;
  };
  for (const Case& c : {Case{"SpriteDraw", -1, 3}, Case{"SpriteDraw", 5.5f, 1}, Case{"SpriteDraw", -0.5f, 3},
                        Case{"SpriteDraw", 7.9f, 3}, Case{"SpriteDrawSimple", -5, 3}, Case{"DrawStretched", -5, 3},
                        Case{"DrawInstance", -0.5f, 0}, Case{"DrawInstance", 6.7f, 2}}) {
    Reset();
    const std::string form = c.form;
    CInstance inst(10, 10, 100001, -1, false);
    inst.i_imageindex = c.frame;
    if (form == "SpriteDraw") SpriteDraw(s, c.frame, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    if (form == "SpriteDrawSimple") SpriteDrawSimple(s, int(c.frame), 10, 10);
    if (form == "DrawStretched") s->DrawStretched(int(c.frame), 10, 10, 8, 8, 0xFFFFFF, 1);
    if (form == "DrawInstance") s->DrawInstance(&inst);
    EXPECT_EQ(BatchFrame(s), c.want) << c.form << " " << c.frame;
  }
  // A sprite whose frames come from a sequence draws nothing for a negative frame.
  s->m_hasSequence = true;
  Reset();
  SpriteDraw(s, -1, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(BatchFrame(s), -1);
  s->m_hasSequence = false;
  // Nothing at all without frames.
  CSprite empty;
  Reset();
  SpriteDraw(&empty, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(Graphics_GetBatch().count, 0);
}

TEST_F(SpriteDrawing, OffScreenSpritesAreCulledByTheirScaledRadius) {
  // Culling radius 40 (a 28 x 28 frame about its corner: ceil(sqrt(2) * 28) = 40).
  CSprite* s = Make(1, 28, 28);
  ASSERT_EQ(s->GetCullRadius(), 40);
  GR_D3D_SetViewProjection(0, 0, 64, 48, 0);
  Reset();
  SpriteDraw(s, 0, -100, 20, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(Graphics_GetBatch().count, 0) << "100 outside the left edge, reach 40";
  SpriteDraw(s, 0, -100, 20, 3, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(Graphics_GetBatch().count, 6) << "x scale 3: reach 120";
  Reset();
  SpriteDraw(s, 0, -100, 20, -3, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(Graphics_GetBatch().count, 6) << "the reach takes the absolute scale";
  Reset();
  SpriteDrawSimple(s, 0, -100, 20);
  EXPECT_EQ(Graphics_GetBatch().count, 0);
  SpriteDrawSimple(s, 0, 30, 20);
  EXPECT_EQ(Graphics_GetBatch().count, 6);
}

TEST_F(SpriteDrawing, QuadsTakeOriginScaleAngleColourAndAlpha) {
  CSprite* s = Make(1, 4, 2, 2, 1);
  struct Case {
    float xscale, yscale, angle;
    float x0, y0, x2, y2;  // top-left and bottom-right corners
  };
  // At (20, 10) with origin (2, 1).
  for (const Case& c : {Case{1, 1, 0, 18, 9, 22, 11}, Case{2, 3, 0, 16, 7, 24, 13}, Case{-1, 1, 0, 22, 9, 18, 11},
                        Case{1, 1, 90, 19, 12, 21, 8}}) {
    Reset();
    SpriteDraw(s, 0, 20, 10, c.xscale, c.yscale, c.angle, 0x336699, 0.5f);
    ASSERT_EQ(Graphics_GetBatch().count, 6);
    const VertexPosColourTex* v = Quad();
    EXPECT_NEAR(v[0].x, c.x0, 1e-4) << c.xscale << " " << c.angle;
    EXPECT_NEAR(v[0].y, c.y0, 1e-4) << c.xscale << " " << c.angle;
    EXPECT_NEAR(v[2].x, c.x2, 1e-4) << c.xscale << " " << c.angle;
    EXPECT_NEAR(v[2].y, c.y2, 1e-4) << c.xscale << " " << c.angle;
    EXPECT_EQ(v[0].colour & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(v[0].colour >> 24, 127u);
  }
}

TEST_F(SpriteDrawing, InstancesDrawWithTheirImageFields) {
  CSprite* s = Make(2, 4, 4, 2, 2);
  CInstance inst(30, 20, 100001, -1, false);
  inst.i_imageindex = 1.7f;
  inst.i_imagescalex = 2;
  inst.i_imageblend = 0x00FF00;
  inst.i_imagealpha = 1;
  Reset();
  s->DrawInstance(&inst);
  ASSERT_EQ(BatchFrame(s), 1);
  EXPECT_NEAR(Quad()[0].x, 26, 1e-4);
  EXPECT_NEAR(Quad()[2].x, 34, 1e-4);
  EXPECT_EQ(Quad()[0].colour, 0xFF00FF00u);
  Reset();
  s->DrawInstanceSimple(&inst);
  EXPECT_NEAR(Quad()[0].x, 28, 1e-4) << "the simple form ignores scale";
}

TEST_F(SpriteDrawing, AFrameWithoutAPictureIsReportedAndDrawingGoesOn) {
  ConsoleCapture console;
  CSprite bare;  // a frame but neither a texture nor a page entry
  bare.m_numFrames = 1;
  CSprite* t = Make(1, 4, 4);
  Reset();
  bare.DrawStretched(0, 0, 0, 8, 8, 0xFFFFFF, 1);
  t->DrawStretched(0, 0, 0, 0, 8, 0xFFFFFF, 1);  // width 0 draws nothing, silently
  t->DrawStretched(0, 0, 0, 8, 8, 0xFFFFFF, 1);
  EXPECT_EQ(BatchFrame(t), 0);
  EXPECT_EQ(Graphics_GetBatch().count, 6);
  EXPECT_NE(console.errors.text.find("Error attempting to draw sprite"), std::string::npos) << console.errors.text;
}

TEST_F(SpriteDrawing, RunTimeFramesOwnTheirEntriesBoxesAndMasks) {
  // A 6 x 4 frame, opaque only in columns 1 to 3 of rows 1 and 2.
  std::vector<uint32_t> px(24, 0);
  for (int y = 1; y <= 2; ++y)
    for (int x = 1; x <= 3; ++x) px[size_t(y * 6 + x)] = 0xFF0000FF;
  BitmapLoader* loader = BitmapLoader::Create(px.data(), 6, 4);
  TBitmap* b = loader->GetBitmap(0);
  CSprite s;
  s.CreateFromBitmap(b, true, true, false, true, 0, 0, true);
  EXPECT_TRUE(s.OwnsPageEntries());
  ASSERT_NE(s.GetPageEntry(0), nullptr);
  EXPECT_EQ(s.GetPageEntry(0)->sourceWidth, 6);
  EXPECT_EQ(s.m_bboxLeft, 1);
  EXPECT_EQ(s.m_bboxTop, 1);
  EXPECT_EQ(s.m_bboxRight, 3);
  EXPECT_EQ(s.m_bboxBottom, 2);
  ASSERT_TRUE(s.MasksExpanded());
  EXPECT_EQ(s.MaskOf(0)[1 * 6 + 1], 1);
  EXPECT_EQ(s.MaskOf(0)[0], 0);
  // The entry is a texture handle scripts may pass around.
  EXPECT_EQ(GR_Texture_ResolveHandle(s.GetTexture(0), nullptr, nullptr), kTextureHandleEntry);
  // Box modes: full image; manual keeps the stored box; bad modes change nothing.
  s.SetBoundingBoxMode(1);
  EXPECT_EQ(s.m_bboxRight, 5);
  s.SetBoundingBoxMode(3);
  s.SetBoundingBoxMode(-1);
  EXPECT_EQ(s.m_bboxMode, 1);
  s.SetBoundingBoxMode(2);
  s.SetBoundingBox(0, 0, 2, 2);
  s.AddFromBitmap(b, true, false, true);
  EXPECT_EQ(s.m_numFrames, 2);
  EXPECT_EQ(s.m_bboxRight, 2) << "mode 2 keeps the stored box after frames change";
  // sprite_collision_mask: mode 2 clamps the box; automatic with a
  // tolerance above every alpha gives an empty box and masks.
  const int wide[4] = {-5, -5, 1000, 1000};
  s.SetCollisionMask(true, 2, wide, 1, 0);
  EXPECT_EQ(s.m_bboxLeft, 0);
  EXPECT_EQ(s.m_bboxBottom, 3);
  EXPECT_EQ(s.MaskOf(1)[0], 1) << "a rectangle over the clamped box";
  s.SetCollisionMask(true, 0, wide, 0, 0xFF000000u);
  EXPECT_EQ(s.m_bboxRight, 0);
  EXPECT_EQ(s.MaskOf(0)[1 * 6 + 1], 0);
  delete b;
  delete loader;
}

TEST_F(SpriteDrawing, AnEntryLargerThanItsPageReadsClearPixelsPastThePage) {
  // A 6 x 4 opaque frame whose entry then claims six pixels more each way
  // than its page holds: the frame read back holds the page's pixels and
  // clear ones past it.
  std::vector<uint32_t> px(24, 0xFF00FF00u);
  BitmapLoader* loader = BitmapLoader::Create(px.data(), 6, 4);
  TBitmap* b = loader->GetBitmap(0);
  CSprite s;
  s.CreateFromBitmap(b, false, false, false, true, 0, 0, true);
  delete b;
  delete loader;
  TPageEntry* e = s.GetPageEntry(0);
  ASSERT_NE(e, nullptr);
  const DeviceTexture* page = GR_Texture_GetDeviceTexture(e->texture);
  ASSERT_NE(page, nullptr);
  const int w = page->width + 6, h = page->height + 6;
  e->sourceX = e->sourceY = e->targetX = e->targetY = 0;
  e->sourceWidth = e->targetWidth = e->boundWidth = int16_t(w);
  e->sourceHeight = e->targetHeight = e->boundHeight = int16_t(h);
  ASSERT_TRUE(s.ReadFramesFromPages());
  const CBitmap32* picture = s.GetPicture(0);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->GetWidth(), w);
  ASSERT_EQ(picture->GetHeight(), h);
  const uint32_t* p = picture->GetPixels();
  const size_t row = size_t(w);
  EXPECT_EQ(p[0] >> 24, 0xFFu) << "inside the page";
  EXPECT_EQ(p[3 * row + 5] >> 24, 0xFFu);
  EXPECT_EQ(p[size_t(page->width)], 0u) << "past the page's right edge";
  EXPECT_EQ(p[size_t(page->height) * row], 0u) << "past the page's bottom";
  EXPECT_EQ(p[size_t(h - 1) * row + size_t(w - 1)], 0u);
}

}  // namespace
