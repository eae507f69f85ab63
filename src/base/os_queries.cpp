/*
 * Takes the DPI from the host window layer, with a constant when that fails, and reports a fixed
 * platform number.
 */
#include "base/os_queries.h"

#include "host/window.h"

namespace {
constexpr float kDefaultDpi = 96.0f;

float Dpi(bool vertical) {
  float x = 0, y = 0;
  if (!HostWindow_GetDisplayDpi(x, y)) return kDefaultDpi;
  return vertical ? y : x;
}
}  // namespace

float OS_GetDpiX() { return Dpi(false); }
float OS_GetDpiY() { return Dpi(true); }

int OS_GetType() { return 6; }
