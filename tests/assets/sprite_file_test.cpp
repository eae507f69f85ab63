// Sprites from image files: PNG, JPEG and GIF recognised by their bytes,
// cut into strips, read from the save area before the bundle; and the save
// built-ins' PNG files read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/memory_manager.h"
#include "game/resource_functions.h"
#include "gamebuild/image_pages.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "gfx/bitmap32.h"
#include "gfx/device_texture.h"
#include "gfx/gfx_test_support.h"
#include "gfx/image_decode.h"
#include "gfx/image_fixtures.h"
#include "gfx/texture_table.h"
#include "host/gpu_recorder.h"
#include "support/allocation_watch.h"
#include "support/sandbox_fixture.h"
#include "value/rvalue.h"
#include "vm/code_function.h"

namespace {

class SpriteFiles : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    Graphics_SetDeviceFactory(RecorderFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
  }
  void TearDown() override {
    Sprite_Reset();
    Background_Reset();
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
    SandboxTest::TearDown();
  }
  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // A built-in called as a script would: by name, with real arguments or texts.
  static RValue Call(const char* name, std::vector<RValue> args) {
    BuiltinFunctionHandler handler = nullptr;
    for (int pass = 0; pass < 2 && !handler; ++pass) {
      if (pass == 1) Resource_RegisterSpriteFunctions();
      for (int i = 0; i < g_BuiltinFunctions.count && !handler; ++i)
        if (std::strcmp(g_BuiltinFunctions.entries[i].name, name) == 0) handler = g_BuiltinFunctions.entries[i].handler;
    }
    EXPECT_NE(handler, nullptr) << name;
    RValue result = RValue_Real(0);
    if (handler) handler(&result, nullptr, nullptr, int(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    return result;
  }
  static RValue Text(const char* s) {
    RValue v = RValue_Real(0);
    v.SetString(s);
    return v;
  }
};

TEST_F(SpriteFiles, StripsOfEachFormat) {
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    int frames, width, height, count;
  };
  const std::vector<Case> cases = {
      {"strip.png", MakePngFixture(100, 20, PNG_COLOR_TYPE_RGB_ALPHA, 8).file, 3, 33, 20, 3},  // a column dropped
      {"photo.png", MakeJpegFixture(16, 8, false).file, 2, 8, 8, 2},  // JPEG whatever the name says
      {"anim.bin", MakeGif(12, 6, 0, 0, 12, 6, false), 0, 12, 6, 1},  // frame count 0 is 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteBytes(Game(c.file), c.bytes);
    const int index = Sprite_Add(c.file, c.frames, false, false, false, true, 1, 2);
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Data(index);
    EXPECT_EQ(s->m_numFrames, c.count);
    EXPECT_EQ(s->m_width, c.width);
    EXPECT_EQ(s->m_height, c.height);
    EXPECT_EQ(s->m_xOrigin, 1);
    EXPECT_EQ(s->m_yOrigin, 2);
    EXPECT_STREQ(Sprite_Name(index), ("__newsprite" + std::to_string(index)).c_str());
  }
  // Frame 1 of the PNG strip starts at column 33 of the picture.
  const std::vector<uint8_t> rgba = MakePngFixture(100, 20, PNG_COLOR_TYPE_RGB_ALPHA, 8).rgba;
  const CBitmap32* frame1 = Sprite_Data(0)->GetPicture(1);
  ASSERT_NE(frame1, nullptr);
  uint32_t expected;
  std::memcpy(&expected, &rgba[(5 * 100 + 33 + 4) * 4], 4);
  EXPECT_EQ(frame1->GetPixels()[5 * 33 + 4], expected);
}

TEST_F(SpriteFiles, TheSaveAreaComesFirstAndBadFilesFail) {
  WriteBytes(Game("pic.png"), MakePngFixture(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8).file);
  WriteBytes(Save("pic.png"), MakePngFixture(6, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8).file);
  const int index = Sprite_Add("pic.png", 1, false, false, false, true, 0, 0);
  ASSERT_GE(index, 0);
  EXPECT_EQ(Sprite_Data(index)->m_width, 6);
  const int count = Sprite_Count();
  WriteText(Game("bad.png"), "no picture in here");
  std::vector<uint8_t> cut = LayGif({});
  cut.resize(cut.size() / 2);
  WriteBytes(Game("cut.gif"), cut);
  // Each refusal is one console line naming the file and why.
  struct Refusal {
    const char* file;
    const char* line;
  };
  const Refusal refusals[] = {
      {"bad.png", "Failed to load sprite file bad.png: not a PNG, JPEG or GIF image"},
      {"cut.gif", "Failed to load sprite file cut.gif: GIF: damaged image data"},
      {"missing.png", "Failed to load sprite file missing.png: no such file"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.file);
    ConsoleCapture capture;
    EXPECT_EQ(Sprite_Add(r.file, 1, false, false, false, true, 0, 0), -1);
    EXPECT_EQ(capture.errors.text.rfind(r.line, 0), 0u) << capture.errors.text;
    EXPECT_EQ(std::count(capture.errors.text.begin(), capture.errors.text.end(), '\n'), 1) << capture.errors.text;
  }
  EXPECT_EQ(Sprite_Add("../outside.png", 1, false, false, false, true, 0, 0), -1);
  EXPECT_EQ(Sprite_Count(), count);
  // Backgrounds say the same of theirs (an undecodable file still gets its
  // index, left without a picture).
  const Refusal backgrounds[] = {
      {"cut.gif", "Failed to decode background data in cut.gif: GIF: damaged image data"},
      {"missing.png", "Failed to load background file missing.png: no such file"},
  };
  for (const Refusal& r : backgrounds) {
    SCOPED_TRACE(r.file);
    ConsoleCapture capture;
    Background_Add(r.file, false, false, false);
    EXPECT_EQ(capture.errors.text.rfind(r.line, 0), 0u) << capture.errors.text;
    EXPECT_EQ(std::count(capture.errors.text.begin(), capture.errors.text.end(), '\n'), 1) << capture.errors.text;
  }
}

TEST_F(SpriteFiles, AnElevenSquareGifWithWideCodesLoads) {
  WriteBytes(Game("eleven.gif"), LayGif({}));
  const int index = Sprite_Add("eleven.gif", 1, false, false, false, true, 0, 0);
  ASSERT_GE(index, 0);
  const CBitmap32* picture = Sprite_Data(index)->GetPicture(0);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->GetWidth(), 11);
  const uint8_t colours[4][4] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) {
      uint32_t want;
      std::memcpy(&want, colours[(x + y) % 4], 4);
      ASSERT_EQ(picture->GetPixels()[y * 11 + x], want) << x << "," << y;
    }
}

