// The drawing built-ins called by name, drawn through OpenGL with no display
// and read back: each shape family, the primitive builder, blend modes,
// clears and pixel reads, and surfaces drawn into, read and copied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "draw/graphic_functions.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/primitives.h"
#include "gfx/surface.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "lib/buffer_functions.h"
#include "support/builtin_invoke.h"

namespace {


constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

RValue R(double d) { return RValue_Real(d); }
void Call(const char* name, std::vector<RValue> args = {}) {
  RValue r = Invoke(name, std::move(args), InitGraphicFunctions);
  RValue_Free(&r);
}
double Real(const char* name, std::vector<RValue> args = {}) {
  return InvokeReal(name, std::move(args), InitGraphicFunctions);
}

bool Near(uint32_t a, uint32_t b) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 3) return false;
  return true;
}

class BuiltinPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!StartHeadlessGL(kWidth, kHeight, &why)) GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << why;
    GR_D3D_SetInterpolation(false);
    Call("draw_set_alpha", {R(1)});
    Call("draw_set_blend_mode", {R(0)});
    Call("draw_set_circle_precision", {R(24)});
    Call("draw_clear", {R(0)});
  }
  void TearDown() override {
    if (!Graphics_Device()) return;
    GR_Surface_FreeAll();
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
  }
  // The back buffer's pixel as 0xAABBGGRR.
  friend bool Hit(int, int, uint32_t);
  static uint32_t Pixel(int x, int y) {
    Graphics_Flush();
    return GR_D3D_GetPixel(x, y);
  }
  static constexpr int kWidth = 64, kHeight = 64;
  RaisedErrors errors;
};

#define EXPECT_PIXEL(x, y, colour) \
  EXPECT_PRED2(Near, Pixel(x, y), uint32_t(colour)) << "pixel (" << (x) << ", " << (y) << ")"

// Within 24 per channel: colours interpolated across a shape.
bool Close(uint32_t a, uint32_t b) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 24) return false;
  return true;
}
#define EXPECT_CLOSE(x, y, colour) \
  EXPECT_PRED2(Close, Pixel(x, y), uint32_t(colour)) << "pixel (" << (x) << ", " << (y) << ")"

// Whether a pixel of the colour lies within one pixel of (x, y): outlines
// fall on either side of a pixel edge depending on the rasteriser.
bool Hit(int x, int y, uint32_t colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (Near(BuiltinPixels::Pixel(x + dx, y + dy), colour)) return true;
  return false;
}

