#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "base/load_save.h"
#include "base/memory_manager.h"
#include "gfx/image_decode.h"
#include "support/allocation_watch.h"
#include "gfx_test_support.h"
#include "image_fixtures.h"

namespace {

struct PngCase {
  int type, depth;
  bool interlace = false, transparency = false;
};

class PngTypes : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngTypes, DecodeToEightBitRgba) {
  const PngCase c = GetParam();
  ImageFixture f = MakePngFixture(7, 5, c.type, c.depth, c.interlace, c.transparency);
  int w = 0, h = 0;
  uint8_t* pixels = PNG_Decode(f.file.data(), (int)f.file.size(), &w, &h, false);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(w, 7);
  ASSERT_EQ(h, 5);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 7 * 5 * 4), f.rgba);
  PNG_Free();
}

INSTANTIATE_TEST_SUITE_P(
    EveryColourTypeAndDepth, PngTypes,
    ::testing::Values(PngCase{PNG_COLOR_TYPE_GRAY, 1}, PngCase{PNG_COLOR_TYPE_GRAY, 2}, PngCase{PNG_COLOR_TYPE_GRAY, 4},
                      PngCase{PNG_COLOR_TYPE_GRAY, 8}, PngCase{PNG_COLOR_TYPE_GRAY, 8, false, true},
                      PngCase{PNG_COLOR_TYPE_GRAY, 16}, PngCase{PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                      PngCase{PNG_COLOR_TYPE_GRAY_ALPHA, 16}, PngCase{PNG_COLOR_TYPE_RGB, 8},
                      PngCase{PNG_COLOR_TYPE_RGB, 16}, PngCase{PNG_COLOR_TYPE_RGB_ALPHA, 8},
                      PngCase{PNG_COLOR_TYPE_RGB_ALPHA, 16}, PngCase{PNG_COLOR_TYPE_PALETTE, 1},
                      PngCase{PNG_COLOR_TYPE_PALETTE, 2}, PngCase{PNG_COLOR_TYPE_PALETTE, 4},
                      PngCase{PNG_COLOR_TYPE_PALETTE, 8}, PngCase{PNG_COLOR_TYPE_PALETTE, 4, false, true},
                      PngCase{PNG_COLOR_TYPE_RGB_ALPHA, 8, true}));

TEST(PngDecode, HalvingFollowsTheTextureScale) {
  struct Case {
    int w, h, scale, outW, outH;
  };
  for (Case c : {Case{1, 1, 4, 1, 1}, Case{5, 3, 2, 2, 1}, Case{8, 8, 4, 2, 2}, Case{8, 8, 3, 4, 4}}) {
    PNG_SetTextureScale(c.scale);
    std::vector<uint8_t> png = MakePng(c.w, c.h);
    int w, h;
    ASSERT_NE(PNG_Decode(png.data(), (int)png.size(), &w, &h, true), nullptr);
    EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " at " << c.scale;
    EXPECT_EQ(h, c.outH);
    PNG_Free();
  }
  PNG_SetTextureScale(1);
  std::vector<uint8_t> png = MakePng(8, 8);
  PNG_SetTextureScale(2);
  int w, h;
  PNG_Decode(png.data(), (int)png.size(), &w, &h, false);
  EXPECT_EQ(w, 8);
  PNG_Free();
  PNG_SetTextureScale(1);
}

TEST(PngDecode, HalfSizeFilterAveragesTwoByTwoBlocks) {
  const uint8_t src[4 * 2 * 4] = {0, 0, 0, 0, 4, 8, 12, 16, 100, 0, 0, 0, 0, 0, 0, 0,
                                  8, 8, 8, 8, 0, 0, 0, 0,    3,   3, 3, 3, 1, 1, 1, 1};
  uint8_t dst[2 * 1 * 4];
  HalfTextureRGBA(2, 1, dst, 4, 2, src);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), (std::vector<uint8_t>{3, 4, 5, 6, 26, 1, 1, 1}));
}

