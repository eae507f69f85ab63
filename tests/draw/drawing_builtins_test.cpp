// The drawing, surface, texture, window, display and camera built-ins called
// by name over the recording device: their results, the errors they raise
// and the order the graphics family is registered in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/timing.h"
#include "base/window_state.h"
#include "draw/draw_functions.h"
#include "assets/draw_test_support.h"
#include "draw/graphic_functions.h"
#include "draw/room_draw.h"
#include "draw/views.h"
#include "gfx/camera_functions.h"
#include "gfx/camera_manager.h"
#include "gfx/graphics_display.h"
#include "gfx/image_decode.h"
#include "gfx/gfx_test_support.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/surface.h"
#include "gfx/graphics_states.h"
#include "input/device_functions.h"
#include "input/io_main.h"
#include "input/window_coords.h"
#include "support/builtin_invoke.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "world/path.h"
#include "world/room.h"

namespace {


double Real(const char* name, std::vector<RValue> args = {}) {
  return InvokeReal(name, std::move(args), InitGraphicFunctions);
}
void Call(const char* name, std::vector<RValue> args = {}) {
  RValue r = Invoke(name, std::move(args), InitGraphicFunctions);
  RValue_Free(&r);
}
RValue R(double d) { return RValue_Real(d); }

// The reals of an array result (empty for anything else).
std::vector<double> Reals(RValue v) {
  std::vector<double> out;
  if (v.Kind() == KIND_ARRAY && v.pArray)
    for (int i = 0; i < v.pArray->Length(); ++i) out.push_back(v.pArray->Element(i)->val);
  RValue_Free(&v);
  return out;
}

class DrawingBuiltins : public RecordedGraphics {
 protected:
  void TearDown() override {
    GR_Surface_FreeAll();
    RecordedGraphics::TearDown();
  }
  RaisedErrors errors;
};

TEST_F(DrawingBuiltins, SurfacesAreCheckedAndAnswerAsScriptsExpect) {
  // A size of 0 is refused with the result left at 0; negative or huge
  // sizes get the dimensions error instead of a texture of that size.
  EXPECT_EQ(Real("surface_create", {R(0), R(64)}), 0);
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Can't create a surface with either a width or height of 0"});
  EXPECT_EQ(Real("surface_create", {R(-4), R(64)}), 0);
  EXPECT_EQ(Real("surface_create", {R(64), R(100000)}), 0);
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"Invalid surface dimensions", "Invalid surface dimensions"}));

  const double id = Real("surface_create", {R(64), R(32)});
  ASSERT_GE(id, 0);
  EXPECT_EQ(Real("surface_exists", {R(id)}), 1);
  EXPECT_EQ(Real("surface_get_width", {R(id)}), 64);
  EXPECT_EQ(Real("surface_get_height", {R(id)}), 32);
  EXPECT_EQ(Real("surface_get_width", {R(id + 50)}), -1);
  EXPECT_EQ(Real("surface_exists", {R(id + 50)}), 0);

  struct Resize {
    double width, height, result;
    const char* error;
  };
  for (const Resize& c : {Resize{8192, 8192, 1, nullptr}, Resize{8193, 16, 0, "Invalid surface dimensions"},
                          Resize{0, 16, 0, "Invalid surface dimensions"}, Resize{16, 8, 1, nullptr}}) {
    EXPECT_EQ(Real("surface_resize", {R(id), R(c.width), R(c.height)}), c.result) << c.width;
    std::vector<std::string> expected;
    if (c.error) expected.push_back(c.error);
    EXPECT_EQ(errors.Take(), expected) << c.width;
  }
  EXPECT_EQ(Real("surface_get_width", {R(id)}), 16);
  EXPECT_EQ(Real("surface_resize", {R(id + 50), R(8), R(8)}), 0);
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Surface does not exist"});

  // A bound surface is not freed; once reset it is.
  EXPECT_EQ(Real("surface_set_target", {R(id)}), 1);
  EXPECT_EQ(Real("surface_get_target"), id);
  Call("surface_free", {R(id)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Surface in use via surface_set_target(). It can not be freed "
                                                     "until it has been removed from the surface stack."});
  EXPECT_EQ(Real("surface_exists", {R(id)}), 1);
  EXPECT_EQ(Real("surface_reset_target"), 1);
  Call("surface_free", {R(id)});
  Call("surface_free", {R(-1)});
  EXPECT_TRUE(errors.Take().empty());
  EXPECT_EQ(Real("surface_exists", {R(id)}), 0);

  EXPECT_EQ(Real("surface_get_target_ext", {R(4)}), -1);
  EXPECT_EQ(Real("surface_create_ext", {R(8), R(8), R(0)}), -1);
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"surface_create_ext() not supported"});

  // Every built-in that needs an existing surface says so.
  for (const char* name : {"surface_getpixel", "surface_getpixel_ext"})
    Call(name, {R(id), R(0), R(0)});
  Call("surface_save", {R(id), Text("x.png")});
  Call("surface_copy", {R(id), R(0), R(0), R(id)});
  Call("draw_surface", {R(id), R(0), R(0)});
  Call("draw_surface_part", {R(id), R(0), R(0), R(4), R(4), R(0), R(0)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>(6, "Trying to use non-existing surface."));
}

