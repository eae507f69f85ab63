// Script shaders over the recording device: the SHDR chunk read from bytes
// laid out by hand from its field list, the shader table and its
// built-ins, uniforms and samplers found by name, the uniform setters and
// their bounds, the built-in uniforms sent when a shader is applied, and
// the input layouts of shader and format pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/draw_test_support.h"
#include "base/game_data.h"
#include "gfx/backend_shader.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_states.h"
#include "gfx/light_table.h"
#include "gfx/shader.h"
#include "gfx/shader_table.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_format.h"
#include "gfx_test_support.h"
#include "support/builtin_invoke.h"

namespace {

void Register() {
  InitShaderFunctions();
  InitVertexFormatFunctions();
}
RValue R(double d) { return RValue_Real(d); }
double Call(const char* name, std::vector<RValue> args = {}) { return InvokeReal(name, std::move(args), Register); }

const char kVertexES[] =
    "attribute vec3 in_Position;\n"
    "attribute vec4 in_Colour;\n"
    "attribute vec2 in_TextureCoord;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_colour;\n"
    "uniform mat4 qv_Matrices[5];\n"
    "uniform vec2 u_pairs[3];\n"
    "void main() {\n"
    "  gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0);\n"
    "  v_uv = in_TextureCoord + u_pairs[0];\n"
    "  v_colour = in_Colour;\n"
    "}\n";
const char kFragmentES[] =
    "precision mediump float;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_colour;\n"
    "uniform sampler2D qv_BaseTexture;\n"
    "uniform sampler2D sampler__second;\n"
    "uniform float _tint;\n"
    "uniform vec4 u_quads[2];\n"
    "uniform vec4 qv_AmbientColour;\n"
    "void main() {\n"
    "  gl_FragColor = v_colour * texture2D(qv_BaseTexture, v_uv) * texture2D(sampler__second, v_uv) * _tint +\n"
    "                 u_quads[1] + qv_AmbientColour;\n"
    "}\n";
const char kVertexTwoInputs[] =
    "attribute vec3 in_Position;\nattribute vec4 in_Colour;\nvarying vec4 v_colour;\n"
    "void main() { gl_Position = vec4(in_Position, 1.0); v_colour = in_Colour; }\n";
const char kFragmentPlain[] =
    "precision mediump float;\nvarying vec4 v_colour;\nvoid main() { gl_FragColor = v_colour; }\n";

// An SHDR chunk at 16 with five entry offsets, the second 0:
//   100: "shd_tint", kind word 0x80000001 (version 2), the GLSL ES pair,
//        three attributes;
//   300: "shd_broken", only the vertex offset, naming its error text;
//   500: "shd_empty", no texts at all;
//   700: "shd_pair", the GLSL ES pair reading position and colour.
void LayShaders(HandImage& m) {
  m.U32(16, 5);
  m.U32(20, 100), m.U32(24, 0), m.U32(28, 300), m.U32(32, 500), m.U32(36, 700);
  m.Text(900, "shd_tint");
  m.Text(920, "in_Position");
  m.Text(940, "in_Colour");
  m.Text(960, "in_TextureCoord");
  m.Text(980, "shd_broken");
  m.Text(1000, "error X3000: syntax error");
  m.Text(1040, "shd_empty");
  m.Text(1060, "shd_pair");
  m.Text(1100, kVertexES);
  m.Text(1600, kFragmentES);
  m.Text(2200, kVertexTwoInputs);
  m.Text(2400, kFragmentPlain);
  // shd_tint: name, kind word, six texts, two compiled offsets, attributes,
  // version 2 with four (offset, size) pairs and two more offsets.
  m.U32(100, 900);
  m.U32(104, 0x80000001u);
  m.U32(108, 1100), m.U32(112, 1600);
  for (size_t k = 116; k < 132; k += 4) m.U32(k, 0);
  m.U32(132, 0), m.U32(136, 0);
  m.U32(140, 3);
  m.U32(144, 920), m.U32(148, 940), m.U32(152, 960);
  m.U32(156, 2);  // version
  m.U32(160, 1100), m.U32(164, 16);
  for (size_t k = 168; k < 192; k += 4) m.U32(k, 0);
  m.U32(192, 1600), m.U32(196, 0xDEAD), m.U32(200, 0), m.U32(204, 0xBEEF);
  // shd_broken
  m.U32(300, 980), m.U32(304, 1);
  m.U32(332, 1000), m.U32(336, 0), m.U32(340, 0);
  // shd_empty
  m.U32(500, 1040), m.U32(504, 1), m.U32(540, 0);
  // shd_pair
  m.U32(700, 1060), m.U32(704, 1);
  m.U32(708, 2200), m.U32(712, 2400);
  m.U32(740, 2), m.U32(744, 920), m.U32(748, 940);
  m.Install();
}

class Shaders : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    Register();
    Light_Reset();
    image.Text(0, "");
    LayShaders(image);
    Shader_Load(image.At(16), 40, image.At(0));
    recorder->calls.clear();
  }
  void TearDown() override {
    Shader_FreeAll();
    VertexFormat_FreeAll();
    RecordedGraphics::TearDown();
  }
  // One quad of format 24 through the batch, drawn.
  void DrawQuad() {
    auto* v = static_cast<VertexPosColourTex*>(Graphics_AllocVerts(kPrimTriangleList, nullptr, kFormatPosColourTex, 6));
    for (int i = 0; i < 6; ++i) v[i] = VertexPosColourTex{0, 0, 0xFFFFFFFF, float(i), 0, 0};
    Graphics_Flush();
  }
  // The bytes of the uniform writes at a location since the last clear.
  std::vector<std::vector<float>> Writes(int location) const {
    std::vector<std::vector<float>> out;
    for (const GpuCall& c : recorder->calls)
      if (c.kind == kGpuCallSetUniform && c.x == location) {
        std::vector<float> f(c.vertices.size() / 4);
        std::memcpy(f.data(), c.vertices.data(), f.size() * 4);
        out.push_back(f);
      }
    return out;
  }
  int Location(const char* name) const {
    const BackEndShader* b = Graphics_GetBackEndShader(Shader_Get(0)->backEnd);
    for (const ShaderUniform& u : b->uniforms)
      if (u.device.name == name) return u.device.location;
    return -1;
  }
  HandImageScope scope{false};
  HandImage image{3000};
  RaisedErrors errors;
  ConsoleCapture console;
};

