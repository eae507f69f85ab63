// Presenting into a window (SDL's offscreen driver): a frame that only
// cleared the back buffer shows its clear colour, without a copy, and a
// frame that drew shows what it drew, the right way up.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <limits>
#include <utility>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/primitives.h"
#include "gfx/texture_table.h"
#include "host/gpu.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

class WindowPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    window = SDL_CreateWindow("present", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) GTEST_SKIP() << "no OpenGL window here: " << SDL_GetError();
    Graphics_SetDeviceFactory(nullptr);
    ASSERT_TRUE(GR_D3D_Init(window, kWidth, kHeight, 0));
    if (!Graphics_Device()->Info().hasWindow) GTEST_SKIP() << "the device did not take the window";
  }
  void TearDown() override {
    if (Graphics_Device()) {
      GR_Texture_FreeAll();
      GR_D3D_Shutdown();
    }
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // The window's pixel, counted from its top-left corner, as 0xAABBGGRR.
  uint32_t WindowPixel(int x, int y) {
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint32_t p = 0;
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read);
    return p;
  }
  SDL_Window* window = nullptr;
};

TEST_F(WindowPresent, AClearedFrameShowsItsColourAndADrawnOneItsDrawing) {
  ASSERT_TRUE(Start_Frame());
  GR_D3D_Clear(0xFF336699);
  ASSERT_TRUE(End_Frame(true));
  EXPECT_EQ(WindowPixel(0, 0), 0xFF336699u);
  EXPECT_EQ(WindowPixel(kWidth - 1, kHeight - 1), 0xFF336699u);

  ASSERT_TRUE(Start_Frame());
  GR_D3D_Clear(0xFF102030);
  GR_Draw_SetColour(0x00FFFF);
  GR_Draw_SetAlpha(1);
  GR_Draw_Rectangle(0, 0, 5, 5, false);
  ASSERT_TRUE(End_Frame(true));
  EXPECT_EQ(WindowPixel(2, 2), 0xFF00FFFFu) << "drawn at the top left";
  EXPECT_EQ(WindowPixel(2, kHeight - 3), 0xFF102030u);
  EXPECT_EQ(WindowPixel(kWidth - 1, kHeight - 1), 0xFF102030u);

  // Nothing drawn at all: the new back buffer's black (the window may keep
  // no alpha of its own).
  Graphics_RecreateBackBufferTarget();
  ASSERT_TRUE(Start_Frame());
  ASSERT_TRUE(End_Frame(true));
  EXPECT_EQ(WindowPixel(kWidth / 2, kHeight / 2) & 0xFFFFFFu, 0u);
}

// Sizes and viewports at the ends of the integers (window_set_size,
// view ports from a script) reach the device without an overflow.
TEST_F(WindowPresent, ExtremeSwapSizesAndViewportsAreTaken) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  GpuDevice* gpu = Graphics_Device();
  for (const auto& [w, h] : {std::pair{kMax, kMax}, std::pair{1, kMax}, std::pair{kMax, 1}}) {
    gpu->ConfigureSwapChain(w, h, false);
    for (int v : {kMin, -1, kMax}) {
      gpu->SetViewport(v, v, kMax, kMax);
      gpu->SetViewport(kMax, kMin, v, v);
    }
  }
  gpu->ConfigureSwapChain(kWidth, kHeight, false);
  gpu->SetViewport(0, 0, kWidth, kHeight);
  ASSERT_TRUE(Start_Frame());
  GR_D3D_Clear(0xFF336699);
  ASSERT_TRUE(End_Frame(true));
  EXPECT_EQ(WindowPixel(0, 0), 0xFF336699u);
}

}  // namespace