// A sprite filled from an image file is marked for preloading whatever the
// caller asked: sprite_add in both layouts (the short one asks for none)
// and sprite_replace with preload 0.
TEST_F(SpriteFiles, ImagesFromFilesAreAlwaysMarkedForPreloading) {
  WriteBytes(Game("pic.png"), MakePngFixture(8, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8).file);
  auto real = [](RValue v) {
    const double d = v.val;
    RValue_Free(&v);
    return d;
  };
  const int shortForm = int(real(Call("sprite_add", {Text("pic.png"), RValue_Real(1), RValue_Real(0), RValue_Real(0),
                                                    RValue_Real(0), RValue_Real(0)})));
  const int longForm =
      int(real(Call("sprite_add", {Text("pic.png"), RValue_Real(1), RValue_Real(0), RValue_Real(0), RValue_Real(0),
                                   RValue_Real(0), RValue_Real(0), RValue_Real(0)})));
  ASSERT_GE(shortForm, 0);
  ASSERT_GE(longForm, 0);
  EXPECT_EQ(real(Call("sprite_replace", {RValue_Real(shortForm), Text("pic.png"), RValue_Real(2), RValue_Real(0),
                                         RValue_Real(0), RValue_Real(0), RValue_Real(0), RValue_Real(0),
                                         RValue_Real(0)})),
            1);
  for (int index : {shortForm, longForm}) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(Sprite_Data(index)->m_preload);
    EXPECT_EQ(real(Call("sprite_get_preload", {RValue_Real(index)})), 1);
  }
}