TEST(PngDecode, TheHeldImageIsReturnedUntilFreed) {
  std::vector<uint8_t> first = MakePng(3, 3), second = MakePng(5, 5);
  int w, h;
  uint8_t* a = PNG_Decode(first.data(), (int)first.size(), &w, &h, false);
  uint8_t* b = PNG_Decode(second.data(), (int)second.size(), &w, &h, false);
  EXPECT_EQ(a, b);
  EXPECT_EQ(w, 3);
  PNG_Free();
  PNG_Decode(second.data(), (int)second.size(), &w, &h, false);
  EXPECT_EQ(w, 5);
  PNG_Free();
  EXPECT_TRUE(PNG_GetSize(second.data(), (int)second.size(), &w, &h));
  EXPECT_EQ(h, 5);
}

TEST(PngDecode, DamagedImagesFailCleanly) {
  ConsoleCapture capture;
  std::vector<uint8_t> png = MakePng(16, 16);
  int w = 0, h = 0;
  const std::vector<std::vector<uint8_t>> damaged = {
      std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2),  // cut short
      std::vector<uint8_t>(png.begin(), png.begin() + 8),               // signature only
      std::vector<uint8_t>{1, 2, 3},                                   // not a PNG
  };
  for (const auto& d : damaged) {
    EXPECT_EQ(PNG_Decode(d.data(), (int)d.size(), &w, &h, false), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    PNG_Free();
  }
  std::vector<uint8_t> corrupt = png;
  for (size_t i = 40; i < corrupt.size() - 20; ++i) corrupt[i] ^= 0x5A;
  EXPECT_EQ(PNG_Decode(corrupt.data(), (int)corrupt.size(), &w, &h, false), nullptr);
  PNG_Free();
  EXPECT_NE(capture.errors.text.find("Not a PNG\n"), std::string::npos);
  EXPECT_NE(capture.errors.text.find("ReadPNG :: a PNG error occured\n"), std::string::npos);
  EXPECT_FALSE(PNG_GetSize(damaged[2].data(), 3, &w, &h));
}

// A header may claim far more pixels than its data hold. What the decode
// costs follows the data: a claim the compressed bytes could never inflate
// to is refused before anything is allocated, and rows that end early cost
// the rows read, not the size claimed. A blank image, compressed as far as
// zlib goes, is still read whole.
TEST(PngDecode, WhatADecodeAllocatesFollowsTheDataPresent) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool decodes;
    size_t mostAllocated;  // the largest block the decode may ask for
  };
  const size_t kRow16384 = 16384 * 4, kRow4096 = 4096 * 4;
  const size_t kHeader = 64;  // what the allocator adds to a block
  const Case cases[] = {
      {"2 rows of 16384 x 16384", HandPng(16384, 16384, PNG_COLOR_TYPE_RGB_ALPHA, 0, ZlibRows(kRow16384, 2)), false,
       size_t(1) << 20},
      {"2 rows of 16384 x 16384, interlaced", HandPng(16384, 16384, PNG_COLOR_TYPE_RGB_ALPHA, 1, ZlibRows(kRow16384, 2)),
       false, size_t(1) << 20},
      {"16 rows of noise of 4096 x 4096", HandPng(4096, 4096, PNG_COLOR_TYPE_RGB_ALPHA, 0, ZlibRows(kRow4096, 16, true)),
       false, size_t(4) << 20},
      {"4096 x 4096 blank", HandPng(4096, 4096, PNG_COLOR_TYPE_RGB_ALPHA, 0, ZlibRows(kRow4096, 4096)), true,
       size_t(4096) * kRow4096 + kHeader},
  };
  EXPECT_LE(cases[0].file.size(), 220u) << "the claim of a gigabyte in a couple of hundred bytes";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int w = 0, h = 0;
    const AllocationWatch watch(1);
    uint8_t* pixels = Image_DecodeByContent(c.file.data(), int(c.file.size()), &w, &h);
    const size_t largest = watch.Largest();
    EXPECT_EQ(pixels != nullptr, c.decodes) << Image_DecodeFailure();
    if (c.decodes) {
      EXPECT_EQ(w, 4096);
      EXPECT_EQ(h, 4096);
      EXPECT_TRUE(std::all_of(pixels, pixels + size_t(w) * h * 4, [](uint8_t b) { return b == 0; }));
    } else {
      EXPECT_NE(std::string(Image_DecodeFailure()).find("Not enough image data"), std::string::npos)
          << Image_DecodeFailure();
    }
    KX_FREE(pixels);
    if (AllocationWatch::Available()) {
      EXPECT_LE(largest, c.mostAllocated);
    }
  }
}

