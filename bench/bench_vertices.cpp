// Triangles per second submitted from a frozen vertex buffer (vertex_submit
// of a buffer moved to the device with vertex_freeze), offscreen through
// OpenGL, beside the same mesh drawn by LÖVE 11.4 (bench/vertices_love, a
// love.graphics.newMesh drawn as often a frame). The mesh: a grid of 8 x 8
// cells over the window, two triangles a cell, each vertex a position and a
// colour; drawn 4 times a frame. The two run by turns, three times each;
// prints the medians as "vertices ours= love= ratio=" (triangles per
// second; the ratio is the median of the three side-by-side ratios). Both
// sides stop the clock once their last frame is finished.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "host/gpu.h"
#include "love_twin.h"
#include "value/rvalue.h"
#include "vm/code_function.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768, kCell = 8, kSubmitsPerFrame = 4;
constexpr double kSeconds = 2.0;

GpuDevice* OpenGL(void*, bool software, std::string* error) {
  GpuOpenGLOptions o;
  o.software = software;
  return Gpu_CreateOpenGL(o, error);
}

// Calls a registered built-in with numbers; its real result.
double Call(const char* name, std::vector<double> args) {
  int id = -1;
  BuiltinFunctionHandler handler = nullptr;
  if (!Code_Function_Find(name, &id)) return -1;
  Code_Function_Get(id, nullptr, &handler, nullptr);
  std::vector<RValue> values;
  for (double d : args) values.push_back(RValue_Real(d));
  RValue result = RValue_Real(0);
  handler(&result, nullptr, nullptr, int(values.size()), values.data());
  return result.Kind() == KIND_REAL ? result.val : -1;
}

// The mesh in a frozen vertex buffer, as scripts make it; its index and
// triangle count.
int MakeMesh(int* triangles) {
  Call("vertex_format_begin", {});
  Call("vertex_format_add_position", {});
  Call("vertex_format_add_colour", {});
  const double format = Call("vertex_format_end", {});
  const double vb = Call("vertex_create_buffer", {});
  Call("vertex_begin", {vb, format});
  const int columns = kWidth / kCell, rows = kHeight / kCell;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const double x = column * kCell, y = row * kCell;
      const double colour = double(column * 255 / columns) + double(row * 255 / rows) * 256 + 128.0 * 65536;
      const double corners[6][2] = {{x, y}, {x + kCell, y}, {x, y + kCell}, {x + kCell, y}, {x + kCell, y + kCell}, {x, y + kCell}};
      for (const auto& c : corners) {
        Call("vertex_position", {vb, c[0], c[1]});
        Call("vertex_colour", {vb, colour, 1});
      }
    }
  Call("vertex_end", {vb});
  Call("vertex_freeze", {vb});
  *triangles = columns * rows * 2;
  return int(vb);
}

// Triangles per second, or -1 when no OpenGL context can be made.
double RunOurs() {
  Graphics_SetDeviceFactory(OpenGL);
  if (!GR_D3D_Init(nullptr, kWidth, kHeight, 0)) {
    Graphics_SetDeviceFactory(nullptr);
    return -1;
  }
  int triangles = 0;
  VertexBuffer* vb = VertexBuffer_Get(MakeMesh(&triangles));
  if (!vb || !vb->frozen) return -1;
  using Clock = std::chrono::steady_clock;
  long frames = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < kSeconds) {
    Start_Frame();
    GR_D3D_SetViewProjection(0, 0, kWidth, kHeight, 0);
    GR_D3D_Clear(0xFF000000);
    for (int k = 0; k < kSubmitsPerFrame; ++k) VertexBuffer_Submit(vb, kPrimTriangleList, nullptr);
    End_Frame(true);
    ++frames;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  GR_D3D_GetPixel(0, 0);  // waits for the device to finish the last frame
  elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  VertexBuffer_FreeAll();
  VertexFormat_FreeAll();
  GR_Texture_FreeAll();
  GR_D3D_Shutdown();
  Graphics_SetDeviceFactory(nullptr);
  return double(frames) * kSubmitsPerFrame * triangles / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  InitVertexFormatFunctions();
  InitVertexBufferFunctions();
  return LoveTwin_Compare("vertices", RunOurs, argc > 1 ? argv[1] : "bench", "vertices_love",
                          "love_triangles_per_second");
}