TEST_F(DrawingBuiltins, DepthSwitchAndTextureScale) {
  EXPECT_EQ(Real("surface_get_depth_disable"), 0);
  Call("surface_depth_disable", {R(1)});
  EXPECT_EQ(Real("surface_get_depth_disable"), 1);
  Call("surface_depth_disable", {R(0)});
  EXPECT_EQ(Real("surface_get_depth_disable"), 0);

  for (double bad : {3.0, 0.0, -2.0}) Call("texture_global_scale", {R(bad)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>(3, "texture global scale needs to be a positive power of 2 "
                                                       "integer (i.e. 1, 2, 4, 8....)"));
  EXPECT_EQ(PNG_GetTextureScale(), 1);
  Call("texture_global_scale", {R(4)});
  EXPECT_EQ(PNG_GetTextureScale(), 4);
  Call("texture_global_scale", {R(1)});

  // A handle that is no texture of the table answers 1 for its uv size and
  // the default uvs.
  EXPECT_EQ(Real("texture_get_width", {R(9999)}), 1);
  EXPECT_EQ(Reals(Invoke("texture_get_uvs", {R(-1)}, InitGraphicFunctions)),
            (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
}

// The texture switches reach the sampler states of every stage or of the
// one named (a stage past 7 is ignored); blending is left alone; a surface
// bound as a further target is read back there, and its texture is a
// texture of the table.
TEST_F(DrawingBuiltins, TextureSwitchesAndFurtherTargets) {
  auto stages = [](int state) {
    std::vector<int> out;
    for (int s = 0; s < 8; ++s) out.push_back(int(g_RenderStateManager.GetSamplerState(s, state)));
    return out;
  };
  Call("texture_set_interpolation", {R(1)});
  EXPECT_EQ(stages(kSS_MagFilter), std::vector<int>(8, 1));
  Call("texture_set_interpolation_ext", {R(3), R(0)});
  Call("texture_set_interpolation_ext", {R(8), R(0)});
  EXPECT_EQ(stages(kSS_MinFilter), (std::vector<int>{1, 1, 1, 0, 1, 1, 1, 1}));
  Call("texture_set_repeat", {R(1)});
  EXPECT_EQ(stages(kSS_AddressU), std::vector<int>(8, 0));
  Call("texture_set_repeat_ext", {R(5), R(0)});
  EXPECT_EQ(stages(kSS_AddressV), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0}));
  Call("texture_set_interpolation", {R(0)});
  Call("texture_set_repeat", {R(0)});

  const int before = int(g_RenderStateManager.GetRenderState(kRS_SrcBlend));
  Call("texture_set_blending", {R(0)});
  EXPECT_EQ(int(g_RenderStateManager.GetRenderState(kRS_SrcBlend)), before);

  const double id = Real("surface_create", {R(16), R(8)});
  ASSERT_GE(id, 0);
  RValue texture = Invoke("surface_get_texture", {R(id)}, InitGraphicFunctions);
  EXPECT_EQ(Real("texture_exists", {texture}), 1);
  EXPECT_EQ(Real("texture_get_height", {texture}), 1);
  RValue missing = Invoke("surface_get_texture", {R(id + 50)}, InitGraphicFunctions);
  EXPECT_EQ(missing.ptr, reinterpret_cast<void*>(intptr_t(-1)));
  // A further target pushes nothing: the reset of target 0 restores it.
  const double other = Real("surface_create", {R(16), R(8)});
  EXPECT_EQ(Real("surface_set_target", {R(other)}), 1);
  EXPECT_EQ(Real("surface_set_target_ext", {R(1), R(id)}), 1);
  EXPECT_EQ(Real("surface_get_target_ext", {R(1)}), id);
  EXPECT_EQ(Real("surface_get_target"), other);
  EXPECT_EQ(Real("surface_reset_target"), 1);
  EXPECT_EQ(Real("surface_get_target_ext", {R(1)}), -1);
  EXPECT_EQ(Real("surface_get_target"), -1);
  EXPECT_TRUE(errors.Take().empty());
  for (double s : {id, other}) Call("surface_free", {R(s)});
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(DrawingBuiltins, SurfaceCopyLeavesTheBlendStateAsItWas) {
  const double a = Real("surface_create", {R(8), R(8)}), b = Real("surface_create", {R(8), R(8)});
  Call("draw_set_blend_mode", {R(1)});
  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 1);
  const int depthBefore = g_RenderStateManager.Depth();
  Call("surface_copy", {R(b), R(2), R(2), R(a)});
  Call("surface_copy_part", {R(b), R(0), R(0), R(a), R(1), R(1), R(4), R(4)});
  EXPECT_TRUE(errors.Take().empty());
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_AlphaBlendEnable), 1);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_DestBlend), 2);
  EXPECT_EQ(g_RenderStateManager.Depth(), depthBefore);
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  Call("draw_set_blend_mode", {R(0)});
}

TEST_F(DrawingBuiltins, SurfaceReadsAndCopiesAtTheIntegerEnds) {
  // Corners and sizes at either end of int32 (a real past them reads as the
  // smallest) read nothing and copy nothing, without wrapping on the way.
  const double a = Real("surface_create", {R(8), R(8)}), b = Real("surface_create", {R(8), R(8)});
  const double ends[] = {-2147483648.0, 2147483647.0, -1e20};
  for (double x : ends)
    for (double y : ends) {
      EXPECT_EQ(Real("surface_getpixel", {R(a), R(x), R(y)}), 0) << x << ", " << y;
      EXPECT_EQ(Real("surface_getpixel_ext", {R(a), R(x), R(y)}), 0) << x << ", " << y;
      Call("surface_copy", {R(b), R(x), R(y), R(a)});
      Call("surface_copy_part", {R(b), R(x), R(y), R(a), R(x), R(y), R(2147483647), R(2147483647)});
      // A corner left of the screen shortens a size that may be at the end too.
      Call("screen_save_part", {Text("edge.png"), R(x), R(y), R(x), R(y)});
    }
  Call("surface_save_part", {R(a), Text("edge.png"), R(-2147483648.0), R(0), R(4), R(4)});
  EXPECT_TRUE(errors.Take().empty());
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
}