namespace sandbox {
std::string g_save, g_bundle;
const char* Save() { return g_save.c_str(); }
const char* Bundle() { return g_bundle.c_str(); }
const char* None() { return ""; }
}  // namespace sandbox

TEST(PngWrite, WrittenFilesReadBackAndMakeTheirFolders) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("corvantis_png_" + std::to_string(getpid()));
  sandbox::g_save = (dir / "save").string() + "/";
  sandbox::g_bundle = (dir / "bundle").string() + "/";
  fs::create_directories(dir / "save");
  fs::create_directories(dir / "bundle");
  g_LoadSave.roots = LoadSaveRootProviders{sandbox::Bundle, sandbox::Save, sandbox::None};

  std::vector<uint8_t> pixels = FixturePixels(6, 4);
  ASSERT_TRUE(write_png_file("a/b/shot.png", pixels.data(), 6, 4));
  int32_t size = 0;
  uint8_t* bytes = LoadSave_ReadSaveFile("a/b/shot.png", &size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(fs::exists(dir / "save" / "a" / "b" / "shot.png"));
  int w, h;
  uint8_t* back = PNG_Decode(bytes, size, &w, &h, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6 * 4 * 4), pixels);
  PNG_Free();
  KX_FREE(bytes);

  EXPECT_FALSE(write_png_file("x.png", nullptr, 6, 4));
  EXPECT_FALSE(write_png_file("../../escape.png", pixels.data(), 6, 4));  // leaves the sandbox
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.png"));
  fs::create_directories(dir / "save" / "taken.png");  // a folder where the file should go
  EXPECT_FALSE(write_png_file("taken.png", pixels.data(), 6, 4));
  LoadSave_ResetRoots();
  fs::remove_all(dir);
}

bool Close(const uint8_t* a, const uint8_t* b, size_t n, int tolerance) {
  for (size_t i = 0; i < n; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

TEST(JpegDecode, ColourAndGreyImagesDecode) {
  for (bool grey : {false, true}) {
    ImageFixture f = MakeJpegFixture(16, 16, grey);
    int w = 0, h = 0;
    uint8_t* pixels = JPEG_Decode(f.file.data(), (int)f.file.size(), &w, &h);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 16);
    for (int p : {0, 15, 16 * 15, 255, 16 * 4 + 3}) {
      EXPECT_TRUE(Close(pixels + p * 4, f.rgba.data() + p * 4, 4, 12)) << "pixel " << p << (grey ? " grey" : "");
      if (grey) {
        EXPECT_TRUE(pixels[p * 4] == pixels[p * 4 + 1] && pixels[p * 4 + 1] == pixels[p * 4 + 2]);
      }
    }
    KX_FREE(pixels);
  }
}

// Data that end in the last band of rows (a writer that left out the end
// marker) keep their picture, in colour (bands of 16 rows) as in grey (8);
// data that end a band or more earlier are refused.
TEST(JpegDecode, OnlyTheLastBandMayEndWithTheData) {
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    const ImageFixture f = MakeJpegFixture(64, 64, grey);
    int w = 0, h = 0;
    uint8_t* whole = JPEG_Decode(f.file.data(), int(f.file.size()), &w, &h);
    ASSERT_NE(whole, nullptr) << Image_DecodeFailure();
    std::vector<uint8_t> file = f.file;
    file.resize(file.size() - 2);
    uint8_t* pixels = JPEG_Decode(file.data(), int(file.size()), &w, &h);
    ASSERT_NE(pixels, nullptr) << Image_DecodeFailure();
    EXPECT_EQ(std::memcmp(pixels, whole, f.rgba.size()), 0) << "the same picture as with the end marker";
    KX_FREE(pixels);
    KX_FREE(whole);
    // Cut halfway through the scan's data (after the scan's header).
    size_t scan = file.size();
    for (size_t i = 0; i + 1 < file.size(); ++i)
      if (file[i] == 0xFF && file[i + 1] == 0xDA) scan = i;
    ASSERT_LT(scan, file.size());
    file.resize(scan + (file.size() - scan) / 2);
    EXPECT_EQ(JPEG_Decode(file.data(), int(file.size()), &w, &h), nullptr);
    EXPECT_NE(std::string(Image_DecodeFailure()).find("JPEG: not enough image data"), std::string::npos)
        << Image_DecodeFailure();
  }
}