// The alpha forms keep each pixel's alpha as the file has it: no colour is
// taken for the background, not even where the picture is one colour;
// sprite_add with transparent on removes the background colour.
TEST_F(SpriteFiles, TheAlphaFormsRemoveNoBackground) {
  gamebuild::Picture white;
  white.width = white.height = 4;
  white.rgba.assign(4 * 4 * 4, 255);
  WriteBytes(Game("white.png"), gamebuild::EncodePNG(white));
  const int kept = Sprite_AddAlpha("white.png", 1, false, true, 0, 0);
  const int removed = Sprite_Add("white.png", 1, false, true, false, true, 0, 0);
  ASSERT_GE(kept, 0);
  ASSERT_GE(removed, 0);
  ASSERT_TRUE(Sprite_ReplaceAlpha(removed, "white.png", 1, false, true, 0, 0));
  const int again = Sprite_Add("white.png", 1, false, true, false, true, 0, 0);
  const struct {
    int sprite;
    uint32_t alpha;
  } cases[] = {{kept, 255}, {removed, 255}, {again, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sprite);
    const CBitmap32* picture = Sprite_Data(c.sprite)->GetPicture(0);
    ASSERT_NE(picture, nullptr);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(picture->GetPixels()[i] >> 24, c.alpha) << "pixel " << i;
  }
}

TEST_F(SpriteFiles, SaveBuiltInsWritePngsThatReadBack) {
  WriteBytes(Game("strip.png"), MakePngFixture(30, 10, PNG_COLOR_TYPE_RGB_ALPHA, 8).file);
  const int index = Sprite_Add("strip.png", 3, false, false, false, true, 0, 0);
  ASSERT_GE(index, 0);
  RValue r = Call("sprite_save", {RValue_Real(index), RValue_Real(2), Text("out/frame.png")});
  RValue_Free(&r);
  r = Call("sprite_save_strip", {RValue_Real(index), Text("strip_again.png")});
  RValue_Free(&r);
  const int frame = Sprite_Add("out/frame.png", 1, false, false, false, true, 0, 0);
  const int strip = Sprite_Add("strip_again.png", 3, false, false, false, true, 0, 0);
  ASSERT_GE(frame, 0);
  ASSERT_GE(strip, 0);
  EXPECT_EQ(Sprite_Data(frame)->m_width, 10);
  EXPECT_EQ(Sprite_Data(strip)->m_width, 10);
  EXPECT_EQ(Sprite_Data(strip)->m_numFrames, 3);
  // Frame 2 saved alone, and frame 2 of the saved strip, are frame 2.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint32_t want = Sprite_Data(index)->GetPicture(2)->GetPixels()[y * 10 + x];
      ASSERT_EQ(Sprite_Data(frame)->GetPicture(0)->GetPixels()[y * 10 + x], want) << x << "," << y;
      ASSERT_EQ(Sprite_Data(strip)->GetPicture(2)->GetPixels()[y * 10 + x], want) << x << "," << y;
    }
  // A frame out of range saves nothing and says so.
  ConsoleCapture capture;
  r = Call("sprite_save", {RValue_Real(index), RValue_Real(3), Text("none.png")});
  RValue_Free(&r);
  EXPECT_NE(capture.errors.text.find("sprite_save() failed - no bitmap data available"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Save("none.png")));
}