// One shape per case on a black target: pixels that must carry the draw
// colour and pixels that must stay black.
TEST_F(BuiltinPixels, EachShapeFamilyCoversItsPixels) {
  struct Point {
    int x, y;
  };
  struct Case {
    const char* name;
    std::vector<double> args;
    std::vector<Point> inside, outside;
  };
  const std::vector<Case> cases = {
      {"draw_rectangle", {8, 8, 24, 20, 0}, {{9, 9}, {16, 14}, {23, 19}}, {{26, 14}, {16, 22}}},
      {"draw_rectangle", {8, 8, 24, 20, 1}, {{8, 14}, {16, 8}}, {{16, 14}, {26, 14}}},
      {"draw_roundrect", {8, 8, 40, 40, 0}, {{24, 24}, {24, 9}}, {{8, 8}, {45, 24}}},
      {"draw_roundrect_ext", {8, 8, 40, 40, 4, 4, 1}, {{24, 8}}, {{24, 24}}},
      {"draw_triangle", {8, 8, 40, 8, 8, 40, 0}, {{12, 12}, {20, 14}}, {{36, 36}}},
      {"draw_triangle", {8, 8, 40, 8, 8, 40, 0.5}, {{20, 8}}, {{14, 14}}},
      {"draw_circle", {32, 32, 10, 0}, {{32, 32}, {25, 32}, {32, 39}}, {{32, 45}, {20, 20}}},
      {"draw_circle", {32, 32, 10, 1}, {{42, 32}}, {{32, 32}}},
      {"draw_ellipse", {8, 24, 56, 40, 0}, {{32, 32}, {12, 32}}, {{32, 20}, {32, 44}}},
      {"draw_line", {4, 30.5, 60, 30.5}, {{10, 31}, {50, 31}}, {{10, 27}, {10, 35}}},
      {"draw_line_width", {4, 30, 60, 30, 6}, {{10, 28}, {50, 32}}, {{10, 24}, {10, 36}}},
      {"draw_arrow", {4, 32, 56, 32, 12}, {{52, 32}, {48, 30}}, {{30, 20}}},
      {"draw_point", {20, 20}, {{20, 20}}, {{24, 24}, {16, 16}}},
      {"draw_button", {8, 8, 40, 40, 1}, {{24, 24}}, {{44, 44}}},
  };
  for (const Case& c : cases) {
    Call("draw_clear", {R(0)});
    Call("draw_set_colour", {R(kRed)});
    std::vector<RValue> args;
    for (double d : c.args) args.push_back(R(d));
    Call(c.name, args);
    for (const Point& p : c.inside)
      EXPECT_TRUE(Hit(p.x, p.y, 0xFF000000u | kRed)) << c.name << " " << c.args.back() << " at " << p.x << ", " << p.y;
    for (const Point& p : c.outside) EXPECT_PIXEL(p.x, p.y, 0xFF000000u) << c.name << " " << c.args.back();
  }
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(BuiltinPixels, ColouredFormsAndTheHealthbar) {
  // Corner colours of a rectangle; each colour's top byte is ignored.
  Call("draw_rectangle_colour",
       {R(0), R(0), R(31), R(31), R(0xAA0000FF), R(kRed), R(kGreen), R(kGreen), R(0)});
  EXPECT_CLOSE(1, 1, 0xFF0000FFu);
  EXPECT_CLOSE(30, 30, 0xFF00FF00u);

  // A healthbar at 50: the filled half in the middle colour (red merged with
  // green), the rest in the back colour.
  Call("draw_clear", {R(0)});
  Call("draw_healthbar",
       {R(0), R(40), R(63), R(50), R(50), R(kBlue), R(kRed), R(kGreen), R(0), R(1), R(0)});
  EXPECT_PIXEL(10, 45, 0xFF008080u);
  EXPECT_PIXEL(50, 45, 0xFFFF0000u);

  // Centre and edge colours of a circle.
  Call("draw_clear", {R(0)});
  Call("draw_circle_colour", {R(32), R(32), R(20), R(kWhite), R(kBlue), R(0)});
  EXPECT_CLOSE(32, 32, 0xFFFFFFFFu);
  const uint32_t edge = Pixel(50, 32);
  EXPECT_GT(int((edge >> 16) & 0xFF), int(edge & 0xFF) + 100);

  // A triangle list from the primitive builder with a colour per vertex.
  Call("draw_clear", {R(0)});
  Call("draw_primitive_begin", {R(4)});
  Call("draw_vertex_colour", {R(0), R(0), R(kGreen), R(1)});
  Call("draw_vertex_colour", {R(63), R(0), R(kGreen), R(1)});
  Call("draw_vertex_colour", {R(0), R(63), R(kGreen), R(1)});
  Call("draw_primitive_end");
  EXPECT_PIXEL(8, 8, 0xFF00FF00u);
  EXPECT_PIXEL(60, 60, 0xFF000000u);
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(BuiltinPixels, BlendModesAndTheColourMask) {
  struct Case {
    const char* name;
    std::vector<double> args;
    int expected;  // red over a 0x40 target drawing 0x80 at alpha 0.5
  };
  const std::vector<Case> cases = {
      {"draw_set_blend_mode", {0}, 0x60},         // normal
      {"draw_set_blend_mode", {1}, 0x80},         // add
      {"draw_set_blend_mode", {2}, 0x60},         // max
      {"draw_set_blend_mode", {3}, 0x20},         // subtract
      {"draw_set_blend_mode_ext", {2, 2}, 0xC0},  // one, one
      {"draw_set_blend_mode_ext", {2, 1}, 0x80},  // one, zero
  };
  for (const Case& c : cases) {
    Call("draw_set_blend_mode", {R(0)});
    Call("draw_clear", {R(0x404040)});
    std::vector<RValue> args;
    for (double d : c.args) args.push_back(R(d));
    Call(c.name, args);
    Call("draw_set_colour", {R(0x808080)});
    Call("draw_set_alpha", {R(0.5)});
    Call("draw_rectangle", {R(4), R(4), R(20), R(20), R(0)});
    Call("draw_set_alpha", {R(1)});
    EXPECT_NEAR(int(Pixel(10, 10) & 0xFF), c.expected, 3) << c.name << " " << c.args[0];
    EXPECT_PIXEL(30, 30, 0xFF404040u);
  }
  Call("draw_set_blend_mode", {R(0)});

  // Red masked out: white drawn over black keeps red at 0.
  Call("draw_clear", {R(0)});
  Call("draw_set_colour_write_enable", {R(0), R(1), R(1), R(1)});
  Call("draw_set_colour", {R(kWhite)});
  Call("draw_rectangle", {R(4), R(4), R(20), R(20), R(0)});
  Call("draw_set_colour_write_enable", {R(1), R(1), R(1), R(1)});
  EXPECT_PIXEL(10, 10, 0xFFFFFF00u);
}

TEST_F(BuiltinPixels, ClearsAndPixelReads) {
  // draw_clear always clears with alpha 255; draw_clear_alpha keeps its own.
  Call("draw_clear", {R(0x336699)});
  EXPECT_EQ(Real("draw_getpixel_ext", {R(5), R(5)}), double(0xFF336699u));
  EXPECT_EQ(Real("draw_getpixel", {R(5), R(5)}), double(0x336699));
  Call("draw_clear_alpha", {R(0x336699), R(0)});
  EXPECT_EQ(Real("draw_getpixel_ext", {R(5), R(5)}), double(0x00336699u));
}

TEST_F(BuiltinPixels, SurfacesAreDrawnIntoReadAndCopied) {
  const double a = Real("surface_create", {R(16), R(16)}), b = Real("surface_create", {R(16), R(16)});
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(Real("surface_set_target", {R(a)}), 1);
  Call("draw_clear", {R(kGreen)});
  Call("draw_set_colour", {R(kBlue)});
  Call("draw_rectangle", {R(0), R(0), R(3), R(3), R(0)});
  ASSERT_EQ(Real("surface_reset_target"), 1);
  ASSERT_EQ(Real("surface_set_target", {R(b)}), 1);
  Call("draw_clear", {R(kRed)});
  ASSERT_EQ(Real("surface_reset_target"), 1);

  EXPECT_EQ(Real("surface_getpixel_ext", {R(a), R(8), R(8)}), double(0xFF00FF00u));
  EXPECT_EQ(Real("surface_getpixel", {R(a), R(1), R(1)}), double(kBlue));

  // The copy replaces the destination's pixels even while adding is the
  // blend mode, and leaves that mode in place.
  Call("draw_set_blend_mode", {R(1)});
  Call("surface_copy", {R(b), R(8), R(8), R(a)});
  Call("surface_copy_part", {R(b), R(0), R(0), R(a), R(0), R(0), R(2), R(2)});
  EXPECT_EQ(Real("surface_getpixel", {R(b), R(12), R(12)}), double(kGreen));
  EXPECT_EQ(Real("surface_getpixel", {R(b), R(8), R(8)}), double(kBlue));
  EXPECT_EQ(Real("surface_getpixel", {R(b), R(1), R(1)}), double(kBlue));
  EXPECT_EQ(Real("surface_getpixel", {R(b), R(4), R(4)}), double(kRed));
  Call("draw_clear", {R(0x101010)});
  Call("draw_set_colour", {R(0x202020)});
  Call("draw_rectangle", {R(40), R(40), R(50), R(50), R(0)});
  EXPECT_PIXEL(45, 45, 0xFF303030u);
  Call("draw_set_blend_mode", {R(0)});

  // The surfaces drawn into the back buffer.
  Call("draw_clear", {R(0)});
  Call("draw_surface", {R(a), R(0), R(0)});
  Call("draw_surface_stretched", {R(b), R(32), R(32), R(32), R(32)});
  EXPECT_PIXEL(8, 8, 0xFF00FF00u);
  EXPECT_PIXEL(1, 1, 0xFFFF0000u);
  EXPECT_PIXEL(56, 56, 0xFF00FF00u);  // b's (12, 12) doubled
  EXPECT_PIXEL(40, 40, 0xFF0000FFu);  // b's (4, 4)
  EXPECT_TRUE(errors.Take().empty());
}

// A surface's pixels copied into a buffer row by row (bytes red, green,
// blue, alpha from its top-left pixel), and a buffer's bytes written over a
// whole surface, read back with the surface's own pixel queries.
TEST_F(BuiltinPixels, BuffersTakeAndGiveSurfacePixels) {
  auto buffer = [](const char* name, std::vector<RValue> args) {
    return InvokeReal(name, std::move(args), InitBufferFunctions);
  };
  const double s = Real("surface_create", {R(4), R(2)});
  ASSERT_GE(s, 0);
  ASSERT_EQ(Real("surface_set_target", {R(s)}), 1);
  Call("draw_clear", {R(kBlue)});
  Call("draw_set_colour", {R(kGreen)});
  Call("draw_rectangle", {R(2), R(1), R(3), R(1), R(0)});  // the bottom row's right half
  ASSERT_EQ(Real("surface_reset_target"), 1);

  const double taken = buffer("buffer_create", {R(8), R(1), R(1)});  // a grow buffer
  buffer("buffer_write", {R(taken), R(1), R(7)});                    // one byte before the pixels
  buffer("buffer_get_surface", {R(taken), R(s), R(0), R(0), R(0)});
  EXPECT_EQ(buffer("buffer_tell", {R(taken)}), 1 + 4 * 2 * 4);
  std::vector<uint32_t> pixels;
  for (int p = 0; p < 8; ++p) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      RValue byte = Invoke("buffer_peek", {R(taken), R(1 + 4 * p + k), R(1)}, InitBufferFunctions);
      word |= uint32_t(byte.Kind() == KIND_INT32 ? byte.v32 & 0xFF : 0) << (8 * k);
    }
    pixels.push_back(word);
  }
  const uint32_t blue = 0xFFFF0000u, green = 0xFF00FF00u;
  EXPECT_EQ(pixels, (std::vector<uint32_t>{blue, blue, blue, blue, blue, blue, green, green}));

  // Four pixels a row, each a colour of its own, written over the surface.
  const double given = buffer("buffer_create", {R(32), R(0), R(1)});
  const uint32_t colours[8] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu,
                               0xFF000000u, 0xFF808080u, 0xFF00FFFFu, 0xFFFF00FFu};
  for (uint32_t c : colours)
    for (int k = 0; k < 4; ++k) buffer("buffer_write", {R(given), R(1), R((c >> (8 * k)) & 0xFF)});
  buffer("buffer_set_surface", {R(given), R(s), R(0), R(0), R(0)});
  for (int p = 0; p < 8; ++p)
    EXPECT_EQ(Real("surface_getpixel_ext", {R(s), R(p % 4), R(p / 4)}), double(colours[p])) << "pixel " << p;
  // Bytes that would run past the buffer's end change nothing.
  buffer("buffer_fill", {R(given), R(0), R(1), R(0), R(32)});
  buffer("buffer_set_surface", {R(given), R(s), R(0), R(4), R(0)});
  EXPECT_EQ(Real("surface_getpixel_ext", {R(s), R(0), R(0)}), double(colours[0]));
  buffer("buffer_delete", {R(taken)});
  buffer("buffer_delete", {R(given)});
  EXPECT_TRUE(errors.Take().empty());
}

}  // namespace