TEST(JpegDecode, DamagedImagesFailWithoutEndingTheProcess) {
  ImageFixture f = MakeJpegFixture(16, 16, false);
  int w, h;
  EXPECT_EQ(JPEG_Decode(f.file.data(), 100, &w, &h), nullptr);
  const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34};
  EXPECT_EQ(JPEG_Decode(junk, sizeof junk, &w, &h), nullptr);
  std::vector<uint8_t> corrupt = f.file;
  for (size_t i = 2; i < 200 && i < corrupt.size(); ++i) corrupt[i] = 0xFF;
  EXPECT_EQ(JPEG_Decode(corrupt.data(), (int)corrupt.size(), &w, &h), nullptr);
  // Cut inside the scan data: the decoder gives what it has.
  uint8_t* partial = JPEG_Decode(f.file.data(), (int)f.file.size() - 40, &w, &h);
  KX_FREE(partial);
}

// A progressive grey JPEG of 8 x 8 whose frame header then claims 16400 x
// 16400 pixels, more than the cap of 2^28.
std::vector<uint8_t> OversizedProgressiveJpeg() {
  std::vector<uint8_t> file = MakeJpegFixture(8, 8, true, true).file;
  for (size_t i = 0; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC2) {  // SOF2: length, precision, height, width
      file[i + 5] = file[i + 7] = 16400 >> 8;
      file[i + 6] = file[i + 8] = 16400 & 0xFF;
      return file;
    }
  }
  return {};
}

// The pixel cap is checked on the header, before the decompressor sizes its
// buffers: a progressive image's whole-image coefficient buffer (half a
// gigabyte here) is never asked for.
TEST(JpegDecode, ThePixelCapIsCheckedRightAfterTheHeader) {
  const std::vector<uint8_t> file = OversizedProgressiveJpeg();
  ASSERT_FALSE(file.empty()) << "no progressive frame header";
  int w = -1, h = -1;
  size_t largest = 0;
  {
    const AllocationWatch watch(1);
    EXPECT_EQ(JPEG_Decode(file.data(), (int)file.size(), &w, &h), nullptr);
    largest = watch.Largest();
  }
  EXPECT_LT(largest, size_t(1) << 24) << "no allocation sized by the claimed picture";
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
}

// A grey JPEG `w` wide made of `rows` rows, blank or of noise that barely
// compresses; its frame header then claims `claimedHeight` rows, and
// without `endMarker` the final end-of-image marker is left out.
// With `tightest`, progressive in two scans, every DC coefficient at full
// precision then every AC one, so that a blank image costs little more than
// the one bit a block its DC scan must spend.
std::vector<uint8_t> GreyJpeg(int w, int rows, bool noise, bool progressive, int claimedHeight, bool endMarker,
                              bool tightest = false) {
  uint32_t state = 12345;
  std::vector<jpeg_scan_info> scans;
  if (tightest) scans = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
  std::vector<uint8_t> file = EncodeJpeg(
      w, rows, true, progressive || tightest,
      [&](int, uint8_t* row) {
        for (int x = 0; x < w; ++x) row[x] = noise ? uint8_t((state = state * 1103515245u + 12345u) >> 24) : 0;
      },
      scans);
  // The frame header (SOF0 or SOF2): marker, length (2), precision, height
  // (2, big-endian), width (2).
  for (size_t i = 0; i + 9 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
      file[i + 5] = uint8_t(claimedHeight >> 8);
      file[i + 6] = uint8_t(claimedHeight);
      break;
    }
  if (!endMarker) file.resize(file.size() - 2);
  return file;
}

