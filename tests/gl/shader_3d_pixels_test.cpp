// Script shaders, vertex buffers and the 3D built-ins drawn through OpenGL
// with no display and read back: a shader that tints a sprite, one with a
// uniform array and a second sampler, arrays the driver keeps shorter than
// declared, an ES pair using names desktop GLSL reserves, vertex buffers of
// triangles in script-made formats, a lit model with the depth test on and
// off, culling on and off, and a shader whose text does not compile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/memory_manager.h"
#include "clip_control_fixture.h"
#include "gfx/device_texture.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics_states.h"
#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "gfx/light_table.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader.h"
#include "gfx/shader_chunk.h"
#include "gfx/shader_table.h"
#include "gfx/surface.h"
#include "gfx/texture_quads.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "support/builtin_invoke.h"

namespace {

// The legacy 3D names are registered outside the layer mode only.
void Register() {
  InitShaderFunctions();
  InitVertexFormatFunctions();
  InitVertexBufferFunctions();
  const bool layerMode = GR_IsLayerMode();
  GR_SetLayerMode(false);
  Init3DFunctions();
  GR_SetLayerMode(layerMode);
}
RValue R(double d) { return RValue_Real(d); }
double Call(const char* name, std::vector<RValue> args = {}) { return InvokeReal(name, std::move(args), Register); }

const char* const kVertex = kPassThroughVertexES;

std::vector<HandShader> Shaders() {
  const std::vector<std::string> attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
  return {
      {"shd_tint", kVertex,
       "precision mediump float;\nvarying vec2 v_uv;\nvarying vec4 v_colour;\n"
       "uniform sampler2D qv_BaseTexture;\nuniform vec4 u_tint;\n"
       "void main() { gl_FragColor = texture2D(qv_BaseTexture, v_uv) * v_colour * u_tint; }\n",
       "", "", attributes},
      {"shd_mask", kVertex,
       "precision mediump float;\nvarying vec2 v_uv;\nvarying vec4 v_colour;\n"
       "uniform sampler2D qv_BaseTexture;\nuniform sampler2D u_mask;\nuniform vec4 u_colours[3];\n"
       "void main() {\n"
       "  gl_FragColor = texture2D(qv_BaseTexture, v_uv) * texture2D(u_mask, v_uv) * u_colours[2] + u_colours[0];\n"
       "}\n",
       "", "", attributes},
      // Desktop GLSL, read instead of the ES pair: the custom float scales the
      // colour.
      {"shd_weight", "not compiled", "not compiled",
       "#version 330 core\nin vec3 in_Position;\nin vec4 in_Colour;\nin float in_TextureCoord;\nout vec4 v_colour;\n"
       "uniform mat4 qv_Matrices[5];\n"
       "void main() { gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0); v_colour = in_Colour * in_TextureCoord; }\n",
       "#version 330 core\nin vec4 v_colour;\nout vec4 colour;\nvoid main() { colour = v_colour; }\n",
       {"in_Position", "in_Colour", "in_TextureCoord"}},
      {"shd_broken", kVertex, "void main() { gl_FragColor = undeclared; }\n", "", "", attributes},
      // Arrays of eight of which the program reads two, so the driver keeps
      // two: declared after another name and behind a comment that declares
      // it otherwise, and in the desktop form with the length on the type, a
      // macro's.
      {"shd_trimmed", kVertex,
       "precision mediump float;\nvarying vec2 v_uv;\nvarying vec4 v_colour;\n"
       "// uniform float u_v[2];\nuniform lowp float u_pad, /* u_v[3] */ u_v[ 8 ];\n"
       "void main() { gl_FragColor = vec4(u_v[0], u_v[1], 0.0, 1.0); }\n",
       "", "", attributes},
      {"shd_trimmed_desktop", "not compiled", "not compiled",
       "#version 330 core\nin vec3 in_Position;\nuniform mat4 qv_Matrices[5];\n"
       "void main() { gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0); }\n",
       "#version 330 core\n#define LENGTH 8 // of the array\nuniform float[LENGTH] u_v;\nout vec4 colour;\n"
       "void main() { colour = vec4(u_v[0], u_v[1], 0.0, 1.0); }\n",
       {"in_Position"}},
      // Valid ES names that desktop GLSL keeps for itself.
      {"shd_es_names",
       "attribute vec3 in_Position;\nattribute vec2 in_TextureCoord;\nvarying vec2 smooth;\nuniform mat4 qv_Matrices[5];\n"
       "void main() { gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0); smooth = in_TextureCoord; }\n",
       "#version 100\n  #extension GL_OES_standard_derivatives : enable\nprecision mediump float;\nvarying vec2 smooth;\n"
       "uniform sampler2D texture;\nvoid main() { gl_FragColor = vec4(texture2D(texture, smooth).rgb, 1.0); }\n",
       "", "", attributes},
  };
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

// With and without clip control: without it every vertex shader, script
// shaders too, is wrapped to keep the conventions.
class ShaderPixels : public ClipControlPixels {
 protected:
  ShaderPixels() : ClipControlPixels(kWidth, kHeight) {}
  void SetUp() override {
    ClipControlPixels::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Light_Reset();
    const uint32_t length = LayShaderChunk(image, 16, Shaders());
    image.Install();
    Shader_Load(image.At(16), length, image.At(0));
    white = Texture(0xFFFFFFFF, 0xFFFFFFFF);
  }
  void TearDown() override {
    if (!Graphics_Device()) return;
    Call("shader_reset", {R(0)});
    Shader_FreeAll();
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
    g_RenderStateManager.Reset();
    GR_3D_SetMode(false);
    ClipControlPixels::TearDown();
  }
  // A 16 x 16 texture whose left half has one colour and right half another.
  int Texture(uint32_t left, uint32_t right) {
    std::vector<uint32_t> px(16 * 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) px[size_t(y * 16 + x)] = x < 8 ? left : right;
    return GR_Texture_Create(16, 16, px.data(), 16 * 16 * 4);
  }
  static constexpr int kWidth = 64, kHeight = 64;
  HandImageScope scope{false};
  HandImage image{16384};
  RaisedErrors errors;
  ConsoleCapture console;
  int white = -1;
};

#define EXPECT_PIXEL(x, y, colour) EXPECT_PRED3(Near, Pixel(x, y), uint32_t(colour), 4) << "pixel (" << (x) << ", " << (y) << ")"

TEST_P(ShaderPixels, AScriptShaderTintsASprite) {
  const int sprite = Texture(0xFFFFFFFF, 0xFF00FF00);
  Call("shader_set", {R(0)});
  Call("shader_set_uniform_f", {R(Call("shader_get_uniform", {R(0), Text("u_tint")})), R(1), R(0.5), R(0), R(1)});
  GR_Texture_DrawExt(sprite, 0, 0, 8, 8, 2, 2, 0, 0xFFFFFF, 1);
  EXPECT_PIXEL(12, 20, 0xFF0080FF);  // white tinted
  EXPECT_PIXEL(30, 20, 0xFF008000);  // green tinted
  EXPECT_PIXEL(50, 50, 0xFF000000);
  // Without the shader the sprite is drawn as it is.
  Call("shader_reset", {R(0)});
  GR_Texture_DrawExt(sprite, 0, 0, 8, 40, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_PIXEL(10, 44, 0xFFFFFFFF);
  EXPECT_TRUE(errors.Take().empty());
}

TEST_P(ShaderPixels, AUniformArrayAndASecondSampler) {
  const int mask = Texture(0xFFFFFFFF, 0xFF000000);
  Call("shader_set", {R(1)});
  const double colours = Call("shader_get_uniform", {R(1), Text("u_colours")});
  Call("shader_set_uniform_f_array", {R(colours), ArrayOf({0, 0, 0.25, 0, 9, 9, 9, 9, 0, 1, 0, 1})});
  const double stage = Call("shader_get_sampler_index", {R(1), Text("u_mask")});
  EXPECT_EQ(stage, 1);
  Call("texture_set_stage", {R(stage), R(mask)});
  GR_Texture_DrawExt(white, 0, 0, 0, 0, 4, 4, 0, 0xFFFFFF, 1);
  EXPECT_PIXEL(8, 30, 0xFF40FF00);   // mask white: the third colour plus the first
  EXPECT_PIXEL(56, 30, 0xFF400000);  // mask black: the first colour alone
  EXPECT_TRUE(errors.Take().empty());
}

TEST_P(ShaderPixels, VertexBuffersOfTrianglesInScriptMadeFormats) {
  // Position and colour: drawn by the built-in shaders.
  Call("vertex_format_begin");
  Call("vertex_format_add_position");
  Call("vertex_format_add_colour");
  const double plain = Call("vertex_format_end");
  const double vb = Call("vertex_create_buffer");
  Call("vertex_begin", {R(vb), R(plain)});
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {32, 0}, {0, 32}, {32, 0}, {32, 32}, {0, 32}}) {
    Call("vertex_position", {R(vb), R(x), R(y)});
    Call("vertex_colour", {R(vb), R(0x0000FF), R(1)});
  }
  Call("vertex_end", {R(vb)});
  Call("vertex_submit", {R(vb), R(kPrimTriangleList), R(-1)});
  EXPECT_PIXEL(10, 10, 0xFF0000FF);
  EXPECT_PIXEL(40, 10, 0xFF000000);

  // A third float read by a script shader as a weight on the colour; frozen.
  Call("vertex_format_begin");
  Call("vertex_format_add_position_3d");
  Call("vertex_format_add_colour");
  Call("vertex_format_add_custom", {R(1), R(4)});
  const double weighted = Call("vertex_format_end");
  const double wb = Call("vertex_create_buffer");
  Call("vertex_begin", {R(wb), R(weighted)});
  for (auto [x, y] : std::vector<std::pair<double, double>>{{32, 32}, {64, 32}, {32, 64}, {64, 32}, {64, 64}, {32, 64}}) {
    Call("vertex_position_3d", {R(wb), R(x), R(y), R(0)});
    Call("vertex_colour", {R(wb), R(0x00FF00), R(1)});
    Call("vertex_float1", {R(wb), R(0.5)});
  }
  Call("vertex_end", {R(wb)});
  Call("vertex_freeze", {R(wb)});
  Call("shader_set", {R(2)});
  Call("vertex_submit", {R(wb), R(kPrimTriangleList), R(-1)});
  Call("shader_reset", {R(0)});
  EXPECT_PIXEL(48, 48, 0xBF004000);  // half the green, blended at half alpha
  EXPECT_PIXEL(10, 48, 0xFF000000);
  EXPECT_TRUE(errors.Take().empty());
}

// A red block in front of a larger green one, lit from the camera, drawn
// into a surface (which has a depth buffer, as the application surface
// does): with the depth test the near block shows, without it the one
// drawn last.
TEST_P(ShaderPixels, ALitModelWithTheDepthTestOnAndOff) {
  const int surface = GR_Surface_Create(kWidth, kHeight, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
  Call("d3d_start");
  Call("d3d_set_projection_ext", {R(0), R(0), R(-10), R(0), R(0), R(0), R(0), R(-1), R(0), R(60), R(1), R(1), R(100)});
  Call("d3d_light_define_ambient", {R(0)});
  Call("d3d_light_define_direction", {R(0), R(0), R(0), R(1), R(0xFFFFFF)});
  Call("d3d_light_enable", {R(0), R(1)});
  Call("d3d_set_lighting", {R(1)});
  Call("d3d_set_culling", {R(1)});  // the back faces, which the light leaves dark, are not drawn
  const double near = Call("d3d_model_create"), far = Call("d3d_model_create");
  Call("d3d_model_block", {R(near), R(-1), R(-1), R(-1), R(1), R(1), R(1), R(1), R(1)});
  Call("d3d_model_block", {R(far), R(-4), R(-4), R(2), R(4), R(4), R(4), R(1), R(1)});
  auto frame = [&](bool depth) {
    Call("d3d_set_hidden", {R(depth ? 1 : 0)});
    Graphics_Clear(0xFF000000, 1.0f, 3);
    GR_Draw_SetColour(0x0000FF);
    Call("d3d_model_draw", {R(near), R(0), R(0), R(0), R(-1)});
    GR_Draw_SetColour(0x00FF00);
    Call("d3d_model_draw", {R(far), R(0), R(0), R(0), R(-1)});
  };
  auto pixel = [&](int x, int y) {
    Graphics_Flush();
    uint8_t* rgba =
        Graphics_ReadTexturePixels(GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(surface)), x, y, 1, 1);
    const uint32_t p = rgba ? uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 | uint32_t(rgba[3]) << 24 : 0;
    KX_FREE(rgba);
    return p;
  };
  frame(true);
  EXPECT_PRED3(Near, pixel(32, 32), 0xFF0000FFu, 4);
  EXPECT_PRED3(Near, pixel(18, 32), 0xFF00FF00u, 4);
  frame(false);
  EXPECT_PRED3(Near, pixel(32, 32), 0xFF00FF00u, 4);
  // With its light off and no ambient light the model is dark.
  Call("d3d_light_enable", {R(0), R(0)});
  frame(true);
  EXPECT_PRED3(Near, pixel(32, 32), 0xFF000000u, 4);
  Call("d3d_set_lighting", {R(0)});
  Call("d3d_set_culling", {R(0)});
  Call("d3d_model_destroy", {R(near)});
  Call("d3d_model_destroy", {R(far)});
  Call("d3d_end");
  GR_Surface_ResetTarget();
  EXPECT_TRUE(errors.Take().empty());
}

// A triangle wound counterclockwise on screen is a back face: culling
// takes it away.
TEST_P(ShaderPixels, CullingOnAndOff) {
  auto triangle = [] {
    auto* v = static_cast<VertexPosColour*>(Graphics_AllocVerts(kPrimTriangleList, nullptr, kFormatPosColour, 3));
    v[0] = {8, 8, 0, 0xFFFFFFFF};
    v[1] = {8, 56, 0, 0xFFFFFFFF};
    v[2] = {56, 8, 0, 0xFFFFFFFF};
  };
  Call("d3d_set_culling", {R(1)});
  triangle();
  EXPECT_PIXEL(16, 16, 0xFF000000);
  Call("d3d_set_culling", {R(0)});
  triangle();
  EXPECT_PIXEL(16, 16, 0xFFFFFFFF);
}

TEST_P(ShaderPixels, AShaderThatDoesNotCompileKeepsTheDriversText) {
  EXPECT_EQ(Call("shader_is_compiled", {R(3)}), 0);
  const std::string text = Shader_Get(3)->errorText;
  EXPECT_EQ(text.rfind("Pixel shader not compatible with this device\n", 0), 0u) << text;
  EXPECT_NE(text.find("undeclared"), std::string::npos) << text;
  Call("shader_set", {R(3)});
  const std::vector<std::string> raised = errors.Take();
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0], text);
  // Drawing goes on with the built-in shaders' stand-in.
  GR_Texture_DrawExt(white, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
  Graphics_Flush();
}

