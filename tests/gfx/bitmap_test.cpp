#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/memory_manager.h"
#include "base/stream.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "image_fixtures.h"

namespace {

uint32_t At(const CBitmap32& b, int x, int y) { return b.GetPixels()[(size_t)y * b.GetWidth() + x]; }

// A 32-bit TBitmap of the given words.
std::unique_ptr<TBitmap> Bitmap32Of(int w, int h, const std::vector<uint32_t>& words) {
  std::unique_ptr<TBitmap> b(TBitmap::Create());
  b->SetPixelFormat(kPixelFormat32);
  b->SetWidth(w);
  b->SetHeight(h);
  uint8_t* row;
  int stride;
  std::memcpy(b->Lock(0, &row, &stride), words.data(), words.size() * 4);
  return b;
}

TEST(Bitmap32, FilledBitmapsAreAtLeastOnePixelAndOpaque) {
  for (int w : {0, -5}) {
    CBitmap32 b(w, 3, 0x123456);
    EXPECT_EQ(b.GetWidth(), 1);
    EXPECT_EQ(At(b, 0, 2), 0xFF123456u);
  }
  CBitmap32 gradient(4, 2, 0x000000, 0x0000FF, 0);
  EXPECT_EQ(At(gradient, 0, 0), 0xFF000000u);
  EXPECT_EQ(At(gradient, 2, 1), 0xFF000080u);
}

// The straight gradients: across (0), down (1), from the border inwards
// (2), from the left and right edges (4) and from the top and bottom edges
// (5); any other kind is black. A 4 x 4 picture from black to red: a weight
// of 0.5 gives 128 (127.5 rounded to even), 0.25 gives 64.
TEST(Bitmap32, GradientKindsWeighTheirPixelsByTheirOwnDistances) {
  const struct {
    int kind, x, y;
    uint32_t want;
  } cases[] = {
      {0, 1, 3, 0xFF000040u}, {0, 3, 0, 0xFF0000BFu}, {1, 3, 1, 0xFF000040u}, {1, 0, 2, 0xFF000080u},
      {2, 1, 1, 0xFF000080u}, {2, 2, 1, 0xFF000080u}, {2, 0, 2, 0xFF000000u}, {2, 3, 3, 0xFF000000u},
      {4, 1, 0, 0xFF000080u}, {4, 2, 3, 0xFF000080u}, {4, 3, 1, 0xFF000000u}, {5, 0, 1, 0xFF000080u},
      {5, 3, 2, 0xFF000080u}, {5, 1, 3, 0xFF000000u}, {6, 1, 1, 0xFF000000u}, {-1, 2, 2, 0xFF000000u},
  };
  for (const auto& c : cases) {
    CBitmap32 b(4, 4, 0x000000, 0x0000FF, c.kind);
    EXPECT_EQ(At(b, c.x, c.y), c.want) << "kind " << c.kind << " at " << c.x << "," << c.y;
  }
}

// Rings painted one over another, as the gradient of kind 3 is described.
TEST(Bitmap32, RingGradientPaintsEachPixelWithItsInnermostRing) {
  for (auto [W, H] : {std::pair{9, 9}, {12, 7}, {5, 16}}) {
    CBitmap32 rings(W, H, 0x000000, 0xFFFFFF, 3);
    std::vector<uint32_t> want((size_t)W * H, 0xFF000000u);
    float half = std::min(W, H) * 0.5f;
    for (int j = 0; j < half; ++j) {
      uint32_t c = Bitmap32_MergeColour(0x000000, 0xFFFFFF, j / half) | 0xFF000000u;
      float rx = (W - 2 * j) / 2.0f, ry = (H - 2 * j) / 2.0f;
      for (int y = j; y <= H - 1 - j; ++y)
        for (int x = j; x <= W - 1 - j; ++x) {
          float dx = x - W / 2.0f, dy = y - H / 2.0f;
          if (dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1) want[(size_t)y * W + x] = c;
        }
    }
    EXPECT_EQ(std::vector<uint32_t>(rings.GetPixels(), rings.GetPixels() + W * H), want) << W << "x" << H;
  }
}

TEST(Bitmap32, OnlyTwentyFourAndThirtyTwoBitSourcesConvert) {
  std::unique_ptr<TBitmap> b(TBitmap::Create());
  b->SetPixelFormat(kPixelFormat16);
  b->SetWidth(2);
  b->SetHeight(2);
  CBitmap32 from16(b.get(), false, false);
  EXPECT_FALSE(from16.IsValid());
  EXPECT_EQ(from16.GetPixels(), nullptr);

  auto b32 = Bitmap32Of(2, 1, {0x10203040, 0x00ABCDEF});
  CBitmap32 opaque(b32.get(), false, false);
  EXPECT_EQ(At(opaque, 1, 0), 0xFFABCDEFu);
  CBitmap32 kept(b32.get(), false, false, true);
  EXPECT_EQ(At(kept, 0, 0), 0x10203040u);
}

TEST(Bitmap32, BackgroundRemovalClearsTheCornerColourAndSpreadsEdges) {
  // Bottom-left white is the background; white pixels of any alpha go clear.
  auto b = Bitmap32Of(3, 2, {0x40FFFFFF, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF00FF00, 0xFFFFFFFF});
  CBitmap32 c(b.get(), true, false, true);
  EXPECT_EQ(At(c, 0, 0), 0x000000FFu);  // clear, coloured like its right neighbour
  EXPECT_EQ(At(c, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(At(c, 0, 1), 0x0000FF00u);
  EXPECT_EQ(At(c, 2, 1), 0x0000FF00u);
}

TEST(Bitmap32, SmoothingLowersTheNeighboursOfAClearPixel) {
  CBitmap32 b(3, 3, 0x0000FF);
  b.GetWritablePixels()[4] = 0x000000FF;
  b.SmoothEdges();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(b.GetPixels()[i] >> 24, i == 4 ? 0u : 223u) << i;
}

TEST(Bitmap32, AlphaFromAnotherBitmapResizeAndBounds) {
  CBitmap32 b(4, 4, 0xFFFFFF);
  CBitmap32 mask(2, 2, 0x303030);
  b.SetAlphaFromBitmap(&mask);
  EXPECT_EQ(At(b, 1, 1) >> 24, 0x30u);
  EXPECT_EQ(At(b, 2, 2) >> 24, 0xFFu);

  for (int i = 0; i < 16; ++i) b.GetWritablePixels()[i] = (uint32_t)i | 0xFF000000u;
  b.Resize(2, 2);
  EXPECT_EQ(b.GetByteSize(), 16);
  EXPECT_EQ(std::vector<uint32_t>(b.GetPixels(), b.GetPixels() + 4),
            (std::vector<uint32_t>{0xFF000000u, 0xFF000002u, 0xFF000008u, 0xFF00000Au}));

  CBitmap32 clear(4, 3, 0);
  clear.SetAlpha(0);
  clear.GetWritablePixels()[1 * 4 + 2] |= 0xFF000000u;
  OpaqueBounds* ob = clear.GetOpaqueBounds();
  EXPECT_EQ(ob->left, 2);
  EXPECT_EQ(ob->top, 1);
  EXPECT_EQ(ob->right, 2);
  EXPECT_EQ(ob->bottom, 1);
  KX_FREE(ob);
}

TEST(Bitmap32, StoredFormRoundTripsAndRefusesOtherVersions) {
  CBitmap32 b(5, 3, 0x112233, 0x445566, 1);
  std::vector<uint8_t> bytes;
  b.SaveToBytes(&bytes);
  CBitmap32 back;
  EXPECT_EQ(back.LoadFromBytes(bytes.data(), bytes.size()), bytes.size());
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(std::memcmp(back.GetPixels(), b.GetPixels(), 60), 0);

  bytes[0] = 541 & 0xFF, bytes[1] = 541 >> 8;
  EXPECT_EQ(back.LoadFromBytes(bytes.data(), bytes.size()), 4u);
  EXPECT_FALSE(back.IsValid());

  const int32_t raw[] = {800, 1, 1, 4, (int32_t)0xFF0A0B0C};
  back.LoadFromBytes((const uint8_t*)raw, sizeof raw);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(At(back, 0, 0), 0xFF0A0B0Cu);
  const int32_t shortRaw[] = {800, 100, 100, 40000};
  back.LoadFromBytes((const uint8_t*)shortRaw, sizeof shortRaw);
  EXPECT_FALSE(back.IsValid());
  // A block too small to hold the picture is refused before any pixels are
  // made (an empty raw block once asked for 857 MB).
  const int32_t tooSmall[][6] = {{800, 2560, 83712, 0, 0, 0}, {800, 2, 1, 4, 0, 0}, {540, 1, 4096, 4096, 4, 0}};
  for (const auto& form : tooSmall) {
    back.LoadFromBytes((const uint8_t*)form, sizeof form);
    EXPECT_FALSE(back.IsValid()) << form[0] << " " << form[2] << " x " << form[3];
    EXPECT_EQ(back.GetPixels(), nullptr);
  }
}

TEST(Bitmap32, SubRectanglesMustLieInside) {
  CBitmap32 b(4, 4, 0, 0xFF, 0);
  CBitmap32 part(b, 2, 1, 2, 3);
  ASSERT_TRUE(part.IsValid());
  EXPECT_EQ(At(part, 0, 0), At(b, 2, 1));
  CBitmap32 outside(b, 3, 0, 2, 1);
  EXPECT_FALSE(outside.IsValid());
}

// Sizes are worked out in 64 bits and capped: a size whose byte count wraps
// a 32-bit int, or whose pixels pass 2^28, makes an invalid bitmap with no
// pixels instead of a short block filled past its end.
TEST(Bitmap32, SizesThatWrapOrPassTheCapAreRefused) {
  const std::pair<int, int> sizes[] = {{65536, 65536}, {65537, 65535}, {46341, 46341}, {16385, 16384}};
  for (auto [w, h] : sizes) {
    CBitmap32 fill(w, h, 0x123456);
    EXPECT_FALSE(fill.IsValid()) << w << " x " << h;
    EXPECT_EQ(fill.GetPixels(), nullptr);
    EXPECT_EQ(fill.GetByteSize(), 0);
    CBitmap32 gradient(w, h, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(gradient.IsValid()) << w << " x " << h;
  }
  CBitmap32 b(4, 4, 0xFF);
  b.Resize(65536, 65536);
  EXPECT_EQ(b.GetWidth(), 4) << "a resize past the cap changes nothing";
  EXPECT_EQ(b.GetByteSize(), 64);
  CBitmap32 part(b, 2, 1, INT32_MAX, 1);
  EXPECT_FALSE(part.IsValid()) << "x + width passes the source";
  const int32_t huge[] = {800, 65536, 65536, 0};
  b.LoadFromBytes((const uint8_t*)huge, sizeof huge);
  EXPECT_FALSE(b.IsValid());
}

TEST(BmpFiles, EightTwentyFourAndThirtyTwoBitFilesReadTopFirstRedFirst) {
  struct Case {
    int w, h, bits;
    bool topDown;
  };
  for (Case c : {Case{5, 3, 24, false}, Case{3, 2, 8, false}, Case{4, 3, 32, true}, Case{1, 1, 24, false}}) {
    ImageFixture f = MakeBmpFixture(c.w, c.h, c.bits, c.topDown);
    std::unique_ptr<TBitmap> b(TBitmap::Create());
    ASSERT_TRUE(b->LoadFromMemory(f.file.data(), f.file.size())) << c.bits;
    ASSERT_EQ(b->GetWidth(), c.w);
    ASSERT_EQ(b->GetHeight(), c.h);
    CBitmap32 pic(b.get(), false, false, c.bits == 32);
    ASSERT_TRUE(pic.IsValid());
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint32_t want;
        std::memcpy(&want, &f.rgba[((size_t)y * c.w + x) * 4], 4);
        if (c.bits != 32) want |= 0xFF000000u;
        EXPECT_EQ(At(pic, x, y), want) << c.bits << " bits at " << x << "," << y;
      }
  }
}

TEST(BmpFiles, DamagedFilesLoadNothing) {
  ImageFixture f = MakeBmpFixture(6, 4, 24);
  std::unique_ptr<TBitmap> b(TBitmap::Create());
  EXPECT_FALSE(b->LoadFromMemory(f.file.data(), f.file.size() - 10));  // rows cut short
  EXPECT_EQ(b->Block(), nullptr);
  std::vector<uint8_t> wrong = f.file;
  wrong[0] = 'X';
  EXPECT_FALSE(b->LoadFromMemory(wrong.data(), wrong.size()));
  std::vector<uint8_t> offset = f.file;
  offset[10] = 0xF0, offset[11] = 0xFF;  // pixel data far past the end
  EXPECT_FALSE(b->LoadFromMemory(offset.data(), offset.size()));
  EXPECT_FALSE(b->LoadFromMemory(f.file.data(), 20));
  std::vector<uint8_t> height = f.file;
  height[22] = height[23] = height[24] = 0, height[25] = 0x80;  // top-down with height INT32_MIN
  EXPECT_FALSE(b->LoadFromMemory(height.data(), height.size()));
}

TEST(BitmapLoaders, HandOutCopiesOfTheirOneImage) {
  const uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
  std::unique_ptr<BitmapLoader> l(BitmapLoader::Create(pixels, 3, 2));
  EXPECT_EQ(l->GetCount(), 1);
  EXPECT_FALSE(l->HasSeparateFrames());
  EXPECT_EQ(l->GetBitmap(1), nullptr);
  std::unique_ptr<TBitmap> b(l->GetBitmap(0));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetWidth(), 3);
  EXPECT_EQ(b->GetPixelFormat(), kPixelFormat32);
  CBitmap32 pic(b.get(), false, false, true);
  EXPECT_EQ(At(pic, 2, 1), 6u);
}

}  // namespace

namespace {

TEST(StreamForms, BitmapsTravelThroughStreams) {
  CBitmap32 b(3, 2, 0x102030);
  CStream out;
  out.WriteInteger(77);
  b.SaveToStream(&out);
  out.WriteInteger(99);
  CStream in;
  in.Wrap(out.GetMemory(), out.GetPosition());
  in.SetNotOwned(true);
  EXPECT_EQ(in.ReadInteger(), 77);
  CBitmap32 back(&in);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(back.GetPixels()[5], 0xFF102030u);
  EXPECT_EQ(in.ReadInteger(), 99);  // the stream continues after the bitmap

  ImageFixture bmp = MakeBmpFixture(2, 2, 24);
  CStream file;
  file.Write(bmp.file.data(), (int64_t)bmp.file.size());
  file.SetPosition(0);
  std::unique_ptr<TBitmap> t(TBitmap::Create());
  EXPECT_TRUE(t->LoadFromStream(&file));
  EXPECT_EQ(t->GetWidth(), 2);
  EXPECT_EQ(file.GetPosition(), file.GetSize());
  EXPECT_FALSE(t->LoadFromStream(&file));  // nothing left
}

TEST(Bitmap, StreamsCarryBitmapsInCompressedSubStreams) {
  // A 2 x 1 BMP of 24-bit pixels: rows padded to 4 bytes, bottom row first.
  const uint8_t bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,            // file header
                         40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,          // info header
                         0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 255, 255, 0, 0, 0, 0};                                // red, blue, padding
  CStream image;
  image.Write(bmp, sizeof bmp);
  CStream w;
  w.WriteInteger(0);  // no bitmap
  w.WriteInteger(1);
  w.WriteCompressedStream(&image);
  w.WriteInteger(1);
  CStream junk;
  junk.WriteString("not an image");
  w.WriteCompressedStream(&junk);

  CStream r;
  r.Wrap(w.GetMemory(), w.GetPosition());
  EXPECT_EQ(Bitmap_ReadFromStream(&r), nullptr);
  std::unique_ptr<TBitmap> bitmap(Bitmap_ReadFromStream(&r));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetWidth(), 2);
  EXPECT_EQ(bitmap->GetHeight(), 1);
  EXPECT_EQ(Bitmap_ReadFromStream(&r), nullptr);  // not a BMP: nothing
}

}  // namespace
