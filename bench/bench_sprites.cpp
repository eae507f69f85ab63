// Sprites per second through the draw_sprite_ext path (SpriteDraw: frame,
// position, scale, angle, colour and alpha, culled and batched), offscreen
// through OpenGL, beside the same scene drawn by LÖVE 11.4
// (bench/sprites_love, run with `love` when it is installed). The two run by
// turns, three times each, so that a burst of load from elsewhere on the
// machine falls on both; prints the medians as "sprites ours= love= ratio="
// (sprites per second; the ratio is the median of the three side-by-side
// ratios ours / love). Both sides stop the clock once their last frame is
// finished, so neither counts frames still queued for the rasteriser.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "love_twin.h"
#include "gfx/bitmap.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/primitives.h"
#include "gfx/texture_table.h"
#include "host/gpu.h"

namespace {

constexpr int kSpritesPerFrame = 20000;
constexpr double kSeconds = 2.0;

GpuDevice* OpenGL(void*, bool software, std::string* error) {
  GpuOpenGLOptions o;
  o.software = software;
  return Gpu_CreateOpenGL(o, error);
}

// The twin's sprite: a 32 x 32 disc shaded by position.
CSprite* MakeSprite() {
  std::vector<uint32_t> px(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool inside = (x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) < 15.0 * 15.0;
      px[size_t(y * 32 + x)] = (inside ? 0xFF000000u : 0u) | 0x800000u | uint32_t(y * 255 / 31) << 8 |
                               uint32_t(x * 255 / 31);
    }
  BitmapLoader* loader = BitmapLoader::Create(px.data(), 32, 32);
  TBitmap* b = loader->GetBitmap(0);
  auto* s = new CSprite();
  s->CreateFromBitmap(b, false, false, false, true, 16, 16, true);
  delete b;
  delete loader;
  return s;
}

// Sprites per second, or -1 when no OpenGL context can be made.
double RunOurs() {
  Graphics_SetDeviceFactory(OpenGL);
  if (!GR_D3D_Init(nullptr, 1024, 768, 0)) {
    Graphics_SetDeviceFactory(nullptr);
    return -1;
  }
  GR_D3D_SetInterpolation(false);
  CSprite* sprite = MakeSprite();
  // Each sprite's colour and alpha as the twin sets them.
  uint32_t colours[8];
  float alphas[8];
  for (int k = 0; k < 8; ++k) {
    colours[k] = 0xFF0000u | uint32_t(255 * (1 - k / 16.0)) << 8 | 0xFFu;
    alphas[k] = 0.5f + float(k) / 16;
  }
  using Clock = std::chrono::steady_clock;
  long frames = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < kSeconds) {
    Start_Frame();
    GR_D3D_SetViewProjection(0, 0, 1024, 768, 0);
    GR_D3D_Clear(0xFF000000);
    for (int q = 0; q < kSpritesPerFrame; ++q) {
      const float x = float((q * 37 + frames * 3) % 1000), y = float((q * 53) % 740);
      const int k = q & 7;
      const float scale = 1 + float(k) / 8;
      SpriteDraw(sprite, 0, x, y, scale, scale, -float(k) * 0.1f * 57.29578f, colours[k], alphas[k]);
    }
    End_Frame(true);
    ++frames;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  GR_D3D_GetPixel(0, 0);  // waits for the device to finish the last frame
  elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  delete sprite;
  GR_Texture_FreeAll();
  GR_D3D_Shutdown();
  Graphics_SetDeviceFactory(nullptr);
  return double(frames) * kSpritesPerFrame / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  return LoveTwin_Compare("sprites", RunOurs, argc > 1 ? argv[1] : "bench", "sprites_love", "love_sprites_per_second");
}