// The declared length bounds what a setter may hand an array, not the
// shorter length the driver reports; what the driver keeps is drawn.
TEST_P(ShaderPixels, AnArrayTheDriverTrimsTakesItsDeclaredLength) {
  for (int shader : {4, 5}) {
    SCOPED_TRACE(Shader_Get(shader)->name);
    Call("shader_set", {R(shader)});
    const double v = Call("shader_get_uniform", {R(shader), Text("u_v")});
    Call("shader_set_uniform_f_array", {R(v), ArrayOf({1, 0.5, 7, 7, 7, 7, 7, 7})});
    GR_Texture_DrawExt(white, 0, 0, 0, 0, 4, 4, 0, 0xFFFFFF, 1);
    EXPECT_PIXEL(30, 30, 0xFF0080FF);
    EXPECT_EQ(console.debug.text.find("too much"), std::string::npos) << console.debug.text;
    // Past the declared length: refused whole.
    Call("shader_set_uniform_f_array", {R(v), ArrayOf({0, 1, 7, 7, 7, 7, 7, 7, 7})});
    GR_Texture_DrawExt(white, 0, 0, 0, 0, 4, 4, 0, 0xFFFFFF, 1);
    EXPECT_PIXEL(30, 30, 0xFF0080FF);
    EXPECT_NE(console.debug.text.find("Trying to set too much data for shader uniform u_v..."), std::string::npos);
    console.debug.text.clear();
    Call("shader_reset", {R(0)});
  }
  EXPECT_TRUE(errors.Take().empty());
}

TEST_P(ShaderPixels, AnESPairIsCompiledAsES) {
  ASSERT_EQ(Call("shader_is_compiled", {R(6)}), 1) << (Shader_Get(6)->errorText ? Shader_Get(6)->errorText : "");
  const int halves = Texture(0xFF0000FF, 0xFFFF0000);
  Call("shader_set", {R(6)});
  const double stage = Call("shader_get_sampler_index", {R(6), Text("texture")});
  EXPECT_EQ(stage, 1);
  Call("texture_set_stage", {R(stage), R(halves)});
  GR_Texture_DrawExt(white, 0, 0, 0, 0, 4, 4, 0, 0xFFFFFF, 1);
  EXPECT_PIXEL(10, 30, 0xFF0000FF);
  EXPECT_PIXEL(54, 30, 0xFFFF0000);
  EXPECT_TRUE(errors.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(ClipControl, ShaderPixels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Emulated" : "Native"; });

}  // namespace
