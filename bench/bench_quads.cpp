// Textured quads per second: many small sprite-sized quads from one texture
// page per frame, drawn offscreen through OpenGL (no display), and through
// the null device to show the cost of the batching path alone.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/texture_quads.h"
#include "gfx/texture_table.h"
#include "host/gpu.h"

namespace {

constexpr int kQuadsPerFrame = 20000;
constexpr double kSeconds = 1.5;

GpuDevice* OpenGL(void*, bool software, std::string* error) {
  GpuOpenGLOptions o;
  o.software = software;
  return Gpu_CreateOpenGL(o, error);
}

GpuDevice* Null(void*, bool, std::string*) { return Gpu_CreateRecorder(false); }

// Frames of kQuadsPerFrame quads for about kSeconds; quads per second, or
// -1 when no device could be made.
double Run(GraphicsDeviceFactory factory) {
  Graphics_SetDeviceFactory(factory);
  if (!GR_D3D_Init(nullptr, 1024, 768, 0)) {
    Graphics_SetDeviceFactory(nullptr);
    return -1;
  }
  std::vector<uint32_t> page(256 * 256);
  for (size_t i = 0; i < page.size(); ++i) page[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
  int id = GR_Texture_Create(256, 256, page.data(), (int)page.size() * 4);
  std::vector<TPageEntry> entries;
  for (int i = 0; i < 16; ++i)
    entries.push_back(TPageEntry{(int16_t)(i % 4 * 64), (int16_t)(i / 4 * 64), 16, 16, 1, 1, 14, 14, 16, 16, (int16_t)id});

  using Clock = std::chrono::steady_clock;
  long frames = 0;
  auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < kSeconds) {
    Start_Frame();
    for (int q = 0; q < kQuadsPerFrame; ++q) {
      float x = (float)((q * 37 + frames * 3) % 1000), y = (float)((q * 53) % 740);
      GR_Texture_DrawExtTPE(&entries[(size_t)q & 15], 8, 8, x, y, 1, 1, (q & 7) * 0.1f, 0xFFFFFF, 1);
    }
    End_Frame(true);
    ++frames;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  GR_D3D_GetPixel(0, 0);  // waits for the device to finish the last frame
  elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  GR_Texture_FreeAll();
  GR_D3D_Shutdown();
  Graphics_SetDeviceFactory(nullptr);
  return frames * (double)kQuadsPerFrame / elapsed;
}

}  // namespace

int main(int, char**) {
  double gl = Run(OpenGL);
  if (gl < 0) {
    std::printf("bench_quads: no OpenGL context can be made here; OpenGL figure skipped\n");
  } else {
    std::printf("bench_quads: %.0f textured quads per second through OpenGL offscreen (%d per frame)\n", gl,
                kQuadsPerFrame);
  }
  double null = Run(Null);
  std::printf("bench_quads: %.0f textured quads per second through the batcher alone (null device)\n", null);
  return 0;
}
