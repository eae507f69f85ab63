/*
 * Each call decides anew between SDL's clipboard and a string of the process, so text kept in the
 * string is not carried over once SDL video is up.
 */
#include "host/clipboard.h"

#include <SDL2/SDL.h>

#include "host/window.h"

namespace {
struct ClipboardModule {
  std::string privateText;  // the clipboard of the null form
};
ClipboardModule g_clipboard;

bool UseSdl() { return HostWindow_HasDisplay() && SDL_WasInit(SDL_INIT_VIDEO); }
}  // namespace

bool HostClipboard_SetText(const char* utf8) {
  if (!utf8) utf8 = "";
  if (UseSdl()) return SDL_SetClipboardText(utf8) == 0;
  g_clipboard.privateText = utf8;
  return true;
}

bool HostClipboard_HasText() {
  if (UseSdl()) return SDL_HasClipboardText() == SDL_TRUE;
  return !g_clipboard.privateText.empty();
}

std::string HostClipboard_GetText() {
  if (!UseSdl()) return g_clipboard.privateText;
  char* text = SDL_GetClipboardText();
  std::string result = text ? text : "";
  // SDL allocated this text; freeing it must wait until result holds its copy.
  SDL_free(text);
  return result;
}