TEST_F(DrawingBuiltins, DrawStateRoundTrips) {
  Call("draw_set_circle_precision", {R(1000)});
  EXPECT_EQ(Real("draw_get_circle_precision"), 64);
  Call("draw_set_circle_precision", {R(-5)});
  EXPECT_EQ(Real("draw_get_circle_precision"), 4);
  Call("draw_set_circle_precision", {R(30)});
  EXPECT_EQ(Real("draw_get_circle_precision"), 28);
  Call("draw_set_circle_precision", {R(24)});

  // The vector anti-aliasing level is held to 0..1; the colour read back
  // is its 24 colour bits, whatever the upper byte given.
  for (const auto& [given, kept] : std::vector<std::pair<double, double>>{{1.5, 1}, {-2, 0}, {0.25, 0.25}, {1, 1}}) {
    Call("draw_set_swf_aa_level", {R(given)});
    EXPECT_EQ(Real("draw_get_swf_aa_level"), kept) << given;
  }
  Call("draw_set_colour", {R(double(0x7F123456))});
  EXPECT_EQ(Real("draw_get_colour"), double(0x123456));
  Call("draw_set_color", {R(double(0xFFFFFF))});

  Call("draw_set_alpha_test", {R(1)});
  Call("draw_set_alpha_test_ref_value", {R(40)});
  EXPECT_EQ(Real("draw_get_alpha_test"), 1);
  EXPECT_EQ(Real("draw_get_alpha_test_ref_value"), 40);
  Call("draw_set_alpha_test", {R(0)});
  EXPECT_EQ(Real("draw_get_alpha_test"), 0);

  Call("draw_set_colour_write_enable", {R(1), R(0), R(1), R(0)});
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_ColourWriteEnable), 5);
  Call("draw_set_color_write_enable", {R(1), R(1), R(1), R(1)});
  Call("draw_set_blend_mode_ext", {R(2), R(4)});
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_SrcBlend), 2);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_DestBlendAlpha), 4);
  Call("draw_set_blend_mode", {R(0)});

  // A primitive of more vertices than the builder holds draws what fits.
  recorder->calls.clear();
  Call("draw_primitive_begin", {R(2)});
  for (int i = 0; i < 5000; ++i) Call("draw_vertex", {R(i % 60), R(i % 40)});
  Call("draw_primitive_end");
  Graphics_Flush();
  size_t vertices = 0;
  for (const GpuCall& c : recorder->calls)
    if (c.kind == kGpuCallDraw) vertices += size_t(c.count);
  EXPECT_GT(vertices, 0u);
  EXPECT_LE(vertices, 1001u);

  // A texture handle that is neither an id nor a known entry is refused.
  Call("draw_primitive_begin_texture", {R(4), R(12345)});
  Call("draw_primitive_end");
  EXPECT_FALSE(errors.Take().empty());
}