// What a JPEG decode costs follows its data: a claim the data could never
// code (a bit for each block) is refused before the decompressor sizes
// anything, and rows of one scan that end early (the data run out, or the
// end marker comes) end the decode with the rows read, not the size
// claimed. A blank image still reads whole, as does one whose writer left
// out the end marker.
TEST(JpegDecode, WhatADecodeAllocatesFollowsTheDataPresent) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int width, height;  // 0: refused
    size_t mostAllocated;
  };
  const size_t kHeader = 64;
  const Case cases[] = {
      {"16 rows of 16384 x 16384", GreyJpeg(16384, 16, false, false, 16384, false), 0, 0, size_t(4) << 20},
      {"16 rows of 16384 x 16384, progressive", GreyJpeg(16384, 16, false, true, 16384, false), 0, 0,
       size_t(4) << 20},
      {"64 rows of noise of 4096 x 4096", GreyJpeg(4096, 64, true, false, 4096, false), 0, 0, size_t(4) << 20},
      {"64 rows of noise of 4096 x 4096, then the end marker", GreyJpeg(4096, 64, true, false, 4096, true), 0, 0,
       size_t(4) << 20},
      {"4096 x 4096 blank", GreyJpeg(4096, 4096, false, false, 4096, true), 4096, 4096,
       size_t(4096) * 4096 * 4 + kHeader},
      {"4096 x 64 blank without the end marker", GreyJpeg(4096, 64, false, false, 64, false), 4096, 64,
       size_t(4) << 20},
      {"1024 x 1024 blank, progressive", GreyJpeg(1024, 1024, false, true, 1024, true), 1024, 1024,
       size_t(64) << 20},
      {"1024 x 1024 blank, progressive in the fewest bits", GreyJpeg(1024, 1024, false, true, 1024, true, true), 1024,
       1024, size_t(64) << 20},
  };
  EXPECT_LE(cases[0].file.size(), 4096u) << "the claim of a gigabyte in a few kilobytes";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int w = -1, h = -1;
    const AllocationWatch watch(1);
    uint8_t* pixels = Image_DecodeByContent(c.file.data(), int(c.file.size()), &w, &h);
    const size_t largest = watch.Largest();
    const int64_t peak = watch.Peak();
    EXPECT_EQ(pixels != nullptr, c.width != 0) << Image_DecodeFailure();
    if (pixels) {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
      const uint8_t black[4] = {0, 0, 0, 255};
      bool blank = true;
      for (size_t i = 0; i < size_t(w) * h && blank; ++i) blank = std::memcmp(pixels + i * 4, black, 4) == 0;
      EXPECT_TRUE(blank);
    } else {
      EXPECT_NE(std::string(Image_DecodeFailure()).find("JPEG: not enough image data"), std::string::npos)
          << Image_DecodeFailure();
    }
    KX_FREE(pixels);
    if (AllocationWatch::Available()) {
      EXPECT_LE(largest, c.mostAllocated);
      EXPECT_LE(size_t(peak), c.mostAllocated * 2);
    }
  }
}

// Arithmetic coding spends next to nothing on a blank block: the library
// writes a blank picture of any size in a couple of hundred bytes, so its
// data cannot bound an arithmetic-coded image (the Huffman bound would
// refuse these); the pixel cap and the caller's limit do.
TEST(JpegDecode, ArithmeticCodedImagesAreBoundByTheLimitNotByTheirData) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    const std::vector<uint8_t> file =
        EncodeJpeg(2048, 2048, false, progressive, [](int, uint8_t* row) { std::memset(row, 0, 2048 * 3); }, {}, true);
    EXPECT_LE(file.size(), 1024u);
    int w = -1, h = -1;
    uint8_t* pixels = JPEG_Decode(file.data(), int(file.size()), &w, &h);
    ASSERT_NE(pixels, nullptr) << Image_DecodeFailure();
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 2048);
    EXPECT_EQ(pixels[(size_t(2047) * 2048 + 2047) * 4 + 3], 255);
    KX_FREE(pixels);
    const ImageSizeLimit limit{1024, 1024};
    const AllocationWatch watch(1);
    EXPECT_EQ(JPEG_Decode(file.data(), int(file.size()), &w, &h, &limit), nullptr);
    if (AllocationWatch::Available()) {
      EXPECT_LT(watch.Largest(), size_t(1) << 20);
    }
  }
}

