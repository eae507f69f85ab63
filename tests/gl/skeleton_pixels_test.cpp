// Skeletons drawn through OpenGL and read back: the rig of
// tests/games/rig.json in its setup pose and one second into its "wave"
// animation lands where the positions worked out from the file say (the
// body's 32 x 32 red square centred 20 above the drawing point, the green
// arm 16 to its right, the blue head mesh from 20 to 36 above the body);
// the caller's colour and alpha multiply the slots', and collision bounds
// are drawn over the skeleton when asked. Slots' dark colours reach a game
// shader's tint-black uniform, slots' blend modes blend as they say while
// switched on, bounds are drawn through a game shader that reads texture
// coordinates, attachments made from sprites are drawn with their colour,
// and another instance's skeleton is drawn with what it shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "anim/skeleton_instance.h"
#include "anim/skeleton_sprite.h"
#include "assets/sprite.h"
#include "base/game_header.h"
#include "gfx/backend_shader.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader.h"
#include "gfx/shader_chunk.h"
#include "gfx/shader_table.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/gfx_test_support.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/image_pages.h"
#include "support/test_paths.h"

namespace {

constexpr int kSize = 96;
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

std::string ReadRigFile(const char* name) {
  std::ifstream f(TestPaths_Source() + "/tests/games/" + name, std::ios::binary);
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
    Load(sprite, ReadRigFile("rig.json"));
  }
  void TearDown() override {
    if (!Graphics_Device()) return;
    Graphics_Flush();
    Shader_SetByIndex(-1);
    Shader_FreeAll();
    Skeleton_BlendModesEnabled = false;
    sprite.Free();
    other.Free();
    for (CSprite* s : bitmaps) delete s;
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
  }
  // A skeleton of the JSON text over the rig's atlas and page.
  void Load(CSkeletonSprite& into, const std::string& json) {
    gamebuild::SkeletonBlock block;
    block.json = json;
    block.atlas = ReadRigFile("rig.atlas");
    const std::string png = ReadRigFile("rig.png");
    block.textures.push_back({64, 32, std::vector<uint8_t>(png.begin(), png.end())});
    blocks.push_back(gamebuild::SkeletonBlockBytes(block));
    std::string why;
    ASSERT_TRUE(into.LoadFromBlock(blocks.back().data(), blocks.back().size(), &why)) << why;
    ASSERT_GE(into.GetAtlasPageTexture(0), 0);
  }
  // Applies the game's shaders laid out by hand and chooses the first.
  void UseShaders(const std::vector<HandShader>& shaders) {
    const uint32_t length = LayShaderChunk(shaderImage, 16, shaders);
    shaderImage.Install();
    Shader_Load(shaderImage.At(16), length, shaderImage.At(0));
    Graphics_Flush();
    Shader_SetByIndex(0);
    ASSERT_NE(Shader_GetCurrent(), nullptr);
  }
  // A one-frame bitmap sprite of a single colour.
  CSprite* Bitmap(int width, int height, uint32_t rgba) {
    gamebuild::Picture p;
    p.width = width, p.height = height;
    for (int i = 0; i < width * height; ++i)
      for (int c = 0; c < 4; ++c) p.rgba.push_back(uint8_t(rgba >> (8 * c)));
    const std::vector<uint8_t> png = gamebuild::EncodePNG(p);
    auto* s = new CSprite();
    bitmaps.push_back(s);
    EXPECT_TRUE(s->LoadFromImageData(png.data(), int(png.size()), 1, false, false, false, 0, 0, true));
    return s;
  }
  uint32_t Pixel(int x, int y) {
    Graphics_Flush();
    return GR_D3D_GetPixel(x, y) & 0xFFFFFF;
  }
  std::vector<std::vector<uint8_t>> blocks;  // kept while page textures may read them
  CSkeletonSprite sprite, other;
  std::vector<CSprite*> bitmaps;
  HandImageScope scope{false};
  HandImage shaderImage{8192};
};

bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}
#define EXPECT_NEAR_PIXEL(x, y, colour) \
  EXPECT_PRED2([](uint32_t a, uint32_t b) { return Near(a, b); }, Pixel(x, y), uint32_t(colour)) << "pixel (" << (x) << ", " << (y) << ")"

const char* const kVertex = kPassThroughVertexES;
const std::vector<std::string> kAttributes = {"in_Position", "in_Colour", "in_TextureCoord"};
// Shows the tint-black colour wherever the texture is drawn.
const HandShader kTintBlackShader = {
    "shd_dark", kVertex,
    "precision mediump float;\nvarying vec2 v_uv;\nvarying vec4 v_colour;\n"
    "uniform sampler2D qv_BaseTexture;\nuniform vec4 qv_SpineTintBlackColour;\n"
    "void main() { gl_FragColor = vec4(qv_SpineTintBlackColour.rgb, texture2D(qv_BaseTexture, v_uv).a); }\n",
    "", "", kAttributes};
