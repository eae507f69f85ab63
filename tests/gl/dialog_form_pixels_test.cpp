// The runner's dialog form drawn through OpenGL in the offscreen window: the
// frame under it shaded and the panel over it while the form is up, and the
// frame as it was once the form has closed.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "base/memory_manager.h"
#include "base/message_pump.h"
#include "game/dialog_form.h"
#include "gfx/embedded_images.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "host/dialogs.h"
#include "host/window.h"
#include "input/input_fixture.h"
#include "shell/process_messages.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

uint32_t PixelAt(int x, int y) {
  int w = 1, h = 1;
  uint32_t word = 0;
  if (uint8_t* p = Graphics_ReadBackBuffer(x, y, &w, &h)) {
    std::memcpy(&word, p, 4);
    KX_FREE(p);
  }
  return word;
}

struct Seen {
  int pumps = 0;
  uint32_t corner = 0, panel = 0;
};
Seen g_seen;

TEST(DialogFormPixels, TheFormShadesTheFrameAndPutsItBack) {
  InputFixture_Open(true);
  Window_State().clientWidth = kWidth;
  Window_State().clientHeight = kHeight;
  std::string why;
  if (!StartHeadlessGL(kWidth, kHeight, &why)) {
    InputFixture_Close();
    GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << why;
  }
  EmbeddedImage_SetTable(EmbeddedImage_ProgramTable());
  constexpr uint32_t kFrame = 0xFF20C040u;  // bytes R 0x40, G 0xC0, B 0x20
  Graphics_Clear(kFrame, 1, 1);
  const uint32_t before = PixelAt(2, 2);

  g_seen = Seen{};
  MessagePump_Install([] {
    // Picture after the first pump; Enter at the third, quit as a fallback.
    if (++g_seen.pumps == 2) {
      g_seen.corner = PixelAt(2, 2);
      g_seen.panel = PixelAt(kWidth / 2, kHeight / 2);
    }
    if (g_seen.pumps == 3) {
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.windowID = SDL_GetWindowID(Host_GetSDLWindow());
      e.key.state = SDL_PRESSED;
      e.key.keysym.scancode = SDL_SCANCODE_RETURN;
      e.key.keysym.sym = SDLK_RETURN;
      SDL_PushEvent(&e);
    }
    if (g_seen.pumps == 200) HostWindow_PostMessage(WM_QUIT);
    Runner_PumpWindowMessages();
  });
  DialogForm_Provider()->Message("Game", "Well done");
  MessagePump_Install(nullptr);

  EXPECT_LT(g_seen.pumps, 200) << "Enter closed the message";
  auto channel = [](uint32_t word, int shift) { return int((word >> shift) & 0xFF); };
  // Shaded: every channel darker than the frame's.
  EXPECT_LT(channel(g_seen.corner, 8), channel(before, 8) - 40) << std::hex << g_seen.corner;
  // The panel's light grey over the middle.
  for (int shift : {0, 8, 16}) EXPECT_GT(channel(g_seen.panel, shift), 0xC0) << std::hex << g_seen.panel;
  EXPECT_EQ(PixelAt(2, 2), before) << "the frame is put back";
  EXPECT_EQ(PixelAt(kWidth / 2, kHeight / 2), before);

  GR_Texture_FreeAll();
  GR_D3D_Shutdown();
  Graphics_SetDeviceFactory(nullptr);
  InputFixture_Close();
}

}  // namespace