TEST(GifDecode, TransparencyOnlyWhenTheControlBlockSaysSo) {
  for (bool flag : {true, false}) {
    std::vector<uint8_t> gif = MakeGif(4, 3, 0, 0, 4, 3, flag);
    int w = 0, h = 0;
    uint8_t* pixels = GIF_Decode(gif.data(), (int)gif.size(), &w, &h);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    // (2, 0) has index 2: colour 70, 80, 90.
    EXPECT_EQ(pixels[2 * 4], 70);
    EXPECT_EQ(pixels[2 * 4 + 3], flag ? 0 : 255);
    EXPECT_EQ(pixels[1 * 4 + 3], 255);
    KX_FREE(pixels);
  }
}

TEST(GifDecode, SmallFirstImageSitsAtItsPlaceOnTheScreen) {
  std::vector<uint8_t> gif = MakeGif(6, 4, 2, 1, 2, 2, false);
  int w, h;
  uint8_t* pixels = GIF_Decode(gif.data(), (int)gif.size(), &w, &h);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(w, 6);
  EXPECT_EQ(pixels[(0 * 6 + 0) * 4 + 3], 0);  // outside the image: clear
  EXPECT_EQ(pixels[(1 * 6 + 2) * 4], 10);      // index 0 at the image's top-left
  EXPECT_EQ(pixels[(1 * 6 + 3) * 4], 40);
  EXPECT_EQ(pixels[(3 * 6 + 5) * 4 + 3], 0);
  KX_FREE(pixels);
}

// A GIF's logical screen is a size its data may never pay for: the picture
// is the screen with the image at its place when the image's data could
// code a picture of that size, else the image alone. At the device's real
// largest side, a 35-byte file whose screen is 16384 x 16384 and whose one
// image is 1 x 1 is a 1 x 1 picture that costs no block of 64 KB.
TEST(GifDecode, AScreenTheImagesDataCouldNeverFillGivesTheImageAlone) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int width, height, x, y;  // the picture, and where its red pixel is
  };
  const Case cases[] = {
      {"1 x 1 on a screen of 16384 x 16384", OnePixelGif(16384, 16384), 1, 1, 0, 0},
      {"1 x 1 at 16383, 16383 on a screen of 16384 x 16384", OnePixelGif(16384, 16384, 16383, 16383), 1, 1, 0, 0},
      {"1 x 1 at 65534, 65534 on a screen of 65535 x 65535", OnePixelGif(65535, 65535, 65534, 65534), 1, 1, 0, 0},
      {"1 x 1 at 3, 2 on a screen of 8 x 4: at its place", OnePixelGif(8, 4, 3, 2), 8, 4, 3, 2},
      {"1 x 1 at 100, 50 on a screen of 0 x 0: the screen grows", OnePixelGif(0, 0, 100, 50), 101, 51, 100, 50},
  };
  const ImageSizeLimit device{16384, 16384};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.file.size(), 35u);
    int w = 0, h = 0;
    const AllocationWatch watch(1);
    uint8_t* pixels = Image_DecodeByContent(c.file.data(), int(c.file.size()), &w, &h, &device);
    const size_t largest = watch.Largest();
    ASSERT_NE(pixels, nullptr) << Image_DecodeFailure();
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    int red = 0, clear = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
        const bool here = x == c.x && y == c.y;
        red += here && std::vector<uint8_t>(p, p + 4) == std::vector<uint8_t>({255, 0, 0, 255});
        clear += !here && p[3] == 0;
      }
    EXPECT_EQ(red, 1);
    EXPECT_EQ(clear, w * h - 1);
    KX_FREE(pixels);
    if (AllocationWatch::Available()) {
      EXPECT_LT(largest, size_t(64) << 10);
    }
  }
}