TEST_F(Shaders, TheChunkGivesOneShaderPerEntryWithItsFields) {
  ASSERT_EQ(Shader_Count(), 4);
  EXPECT_EQ(Shader_Find("shd_broken"), 1);  // the zero offset took no index
  EXPECT_EQ(Shader_Find("SHD_TINT"), -1);
  const Shader* tint = Shader_Get(0);
  EXPECT_STREQ(tint->name, "shd_tint");
  EXPECT_EQ(tint->kind, 1);
  EXPECT_STREQ(tint->sources[0], kVertexES);
  EXPECT_EQ(tint->sources[2], nullptr);
  ASSERT_EQ(tint->attributeCount, 3);
  EXPECT_STREQ(tint->attributes[2], "in_TextureCoord");
  EXPECT_EQ(tint->otherBlobs[0], image.At(1100));
  EXPECT_EQ(tint->otherBlobSizes[0], 16u);
  EXPECT_EQ(tint->version2Blobs[0], image.At(1600));
  EXPECT_EQ(tint->version2Blobs[1], nullptr);
  EXPECT_GE(tint->backEnd, 0);
  EXPECT_EQ(tint->baseTextureStage, 0);
  EXPECT_GE(tint->matricesHandle, 0);
  EXPECT_GE(tint->ambientColourHandle, 0);
  EXPECT_EQ(tint->lightsColourHandle, -1);

  EXPECT_EQ(Call("shader_is_compiled", {R(0)}), 1);
  EXPECT_EQ(Call("shader_is_compiled", {R(1)}), 0);
  EXPECT_STREQ(Shader_Get(1)->errorText, "error X3000: syntax error");
  EXPECT_STREQ(Shader_Get(2)->errorText, "Invalid shader");
  EXPECT_NE(console.errors.text.find("Invalid shader (is it marked as incompatible type for this target?) \"shd_empty\":"),
            std::string::npos);
  RValue name = Invoke("shader_get_name", {R(3)}, Register);
  EXPECT_EQ(TextOf(name), "shd_pair");
  RValue_Free(&name);
  Call("shader_get_name", {R(4)});
  Call("shader_is_compiled", {R(-1)});
  Call("shader_set", {R(9)});
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"Illegal shader index 4", "Illegal shader handle",
                                                     "Illegal shader handle"}));
}

TEST_F(Shaders, DamagedEntriesAreRefusedWhole) {
  // An entry offset past the image, and an attribute count no image holds.
  image.U32(20, 2990);
  image.Install();
  EXPECT_THROW(Shader_Load(image.At(16), 40, image.At(0)), GameDataError);
  LayShaders(image);
  image.U32(140, 0x40000000u);
  image.Install();
  EXPECT_THROW(Shader_Load(image.At(16), 40, image.At(0)), GameDataError);
  // A count of entries the chunk cannot hold.
  LayShaders(image);
  EXPECT_THROW(Shader_Load(image.At(16), 8, image.At(0)), GameDataError);
  // An entry without a name: no shader could be found by it.
  LayShaders(image);
  image.U32(500, 0);
  image.Install();
  EXPECT_THROW(Shader_Load(image.At(16), 40, image.At(0)), GameDataError);
  EXPECT_EQ(Shader_Find("shd_unknown"), -1);
}

