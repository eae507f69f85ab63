// Sprites per second through the draw_sprite_ext path (SpriteDraw: frame,
// position, scale, angle, colour and alpha, culled and batched), offscreen
// through OpenGL, beside the same scene drawn by LÖVE 11.4
// (bench/sprites_love, run with `love` when it is installed) and beside the
// rasteriser's ceiling: the same quads, made once into one static vertex
// buffer and drawn with one draw call a frame, so that only the device's own
// work is left. The three run by turns, three times each, so that a burst of
// load from elsewhere on the machine falls on all; prints the medians as
// "sprites ours= love= limit= ratio= ratio_limit=" (sprites per second; each
// ratio is the median of the three side-by-side ratios). Every side stops
// the clock once its last frame is finished, so none counts frames still
// queued for the rasteriser.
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
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_format.h"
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

// Each sprite's colour and alpha as the twin sets them.
struct Tints {
  uint32_t colours[8];
  float alphas[8];
  Tints() {
    for (int k = 0; k < 8; ++k) {
      colours[k] = 0xFF0000u | uint32_t(255 * (1 - k / 16.0)) << 8 | 0xFFu;
      alphas[k] = 0.5f + float(k) / 16;
    }
  }
};

// Sprite q of the scene in the given frame.
void DrawSprite(CSprite* sprite, const Tints& tints, int q, long frame) {
  const float x = float((q * 37 + frame * 3) % 1000), y = float((q * 53) % 740);
  const int k = q & 7;
  const float scale = 1 + float(k) / 8;
  SpriteDraw(sprite, 0, x, y, scale, scale, -float(k) * 0.1f * 57.29578f, tints.colours[k], tints.alphas[k]);
}

bool OpenDevice() {
  Graphics_SetDeviceFactory(OpenGL);
  if (GR_D3D_Init(nullptr, 1024, 768, 0)) {
    GR_D3D_SetInterpolation(false);
    return true;
  }
  Graphics_SetDeviceFactory(nullptr);
  return false;
}

void CloseDevice() {
  GR_Texture_FreeAll();
  GR_D3D_Shutdown();
  Graphics_SetDeviceFactory(nullptr);
}

// Runs frames of drawFrame(frame) for kSeconds; sprites per second once the
// device has finished the last one.
template <typename DrawFrame>
double TimeFrames(DrawFrame&& drawFrame) {
  using Clock = std::chrono::steady_clock;
  long frames = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < kSeconds) {
    Start_Frame();
    GR_D3D_SetViewProjection(0, 0, 1024, 768, 0);
    GR_D3D_Clear(0xFF000000);
    drawFrame(frames);
    End_Frame(true);
    ++frames;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  GR_D3D_GetPixel(0, 0);  // waits for the device to finish the last frame
  elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return double(frames) * kSpritesPerFrame / elapsed;
}

// Sprites per second, or -1 when no OpenGL context can be made.
double RunOurs() {
  if (!OpenDevice()) return -1;
  CSprite* sprite = MakeSprite();
  const Tints tints;
  const double rate = TimeFrames([&](long frame) {
    for (int q = 0; q < kSpritesPerFrame; ++q) DrawSprite(sprite, tints, q, frame);
  });
  delete sprite;
  CloseDevice();
  return rate;
}

// The ceiling: the first frame's quads, as the sprite path writes them,
// kept in one static device buffer and drawn with one draw call a frame.
double RunLimit() {
  if (!OpenDevice()) return -1;
  CSprite* sprite = MakeSprite();
  const Tints tints;
  std::vector<uint8_t> vertices;
  DeviceTexture* texture = nullptr;
  Start_Frame();
  int written = 0;
  for (int q = 0; q < kSpritesPerFrame; ++q) {
    DrawSprite(sprite, tints, q, 0);
    const VertexBatch& b = Graphics_GetBatch();
    if (b.count == written) continue;  // culled
    written = b.count;
    const size_t quad = size_t(6 * b.stride);
    vertices.insert(vertices.end(), b.vertices + size_t(b.count) * size_t(b.stride) - quad,
                    b.vertices + size_t(b.count) * size_t(b.stride));
    texture = b.texture;
  }
  End_Frame(true);
  const int count = int(vertices.size() / sizeof(VertexPosColourTex));
  BatchBuffer entry{};
  if (!entry.Create(kFormatPosColourTex, count, 0)) {
    std::fprintf(stderr, "the device buffer could not be made\n");
    delete sprite;
    CloseDevice();
    return 0;
  }
  entry.Upload(vertices.data(), int(vertices.size()));
  const double rate = TimeFrames(
      [&](long) { Graphics_DrawVertexBuffer(kPrimTriangleList, count, 0, kFormatPosColourTex, texture, &entry); });
  entry.Destroy();
  delete sprite;
  CloseDevice();
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  return LoveTwin_Compare("sprites", RunOurs, argc > 1 ? argv[1] : "bench", "sprites_love", "love_sprites_per_second",
                          RunLimit);
}
