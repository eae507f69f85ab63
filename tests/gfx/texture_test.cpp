/*
 * Runs the texture code against a recorder that takes the device's place, and checks what reaches
 * it: the pixels of device copies, the binds and the vertices of draws. A texture keeps its source
 * as a CPU copy, as pixels shared with a picture or as an encoded page, and its device copy is
 * made from that source when needed and can be dropped and made again. Quad draws are queued, so
 * the tests flush before they read the recorded calls, and clear the calls so that the next check
 * sees only its own. Global state such as the texture scale, the dialog hook or g_GameData is put
 * back once a test is done with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/memory_manager.h"
#include "base/game_data.h"
#include "base/message_box.h"
#include "gfx/bitmap32.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_states.h"
#include "gfx/embedded_image.h"
#include "gfx/image_decode.h"
#include "gfx/primitives.h"
#include "gfx/shared_pixels.h"
#include "gfx/texture_quads.h"
#include "gfx/texture_table.h"
#include "gfx_test_support.h"
#include "image_fixtures.h"
#include "support/allocation_watch.h"

namespace {

using Textures = RecordedGraphics;

// Checks both ways of creating a texture: from a size alone and from pixels. 300 x 200 becomes 512
// x 256 in each, and the pixel version also has to fill the space beside and below the picture.
TEST_F(Textures, SizesRoundUpToPowersOfTwoAndEdgesRepeat) {
  DeviceTexture* t = Graphics_CreateTexture(300, 200, 0, 0, kTexFormatRGBA8);
  EXPECT_EQ(t->width, 512);
  EXPECT_EQ(t->height, 256);
  EXPECT_TRUE(Graphics_FreeTexture(t));

  // Since x stays below 4096, y << 12 | x gives every pixel a value of its own, so a repeated edge
  // can be traced to the exact pixel it came from: (299, 7) holds 28971.
  std::vector<uint32_t> pixels(300 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) pixels[(size_t)y * 300 + x] = (uint32_t)(y << 12 | x);
  TextureDescription d{};
  t = Graphics_CreateTextureFromPixels(pixels.data(), 300, 200, &d);
  EXPECT_EQ(d.width, 512);
  EXPECT_EQ(d.bitsPerPixel, 32);
  auto at = [&](int x, int y) { return ((const uint32_t*)t->cpu)[(size_t)y * t->width + x]; };
  // The last column and the last row are repeated once beyond the picture, and the corner pixel
  // fills the place where they meet. Filtering at the picture's edge then blends with the same
  // colour. From column 301 on the padding is zero.
  EXPECT_EQ(at(300, 7), at(299, 7));
  EXPECT_EQ(at(12, 200), at(12, 199));
  EXPECT_EQ(at(300, 200), at(299, 199));
  EXPECT_EQ(at(301, 7), 0u);
  EXPECT_TRUE(Graphics_FreeTexture(t));
}

// A texture made from a picture whose sides are powers of two holds the
// picture's own pixels, not a copy: it keeps them (as they were) when the
// picture changes or goes, and makes its device copy from them again after
// the copy is lost. Other sizes are held too, in a texture of the next
// powers of two.
TEST_F(Textures, ATextureFromAPictureHoldsItsPixelsRatherThanACopy) {
  std::vector<uint8_t> rows(64 * 32 * 4);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 7 + 1);
  auto* picture = new CBitmap32(rows.data(), 64 * 4, 64, 32, false, false, true);
  const int id = GR_Texture_CreateFromBitmap(picture);
  DeviceTexture* t = GR_Texture_GetDeviceTexture(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->cpu, nullptr);
  ASSERT_NE(t->shared, nullptr);
  EXPECT_EQ(t->shared->Pixels(), reinterpret_cast<const uint8_t*>(picture->GetPixels()));
  EXPECT_EQ(t->width, 64);
  EXPECT_EQ(t->height, 32);
  // Makes the device copy if there is none and returns its bytes by value, so a result stays
  // usable after the copy it was read from is released.
  auto deviceRows = [&] {
    Graphics_EnsureDeviceTexture(t, false, 0);
    EXPECT_NE(t->copy, nullptr);
    return t->copy ? *recorder->Pixels(t->copy->texture) : std::vector<uint8_t>();
  };
  EXPECT_EQ(deviceRows(), rows);
  // The picture changes in its own copy; the texture's pixels stay.
  picture->SetAlpha(0);
  // SetAlpha had to give the picture pixels of its own, because the texture still shares the old
  // ones. Writing in place would change the texture as well.
  EXPECT_NE(reinterpret_cast<const uint8_t*>(picture->GetPixels()), t->shared->Pixels());
  EXPECT_EQ(picture->GetPixels()[0] >> 24, 0u);
  delete picture;
  // The picture is deleted before the copies are released, so the shared pixels are the only
  // source left from which the same rows can be made again.
  Graphics_ReleaseAllDeviceCopies();
  EXPECT_EQ(deviceRows(), rows);
  GR_Texture_Free(id);

  // 33 x 20 needs padding to 64 x 32, yet the texture still points at the picture's own pixels and
  // cpu stays null. The padding therefore has to be added when the device copy is made.
  CBitmap32 odd(rows.data(), 33 * 4, 33, 20, false, false, true);
  const int oddId = GR_Texture_CreateFromBitmap(&odd);
  DeviceTexture* padded = GR_Texture_GetDeviceTexture(oddId);
  ASSERT_NE(padded, nullptr);
  EXPECT_EQ(padded->cpu, nullptr);
  ASSERT_NE(padded->shared, nullptr);
  EXPECT_EQ(padded->shared->Pixels(), reinterpret_cast<const uint8_t*>(odd.GetPixels()));
  EXPECT_EQ(padded->width, 64);
  EXPECT_EQ(padded->height, 32);
  GR_Texture_Free(oddId);
}

// A picture of any size within the device is held, not copied, and its
// device copy (every mip level) is what a texture holding a padded CPU copy
// of the same pixels makes: picture, repeated edges, zeros. The tall case
// is sent in several bands.
TEST_F(Textures, APictureHeldByATextureIsPaddedOnTheDeviceAsACopyWouldBe) {
  // The sizes cover each way of padding: 33 x 20 needs it on both sides, 64 x 33 only below, 3 x
  // 64 only on the right and 64 x 32 not at all. The pictures one pixel wide or high have an edge
  // that is also their first column or row.
  const struct {
    int width, height;
  } sizes[] = {{33, 20}, {1, 3}, {5, 1}, {64, 33}, {3, 64}, {64, 32}, {1000, 3}, {300, 2100}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    std::vector<uint8_t> rows(size_t(size.width) * size.height * 4);
    uint32_t seed = 12345;
    // A fixed seed gives the same noise on every run. The multiplication wraps in 32 bits, and the
    // top byte is taken because the low bits of such a generator repeat after few steps.
    for (uint8_t& b : rows) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    CBitmap32 picture(rows.data(), size.width * 4, size.width, size.height, false, false, true);
    const int id = GR_Texture_CreateFromBitmap(&picture);
    DeviceTexture* held = GR_Texture_GetDeviceTexture(id);
    DeviceTexture* copied = Graphics_CreateTextureFromPixels(rows.data(), size.width, size.height, nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->cpu, nullptr);
    EXPECT_NE(held->shared, nullptr);
    ASSERT_EQ(held->width, copied->width);
    ASSERT_EQ(held->height, copied->height);
    for (int mipmapMode : {0, 1}) {
      // Both textures were given copies in the previous mode. Dropping them makes each call below
      // build a new copy for the mode under test.
      Graphics_ReleaseAllDeviceCopies();
      Graphics_EnsureDeviceTexture(held, false, mipmapMode);
      Graphics_EnsureDeviceTexture(copied, false, mipmapMode);
      ASSERT_TRUE(held->copy && copied->copy);
      // The level counts have to agree first, since the loop below runs to the held texture's
      // count and reads the same levels from the other one.
      ASSERT_EQ(held->copy->desc.levels, copied->copy->desc.levels);
      const std::vector<uint8_t>* heldPixels = recorder->Pixels(held->copy->texture);
      const std::vector<uint8_t>* copiedPixels = recorder->Pixels(copied->copy->texture);
      ASSERT_TRUE(heldPixels && copiedPixels);
      EXPECT_TRUE(*heldPixels == *copiedPixels);
      // Level 0 was compared just above, so this starts with the first reduced level.
      for (int level = 1; level < held->copy->desc.levels; ++level) {
        const std::vector<uint8_t>* a = recorder->LevelPixels(held->copy->texture, level);
        const std::vector<uint8_t>* b = recorder->LevelPixels(copied->copy->texture, level);
        ASSERT_TRUE(a && b) << level;
        EXPECT_TRUE(*a == *b) << "level " << level;
      }
    }
    EXPECT_TRUE(Graphics_FreeTexture(copied));
    GR_Texture_Free(id);
  }
}

TEST_F(Textures, MipChainOfAWideTextureAveragesEveryLevel) {
  DeviceTexture* t = Graphics_CreateTexture(8, 2, 0, kCreateMips, kTexFormatRGBA8);
  // Pixel i gets i * 10 in all four bytes, up to 150 for pixel 15. The first block of level 1
  // takes pixels 0, 1, 8 and 9: (0 + 10 + 80 + 90) / 4 = 45. Level 2 then averages 45 and 65 to
  // 55, and level 3 averages 55 and 95 to 75.
  for (int i = 0; i < 16; ++i) std::memset(t->cpu + i * 4, i * 10, 4);
  Graphics_SetTexture(0, t);
  ASSERT_TRUE(t->copy);
  // Four levels: 8 x 2, 4 x 1, 2 x 1 and 1 x 1. The height stops at 1 while the width goes on
  // halving, so the last two levels have no second row to average.
  EXPECT_EQ(t->copy->desc.levels, 4);
  // Level 1 (4 x 1): 2 x 2 blocks; level 2 (2 x 1) and 3 (1 x 1): pairs.
  const std::vector<uint8_t> one = {45, 65, 85, 105}, two = {55, 95}, three = {75};
  const std::vector<uint8_t>* expected[] = {&one, &two, &three};
  for (int level = 1; level <= 3; ++level) {
    const std::vector<uint8_t>* got = recorder->LevelPixels(t->copy->texture, level);
    ASSERT_EQ(got->size(), expected[level - 1]->size() * 4) << level;
    // All four bytes of a pixel are equal here, so comparing the first one is enough.
    for (size_t p = 0; p < expected[level - 1]->size(); ++p) EXPECT_EQ((*got)[p * 4], (*expected[level - 1])[p]) << level;
  }
  EXPECT_TRUE(Graphics_FreeTexture(t));
}

TEST_F(Textures, PngPageGetsItsDeviceCopyOnlyWhenFirstUsed) {
  std::vector<uint8_t> png = MakePng(8, 4);
  // The page is handed over in memory from KX_ALLOC and the test does not free it afterwards.
  auto* data = (uint8_t*)KX_ALLOC(png.size());
  std::memcpy(data, png.data(), png.size());
  int id = GR_Texture_CreateFromPage(data, (int)png.size(), 0);
  ASSERT_GE(id, 0);
  TextureRecord* r = GR_Texture_Get(id);
  // The size is known as soon as the page is registered, while the copy stays null until a draw
  // needs the pixels.
  EXPECT_EQ(r->width, 8);
  EXPECT_EQ(r->height, 4);
  EXPECT_EQ(r->texture->copy, nullptr);
  GR_Texture_DrawSimple(id, 0, 0);
  Graphics_Flush();
  ASSERT_NE(r->texture->copy, nullptr);
  const auto* px = recorder->Pixels(r->texture->copy->texture);
  std::vector<uint8_t> expected = FixturePixels(8, 4);
  EXPECT_EQ(std::vector<uint8_t>(px->begin(), px->end()), expected);
}

// A page the device cannot hold (at the size the texture scale leaves it)
// is refused on its header's size before it is decoded, with one message
// however often it is drawn; one that the scale brings within the device
// is decoded and drawn.
int g_boxes = 0;
TEST_F(Textures, APageLargerThanTheDeviceHoldsIsRefusedOnceBeforeItIsDecoded) {
  recorder->SetMaxTextureSize(4096);
  // The hook counts the message boxes in g_boxes. It is taken out again at the end of the test so
  // that later tests do not report to it.
  MessageBox_SetDialogHook([] { ++g_boxes; });
  // With a limit of 4096, 16384 x 64 is too wide and 64 x 8192 too high. Scale 2 brings 8192 down
  // to 4096, which just fits, but 16384 only down to 8192, which is still refused.
  struct Case {
    uint32_t width, height;
    int scale;
    bool drawn;
  } cases[] = {{16384, 64, 1, false}, {64, 8192, 1, false}, {8192, 64, 2, true}, {16384, 64, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at scale " + std::to_string(c.scale));
    const std::vector<uint8_t> png =
        HandPng(c.width, c.height, PNG_COLOR_TYPE_RGB_ALPHA, 0, ZlibRows(size_t(c.width) * 4, c.height));
    auto* data = (uint8_t*)KX_ALLOC(png.size());
    std::memcpy(data, png.data(), png.size());
    // The scale has to hold from the creation of the page through all its draws. It goes back to 1
    // only after the last one.
    PNG_SetTextureScale(c.scale);
    const int id = GR_Texture_CreateFromPage(data, (int)png.size(), 0);
    ASSERT_GE(id, 0);
    // Cleared after the page is created, so the count covers the draws alone.
    g_boxes = 0;
    testing::internal::CaptureStderr();
    size_t largest = 0;
    {
      const AllocationWatch watch(1);
      // Three draws of the same page: a refusal has to be remembered, or each draw would raise its
      // own message.
      for (int draw = 0; draw < 3; ++draw) {
        GR_Texture_DrawSimple(id, 0, 0);
        Graphics_Flush();
      }
      largest = watch.Largest();
    }
    const std::string shown = testing::internal::GetCapturedStderr();
    PNG_SetTextureScale(1);
    DeviceTexture* t = GR_Texture_Get(id)->texture;
    EXPECT_EQ(t->copy != nullptr, c.drawn);
    if (c.drawn) {
      EXPECT_EQ(g_boxes, 0) << shown;
      // The one case that is drawn uses scale 2, hence the halved width: 8192 / 2 = 4096.
      EXPECT_EQ(recorder->TextureWidth(t->copy->texture), int(c.width) / 2);
    } else {
      EXPECT_EQ(g_boxes, 1) << shown;
      // The message names the size in the page's header, not the scaled one: the last case reports
      // 16384 x 64 although scale 2 would leave 8192.
      const std::string message = "Attempting to create a texture of size " + std::to_string(c.width) + " x " +
                                  std::to_string(c.height) +
                                  " in SetupD3DTexture, this is bigger than the maximum allowable dimension (4096)";
      EXPECT_NE(shown.find(message), std::string::npos) << shown;
      if (AllocationWatch::Available()) {
        // The limit is half of what the decoded picture would take at four bytes a pixel. For
        // 16384 x 64 that is 2097152 of 4194304 bytes, so decoding the whole picture into one
        // block would show up here.
        EXPECT_LT(largest, size_t(c.width) * c.height * 2) << "nothing sized by the picture";
      }
    }
    GR_Texture_Free(id);
  }
  MessageBox_SetDialogHook(nullptr);
}

TEST_F(Textures, RawPagesAreCheckedAgainstTheirSize) {
  ConsoleCapture capture;
  // A 16-byte header with width 2 and height 2 as little-endian words, then 2 * 2 * 4 = 16 bytes
  // of pixels: exactly the size passed in.
  uint8_t raw[16 + 4 * 4] = {'R', 'A', 'W', ' ', 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  auto* good = (uint8_t*)KX_ALLOC(sizeof raw);
  std::memcpy(good, raw, sizeof raw);
  int id = GR_Texture_CreateFromPage(good, sizeof raw, 0);
  EXPECT_TRUE(GR_Texture_Exists(id));
  raw[4] = 200;  // 200 x 2 pixels do not fit
  // 200 x 2 pixels would need 1600 bytes where 16 follow the header. This call gets the array on
  // the stack, so a refused page must be left to its caller and not be freed.
  EXPECT_EQ(GR_Texture_CreateFromPage(raw, sizeof raw, 0), -1);
  EXPECT_NE(capture.errors.text.find("does not fit"), std::string::npos);
}

TEST_F(Textures, FreedIdsAreReusedWithoutGrowingTheTable) {
  uint32_t p = 0xFFFFFFFF;
  int a = GR_Texture_Create(1, 1, &p, 4);
  int count = GR_Texture_Count();
  GR_Texture_Free(a);
  EXPECT_FALSE(GR_Texture_Exists(a));
  // The new texture takes the slot just freed, and the count stays the same because it counts
  // slots, the free ones included.
  EXPECT_EQ(GR_Texture_Create(1, 1, &p, 4), a);
  EXPECT_EQ(GR_Texture_Count(), count);
}

TEST_F(Textures, RenderTargetStackRefusesANinthPush) {
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(Graphics_PushRenderTargets()) << i;
  // The refused push must not change the level: eight pops have to bring it back to exactly 0.
  EXPECT_FALSE(Graphics_PushRenderTargets());
  for (int i = 0; i < 8; ++i) Graphics_PopRenderTargets();
  EXPECT_EQ(Graphics_GetRenderTargetLevel(), 0);
}

// A clear of part of several targets draws on a level of its own; with the
// stack full it uses the level in use and leaves it as it found it.
TEST_F(Textures, PartClearOfSeveralTargetsKeepsAFullStack) {
  const int a = GR_Texture_CreateEmpty(16, 16, true, false, 0), b = GR_Texture_CreateEmpty(16, 16, true, false, 0);
  DeviceTexture* first = GR_Texture_GetDeviceTexture(a);
  DeviceTexture* second = GR_Texture_GetDeviceTexture(b);
  // With one push there is still room for the clear's own level; with eight the stack is full and
  // the clear has to borrow the current one.
  for (const int pushes : {1, 8}) {
    SCOPED_TRACE(pushes);
    for (int i = 0; i < pushes; ++i) ASSERT_TRUE(Graphics_PushRenderTargets());
    ASSERT_TRUE(Graphics_SetRenderTarget(0, first));
    ASSERT_TRUE(Graphics_SetRenderTarget(1, second));
    // An 8 x 8 viewport in 16 x 16 targets is what makes this a clear of a part.
    Graphics_SetViewport(2, 2, 8, 8);
    Graphics_Clear(0x123456, 1.0f, 1);
    EXPECT_EQ(Graphics_GetRenderTargetLevel(), pushes);
    DeviceTexture* targets[4];
    DeviceTexture* depth = nullptr;
    Graphics_GetRenderTargets(targets, &depth);
    EXPECT_EQ(targets[0], first);
    EXPECT_EQ(targets[1], second);
    EXPECT_EQ(targets[2], nullptr);
    // No depth target was set by hand: the texture set as target 0 also supplies the depth buffer.
    EXPECT_EQ(depth, first);
    for (int i = 0; i < pushes; ++i) Graphics_PopRenderTargets();
  }
  GR_Texture_Free(a);
  GR_Texture_Free(b);
}

// While a surface is a render target it can be neither read through a stage nor freed. Both
// attempts are reported and leave the state as it was, and once the targets are popped the free
// succeeds.
TEST_F(Textures, SurfaceTargetsCannotBeBoundOrFreed) {
  int id = GR_Texture_CreateEmpty(16, 16, true, false, 0);
  DeviceTexture* surface = GR_Texture_GetDeviceTexture(id);
  ASSERT_TRUE(Graphics_PushRenderTargets());
  ASSERT_TRUE(Graphics_SetRenderTarget(0, surface));
  EXPECT_FALSE(Graphics_SetRenderTarget(4, surface));  // targets are 0..3
  {
    ConsoleCapture capture;
    // Target 0 brings its depth along, which is why the message speaks of the depth buffer. The
    // stage ends up without a texture.
    Graphics_SetTexture(1, surface);
    EXPECT_EQ(capture.errors.text, "Trying to set texture that is also bound as depth buffer - bailing...\n");
    EXPECT_EQ(Graphics_GetStageTexture(1), nullptr);
  }
  {
    ScriptErrorCapture errors;
    GR_Texture_Free(id);
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0], "Cannot free this surface - call surface_reset_target before calling surface_free\n");
  }
  EXPECT_EQ(GR_Texture_GetDeviceTexture(id), surface);
  Graphics_PopRenderTargets();
  GR_Texture_Free(id);
  EXPECT_FALSE(GR_Texture_Exists(id));
}

TEST_F(Textures, ReadBackOutsideTheTextureGivesZeros) {
  uint32_t pixels[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  DeviceTexture* t = Graphics_CreateTextureFromPixels(pixels, 2, 2, nullptr);
  // The 3 x 3 region starts one pixel above and to the left of the 2 x 2 texture, so its first row
  // and first column lie outside and come back as zeros. The caller frees the result with KX_FREE.
  uint8_t* out = Graphics_ReadTexturePixels(t, -1, -1, 3, 3);
  ASSERT_NE(out, nullptr);
  const uint32_t expected[9] = {0, 0, 0, 0, 0x11111111, 0x22222222, 0, 0x33333333, 0x44444444};
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
  KX_FREE(out);
  // A region with no pixel inside the texture gives null instead of a block of zeros, so there is
  // nothing to free.
  EXPECT_EQ(Graphics_ReadTexturePixels(t, 5, 5, 2, 2), nullptr);
  EXPECT_TRUE(Graphics_FreeTexture(t));
}

TEST_F(Textures, WritesAreClippedAndCopiesDrawOneToOne) {
  int id = GR_Texture_CreateEmpty(4, 4, true, false, 0);
  DeviceTexture* target = GR_Texture_GetDeviceTexture(id);
  uint32_t block[9];
  for (uint32_t i = 0; i < 9; ++i) block[i] = 0xFF000000u | i;
  // Written at (-1, -1), the block loses its first row and column. Entries 4, 5, 7 and 8 land on
  // the target's top-left 2 x 2 pixels, which shows that clipping also moves the start within the
  // source.
  Graphics_WritePixelsToTexture(block, target, -1, -1, 3, 3);
  uint8_t* back = Graphics_ReadTexturePixels(target, 0, 0, 2, 2);
  ASSERT_NE(back, nullptr);
  const uint32_t expected[4] = {0xFF000004u, 0xFF000005u, 0xFF000007u, 0xFF000008u};
  EXPECT_EQ(std::memcmp(back, expected, sizeof expected), 0);
  KX_FREE(back);

  uint32_t page[16 * 8];
  std::fill(std::begin(page), std::end(page), 0xFFFFFFFFu);
  DeviceTexture* source = Graphics_CreateTextureFromPixels(page, 16, 8, nullptr);
  recorder->calls.clear();
  // The copy is one quad at the size of the region: x runs from 1 to 1 + 8 = 9, u starts at 4 / 16
  // and v ends at (2 + 4) / 8.
  Graphics_CopyTextureRegion(target, 1, 2, source, 4, 2, 8, 4);
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  auto v = DrawnVertices<VertexPosColourTex>(draws[0]);
  EXPECT_EQ(v[0].x, 1.0f);
  EXPECT_EQ(v[0].y, 2.0f);
  EXPECT_EQ(v[2].x, 9.0f);
  EXPECT_FLOAT_EQ(v[0].u, 4 / 16.f);
  EXPECT_FLOAT_EQ(v[2].v, 6 / 8.f);

  // The copy leaves the world, view and projection matrices as they were.
  GR_3D_TransformSetTranslation(5, 6, 7);
  float before[3][16], after[3][16];
  for (int m = 0; m < 3; ++m) Graphics_GetMatrix(m, before[m]);
  Graphics_CopyTextureRegion(target, 0, 0, source, 0, 0, 4, 4);
  for (int m = 0; m < 3; ++m) {
    Graphics_GetMatrix(m, after[m]);
    EXPECT_EQ(std::memcmp(before[m], after[m], sizeof before[m]), 0) << "matrix " << m;
  }
  GR_3D_TransformSetIdentity();
  EXPECT_TRUE(Graphics_FreeTexture(source));
}

// A texture whose device copy goes (texture_flush) while it is bound draws
// correctly again in the same frame: every stage forgets it, so the next draw
// binds the copy made anew instead of trusting the stage's old record.
TEST_F(Textures, AFlushedTextureIsBoundAgainWhenNextDrawn) {
  uint32_t p[16];
  std::fill(std::begin(p), std::end(p), 0xFF00FF00u);
  int id = GR_Texture_Create(4, 4, p, sizeof p);
  DeviceTexture* t = GR_Texture_GetDeviceTexture(id);
  // The first round flushes the one texture and the later rounds flush all of them, so both ways
  // have to clear the stages.
  for (int round = 0; round < 3; ++round) {
    recorder->calls.clear();
    ASSERT_TRUE(GR_Texture_DrawSimple(id, 0, 0));
    Graphics_Flush();
    ASSERT_NE(t->copy, nullptr) << round;
    auto draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 1u) << round;
    EXPECT_EQ(draws[0]->textures[0], t->copy->texture) << round;
    EXPECT_EQ(recorder->BoundTexture(0), t->copy->texture) << round;
    // One bind for each round: the stage must not skip it because of what it held before the
    // flush, nor bind twice.
    EXPECT_EQ(recorder->CountCalls(kGpuCallBindTexture), 1) << round;
    // The copy goes; a texture also bound at another stage is forgotten there.
    Graphics_SetTexture(3, t);
    if (round == 0) Graphics_FlushTexture(t);
    else GR_Texture_FlushAll(false);
    EXPECT_EQ(t->copy, nullptr);
    EXPECT_EQ(Graphics_GetStageTexture(0), nullptr);
    EXPECT_EQ(Graphics_GetStageTexture(3), nullptr);
  }
  // A stage that lost its texture binds the white texture for a draw without one.
  recorder->calls.clear();
  // The stage already reports no texture, yet this call must still reach the device, which would
  // otherwise keep the texture of the last draw.
  Graphics_SetTexture(0, nullptr);
  EXPECT_EQ(recorder->CountCalls(kGpuCallBindTexture), 1);
  EXPECT_EQ(recorder->BoundTexture(0), Graphics_GetWhiteTexture()->copy->texture);
}

TEST_F(Textures, TextureHandlesAreValidatedBeforeUse) {
  uint32_t p = 0xFFFFFFFF;
  int id = GR_Texture_Create(1, 1, &p, 4);
  // The entry's last field is the id of the texture it lies on, which is what out receives below.
  TPageEntry entry{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, (int16_t)id};
  int out;
  TPageEntry* e;
  EXPECT_EQ(GR_Texture_ResolveHandle(id, &out, &e), kTextureHandleId);
  EXPECT_EQ(GR_Texture_ResolveHandle(-1, &out, &e), kTextureHandleNone);
  EXPECT_EQ(GR_Texture_ResolveHandle(100, &out, &e), kTextureHandleIllegal);
  // An entry's handle counts as illegal until the entry is registered; the same handle resolves
  // after the call below. The entry is a local, so it is unregistered before it goes out of scope.
  EXPECT_EQ(GR_Texture_ResolveHandle(GR_Texture_EntryHandle(&entry), &out, &e), kTextureHandleIllegal);
  GR_Texture_RegisterPageEntry(&entry);
  EXPECT_EQ(GR_Texture_ResolveHandle(GR_Texture_EntryHandle(&entry), &out, &e), kTextureHandleEntry);
  EXPECT_EQ(e, &entry);
  EXPECT_EQ(out, id);
  GR_Texture_UnregisterPageEntry(&entry);

  ScriptErrorCapture errors;
  // The drawing call runs the same check: 100 is no texture, so it raises a script error.
  GR_Draw_PrimitiveBegin(kPrimTriangleList, 100);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0], "Illegal texture supplied.");
}

TEST_F(Textures, EmbeddedImagesAreFoundByNameAndCheckedAgainstTheFile) {
  // A game image: names at 32 and 48, an entry at 65 (entries lie at any
  // byte offset); the chunk body at 100.
  std::vector<uint8_t> file(140, 0);
  std::strcpy((char*)&file[32], "pt_shape_pixel_big");
  std::strcpy((char*)&file[48], "other");
  // Version 1, two entries, then pairs of name offset and entry offset. The second pair has entry
  // offset 0, which stands for a name without an image.
  const uint32_t chunk[] = {1, 2, 32, 65, 48, 0};
  std::memcpy(&file[100], chunk, sizeof chunk);
  // The loader checks offsets against the game image, so g_GameData points at this small file for
  // the test and is restored at the end.
  GameDataState saved = g_GameData;
  g_GameData.image = file.data();
  g_GameData.length = file.size();
  g_GameData.end = file.data() + file.size();
  ASSERT_TRUE(EmbeddedImage_Load(&file[100], sizeof chunk, file.data()));
  // With true, a stored name that merely begins with the text is accepted. With false the whole
  // name has to match, so the same search finds nothing below.
  const EmbeddedImage* found = EmbeddedImage_Find("pt_shape_pixel", true);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((const uint8_t*)found->image, &file[65]);
  EXPECT_EQ(found->image->texture, 0);
  EXPECT_EQ(EmbeddedImage_Find("pt_shape_pixel", false), nullptr);
  // The lookup returns a record whose image is null, so a caller has to check both the record and
  // its image.
  EXPECT_EQ(EmbeddedImage_Find("other", false)->image, nullptr);

  const uint32_t badVersion[] = {2, 0};
  // An unknown version makes the load return false, while the damaged offsets and counts below
  // throw.
  EXPECT_FALSE(EmbeddedImage_Load((const uint8_t*)badVersion, sizeof badVersion, file.data()));
  // The entry starts inside the 140-byte image but has only 10 bytes before its end, so checking
  // the start alone would not be enough.
  const uint32_t outside[] = {1, 1, 32, 130};
  EXPECT_THROW((void)EmbeddedImage_Load((const uint8_t*)outside, sizeof outside, file.data()), GameDataError);
  // A count of 1000 in a chunk with room for a single pair.
  const uint32_t tooMany[] = {1, 1000, 32, 65};
  EXPECT_THROW((void)EmbeddedImage_Load((const uint8_t*)tooMany, sizeof tooMany, file.data()), GameDataError);
  EXPECT_NE(EmbeddedImage_Find("other", false), nullptr);  // a failed load keeps the table
  // The table points into the file's bytes, so it is emptied before the vector goes away.
  EmbeddedImage_Free();
  g_GameData = saved;
}

// Gives each test a white 32 x 16 texture and a way to collect the vertices drawn. The base SetUp
// must run first because it provides the recorder, and the calls are cleared last so that making
// the texture does not count as drawing.
class Quads : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    std::vector<uint32_t> pixels(32 * 16, 0xFFFFFFFF);
    id = GR_Texture_Create(32, 16, pixels.data(), (int)pixels.size() * 4);
    recorder->calls.clear();
  }
  // Flushes the queued quads, joins the vertices of all recorded draws in order and clears the
  // calls, so each use returns only what was drawn since the one before.
  std::vector<VertexPosColourTex> Drawn() {
    Graphics_Flush();
    std::vector<VertexPosColourTex> all;
    for (const GpuCall* d : recorder->Draws()) {
      auto v = DrawnVertices<VertexPosColourTex>(d);
      all.insert(all.end(), v.begin(), v.end());
    }
    recorder->calls.clear();
    return all;
  }
  int id = -1;
};

TEST_F(Quads, PageEntryQuadTakesItsTrimAndSourceRectangle) {
  // Source (4, 2) of 8 x 6, trim offset (3, 1). Drawn at (100, 50) the quad starts at (103, 51)
  // and ends at (111, 57), while u runs from 4 / 32 to 12 / 32 and v from 2 / 16 to 8 / 16.
  TPageEntry e{4, 2, 8, 6, 3, 1, 8, 6, 16, 10, (int16_t)id};
  GR_Draw_SetAlpha(0.5f);
  ASSERT_TRUE(GR_Texture_DrawSimpleTPE(&e, 100, 50));
  // Alpha goes back to 1 before the flush, yet the vertices carry 0x7F (0.5 * 255 = 127.5,
  // truncated): the colour is fixed when the quad is queued.
  GR_Draw_SetAlpha(1);
  auto v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  // Order A: top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
  const float xs[6] = {103, 111, 111, 111, 103, 103}, ys[6] = {51, 51, 57, 57, 57, 51};
  const float us[6] = {4 / 32.f, 12 / 32.f, 12 / 32.f, 12 / 32.f, 4 / 32.f, 4 / 32.f};
  const float vs[6] = {2 / 16.f, 2 / 16.f, 8 / 16.f, 8 / 16.f, 8 / 16.f, 2 / 16.f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, xs[i]) << i;
    EXPECT_EQ(v[i].y, ys[i]) << i;
    EXPECT_FLOAT_EQ(v[i].u, us[i]) << i;
    EXPECT_FLOAT_EQ(v[i].v, vs[i]) << i;
    EXPECT_EQ(v[i].colour, 0x7FFFFFFFu) << i;
  }
  EXPECT_FALSE(GR_Texture_DrawSimpleTPE(nullptr, 0, 0));
  TPageEntry bad = e;
  bad.texture = 999;
  EXPECT_FALSE(GR_Texture_DrawSimpleTPE(&bad, 0, 0));
}

TEST_F(Quads, ZeroSizedRecordIsDrawnAsEightByEight) {
  TextureRecord* r = GR_Texture_Get(id);
  // Only the width is zeroed, but the draw sets both sides of the record to 8 and the scale to 1 /
  // 8, and the change stays in the record. The right edge therefore gets u = 8 * 0.125 = 1.
  r->width = 0;
  ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  EXPECT_EQ(r->width, 8);
  EXPECT_EQ(r->height, 8);
  EXPECT_EQ(r->uScale, 0.125f);
  auto v = Drawn();
  EXPECT_EQ(v[2].x, 8.0f);
  EXPECT_EQ(v[2].u, 1.0f);
}

TEST_F(Quads, RotationThresholdsDifferBetweenDrawers) {
  // DrawExt takes this tiny angle as no rotation, so the top-right corner is exactly (10 + 32,
  // 10). DrawGeneral rotates by it, and the same corner leaves y = 10.
  GR_Texture_DrawExt(id, 0, 0, 10, 10, 1, 1, 0.0005f, 0xFFFFFF, 1);
  auto ext = Drawn();
  EXPECT_EQ(ext[1].x, 42.0f);
  EXPECT_EQ(ext[1].y, 10.0f);
  GR_Texture_DrawGeneral(id, 0, 0, 32, 16, 10, 10, 1, 1, 0.0005f, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 1);
  auto general = Drawn();
  EXPECT_NE(general[1].y, 10.0f);
  // The corner colours go to their own vertices: the first one to vertex 0 and the fourth to
  // vertex 4, each with alpha 1 as 0xFF on top.
  EXPECT_EQ(general[0].colour, 0xFF0000FFu);
  EXPECT_EQ(general[4].colour, 0xFFFFFFFFu);
}

TEST_F(Quads, PartInsideTheTrimmedMarginDrawsNothing) {
  TPageEntry e{0, 0, 8, 8, 10, 10, 8, 8, 30, 30, (int16_t)id};
  // The image begins at (10, 10) within its 30 x 30 frame, so the part from 0 to 5 holds only
  // margin. That is a success with nothing to draw, not a failure.
  EXPECT_TRUE(GR_Texture_DrawPartTPE(&e, 0, 0, 5, 5, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  EXPECT_TRUE(Drawn().empty());
  // A part that overlaps the trimmed image starts at its edge.
  EXPECT_TRUE(GR_Texture_DrawPartTPE(&e, 8, 8, 6, 6, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  auto v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  // The part covers 8 to 14 and the image begins at 10, so the quad starts 10 - 8 = 2 in and ends
  // at 14 - 8 = 6.
  EXPECT_EQ(v[0].x, 2.0f);
  EXPECT_EQ(v[0].y, 2.0f);
  EXPECT_EQ(v[4].x, 6.0f);  // order B: the fifth vertex is bottom-right
  EXPECT_EQ(v[4].y, 6.0f);
}

TEST_F(Quads, TiledColumnsStartAtOrBeforeTheVisibleArea) {
  auto columns = [&](float x) {
    GR_Texture_DrawTiled(id, 0, 0, x, 0, 1, 1, true, false, 0, 0, 100, 10, 0xFFFFFF, 1);
    Graphics_Flush();
    std::vector<float> lefts;
    // This tiler makes one draw for each tile, so the first vertex of each draw gives the left
    // edge of a column.
    for (const GpuCall* d : recorder->Draws()) lefts.push_back(DrawnVertices<VertexPosColourTex>(d)[0].x);
    recorder->calls.clear();
    return lefts;
  };
  // Tiles are 32 wide and the area runs from 0 to 100. From x = 10 one step back gives -22, which
  // covers the left edge, and the next column after 74 would start at 106, outside. At x = -10 no
  // step back is needed.
  EXPECT_EQ(columns(10), (std::vector<float>{-22, 10, 42, 74}));
  EXPECT_EQ(columns(-10), (std::vector<float>{-10, 22, 54, 86}));
  // At scale 0.01 a tile would be 32 * 0.01 = 0.32 pixels wide, and the call is refused.
  EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 0.01f, 1, true, true, 0, 0, 10, 10, 0, 1));
}

// Tiny scales, far positions and huge views draw a bounded number of tiles
// (16384 a side, about a million in all) and never hang the frame or cast a
// count that does not fit.
TEST_F(Quads, TiledDrawingBoundsItsColumnsAndRows) {
  auto cells = [&](int perCell) {
    Graphics_Flush();
    int64_t vertices = 0;
    for (const GpuCall* d : recorder->Draws()) vertices += d->count;
    recorder->calls.clear();
    return vertices / perCell;
  };
  TPageEntry e{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, (int16_t)id};
  // At scale 0.0001 an 8-wide cell is 0.0008 pixels, so this view would ask for 2.5 * 10^12
  // columns, far more than an int holds.
  const int huge[4] = {0, 0, 2000000000, 2000000000};
  GR_D3D_SetViewBoundsRect(huge);
  ASSERT_TRUE(GR_Texture_DrawTiledTPE(&e, 0, 0, 0, 0, 0.0001f, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
  EXPECT_EQ(cells(6), 16384);
  ASSERT_TRUE(GR_Texture_DrawTiledTPE(&e, 0, 0, 0, 0, 0.0001f, 0.0001f, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  // The columns keep their full 16384 and the rows are cut to 2^20 / 16384 = 64.
  EXPECT_EQ(cells(6), 16384 * 64) << "rows give way to the limit of 2^20 cells";
  EXPECT_FALSE(GR_Texture_DrawTiledTPE(&e, 0, 0, 0, 0, INFINITY, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));

  // The whole-texture tiler (32 x 16; a fan reaches the device as two
  // triangles): a visible area far away
  // starts at the tile before it without stepping there one tile at a time.
  ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, true, false, 1e12f, 0, 64, 10, 0xFFFFFF, 1));
  // Two 32-wide tiles fill the 64-wide area, and the third is the one before it where the tiling
  // starts.
  EXPECT_EQ(cells(6), 3);
  // The area would need 1e9 / 32 = 31250000 columns and is cut to 16384; its height of 16 is one
  // tile.
  ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 1e9f, 16, 0xFFFFFF, 1));
  EXPECT_EQ(cells(6), 16384) << "one row of the most columns";
  EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, NAN, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1));
}

// Quad alphas that are NaN or huge reach the vertices clamped (truncated or
// rounded as each drawer says): NaN is no alpha.
TEST_F(Quads, NaNAndHugeAlphasAreClampedIntoTheVertexColour) {
  const struct {
    float alpha;
    uint32_t top;
  } cases[] = {{NAN, 0x00}, {1e30f, 0xFF}, {-INFINITY, 0x00}};
  for (const auto& c : cases) {
    // The three drawers succeed even when the alpha ends as 0: the quads are still drawn, and only
    // the top byte of their colour changes.
    ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 0, 0, 1, 1, 0, 0x123456, c.alpha));
    ASSERT_TRUE(GR_Texture_DrawPart(id, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0x123456, c.alpha));
    ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, false, false, 0, 0, 64, 48, 0x123456, c.alpha));
    for (const VertexPosColourTex& v : Drawn()) EXPECT_EQ(v.colour, c.top << 24 | 0x123456u) << c.alpha;
  }
}

TEST_F(Quads, TiledEntryWithoutTilingIsOneExtendedDraw) {
  TPageEntry e{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, (int16_t)id};
  // With both directions off the result has to match DrawExtTPE at angle 0 byte for byte, in
  // positions, texture coordinates and colours.
  ASSERT_TRUE(GR_Texture_DrawTiledTPE(&e, 2, 2, 20, 20, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
  auto tiled = Drawn();
  GR_Texture_DrawExtTPE(&e, 2, 2, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
  auto ext = Drawn();
  ASSERT_EQ(tiled.size(), ext.size());
  EXPECT_EQ(std::memcmp(tiled.data(), ext.data(), tiled.size() * sizeof(VertexPosColourTex)), 0);

  // Tiling across the 64-wide view: cells in one run of triangles.
  GR_D3D_SetViewProjection(0, 0, 64, 48, 0);
  ASSERT_TRUE(GR_Texture_DrawTiledTPE(&e, 0, 0, 3, 0, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
  Graphics_Flush();
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  auto v = DrawnVertices<VertexPosColourTex>(draws[0]);
  EXPECT_EQ(v.size() % 6, 0u);
  // Cells are 8 wide, so from x = 3 one step back gives 3 - 8 = -5, left of the view's edge at 0.
  // The second vertex of a cell lies on its left side.
  EXPECT_EQ(v[1].x, -5.0f);  // the first cell starts a cell before the view
}

}  // namespace