TEST_F(DrawingBuiltins, PathsAreDrawnWhereTheyLieOrMovedToAStart) {
  Call("draw_path", {R(12345), R(0), R(0), R(0)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Trying to drawn non-existing path."});

  const int index = Path_Add();
  CPath* path = Path_Find(index);
  path->SetClosed(false);
  path->AddPoint(10, 10, 100);
  path->AddPoint(30, 10, 100);
  // The first vertex of the strip each form draws.
  auto firstX = [&](std::vector<RValue> args) {
    Graphics_Flush();
    recorder->calls.clear();
    Call("draw_path", std::move(args));
    Graphics_Flush();
    const std::vector<VertexPosColour> v = RecordedVertices<VertexPosColour>(recorder);
    return v.empty() ? -1.0f : v[0].x;
  };
  EXPECT_NEAR(firstX({R(index), R(99), R(99), R(1)}), 10, 1.01);
  EXPECT_NEAR(firstX({R(index), R(40), R(20), R(0)}), 40, 1.01);
  EXPECT_TRUE(errors.Take().empty());
  Path_Delete(index);
}

TEST_F(DrawingBuiltins, WindowAndDisplayAnswerWithoutADisplay) {
  EXPECT_EQ(Real("display_get_sleep_margin"), double(Timing_GetSleepMargin()));
  Call("display_set_sleep_margin", {R(7)});
  EXPECT_EQ(Real("display_get_sleep_margin"), 7);
  Call("display_set_sleep_margin", {R(10)});

  const double method = Real("display_get_timing_method");
  Call("display_set_timing_method", {R(2)});
  EXPECT_EQ(Real("display_get_timing_method"), method);
  Call("display_set_timing_method", {R(0)});
  EXPECT_EQ(Real("display_get_timing_method"), 0);
  Call("display_set_timing_method", {R(1)});
  EXPECT_EQ(Real("display_get_timing_method"), 1);

  Call("window_set_visible", {R(0)});
  EXPECT_EQ(Real("window_get_visible"), 1);
  Call("window_set_sizeable", {R(1)});
  EXPECT_EQ(Real("window_get_sizeable"), 0);
  EXPECT_EQ(Real("display_get_orientation"), 0);

  const int requested = Window_State().requestedWidth;
  Call("window_set_size", {R(0), R(100)});
  EXPECT_EQ(Window_State().requestedWidth, requested);

  Call("window_set_caption", {Text("Drawn")});
  RValue caption = Invoke("window_get_caption", {}, InitGraphicFunctions);
  ASSERT_EQ(caption.Kind(), KIND_STRING);
  EXPECT_STREQ(caption.GetString(), "Drawn");
  RValue_Free(&caption);

  Call("window_set_colour", {R(0x123456)});
  EXPECT_EQ(Real("window_get_color"), double(0x123456));

  Call("display_reset", {R(0x104), R(1)});
  EXPECT_EQ(Window_State().displayResetCountdown, 1);
  EXPECT_EQ(Graphics_GetAntialiasing() & ~0xFF, 0);
  Window_State().displayResetCountdown = 0;

  // A rectangle far off every display: eight reals per display, the first
  // four 0.
  std::vector<double> rects = Reals(Invoke(
      "window_get_visible_rects", {R(-1e7), R(-1e7), R(-1e7 + 10), R(-1e7 + 10)}, InitGraphicFunctions));
  ASSERT_FALSE(rects.empty());
  ASSERT_EQ(rects.size() % 8, 0u);
  for (size_t i = 0; i < rects.size(); i += 8)
    EXPECT_EQ(std::vector<double>(rects.begin() + long(i), rects.begin() + long(i) + 4), std::vector<double>(4, 0));
  EXPECT_TRUE(errors.Take().empty());
}

// The window and display built-ins that keep a setting read it back; those
// without effect here answer 0 whatever they are given.
TEST_F(DrawingBuiltins, WindowSettingsAndTheBuiltInsWithoutEffect) {
  Call("window_set_cursor", {R(-3)});
  EXPECT_EQ(Real("window_get_cursor"), -3);
  Call("window_set_cursor", {R(0)});
  for (const char* name : {"window_set_visible", "window_set_showborder", "window_set_showicons", "window_set_stayontop",
                           "window_set_sizeable", "display_set_ui_visibility",
                           "display_set_windows_vertex_buffer_method", "display_set_windows_alternate_sync"})
    EXPECT_EQ(Real(name, {R(1)}), 0) << name;
  for (const char* name : {"window_default", "window_get_showborder", "window_get_showicons", "window_get_stayontop",
                           "window_get_sizeable", "display_get_windows_vertex_buffer_method",
                           "display_get_windows_alternate_sync", "display_get_orientation"})
    EXPECT_EQ(Real(name), 0) << name;
  EXPECT_EQ(Real("window_view_mouse_set", {R(0), R(1), R(2)}), 0);
  EXPECT_EQ(Real("window_views_mouse_set", {R(1), R(2)}), 0);
  EXPECT_EQ(Real("window_get_fullscreen"), 0);
  EXPECT_TRUE(errors.Take().empty());
}

// ---- sprites, backgrounds and surfaces drawn -------------------------------

class ImageBuiltins : public DrawingBuiltins {
 protected:
  void SetUp() override {
    DrawingBuiltins::SetUp();
    // The instances made here take the shared instance prototype, which is
    // rooted only where the collector's globals exist, as in a game: else a
    // later collection frees it under the next test that makes an instance.
    if (!g_GC.globalObject) GC_CreateGlobals(64);
    sprite = MakeSprite(4, 4, 4, 0, 0);
    index = Sprite_AddInMemory(sprite);
  }
  void TearDown() override {
    GR_SetLayerMode(false);
    Sprite_ClearInMemory();
    delete sprite;
    DrawingBuiltins::TearDown();
  }
  // The frame the open batch draws, -1 when nothing was added.
  int BatchFrame() {
    const VertexBatch& b = Graphics_GetBatch();
    if (b.type < 0 || b.count == 0) return -1;
    for (int f = 0; f < sprite->m_numFrames; ++f)
      if (GR_Texture_GetDeviceTexture(sprite->GetTextureId(f)) == b.texture) return f;
    return -2;
  }
  void Reset() {
    Graphics_Flush();
    recorder->calls.clear();
  }
  CSprite* sprite = nullptr;
  int index = -1;
};

TEST_F(ImageBuiltins, SpriteFormsTakeTheFrameFromSelfAndCheckTheSprite) {
  CInstance inst(30, 20, 100001, -1, false);
  inst.i_imageindex = 2.7f;
  Reset();
  RValue r = Invoke("draw_sprite", {R(index), R(-1), R(8), R(8)}, InitGraphicFunctions, &inst);
  RValue_Free(&r);
  EXPECT_EQ(BatchFrame(), 2);
  Reset();
  Call("draw_sprite_ext", {R(index), R(1), R(8), R(8), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
  EXPECT_EQ(BatchFrame(), 1);
  Reset();
  Call("draw_sprite_stretched", {R(index), R(3), R(0), R(0), R(16), R(16)});
  EXPECT_EQ(BatchFrame(), 3);
  EXPECT_TRUE(errors.Take().empty());

  // A missing sprite is reported by every form and nothing is drawn.
  Reset();
  Call("draw_sprite", {R(index + 1000), R(0), R(0), R(0)});
  Call("draw_sprite_part", {R(-1), R(0), R(0), R(0), R(2), R(2), R(0), R(0)});
  Call("draw_sprite_pos", {R(index + 1000), R(0), R(0), R(0), R(4), R(0), R(4), R(4), R(0), R(4), R(1)});
  Call("draw_shape_string", {R(index + 1000), R(0), Text("a"), R(0), R(0), R(1), R(1), R(0), R(0), R(0), R(1)});
  Call("draw_shape", {R(index + 1000), R(0), R(0), R(0), R(0), R(0), R(1), R(1), R(0), R(0), R(0), R(1)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>(5, "Trying to draw non-existing sprite."));
  EXPECT_EQ(BatchFrame(), -1);
  // draw_self with no instance has no sprite to draw.
  Call("draw_self");
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Trying to draw non-existing sprite."});
}

TEST_F(ImageBuiltins, ImageIndicesPastTheIntegersTakeTheFrameOfTheIntegerEnd) {
  // An image index of 1e20 is the largest integer, frame 3 of 4; -1e20 the
  // smallest, frame 0; NaN frame 0. Each form that reads self's image index
  // takes it so: draw_sprite with frame -1, draw_self, sprite_get_texture
  // with frame -1, and the room's instance drawers.
  CInstance inst(30, 20, 100001, -1, false);
  inst.i_spriteindex = index;
  struct Case {
    float imageIndex;
    int frame;
  };
  for (const Case& c : {Case{1e20f, 3}, Case{-1e20f, 0}, Case{NAN, 0}}) {
    SCOPED_TRACE(c.imageIndex);
    inst.i_imageindex = c.imageIndex;
    Reset();
    RValue r = Invoke("draw_sprite", {R(index), R(-1), R(8), R(8)}, InitGraphicFunctions, &inst);
    RValue_Free(&r);
    EXPECT_EQ(BatchFrame(), c.frame);
    Reset();
    r = Invoke("draw_self", {}, InitGraphicFunctions, &inst);
    RValue_Free(&r);
    EXPECT_EQ(BatchFrame(), c.frame);
    RValue handle = Invoke("sprite_get_texture", {R(index), R(-1)}, InitGraphicFunctions, &inst);
    EXPECT_EQ(handle.ptr, reinterpret_cast<void*>(sprite->GetTexture(c.frame)));
    for (bool simple : {false, true}) {
      Reset();
      if (simple)
        sprite->DrawInstanceSimple(&inst);
      else
        sprite->DrawInstance(&inst);
      EXPECT_EQ(BatchFrame(), c.frame) << simple;
    }
  }
  Reset();
  SpriteDraw(sprite, 1e20f, 8, 8, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(BatchFrame(), 3);
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(ImageBuiltins, PageEntryHandlesAreNoTextureIds) {
  // A sprite frame's texture handle is its page entry, a pointer value.
  RValue handle = Invoke("sprite_get_texture", {R(index), R(0)}, InitGraphicFunctions);
  ASSERT_EQ(handle.Kind(), KIND_PTR);
  RValue copy = handle;
  EXPECT_EQ(Real("texture_get_width", {copy}), 1);
  EXPECT_EQ(Real("texture_exists", {copy}), 0);
  EXPECT_EQ(Reals(Invoke("texture_get_uvs", {copy}, InitGraphicFunctions)).size(), 8u);
  // The whole pointer reaches the primitive builder, which knows the entry.
  Call("draw_primitive_begin_texture", {R(4), copy});
  Call("draw_vertex_texture", {R(0), R(0), R(0), R(0)});
  Call("draw_vertex_texture", {R(4), R(0), R(1), R(0)});
  Call("draw_vertex_texture", {R(0), R(4), R(0), R(1)});
  Call("draw_primitive_end");
  EXPECT_TRUE(errors.Take().empty());
}

// sprite_get_uvs answers the page entry of the frame asked for: a negative
// frame is the floor of self's image index, any other wraps into the frame
// count; a sprite of another kind than bitmap is refused with the one text,
// a missing one with the texture text, each leaving the result 0.
TEST_F(ImageBuiltins, SpriteUVsAreThoseOfTheWrappedFrame) {
  // Each frame's entry says which frame it is in its target x (element 4).
  for (int f = 0; f < sprite->m_numFrames; ++f) {
    TPageEntry* e = sprite->GetPageEntry(f);
    ASSERT_NE(e, nullptr) << f;
    e->targetX = int16_t(10 + f);
  }
  CInstance inst(30, 20, 100001, -1, false);
  inst.i_imageindex = 1.5f;
  auto targetX = [&](double frame) {
    const std::vector<double> uv = Reals(Invoke("sprite_get_uvs", {R(index), R(frame)}, InitGraphicFunctions, &inst));
    return uv.size() == 8 ? uv[4] : -1.0;
  };
  EXPECT_EQ(targetX(-1), 11);
  EXPECT_EQ(targetX(5), 11);   // 5 of 4 frames is frame 1
  EXPECT_EQ(targetX(3), 13);
  EXPECT_EQ(targetX(8), 10);
  inst.i_imageindex = 2.99f;
  EXPECT_EQ(targetX(-7), 12);
  EXPECT_TRUE(errors.Take().empty());

  for (int32_t kind : {SPRITE_TYPE_VECTOR, SPRITE_TYPE_SKELETON}) {
    sprite->m_type = kind;
    RValue r = Invoke("sprite_get_uvs", {R(index), R(0)}, InitGraphicFunctions, &inst);
    EXPECT_EQ(r.Kind(), KIND_REAL) << kind;
    EXPECT_EQ(r.val, 0) << kind;
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"sprite_get_uvs: not supported for vector sprites"}) << kind;
  }
  sprite->m_type = SPRITE_TYPE_BITMAP;
  RValue r = Invoke("sprite_get_uvs", {R(index + 1000), R(0)}, InitGraphicFunctions, &inst);
  EXPECT_EQ(r.Kind(), KIND_REAL);
  EXPECT_EQ(r.val, 0);
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Trying to get texture from non-existing sprite."});
}

TEST_F(ImageBuiltins, VectorSpritesAreRefusedByThePartGeneralAndCornerForms) {
  sprite->m_type = SPRITE_TYPE_VECTOR;
  Call("draw_sprite_part", {R(index), R(0), R(0), R(0), R(2), R(2), R(0), R(0)});
  Call("draw_sprite_part_ext", {R(index), R(0), R(0), R(0), R(2), R(2), R(0), R(0), R(1), R(1), R(0), R(1)});
  Call("draw_sprite_general", {R(index), R(0), R(0), R(0), R(2), R(2), R(0), R(0), R(1), R(1), R(0), R(0), R(0),
                               R(0), R(0), R(1)});
  sprite->m_type = SPRITE_TYPE_SKELETON;
  Call("draw_sprite_pos", {R(index), R(0), R(0), R(0), R(4), R(0), R(4), R(4), R(0), R(4), R(1)});
  sprite->m_type = SPRITE_TYPE_BITMAP;
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"draw_sprite_part: not supported for vector sprites",
                                                     "draw_sprite_part_ext: not supported for vector sprites",
                                                     "draw_sprite_general: not supported for vector sprites",
                                                     "draw_sprite_pos: not supported for skeleton based sprites"}));
}

TEST_F(ImageBuiltins, TiledFormsNeedARoomAndBackgroundsAreSpritesInTheLayerMode) {
  ASSERT_EQ(Room_Current(), nullptr);
  Reset();
  Call("draw_sprite_tiled", {R(index + 1000), R(0), R(0), R(0)});
  Call("draw_background_tiled", {R(-5), R(0), R(0)});
  Call("draw_surface_tiled", {R(-5), R(0), R(0)});
  EXPECT_TRUE(errors.Take().empty());
  EXPECT_EQ(BatchFrame(), -1);

  // In the layer mode a background index names a sprite; frame 0 is drawn.
  GR_SetLayerMode(true);
  Reset();
  Call("draw_background", {R(index), R(4), R(4)});
  EXPECT_EQ(BatchFrame(), 0);
  Call("draw_background", {R(index + 1000), R(4), R(4)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Trying to draw non-existing background."});
  GR_SetLayerMode(false);
  Call("draw_background_ext", {R(-1), R(0), R(0), R(1), R(1), R(0), R(0), R(1)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Trying to draw non-existing background."});
}

// ---- cameras ----------------------------------------------------------------

double Cam(const char* name, std::vector<RValue> args = {}) {
  return InvokeReal(name, std::move(args), InitCameraFunctions);
}

std::vector<double> CamArray(const char* name, std::vector<RValue> args) {
  return Reals(Invoke(name, std::move(args), InitCameraFunctions));
}

// The GUI layer's size and maximised scaling, set by the display built-ins,
// are what the pointer's GUI coordinates follow, and the transform the GUI
// pass draws with takes those coordinates back to the pointer.
TEST_F(DrawingBuiltins, PointerGuiCoordinatesFollowTheGuiSize) {
  const MainWindowState savedWindow = Window_State();
  Window_State().clientWidth = 64;  // the recording back buffer's size
  Window_State().clientHeight = 48;
  IO_State().rawX[0] = 32;
  IO_State().rawY[0] = 24;
  auto gui = [](const char* name, std::vector<RValue> args = {}) {
    return InvokeReal(name, std::move(args), Display_RegisterGuiFunctions);
  };
  auto pointer = [](const char* name) { return InvokeReal(name, {RValue_Real(0)}, IO_RegisterDeviceFunctions); };
  struct Case {
    const char* what;
    std::vector<RValue> size, maximise;  // the arguments of the built-in called
    double x, y, width, height;          // the pointer on the GUI layer, the GUI size
  };
  const Case cases[] = {
      {"nothing set: the window", {R(-1), R(-1)}, {}, 32, 24, 64, 48},
      {"twice the window", {R(128), R(96)}, {}, 64, 48, 128, 96},
      {"half the window", {R(32), R(24)}, {}, 16, 12, 32, 24},
      {"maximised, default scales", {}, {R(1), R(1)}, 32, 24, 64, 48},
      {"maximised at 2 x 4", {}, {R(2), R(4)}, 16, 6, 64, 48},
      {"maximised with offsets", {}, {R(2), R(4), R(10), R(8)}, 11, 4, 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.maximise.empty())
      gui("display_set_gui_size", c.size);
    else
      gui("display_set_gui_maximise", c.maximise);
    EXPECT_EQ(pointer("device_mouse_x_to_gui"), c.x);
    EXPECT_EQ(pointer("device_mouse_y_to_gui"), c.y);
    EXPECT_EQ(gui("display_get_gui_width"), c.width);
    EXPECT_EQ(gui("display_get_gui_height"), c.height);
    // The GUI pass's view matrix puts the pointer's GUI point back on it.
    GUI_Begin();
    float view[16];
    Graphics_GetMatrix(kMatrixView, view);
    float gx = 0, gy = 0;
    Display_WindowToGui(20, 30, gx, gy);
    EXPECT_FLOAT_EQ(gx * view[0] + view[12] + 32, 20);
    EXPECT_FLOAT_EQ(gy * view[5] + view[13] + 24, 30);
  }
  // The spelling with z, and no arguments at all: scales 1, no offsets.
  gui("display_set_gui_maximize", {R(2), R(2)});
  EXPECT_EQ(pointer("device_mouse_x_to_gui"), 16);
  gui("display_set_gui_maximise");
  EXPECT_EQ(pointer("device_mouse_x_to_gui"), 32);
  // Set during the GUI pass, the size takes effect for the rest of the pass.
  DrawRoom_SetGUIPass(true);
  gui("display_set_gui_size", {R(16), R(12)});
  float view[16];
  Graphics_GetMatrix(kMatrixView, view);
  EXPECT_FLOAT_EQ(view[0], 4);
  DrawRoom_SetGUIPass(false);
  gui("display_set_gui_size", {R(-1), R(-1)});
  Window_State() = savedWindow;
}

TEST_F(DrawingBuiltins, CamerasThroughTheirBuiltins) {
  EXPECT_EQ(Cam("camera_create", {R(1)}), -1);
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"camera_create() - doesn't take any arguments"});
  EXPECT_EQ(Cam("camera_create_view", {R(0), R(0), R(320)}), -1);
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"camera_create_view() - must have at least 4 arguments"});

  const double id = Cam("camera_create_view", {R(0), R(0), R(320), R(240)});
  ASSERT_GE(id, 0);
  EXPECT_EQ(Cam("camera_get_view_angle", {R(id)}), 0);
  EXPECT_EQ(Cam("camera_get_view_target", {R(id)}), -1);
  EXPECT_EQ(Cam("camera_get_view_speed_x", {R(id)}), -1);
  EXPECT_EQ(Cam("camera_get_view_speed_y", {R(id)}), -1);
  EXPECT_EQ(Cam("camera_get_view_border_x", {R(id)}), 0);
  EXPECT_EQ(Cam("camera_get_view_width", {R(id)}), 320);
  // An orthographic 320 x 240 projection, y mirrored as the device gets it.
  std::vector<double> proj = CamArray("camera_get_proj_mat", {R(id)});
  ASSERT_EQ(proj.size(), 16u);
  EXPECT_NEAR(proj[0], 2.0 / 320, 1e-6);
  EXPECT_NEAR(proj[5], -2.0 / 240, 1e-6);
  EXPECT_EQ(proj[11], 0);

  // A moved view is rebuilt before its matrix is read.
  std::vector<double> before = CamArray("camera_get_view_mat", {R(id)});
  Cam("camera_set_view_pos", {R(id), R(100), R(50)});
  std::vector<double> after = CamArray("camera_get_view_mat", {R(id)});
  ASSERT_EQ(after.size(), 16u);
  EXPECT_NE(before, after);
  EXPECT_EQ(Cam("camera_get_view_x", {R(id)}), 100);

  // A new camera's projection is the identity; read back it is mirrored in y.
  const double plain = Cam("camera_create");
  std::vector<double> identity(16, 0);
  identity[0] = identity[10] = identity[15] = 1;
  identity[5] = -1;
  EXPECT_EQ(CamArray("camera_get_proj_mat", {R(plain)}), identity);

  // Matrix setters check their array.
  Cam("camera_set_view_mat", {R(plain), R(3)});
  RValue shortArray = RValue_Real(0);
  MakeRealArray(&shortArray, 2, 1.0, 2.0);
  Cam("camera_set_view_mat", {R(plain), shortArray});
  Cam("camera_set_proj_mat", {R(plain)});
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"camera_set_view_mat() - array invalid (has it been created "
                                                     "properly?)",
                                                     "camera_set_view_mat() - must be 16 entries in array",
                                                     "camera_set_proj_mat() - wrong number of arguments"}));

  // Script slots keep what they are given.
  Cam("camera_set_update_script", {R(plain), R(7)});
  EXPECT_EQ(Cam("camera_get_update_script", {R(plain)}), 7);

  const double defaultId = Cam("camera_get_default");
  EXPECT_EQ(Cam("camera_set_default", {R(9999)}), 0);
  EXPECT_EQ(Cam("camera_get_default"), defaultId);

  Cam("camera_destroy", {R(plain)});
  EXPECT_EQ(Cam("camera_get_view_x", {R(plain)}), -1);
  Cam("camera_destroy", {R(id)});
  EXPECT_TRUE(errors.Take().empty());
}