TEST(GifDecode, DamagedImagesFailCleanly) {
  std::vector<uint8_t> gif = MakeGif(8, 8, 0, 0, 8, 8, false);
  int w, h;
  EXPECT_EQ(GIF_Decode(gif.data(), (int)gif.size() / 2, &w, &h), nullptr);
  EXPECT_EQ(GIF_Decode(gif.data(), 6, &w, &h), nullptr);
  const uint8_t junk[] = {'G', 'I', 'F', '8', '9', 'a', 0xFF};
  EXPECT_EQ(GIF_Decode(junk, sizeof junk, &w, &h), nullptr);
}

TEST(GifDecode, HandLaidWideCodeSizeAndWhatWritersLeaveOut) {
  struct Case {
    const char* what;
    HandGif gif;
  };
  const Case cases[] = {
      {"whole", {}},
      {"no trailer", {.trailer = false}},
      {"no block terminator nor trailer", {.terminator = false, .trailer = false}},
      {"logical screen 0 x 0", {.screenW = 0, .screenH = 0}},
      {"logical screen smaller than the image", {.screenW = 5, .screenH = 11}},
      {"interlaced", {.interlaced = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> gif = LayGif(c.gif);
    int w = 0, h = 0;
    uint8_t* pixels = Image_DecodeByContent(gif.data(), (int)gif.size(), &w, &h);
    ASSERT_NE(pixels, nullptr) << Image_DecodeFailure();
    ASSERT_EQ(w, 11);
    ASSERT_EQ(h, 11);
    const uint8_t colours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 11; ++x) {
        const uint8_t* p = pixels + (y * 11 + x) * 4;
        const uint8_t* want = colours[(x + y) % 4];
        ASSERT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>({want[0], want[1], want[2], 255})) << x << "," << y;
      }
    KX_FREE(pixels);
  }
}

TEST(GifDecode, TheImagesOwnTableComesBeforeTheGlobalOne) {
  std::vector<uint8_t> gif = LayGif({.localTable = true});
  int w = 0, h = 0;
  uint8_t* pixels = GIF_Decode(gif.data(), (int)gif.size(), &w, &h);
  ASSERT_NE(pixels, nullptr);
  // Index 0 at (0, 0) is the local table's first entry: blue.
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 4), std::vector<uint8_t>({0, 0, 255, 255}));
  KX_FREE(pixels);
}