// Each frame of a sprite becomes a texture: a picture whose frames are
// wider or higher than the graphics device holds is refused with its
// reason, on its header's size, before it is decoded. A gigabyte's worth of
// blank rows (16384 x 16384 in a file of one megabyte) costs no more than
// reading the file; a strip is judged by its frames, not by its width.
TEST_F(SpriteFiles, FramesLargerThanTheDeviceHoldsAreRefusedBeforeTheyAreDecoded) {
  static_cast<GpuRecorder*>(Graphics_Device())->SetMaxTextureSize(4096);
  struct Case {
    const char* file;
    uint32_t width, height;
    int frames;
    bool loads;
  };
  const Case cases[] = {
      {"huge.png", 16384, 16384, 1, false},
      {"wide.png", 4097, 16, 1, false},
      {"high.png", 16, 4097, 1, false},
      {"strip.png", 8192, 16, 2, true},  // two frames of 4096
      {"edge.png", 4096, 4096, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteBytes(Game(c.file), HandPng(c.width, c.height, PNG_COLOR_TYPE_RGB_ALPHA, 0, ZlibRows(size_t(c.width) * 4, c.height)));
    ConsoleCapture capture;
    const AllocationWatch watch(1);
    const int index = Sprite_Add(c.file, c.frames, false, false, false, true, 0, 0);
    const size_t largest = watch.Largest();
    EXPECT_EQ(index >= 0, c.loads) << capture.errors.text;
    if (c.loads) {
      EXPECT_EQ(Sprite_Data(index)->m_width, int(c.width) / c.frames);
      continue;
    }
    const std::string why = "Failed to load sprite file " + std::string(c.file) + ": PNG: image size " +
                            std::to_string(c.width) + " x " + std::to_string(c.height) +
                            " is above the most that can be used, 4096 x 4096";
    EXPECT_EQ(capture.errors.text.rfind(why, 0), 0u) << capture.errors.text;
    EXPECT_EQ(std::count(capture.errors.text.begin(), capture.errors.text.end(), '\n'), 1) << capture.errors.text;
    // The file itself is read (a megabyte at most): nothing is sized by the picture.
    if (AllocationWatch::Available()) {
      EXPECT_LT(largest, size_t(4) << 20);
    }
  }
}

// A background is one texture: a picture larger than the device holds gives
// its message and a small stand-in (each side at most 64), and is refused
// on its header's size before it is decoded.
TEST_F(SpriteFiles, BackgroundsLargerThanTheDeviceHoldsAreRefusedBeforeTheyAreDecoded) {
  static_cast<GpuRecorder*>(Graphics_Device())->SetMaxTextureSize(4096);
  struct Case {
    const char* file;
    uint32_t width, height;
    int keptWidth, keptHeight;
  };
  for (const Case& c : {Case{"huge_back.png", 16384, 16384, 64, 64}, Case{"high_back.png", 16, 4097, 16, 64},
                        Case{"edge_back.png", 4096, 4096, 4096, 4096}}) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file =
        HandPng(c.width, c.height, PNG_COLOR_TYPE_RGB_ALPHA, 0, ZlibRows(size_t(c.width) * 4, c.height));
    WriteBytes(Game(c.file), file);
    ConsoleCapture capture;
    const AllocationWatch watch(1);
    const int index = Background_Add(c.file, false, false, false);
    const size_t largest = watch.Largest();
    ASSERT_GE(index, 0) << capture.errors.text;
    EXPECT_EQ(Background_Data(index)->GetWidth(), c.keptWidth);
    EXPECT_EQ(Background_Data(index)->GetHeight(), c.keptHeight);
    const bool refused = c.width > 4096 || c.height > 4096;
    EXPECT_EQ(capture.errors.text.find("Error creating background: image width or height exceeds maximum texture "
                                       "size of 4096") != std::string::npos,
              refused)
        << capture.errors.text;
    // Refused: the file and the stand-in (64 x 64 at most), never the picture's claimed size.
    if (refused && AllocationWatch::Available()) {
      EXPECT_LE(largest, std::max(file.size(), size_t(64) * 64 * 4) + 4096);
    }
  }
}