// Each camera setter reaches the field its getter reads; the speed and
// border setters leave the view as built, the others mark it for rebuilding;
// a wrong argument count is refused by name and sets nothing.
TEST_F(DrawingBuiltins, CameraFieldsRoundTripByName) {
  const double id = Cam("camera_create_view", {R(0), R(0), R(320), R(240)});
  ASSERT_GE(id, 0);
  struct Row {
    const char* setter;
    std::vector<double> values;
    std::vector<const char*> getters;
  };
  const Row rows[] = {
      {"camera_set_view_pos", {3, 4}, {"camera_get_view_x", "camera_get_view_y"}},
      {"camera_set_view_size", {64, 48}, {"camera_get_view_width", "camera_get_view_height"}},
      {"camera_set_view_speed", {5, 6}, {"camera_get_view_speed_x", "camera_get_view_speed_y"}},
      {"camera_set_view_border", {7, 8}, {"camera_get_view_border_x", "camera_get_view_border_y"}},
      {"camera_set_view_angle", {30}, {"camera_get_view_angle"}},
      {"camera_set_view_target", {9}, {"camera_get_view_target"}},
      {"camera_set_update_script", {11}, {"camera_get_update_script"}},
      {"camera_set_begin_script", {12}, {"camera_get_begin_script"}},
      {"camera_set_end_script", {13}, {"camera_get_end_script"}},
  };
  for (const Row& r : rows) {
    std::vector<RValue> args{R(id)};
    for (double v : r.values) args.push_back(R(v));
    EXPECT_EQ(Cam(r.setter, std::move(args)), -1) << r.setter;
    for (size_t i = 0; i < r.getters.size(); ++i)
      EXPECT_EQ(Cam(r.getters[i], {R(id)}), r.values[i]) << r.getters[i];
    // One argument short: the count message, nothing set.
    std::vector<RValue> shortArgs{R(id)};
    for (size_t i = 0; i + 1 < r.values.size(); ++i) shortArgs.push_back(R(-50));
    Cam(r.setter, std::move(shortArgs));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{std::string(r.setter) + "() - wrong number of arguments"});
    EXPECT_EQ(Cam(r.getters[0], {R(id)}), r.values[0]) << r.setter;
  }
  Cam("camera_get_view_border_y", {R(id), R(1)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"camera_get_view_border_y() - wrong number of arguments"});
  Cam("camera_destroy", {R(id)});
  EXPECT_EQ(Cam("camera_get_end_script", {R(id)}), -1);
  EXPECT_TRUE(errors.Take().empty());
}