// A GIF of one colour packed as tightly as LZW allows: a 3839-pixel-wide
// image of `rows` rows (at least 1920) whose codes, after one clear with
// code size 8, name ever longer runs of index 0 (1, 2, ... 3839 pixels: the
// first 1920 rows) until the table is full, then repeat the longest entry,
// one 12-bit code to each further row (a table left full, never cleared).
// Codes are packed least significant bit first at the width a decoder
// reads them: 9 bits, one more each time the next code to read passes a
// power of two, at most 12.
std::vector<uint8_t> TightestGif(int rows) {
  const int w = 3839;
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(rows),
                            uint8_t(rows >> 8), 0x81, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0};
  const uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(rows), uint8_t(rows >> 8), 0};
  b.insert(b.end(), descriptor, descriptor + 10);
  b.push_back(8);
  std::vector<int> codes = {256, 0};  // clear, one pixel
  for (int c = 258; c <= 4095; ++c) codes.push_back(c);
  for (int y = 1920; y < rows; ++y) codes.push_back(4095);
  codes.push_back(257);  // end of information
  std::vector<uint8_t> data;
  uint64_t bits = 0;
  int held = 0, width = 9, next = 258, most = 512;
  for (int c : codes) {
    bits |= uint64_t(c) << held;
    for (held += width; held >= 8; held -= 8, bits >>= 8) data.push_back(uint8_t(bits));
    if (c == 256) {
      next = 258, width = 9, most = 512;
    } else if (next < 4097 && ++next > most && width < 12) {
      most <<= 1;
      ++width;
    }
  }
  if (held) data.push_back(uint8_t(bits));
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    b.push_back(uint8_t(n));
    b.insert(b.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

// A GIF's first image can hold no more pixels than its codes give (at
// most 4096 each, of at least code size + 1 bits): a header claiming
// 16384 x 16384 over 121 pixels of data is refused before its indices are
// allocated, while a large image that compresses far still reads.
TEST(GifDecode, WhatADecodeAllocatesFollowsTheDataPresent) {
  std::vector<uint8_t> claim = LayGif({});
  // Screen size at 6 and the image's width and height at 30 (after the
  // 13-byte header, the 12-byte table and the descriptor's mark and place).
  for (size_t at : {6u, 8u, 30u, 32u}) {
    claim[at] = 0;
    claim[at + 1] = 16384 >> 8;
  }
  const std::vector<uint8_t> large = MakeGif(4096, 4096, 0, 0, 4096, 4096, false);
  const std::vector<uint8_t> tightest = TightestGif(4096);
  struct Case {
    const char* what;
    const std::vector<uint8_t>& file;
    int width, height;  // 0: refused
    bool diagonal;      // indices (x + y) % 4 of the fixture's colours, else all index 0 (black)
    size_t mostAllocated;
  };
  const Case cases[] = {
      {"121 pixels of 16384 x 16384", claim, 0, 0, false, size_t(1) << 20},
      {"4096 x 4096", large, 4096, 4096, true, size_t(4096) * 4096 * 4 + 64},
      {"3839 x 4096 of one colour, packed as tightly as LZW allows", tightest, 3839, 4096, false,
       size_t(3839) * 4096 * 4 + 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int w = -1, h = -1;
    const AllocationWatch watch(1);
    uint8_t* pixels = GIF_Decode(c.file.data(), int(c.file.size()), &w, &h);
    const size_t largest = watch.Largest();
    EXPECT_EQ(pixels != nullptr, c.width != 0) << Image_DecodeFailure();
    if (pixels) {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
      bool right = true;
      for (int y = 0; y < h && right; ++y)
        for (int x = 0; x < w && right; ++x) {
          const int level = c.diagonal ? 10 + (x + y) % 4 * 30 : 0;  // the fixture's colours: 10, 20, 30, up by 30
          const uint8_t want[4] = {uint8_t(level), uint8_t(level ? level + 10 : 0), uint8_t(level ? level + 20 : 0),
                                   255};
          right = std::memcmp(pixels + (size_t(y) * w + x) * 4, want, 4) == 0;
        }
      EXPECT_TRUE(right);
    } else {
      EXPECT_NE(std::string(Image_DecodeFailure()).find("GIF: not enough image data"), std::string::npos)
          << Image_DecodeFailure();
    }
    KX_FREE(pixels);
    if (AllocationWatch::Available()) {
      EXPECT_LE(largest, c.mostAllocated);
    }
  }
}

TEST(ImageDecodeByContent, EveryFailureSaysWhy) {
  std::vector<uint8_t> shortGif = LayGif({.pixels = 100});
  std::vector<uint8_t> png = MakePngFixture(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8).file;
  png.resize(png.size() - 30);  // the image data cut short
  std::vector<uint8_t> jpeg = MakeJpegFixture(8, 8, false).file;
  jpeg.resize(40);
  const std::string junk = "no picture in here";
  struct Case {
    const char* what;
    const uint8_t* data;
    int size;
    const char* reason;
  };
  const Case cases[] = {
      {"unknown bytes", (const uint8_t*)junk.data(), (int)junk.size(), "not a PNG, JPEG or GIF image"},
      {"nothing", nullptr, 0, "the file is empty"},
      {"GIF cut short", shortGif.data(), (int)shortGif.size(), "GIF: damaged image data"},
      {"PNG cut short", png.data(), (int)png.size(), "PNG: "},
      {"JPEG cut short", jpeg.data(), (int)jpeg.size(), "JPEG: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int w = 5, h = 5;
    EXPECT_EQ(Image_DecodeByContent(c.data, c.size, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_NE(std::string(Image_DecodeFailure()).find(c.reason), std::string::npos) << Image_DecodeFailure();
  }
  // A success leaves no reason behind.
  std::vector<uint8_t> gif = LayGif({});
  int w = 0, h = 0;
  uint8_t* pixels = Image_DecodeByContent(gif.data(), (int)gif.size(), &w, &h);
  ASSERT_NE(pixels, nullptr);
  EXPECT_STREQ(Image_DecodeFailure(), "");
  KX_FREE(pixels);
}

}  // namespace
