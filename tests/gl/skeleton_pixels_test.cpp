// Skeletons drawn through OpenGL and read back: the rig of
// tests/games/rig.json in its setup pose and one second into its "wave"
// animation lands where the positions worked out from the file say (the
// body's 32 x 32 red square centred 20 above the drawing point, the green
// arm 16 to its right, the blue head mesh from 20 to 36 above the body);
// the caller's colour and alpha multiply the slots', and collision bounds
// are drawn over the skeleton when asked.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "anim/skeleton_instance.h"
#include "anim/skeleton_sprite.h"
#include "base/game_header.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/primitives.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/gfx_test_support.h"
#include "gamebuild/game_builder.h"

namespace {

constexpr int kSize = 96;
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

std::string ReadRigFile(const char* name) {
  std::ifstream f(std::string(CORVANTIS_SOURCE_DIR) + "/tests/games/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class SkeletonPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!StartHeadlessGL(kSize, kSize, &why)) GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << why;
    g_GameHeader.newerRuntime = false;
    GR_D3D_SetInterpolation(false);
    GR_D3D_SetBlendMode(0);
    GR_D3D_Clear(0xFF000000);
    gamebuild::SkeletonBlock block;
    block.json = ReadRigFile("rig.json");
    block.atlas = ReadRigFile("rig.atlas");
    const std::string png = ReadRigFile("rig.png");
    block.textures.push_back({64, 32, std::vector<uint8_t>(png.begin(), png.end())});
    bytes = gamebuild::SkeletonBlockBytes(block);
    ASSERT_TRUE(sprite.LoadFromBlock(bytes.data(), bytes.size(), &why)) << why;
    ASSERT_GE(sprite.GetAtlasPageTexture(0), 0);
  }
  void TearDown() override {
    if (!Graphics_Device()) return;
    sprite.Free();
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
  }
  uint32_t Pixel(int x, int y) {
    Graphics_Flush();
    return GR_D3D_GetPixel(x, y) & 0xFFFFFF;
  }
  std::vector<uint8_t> bytes;  // the block stays while the page texture may read it
  CSkeletonSprite sprite;
};

TEST_F(SkeletonPixels, SetupPoseCoversTheSquaresWorkedOutFromTheRig) {
  // Drawn at (40, 70): body 24-56 by 34-66, arm 56-72 by 46-54, head mesh
  // 32-48 by 14-30.
  sprite.DrawAnimation(nullptr, nullptr, 0, 40, 70, 1, 1, 0, 0xFFFFFF, 1, nullptr);
  struct Probe {
    int x, y;
    uint32_t colour;
  } probes[] = {{25, 35, kRed},   {55, 65, kRed},   {40, 50, kRed},    {57, 47, kGreen}, {71, 53, kGreen},
                {33, 15, kBlue},  {47, 29, kBlue},  {23, 50, 0},       {73, 50, 0},      {64, 44, 0},
                {64, 56, 0},      {40, 12, 0},      {40, 67, 0},       {31, 22, 0}};
  for (const Probe& p : probes) EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST_F(SkeletonPixels, OneSecondIntoTheWaveTheArmStandsUp) {
  // At one second the arm is turned 90 degrees: 8 wide around x = 56 and
  // 16 tall from the arm bone at y = 50 up to 34.
  sprite.DrawTime("wave", nullptr, 1.0f, 40, 70, 1, 1, 0, 0xFFFFFF, 1);
  struct Probe {
    int x, y;
    uint32_t colour;
  } probes[] = {{58, 35, kGreen}, {59, 49, kGreen}, {61, 42, 0}, {64, 50, 0}, {70, 50, 0}, {40, 50, kRed}};
  for (const Probe& p : probes) EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST_F(SkeletonPixels, CallerColourAndAlphaMultiplyTheSlots) {
  // c_red at alpha 0.5 over black: red halves, green and blue vanish.
  sprite.DrawAnimation(nullptr, nullptr, 0, 40, 70, 1, 1, 0, 0x0000FF, 0.5f, nullptr);
  const uint32_t body = Pixel(40, 50), arm = Pixel(60, 50);
  EXPECT_NEAR(int(body & 0xFF), 127, 2);
  EXPECT_EQ(body & 0xFFFF00, 0u);
  EXPECT_EQ(arm, 0u);
}

TEST_F(SkeletonPixels, BoundsAreOutlinedInTheDrawingColour) {
  CSkeletonInstance st(&sprite);
  st.Pose(0, 40, 70, 1, 1, 0, nullptr, nullptr);
  GR_Draw_SetColour(0x00FFFF);
  Skeleton_DrawBounds(st.Bounds());
  // The hitbox: 24-56 by 30-70; its left edge runs down x = 24.
  EXPECT_EQ(Pixel(24, 50), 0x00FFFFu);
  EXPECT_EQ(Pixel(40, 50), 0u);
}

}  // namespace