TEST_F(Shaders, UniformsAndSamplersAreFoundByNameOrPrefix) {
  EXPECT_EQ(Call("shader_get_uniform", {R(0), Text("tint")}), Graphics_GetUniformIndex(Shader_Get(0), "_tint"));
  EXPECT_GE(Call("shader_get_uniform", {R(0), Text("u_pairs")}), 0);
  EXPECT_EQ(Call("shader_get_uniform", {R(0), Text("missing")}), -1);
  EXPECT_EQ(Call("shader_get_sampler_index", {R(0), Text("qv_BaseTexture")}), 0);
  EXPECT_EQ(Call("shader_get_sampler_index", {R(0), Text("second")}), 1);
  EXPECT_EQ(Call("shader_get_sampler_index", {R(0), Text("third")}), -1);
  EXPECT_EQ(Call("shader_get_uniform", {R(1), Text("tint")}), -1);  // no back-end shader
  EXPECT_EQ(Call("shader_get_uniform", {R(7), Text("tint")}), -1);
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"Illegal shader handle"});
}

TEST_F(Shaders, ApplyingSendsTheBuiltinUniformsAndTheBaseStage) {
  Call("shader_set", {R(0)});
  EXPECT_EQ(Shader_GetCurrent(), Shader_Get(0));
  EXPECT_EQ(Call("shader_current"), 0);
  DrawQuad();
  const auto matrices = Writes(Location("qv_Matrices"));
  ASSERT_EQ(matrices.size(), 1u);
  ASSERT_EQ(matrices[0].size(), 80u);
  float world[16];
  Graphics_GetMatrix(kMatrixWorld, world);
  EXPECT_EQ(std::vector<float>(matrices[0].begin() + 32, matrices[0].begin() + 48), std::vector<float>(world, world + 16));
  const auto ambient = Writes(Location("qv_AmbientColour"));
  ASSERT_EQ(ambient.size(), 1u);
  EXPECT_EQ(ambient[0], (std::vector<float>{1, 1, 1, 1}));
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->program, Graphics_GetBackEndShader(Shader_Get(0)->backEnd)->program);

  // The same shader again does nothing; a new world matrix is sent again.
  recorder->calls.clear();
  Call("shader_set", {R(0)});
  EXPECT_EQ(recorder->calls.size(), 0u);
  const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  Graphics_SetMatrix(kMatrixWorld, moved);
  DrawQuad();
  ASSERT_EQ(Writes(Location("qv_Matrices")).size(), 1u);
  EXPECT_EQ(Writes(Location("qv_Matrices"))[0][44], 5.0f);

  Call("shader_reset", {R(0)});
  EXPECT_EQ(Shader_GetCurrent(), nullptr);
  EXPECT_EQ(Call("shader_current"), -1);
  EXPECT_EQ(Graphics_GetBaseTextureStage(), 0);
  // A shader that did not compile raises its text when applied.
  Call("shader_set", {R(1)});
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"error X3000: syntax error"});
  Call("shader_reset", {R(0)});
}

