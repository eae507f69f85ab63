// Particles drawn through OpenGL and read back: a burst of each built-in
// shape lands texel for texel where its picture says, in the particle's
// colour and alpha; the draw order puts the newest or the oldest on top,
// and an additive type adds its colour to what lies below.
#include <gtest/gtest.h>

#include <cstdlib>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "base/game_header.h"
#include "base/random.h"
#include "gfx/embedded_images.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/gfx_test_support.h"

namespace {

constexpr int kWidth = 96, kHeight = 96;
constexpr int kRed = 0x0000FF, kBlue = 0xFF0000;

class ParticlePixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!StartHeadlessGL(kWidth, kHeight, &why)) GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << why;
    g_GameHeader.newerRuntime = false;
    Random_SetSeed(99);
    GR_D3D_SetInterpolation(false);
    GR_D3D_SetBlendMode(0);
    GR_D3D_Clear(0xFF000000);
    EmbeddedImage_SetTable(EmbeddedImage_ProgramTable());
    Particle_ResetTables();
    Particle_Init();
    ps = ParticleSystem_Create(-1, true);
  }
  void TearDown() override {
    if (!Graphics_Device()) return;
    Particle_FreeAll();
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
  }
  // A type of that shape and colour, size 1, standing still.
  int32_t Type(int32_t shape, int32_t colour) {
    const int32_t t = ParticleType_Create();
    ParticleType_Shape(t, shape);
    ParticleType_Colour1(t, colour);
    return t;
  }
  uint32_t Pixel(int x, int y) {
    Graphics_Flush();
    return GR_D3D_GetPixel(x, y);
  }

  int32_t ps = -1;
};

// The alpha of texel (x, y) of built-in shape image s + 1 (a raw block:
// "RAW ", width, height, format, then R, G, B, A bytes).
int ShapeAlpha(int shape, int x, int y) {
  const uint8_t* raw = EmbeddedImage_GetData(shape + 1);
  return raw[16 + (y * 64 + x) * 4 + 3];
}

TEST_F(ParticlePixels, EachBuiltInShapeIsDrawnTexelForTexelAroundItsPoint) {
  // A burst of three red particles at (40.7, 50.2): the point is truncated to
  // (40, 50), so the 64 by 64 picture covers pixels 8-71 by 18-81. Three
  // layered particles of alpha a give 1 - (1 - a)^3 of red over black.
  for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
    SCOPED_TRACE(shape);
    GR_D3D_Clear(0xFF000000);
    ParticleSystem_ClearParticles(ps);
    ParticleSystem_CreateParticles(ps, 40.7f, 50.2f, Type(shape, kRed), 3);
    ParticleSystem_Draw(ps);
    bool sawLit = false;
    for (int y = 1; y < 64; y += 3) {  // 31 is on the pixel shape's dot
      for (int x = 1; x < 64; x += 3) {
        const double a = ShapeAlpha(shape, x, y) / 255.0;
        const int want = int(255 * (1 - (1 - a) * (1 - a) * (1 - a)) + 0.5);
        const uint32_t p = Pixel(8 + x, 18 + y);
        ASSERT_LE(std::abs(int(p & 0xFF) - want), 3) << "texel " << x << ", " << y;
        ASSERT_EQ(p & 0xFFFF00, 0u) << "texel " << x << ", " << y;
        sawLit |= want > 200;
      }
    }
    EXPECT_TRUE(sawLit);
    for (const auto& [x, y] : {std::pair{7, 50}, {72, 50}, {40, 17}, {40, 82}}) EXPECT_EQ(Pixel(x, y) & 0xFFFFFF, 0u);
  }
}

TEST_F(ParticlePixels, TheDrawOrderPutsTheNewestOrTheOldestOnTop) {
  const int32_t red = Type(1, kRed), blue = Type(1, kBlue);  // disks
  ParticleSystem_CreateParticles(ps, 48, 48, red, 1);
  ParticleSystem_CreateParticles(ps, 48, 48, blue, 1);
  struct Case {
    bool oldToNew;
    uint32_t centre;
  } cases[] = {{true, 0xFFFF0000u}, {false, 0xFF0000FFu}};
  for (const Case& c : cases) {
    GR_D3D_Clear(0xFF000000);
    ParticleSystem_SetDrawOrder(ps, c.oldToNew);
    ParticleSystem_Draw(ps);
    EXPECT_EQ(Pixel(48, 48), c.centre) << c.oldToNew;
  }
}

TEST_F(ParticlePixels, AnAdditiveTypeAddsItsColourAndTheModeIsNormalAfterwards) {
  const int32_t red = Type(2, kRed), blue = Type(2, kBlue);  // squares
  ParticleType_Blend(blue, true);
  ParticleSystem_CreateParticles(ps, 48, 48, red, 1);
  ParticleSystem_CreateParticles(ps, 48, 48, blue, 1);
  ParticleSystem_SetDrawOrder(ps, true);
  ParticleSystem_Draw(ps);
  EXPECT_EQ(Pixel(48, 48) & 0xFFFFFF, 0xFF00FFu);
  // A normal square drawn after the system covers the pink.
  ParticleSystem_ClearParticles(ps);
  ParticleSystem_CreateParticles(ps, 48, 48, Type(2, 0x00FF00), 1);
  ParticleSystem_Draw(ps);
  EXPECT_EQ(Pixel(48, 48) & 0xFFFFFF, 0x00FF00u);
}

}  // namespace