// ---- the registration -------------------------------------------------------

TEST(GraphicRegistration, TheFamilyIsRegisteredInItsPublishedOrder) {
  const int32_t first = g_BuiltinFunctions.count;
  InitGraphicFunctions();
  const int32_t end = g_BuiltinFunctions.count;

  // The names of the family that are registered appear in the published
  // order; whatever else the family's modules add follows them.
  std::vector<std::string> registered;
  for (int32_t i = first; i < end; ++i) registered.push_back(g_BuiltinFunctions.entries[i].name);
  std::vector<std::string> expected;
  for (int32_t i = 0; i < GraphicFunctions_OrderCount(); ++i) {
    const std::string name = GraphicFunctions_OrderName(i);
    if (std::find(registered.begin(), registered.end(), name) != registered.end()) expected.push_back(name);
  }
  EXPECT_EQ(GraphicFunctions_OrderCount(), 324);
  ASSERT_GE(registered.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(registered.begin(), registered.begin() + long(expected.size())), expected);
  // Every built-in of the drawing, surface, texture, window and display
  // families is there (the skeleton ones come with their module).
  for (const char* name : {"display_get_width", "draw_enable_drawevent", "window_views_mouse_set", "screen_save",
                           "draw_getpixel", "merge_colour", "draw_vertex_texture_colour", "font_get_texture",
                           "texture_get_uvs", "draw_text_ext_transformed_colour", "draw_background_tiled_ext",
                           "shader_enable_corner_id", "surface_get_depth_disable", "draw_surface_tiled_ext",
                           "surface_copy_part", "draw_get_swf_aa_level", "tile_get_x", "tile_layer_depth", "draw_path", "draw_shape"})
    EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end()) << name;

  auto entry = [&](const char* name) -> const BuiltinFunctionEntry* {
    for (int32_t i = first; i < end; ++i)
      if (std::strcmp(g_BuiltinFunctions.entries[i].name, name) == 0) return &g_BuiltinFunctions.entries[i];
    return nullptr;
  };
  ASSERT_TRUE(entry("draw_set_color") && entry("draw_set_colour"));
  EXPECT_EQ(entry("draw_set_color")->handler, entry("draw_set_colour")->handler);
  struct Count {
    const char* name;
    int count;
  };
  for (const Count& c : {Count{"draw_roundrect_ext", 7}, Count{"draw_roundrect_color_ext", 9},
                         Count{"draw_shape", 12}, Count{"draw_shape_string", 11}, Count{"display_reset", 2}, Count{"draw_healthbar", 11},
                         Count{"draw_sprite_general", 16}, Count{"surface_copy_part", 8}}) {
    ASSERT_NE(entry(c.name), nullptr) << c.name;
    EXPECT_EQ(entry(c.name)->argCount, c.count) << c.name;
  }
}

TEST(GraphicRegistration, ReorderPlacesListedNamesFirstAndKeepsTheRest) {
  const int32_t first = g_BuiltinFunctions.count;
  auto h = [](RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {};
  for (const char* name : {"c", "x", "a", "b", "a"}) Code_Function_Add(name, h, 0);
  const char* order[] = {"a", "missing", "b", "c"};
  Code_Function_Reorder(first, order, 4);
  std::vector<std::string> names;
  for (int32_t i = first; i < g_BuiltinFunctions.count; ++i) names.push_back(g_BuiltinFunctions.entries[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a", "b", "c", "x"}));
  g_BuiltinFunctions.count = first;
}

}  // namespace
