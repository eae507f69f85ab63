// Particles stepped and drawn per second: one system of about 20000 living
// particles of a built-in disc shape (a life of 60 steps, streamed over an
// 800 x 600 region at 20000 a second, speeds 1 to 3 in every direction,
// red fading to transparent blue), stepped and drawn each frame offscreen
// through OpenGL, beside the same scene of LÖVE 11.4's ParticleSystem
// (bench/particles_love). The two run by turns, three times each; prints
// the medians as "particles ours= love= ratio=" (particles per second; the
// ratio is the median of the three side-by-side ratios ours / love).
#include <chrono>
#include <cstdio>
#include <string>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "love_twin.h"
#include "gfx/embedded_images.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/texture_table.h"
#include "host/gpu.h"

namespace {

constexpr int kParticles = 20000;
constexpr int kLife = 60;
constexpr double kSeconds = 2.0;

GpuDevice* OpenGL(void*, bool software, std::string* error) {
  GpuOpenGLOptions o;
  o.software = software;
  return Gpu_CreateOpenGL(o, error);
}

// Particles per second, or -1 when no OpenGL context can be made.
double RunOurs() {
  Graphics_SetDeviceFactory(OpenGL);
  if (!GR_D3D_Init(nullptr, 1024, 768, 0)) {
    Graphics_SetDeviceFactory(nullptr);
    return -1;
  }
  EmbeddedImage_SetTable(EmbeddedImage_ProgramTable());
  Particle_ResetTables();
  Particle_Init();
  const int32_t type = ParticleType_Create();
  ParticleType_Shape(type, 1);
  ParticleType_Size(type, 0.375f, 0.375f, 0, 0);
  ParticleType_Life(type, kLife, kLife);
  ParticleType_Speed(type, 1, 3, 0, 0);
  ParticleType_Direction(type, 0, 360, 0, 0);
  ParticleType_Colour2(type, 0x0000FF, 0xFF0000);
  ParticleType_Alpha2(type, 1, 0);
  const int32_t ps = ParticleSystem_Create(-1, true);
  const int32_t em = ParticleEmitter_Create(ps);
  ParticleEmitter_Region(ps, em, 112, 912, 84, 684, 0, 0);
  ParticleEmitter_Stream(ps, em, type, kParticles / kLife);
  for (int i = 0; i < kLife; ++i) ParticleSystem_Update(ps);
  using Clock = std::chrono::steady_clock;
  double handled = 0, elapsed = 0;
  const auto start = Clock::now();
  while (elapsed < kSeconds) {
    Start_Frame();
    GR_D3D_SetViewProjection(0, 0, 1024, 768, 0);
    GR_D3D_Clear(0xFF000000);
    ParticleSystem_Update(ps);
    ParticleSystem_Draw(ps);
    handled += ParticleSystem_ParticleCount(ps);
    End_Frame(true);
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  GR_D3D_GetPixel(0, 0);  // waits for the device to finish the last frame
  elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  Particle_FreeAll();
  GR_Texture_FreeAll();
  GR_D3D_Shutdown();
  Graphics_SetDeviceFactory(nullptr);
  return handled / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  return LoveTwin_Compare("particles", RunOurs, argc > 1 ? argv[1] : "bench", "particles_love", "love_particles_per_second");
}