// At the device's real largest side (16384, as a graphics device reports
// it) a picture costs what its data hold: a GIF whose screen is 16384 x
// 16384 and whose one image is 1 x 1 (35 bytes) makes a 1 x 1 sprite and
// background, and a PNG of under 100 bytes claiming 16385 x 16383 makes a
// background refused with its message and a 64 x 64 stand-in. None of them
// makes a block of 64 KB.
TEST_F(SpriteFiles, AtTheDevicesRealLargestSideAPictureCostsWhatItsDataHold) {
  static_cast<GpuRecorder*>(Graphics_Device())->SetMaxTextureSize(16384);
  ASSERT_EQ(Graphics_LargestTextureSide(), 16384);
  WriteBytes(Game("screen.gif"), OnePixelGif(16384, 16384));
  const std::vector<uint8_t> claim = HandPng(16385, 16383, PNG_COLOR_TYPE_RGB_ALPHA, 0, ZlibRows(4, 1));
  ASSERT_LT(claim.size(), 100u);
  WriteBytes(Game("claim.png"), claim);
  struct Case {
    const char* what;
    bool sprite;
    const char* file;
    int width, height;
    uint32_t pixel;  // the picture's first pixel
    bool refused;
  };
  const Case cases[] = {
      {"sprite from the GIF", true, "screen.gif", 1, 1, 0xFF0000FFu, false},
      {"background from the GIF", false, "screen.gif", 1, 1, 0xFF0000FFu, false},
      {"background from the PNG's claim", false, "claim.png", 64, 64, 0xFF0000FFu, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture capture;
    const AllocationWatch watch(1);
    const int index =
        c.sprite ? Sprite_Add(c.file, 1, false, false, false, true, 0, 0) : Background_Add(c.file, false, false, false);
    const size_t largest = watch.Largest();
    ASSERT_GE(index, 0) << capture.errors.text;
    const CBitmap32* picture = c.sprite ? Sprite_Data(index)->GetPicture(0) : Background_Data(index)->GetBitmap();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(c.sprite ? Sprite_Data(index)->m_width : Background_Data(index)->GetWidth(), c.width);
    EXPECT_EQ(c.sprite ? Sprite_Data(index)->m_height : Background_Data(index)->GetHeight(), c.height);
    EXPECT_EQ(picture->GetWidth(), c.width);
    EXPECT_EQ(picture->GetHeight(), c.height);
    EXPECT_EQ(picture->GetPixels()[0], c.pixel);
    EXPECT_EQ(capture.errors.text.find("Error creating background: image width or height exceeds maximum texture "
                                       "size of 16384") != std::string::npos,
              c.refused)
        << capture.errors.text;
    if (AllocationWatch::Available()) {
      EXPECT_LT(largest, size_t(64) << 10);
    }
  }
}

// A sprite from a file holds each frame's picture and its texture, which
// refers to the picture's pixels; making it costs those, the device's copy
// and no other copy of the picture: one frame keeps the
// decoded block itself, the frames of a strip each copy their part once.
TEST_F(SpriteFiles, MakingASpriteFromAFileCopiesThePictureNoMoreThanItKeeps) {
  if (!AllocationWatch::Available()) GTEST_SKIP() << "counts blocks through the sanitizer build's hooks";
  struct Case {
    const char* file;
    int frames;
  };
  const uint32_t kSide = 1024;
  const size_t frameBytes = size_t(kSide) * kSide * 4;
  for (const Case& c : {Case{"one.png", 1}, Case{"two.png", 2}}) {
    SCOPED_TRACE(c.file);
    WriteBytes(Game(c.file), HandPng(kSide * c.frames, kSide, PNG_COLOR_TYPE_RGB_ALPHA, 0,
                                     ZlibRows(size_t(kSide) * c.frames * 4, kSide)));
    const AllocationWatch watch(frameBytes);
    const int index = Sprite_Add(c.file, c.frames, false, false, false, true, 0, 0);
    ASSERT_GE(index, 0);
    // Each frame's device copy is made, and made again after the device is
    // lost, from the pixels the texture holds.
    for (int pass = 0; pass < 2; ++pass) {
      Graphics_ReleaseAllDeviceCopies();
      for (int f = 0; f < c.frames; ++f) {
        DeviceTexture* t = GR_Texture_GetDeviceTexture(Sprite_Data(index)->GetTextureId(f));
        ASSERT_NE(t, nullptr);
        Graphics_EnsureDeviceTexture(t, false, 0);
        ASSERT_NE(t->copy, nullptr);
      }
    }
    // Per frame: its picture, which its texture holds too, and the device's
    // copy (the recording device keeps one); a strip's decoded block besides.
    const int64_t kept = 2 * c.frames + (c.frames > 1 ? 1 : 0);
    // Made in all: those, the device's first copies, which were let go, and
    // for a strip one more short-lived block; the peak is what stays held.
    EXPECT_LE(watch.Count(), kept + c.frames + (c.frames > 1 ? 1 : 0));
    EXPECT_LE(watch.Peak(), int64_t(kept * frameBytes + 4096));
  }
}

}  // namespace