// The plain textured drawing, with no tint-black uniform.
const HandShader kPlainShader = {
    "shd_plain", kVertex,
    "precision mediump float;\nvarying vec2 v_uv;\nvarying vec4 v_colour;\nuniform sampler2D qv_BaseTexture;\n"
    "void main() { gl_FragColor = texture2D(qv_BaseTexture, v_uv) * v_colour; }\n",
    "", "", kAttributes};

// Slots on bones spread along x, each showing the rig's red "body" region
// 12 x 12: the slot text of each (after its name and bone) is given.
std::string SlotsSkeleton(const std::vector<std::string>& slotExtras) {
  std::string bones = "{\"name\": \"root\"}", slots, skin;
  for (size_t i = 0; i < slotExtras.size(); ++i) {
    const std::string n = "s" + std::to_string(i);
    const int x = -30 + 20 * int(i);
    bones += ", {\"name\": \"" + n + "\", \"parent\": \"root\", \"x\": " + std::to_string(x) + "}";
    slots += std::string(i ? ", " : "") + "{\"name\": \"" + n + "\", \"bone\": \"" + n +
             "\", \"attachment\": \"body\"" + slotExtras[i] + "}";
    skin += std::string(i ? ", " : "") + "\"" + n + "\": {\"body\": {\"width\": 12, \"height\": 12}}";
  }
  return "{\"skeleton\": {\"spine\": \"3.7.94\"}, \"bones\": [" + bones + "], \"slots\": [" + slots +
         "], \"skins\": {\"default\": {" + skin + "}}}";
}
// Drawn at (48, 48), slot i's square spans 12 + 20i to 24 + 20i across and
// 42 to 54 down; its centre is (18 + 20i, 48).
int SlotX(int i) { return 18 + 20 * i; }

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

TEST_F(SkeletonPixels, SlotsDarkColoursReachTheShadersTintBlackUniform) {
  Load(other, SlotsSkeleton({", \"dark\": \"00ff00\"", ", \"dark\": \"0000ff\"", ""}));
  UseShaders({kTintBlackShader});
  // The tint changes between slots: each slot shows its own; a slot
  // without a dark colour shows black. The caller's colour scales it.
  other.DrawAnimation(nullptr, nullptr, 0, 48, 48, 1, 1, 0, 0xFFFFFF, 1, nullptr);
  EXPECT_NEAR_PIXEL(SlotX(0), 48, kGreen);
  EXPECT_NEAR_PIXEL(SlotX(1), 48, kBlue);
  EXPECT_NEAR_PIXEL(SlotX(2), 48, 0x000000);
  GR_D3D_Clear(0xFF000000);
  other.DrawAnimation(nullptr, nullptr, 0, 48, 48, 1, 1, 0, 0x808080, 1, nullptr);
  EXPECT_NEAR_PIXEL(SlotX(0), 48, 0x008000);
  EXPECT_NEAR_PIXEL(SlotX(2), 48, 0x000000);
  // A script's own setting of the uniform after the last slot (black) is
  // replaced by the next skeleton's black: the rig's slots have no dark
  // colour, and its body shows black over grey.
  const double red[4] = {1, 0, 0, 1};
  Graphics_Flush();
  EXPECT_TRUE(Graphics_SetUniformFloats(Graphics_GetUniformIndex(Shader_GetCurrent(), "qv_SpineTintBlackColour"), 4, red));
  GR_D3D_Clear(0xFF808080);
  sprite.DrawAnimation(nullptr, nullptr, 0, 40, 70, 1, 1, 0, 0xFFFFFF, 1, nullptr);
  EXPECT_NEAR_PIXEL(40, 50, 0x000000);
  EXPECT_NEAR_PIXEL(20, 50, 0x808080);
}

TEST_F(SkeletonPixels, AShaderWithoutTheUniformDrawsTheSlotsAsTheyAre) {
  Load(other, SlotsSkeleton({", \"dark\": \"00ff00\""}));
  UseShaders({kPlainShader});
  other.DrawAnimation(nullptr, nullptr, 0, 48, 48, 1, 1, 0, 0xFFFFFF, 1, nullptr);
  EXPECT_NEAR_PIXEL(SlotX(0), 48, kRed);
}