TEST_F(Shaders, UniformArraysTakeWholeElementsWithinTheirSize) {
  Call("shader_set", {R(0)});
  const double pairs = Call("shader_get_uniform", {R(0), Text("u_pairs")});
  DrawQuad();
  recorder->calls.clear();
  Call("shader_set_uniform_f_array", {R(pairs), ArrayOf({1, 2, 3, 4, 5, 6})});
  DrawQuad();
  EXPECT_EQ(Writes(Location("u_pairs")), (std::vector<std::vector<float>>{{1, 2, 3, 4, 5, 6}}));
  recorder->calls.clear();
  Call("shader_set_uniform_f_array", {R(pairs), ArrayOf({9})});
  Call("shader_set_uniform_f_array", {R(pairs), ArrayOf({1, 2, 3, 4, 5, 6, 7, 8})});
  DrawQuad();
  EXPECT_TRUE(Writes(Location("u_pairs")).empty());
  EXPECT_NE(console.debug.text.find("Trying to set too little data for shader uniform u_pairs..."), std::string::npos);
  EXPECT_NE(console.debug.text.find("Trying to set too much data for shader uniform u_pairs..."), std::string::npos);

  // A four-component array is copied as it comes, up to its size.
  recorder->calls.clear();
  Call("shader_set_uniform_f_array",
       {R(Call("shader_get_uniform", {R(0), Text("u_quads")})), ArrayOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})});
  DrawQuad();
  EXPECT_EQ(Writes(Location("u_quads")), (std::vector<std::vector<float>>{{1, 2, 3, 4, 5, 6, 7, 8}}));

  // One value, then three, each given count; handles past the uniforms or
  // negative are silent, however large.
  recorder->calls.clear();
  const double tint = Call("shader_get_uniform", {R(0), Text("tint")});
  Call("shader_set_uniform_f", {R(tint), R(0.25)});
  for (double handle : {-1.0, 4.0, 16385.0, 4e9}) Call("shader_set_uniform_f", {R(handle), R(1), R(2), R(3)});
  DrawQuad();
  EXPECT_EQ(Writes(Location("_tint")), (std::vector<std::vector<float>>{{0.25f}}));
  EXPECT_FALSE(Graphics_SetUniformFloats(16385, 1, std::vector<double>(4, 1.0).data()));

  Call("shader_set_uniform_matrix_array", {R(0), ArrayOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})});
  Call("shader_set_uniform_f_array", {R(pairs), R(3)});
  Call("shader_set_uniform_f_array", {R(pairs), ArrayOf({})});
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"Illegal array count", "Illegal argument type",
                                                     "Illegal array count"}));
  RValue matrices = RValue_Real(0);
  RValue_SetNewArray(&matrices);
  ASSERT_TRUE(matrices.pArray->Resize(40));
  recorder->calls.clear();
  Call("shader_set_uniform_matrix_array", {R(Call("shader_get_uniform", {R(0), Text("qv_Matrices")})), matrices});
  DrawQuad();
  const auto sent = Writes(Location("qv_Matrices"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 80u);  // the whole array goes up, two matrices of it new
  Call("shader_reset", {R(0)});
}

TEST_F(Shaders, InputLayoutsTakeTheInputsTheShaderReads) {
  // Format 24 for a shader reading position and colour: two elements.
  Call("shader_set", {R(3)});
  DrawQuad();
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  const std::vector<GpuVertexElement>* elements = recorder->LayoutElements(draws[0]->layout);
  ASSERT_NE(elements, nullptr);
  ASSERT_EQ(elements->size(), 2u);
  EXPECT_EQ((*elements)[0].location, 0);
  EXPECT_EQ((*elements)[0].offset, 12);
  EXPECT_EQ((*elements)[1].location, 1);
  EXPECT_EQ((*elements)[1].offset, 8);

  // A script-made format lacking the colour: the mismatch is reported once
  // and nothing is drawn with the pair.
  Call("vertex_format_begin");
  Call("vertex_format_add_position_3d");
  const int format = int(Call("vertex_format_end"));
  recorder->calls.clear();
  for (int i = 0; i < 2; ++i) {
    Graphics_AllocVerts(kPrimTriangleList, nullptr, format, 3);
    Graphics_Flush();
  }
  EXPECT_TRUE(recorder->Draws().empty());
  const std::string mismatch = "Could not generate input layout (is there a mismatch between your shader and vertex format?)";
  const size_t first = console.errors.text.find(mismatch);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(console.errors.text.find(mismatch, first + 1), std::string::npos);
  Call("shader_reset", {R(0)});
}

TEST_F(Shaders, TextureStagesAndTexelSizes) {
  const int id = GR_Texture_CreateEmpty(256, 64, false, false, 0);
  EXPECT_EQ(Call("texture_get_texel_width", {R(id)}), 0.00390625);
  EXPECT_EQ(Call("texture_get_texel_height", {R(id)}), 1.0 / 64);
  EXPECT_EQ(Call("texture_get_texel_width", {R(-1)}), 1);
  EXPECT_EQ(Call("texture_get_texel_width", {R(123456)}), 1);
  Call("texture_set_stage", {R(2), R(id)});
  EXPECT_EQ(Graphics_GetStageTexture(2), GR_Texture_GetDeviceTexture(id));
  // A small number naming no texture in use unbinds, as -1 does; an
  // unknown large one is never read as an entry.
  const int gone = GR_Texture_CreateEmpty(8, 8, false, false, 0);
  GR_Texture_Free(gone);
  Call("texture_set_stage", {R(2), R(gone)});
  EXPECT_EQ(Graphics_GetStageTexture(2), nullptr);
  Call("texture_set_stage", {R(2), R(id)});
  Call("texture_set_stage", {R(2), R(-1)});
  EXPECT_EQ(Graphics_GetStageTexture(2), nullptr);
  Call("texture_set_stage", {R(3), R(id)});
  Call("texture_set_stage", {R(3), R(99999999)});
  EXPECT_EQ(Graphics_GetStageTexture(3), GR_Texture_GetDeviceTexture(id));
  EXPECT_EQ(Call("shaders_are_supported"), 1);
  EXPECT_TRUE(errors.Take().empty());
}

}  // namespace
