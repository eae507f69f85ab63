/*
 * Shows a modal message box through SDL, or writes its title and text to standard error when no
 * screen can show it. HostMessageBox_Show asks HostMessageBox_CanShow first, which goes by the
 * headless flag, then SDL's current driver, then the environment if video is not yet up. A box
 * that SDL fails to open ends on standard error too, and either way the escape button is the
 * answer.
 */
#include "host/message_box.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
struct MessageBoxModule {
  bool headless = false;
};
MessageBoxModule g_messageBox;

// Null counts as no screen, which covers SDL having no current video driver.
bool DriverHasScreen(const char* driver) {
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 &&
         std::strcmp(driver, "evdev") != 0;
}
}  // namespace

void HostMessageBox_SetHeadless(bool headless) { g_messageBox.headless = headless; }

bool HostMessageBox_CanShow() {
  if (g_messageBox.headless) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO)) return DriverHasScreen(SDL_GetCurrentVideoDriver());
  // Before the window exists: a requested driver without a screen, or no
  // display server to talk to, means no box.
  if (const char* wanted = std::getenv("SDL_VIDEODRIVER"); wanted && *wanted && !DriverHasScreen(wanted))
    return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

int HostMessageBox_Show(const HostMessageBoxDesc& d) {
  // Without buttons the box still gets one, OK, with index 0.
  const int count = d.buttonCount > 0 ? d.buttonCount : 1;
  if (HostMessageBox_CanShow()) {
    static const char* const kOk[] = {"OK"};
    const char* const* labels = d.buttonCount > 0 ? d.buttons : kOk;
    SDL_MessageBoxButtonData buttons[16];
    const int n = count > 16 ? 16 : count;
    for (int i = 0; i < n; ++i) {
      buttons[i].flags = 0;
      if (i == d.defaultButton) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (i == d.escapeButton) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      // The id is the button's index, so what SDL puts in `chosen` is already the answer.
      buttons[i].buttonid = i;
      buttons[i].text = labels[i];
    }
    SDL_MessageBoxData data{};
    data.flags = d.kind == HostMessageBox_Error     ? SDL_MESSAGEBOX_ERROR
                 : d.kind == HostMessageBox_Warning ? SDL_MESSAGEBOX_WARNING
                                                    : SDL_MESSAGEBOX_INFORMATION;
    data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.title = d.title ? d.title : "";
    data.message = d.text ? d.text : "";
    data.numbuttons = n;
    data.buttons = buttons;
    int chosen = -1;
    // `chosen` is -1 when the box was closed without a button, which counts as escape.
    if (SDL_ShowMessageBox(&data, &chosen) == 0) return chosen < 0 ? d.escapeButton : chosen;
    // A box that cannot open falls through to standard error.
  }
  // (a failure of the standard streams has nowhere left to be said)
  if (d.title && *d.title) (void)std::fprintf(stderr, "%s: ", d.title);
  (void)std::fprintf(stderr, "%s\n", d.text ? d.text : "");
  (void)std::fflush(stderr);
  return d.escapeButton;
}