TEST_F(SkeletonPixels, SlotBlendModesBlendAsTheySayWhileSwitchedOn) {
  Load(other, SlotsSkeleton({"", ", \"blend\": \"additive\"", ", \"blend\": \"multiply\"",
                             ", \"blend\": \"screen\""}));
  // Half-red sources (127, 0, 0) over grey (128, 128, 128).
  const uint32_t expected[4] = {0x00007F, 0x8080FF, 0x000040, 0x8080BF};
  int before[4];
  for (int i = 0; i < 4; ++i) before[i] = g_RenderStateManager.GetRenderState(i < 2 ? 6 + i : 32 + i);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "blend modes on" : "blend modes off");
    Skeleton_BlendModesEnabled = on;
    GR_D3D_Clear(0xFF808080);
    other.DrawAnimation(nullptr, nullptr, 0, 48, 48, 1, 1, 0, 0x808080, 1, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR_PIXEL(SlotX(i), 48, on ? expected[i] : expected[0]);
    // The blend states are as they were after the skeleton.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_RenderStateManager.GetRenderState(i < 2 ? 6 + i : 32 + i), before[i]);
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_Rectangle(0, 0, 8, 8, false);
    EXPECT_NEAR_PIXEL(4, 4, kGreen);
  }
}

TEST_F(SkeletonPixels, CollisionBoundsAreDrawnThroughAShaderThatReadsTextureCoordinates) {
  UseShaders({kPlainShader});
  GR_Draw_SetColour(0x00FFFF);
  // The hitbox at (40, 70): 24-56 by 30-70; its left edge runs down x = 24.
  sprite.DrawCollision("wave", 0, 40, 70, 1, 1, 0, nullptr);
  EXPECT_EQ(Pixel(24, 50), 0x00FFFFu);
  EXPECT_EQ(Pixel(40, 50), 0u);
}

TEST_F(SkeletonPixels, AttachmentsMadeFromSpritesAreDrawnWithTheirColour) {
  // A white 8 x 8 sprite made an attachment coloured blue, on the arm's
  // slot in place of the green arm: centred on the arm bone at (56, 50).
  CSprite* white = Bitmap(8, 8, 0xFFFFFFFF);
  CSkeletonInstance st(&sprite);
  ASSERT_TRUE(st.CreateAttachment("patch", white, 0, 0, 0, 1, 1, 0, 0xFF0000, 1));
  st.SetAttachment("arm", "patch", false);
  EXPECT_STREQ(st.GetAttachmentName("arm"), "patch");
  st.Pose(0, 40, 70, 1, 1, 0, nullptr, nullptr);
  Skeleton_Draw(&sprite, *st.Skeleton(), 0xFFFFFF, 1);
  EXPECT_EQ(Pixel(54, 50), kBlue);  // over the body: the arm's slot is drawn after it
  EXPECT_EQ(Pixel(59, 47), kBlue);
  EXPECT_EQ(Pixel(66, 50), 0u);      // where the green arm was
  EXPECT_EQ(Pixel(40, 50), kRed);
  // Half alpha over black halves the colour.
  GR_D3D_Clear(0xFF000000);
  ASSERT_TRUE(st.CreateAttachment("ghost", white, 0, 0, 0, 1, 1, 0, 0xFF0000, 0.5f));
  st.SetAttachment("arm", "ghost", false);
  Skeleton_Draw(&sprite, *st.Skeleton(), 0xFFFFFF, 1);
  EXPECT_NEAR_PIXEL(58, 50, 0x7F0000);
}

TEST_F(SkeletonPixels, AnotherInstancesSkeletonIsDrawnWithWhatItShows) {
  // The state shows a sprite-made attachment on the arm; a drawing of it
  // by frame, with another animation and skin, shows it too and leaves
  // the state alone.
  CSprite* white = Bitmap(8, 8, 0xFFFFFFFF);
  CSkeletonInstance st(&sprite);
  ASSERT_TRUE(st.CreateAttachment("patch", white, 0, 0, 0, 1, 1, 0, 0xFF0000, 1));
  st.SetAttachment("arm", "patch", false);
  st.SetAnimation("walk");
  sprite.DrawInstance(st, "wave", nullptr, 30, 40, 70, 1, 1, 0, 0xFFFFFF, 1);
  // One second into the wave the arm bone stands at (56, 50), turned up:
  // the patch covers 52-60 by 46-54 still (a square turned a quarter).
  EXPECT_EQ(Pixel(54, 50), kBlue);
  EXPECT_EQ(Pixel(58, 36), 0u);  // the green arm would stand here
  EXPECT_STREQ(st.GetAnimationName(0), "walk");
  EXPECT_STREQ(st.GetAttachmentName("arm"), "patch");
}

}  // namespace
