#include "gfx/builtin_shaders.h"

#include <string>
#include <vector>

#include "base/console.h"
#include "gfx/backend_shader.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_format.h"
#include "host/gpu.h"

namespace {

// Constant blocks take the binding slots the back-end state fills: 0 the
// matrices, 1 the vertex material, 2 the lights, 3 the pixel material.
const char* const kBlocks[] = {"ModelViewProjectionConstantBuffer", "MaterialConstantBuffer",
                               "LightingConstantBuffer", "PixelMaterialConstantBuffer"};
const char* const kSamplers[] = {"simpleTexture"};

// Matrices arrive as rows for row vectors; read column-major they are the
// transposes, so M * v here is v x M.
const char* const kVertexHead = R"(#version 330 core
layout(std140) uniform ModelViewProjectionConstantBuffer {
  mat4 worldmat;
  mat4 worldviewmat;
  mat4 worldviewprojmat;
};
layout(std140) uniform MaterialConstantBuffer {
  int lightingenable;
  int fogenable;
  float fogstart;
  float rcpfogrange;
};
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TexCoord;
layout(location = 3) in vec3 in_Normal;
out vec4 v_Colour;
out vec2 v_TexCoord;
out float v_Fog;
float FogFactor(vec4 p) {
  if (fogenable == 0) return 0.0;
  return clamp(((worldviewmat * p).z - fogstart) * rcpfogrange, 0.0, 1.0);
}
)";

const char* const kVertexUntextured = R"(
void main() {
  vec4 p = vec4(in_Position, 1.0);
  gl_Position = worldviewprojmat * p;
  v_Colour = in_Colour;
  v_TexCoord = vec2(0.0);
  v_Fog = FogFactor(p);
}
)";

const char* const kVertexTextured = R"(
void main() {
  vec4 p = vec4(in_Position, 1.0);
  gl_Position = worldviewprojmat * p;
  v_Colour = in_Colour;
  v_TexCoord = in_TexCoord;
  v_Fog = FogFactor(p);
}
)";

// Lights: eight directional entries then eight point entries, each
// (x, y, z, range) and a colour; unused entries have colour 0.
const char* const kVertexLit = R"(
layout(std140) uniform LightingConstantBuffer {
  vec4 ambientcol;
  vec4 m_dirlights[16];
  vec4 m_pointlights[16];
};
void main() {
  vec4 p = vec4(in_Position, 1.0);
  gl_Position = worldviewprojmat * p;
  vec4 colour = in_Colour;
  if (lightingenable != 0) {
    vec3 n = normalize((worldmat * vec4(in_Normal, 0.0)).xyz);
    vec3 wp = (worldmat * p).xyz;
    vec3 light = ambientcol.rgb;
    for (int i = 0; i < 8; ++i) {
      vec3 d = m_dirlights[2 * i].xyz;
      if (dot(d, d) > 0.0) light += m_dirlights[2 * i + 1].rgb * max(dot(n, -normalize(d)), 0.0);
      vec4 pr = m_pointlights[2 * i];
      vec3 l = pr.xyz - wp;
      float dist = length(l);
      if (dist > 0.0 && dist < pr.w)
        light += m_pointlights[2 * i + 1].rgb * max(dot(n, l / dist), 0.0) * (1.0 - dist / pr.w);
    }
    colour.rgb *= clamp(light, 0.0, 1.0);
  }
  v_Colour = colour;
  v_TexCoord = in_TexCoord;
  v_Fog = FogFactor(p);
}
)";

const char* const kPixelHead = R"(#version 330 core
layout(std140) uniform PixelMaterialConstantBuffer {
  int fogenable;
  float fogcolr;
  float fogcolg;
  float fogcolb;
  int alphatestenable;
  float alpharef;
  float pad0;
  float pad1;
} pixel;
uniform sampler2D simpleTexture;
in vec4 v_Colour;
in vec2 v_TexCoord;
in float v_Fog;
out vec4 out_Colour;
vec4 Finish(vec4 c) {
  if (pixel.alphatestenable != 0 && c.a <= pixel.alpharef) discard;
  if (pixel.fogenable != 0) c.rgb = mix(c.rgb, vec3(pixel.fogcolr, pixel.fogcolg, pixel.fogcolb), v_Fog);
  return c;
}
)";

// The plain forms of the 2D pairs, drawn while fog and the alpha test are
// off: no fog factor, no discard. Software rasterisers run these
// markedly faster per pixel.
const char* const kVertexPlainUntextured = R"(
void main() {
  gl_Position = worldviewprojmat * vec4(in_Position, 1.0);
  v_Colour = in_Colour;
  v_TexCoord = vec2(0.0);
  v_Fog = 0.0;
}
)";

const char* const kVertexPlainTextured = R"(
void main() {
  gl_Position = worldviewprojmat * vec4(in_Position, 1.0);
  v_Colour = in_Colour;
  v_TexCoord = in_TexCoord;
  v_Fog = 0.0;
}
)";

const char* const kPixelPlainUntextured = R"(
void main() { out_Colour = v_Colour; }
)";

const char* const kPixelPlainTextured = R"(
void main() { out_Colour = v_Colour * texture(simpleTexture, v_TexCoord); }
)";

const char* const kPixelUntextured = R"(
void main() { out_Colour = Finish(v_Colour); }
)";

const char* const kPixelTextured = R"(
void main() { out_Colour = Finish(v_Colour * texture(simpleTexture, v_TexCoord)); }
)";

// The plain forms once more with their inputs interpolated linearly on
// screen, drawn while every vertex keeps w = 1: the result is the same as
// perspective-correct interpolation, and a software rasteriser saves a
// division and a multiplication per input for every pixel.
// With flatColour the colour is taken from one corner of each triangle,
// for draws whose triangles each have one colour: the same result again,
// without interpolating four inputs for every pixel.
std::string ScreenLinear(std::string source, bool vertex, bool flatColour) {
  const char* const names[] = {" vec4 v_Colour;", " vec2 v_TexCoord;", " float v_Fog;"};
  const std::string qualifier = vertex ? "out" : "in";
  for (const char* name : names) {
    const std::string declaration = qualifier + name;
    size_t at = source.find("\n" + declaration);
    const bool colour = name == names[0];
    if (at != std::string::npos) source.insert(at + 1, flatColour && colour ? "flat " : "noperspective ");
  }
  return source;
}

// The forms of a pair's program: the full one, and for the 2D pairs the
// plain one with its screen-linear and flat-colour variants.
enum BuiltinForm : int { kFormFull, kFormPlain, kFormScreenLinear, kFormFlatColour, kFormCount };

// Programs are compiled at their first draw, not with the device: a software
// rasteriser takes milliseconds for each, and most runs draw with a few.
struct BuiltinModule {
  GpuProgram* programs[kFormCount][kPairCount] = {};
  bool tried[kFormCount][kPairCount] = {};  // compiled, or found not to compile, since the device was made
  GpuLayout* fixed[3] = {};  // formats 16, 24, 36
  InputLayoutCache caches[kPairCount];
};

BuiltinModule g_builtin;

int FixedIndex(int format) { return format == 16 ? 0 : format == 24 ? 1 : format == 36 ? 2 : -1; }

// The inputs each pair's vertex shader reads: usage, semantic index and
// attribute location.
const std::vector<ShaderInput>& PairInputs(int pair) {
  static const ShaderInput position{1, 0, kGpuAttrPosition}, colour{2, 0, kGpuAttrColour},
      uv{4, 0, kGpuAttrTexCoord}, normal{3, 0, kGpuAttrNormal};
  static const std::vector<ShaderInput> k[kPairCount] = {
      {position, colour}, {position, colour, uv}, {position, normal, colour, uv}, {position, normal, colour, uv}};
  return k[pair];
}

// Compiles one form of a pair once; a failed full program is reported as
// the device's failure, a failed plain form leaves its full one to draw.
GpuProgram* BuiltinProgram(BuiltinForm form, int pair) {
  if (g_builtin.tried[form][pair]) return g_builtin.programs[form][pair];
  GpuDevice* gpu = Graphics_Device();
  if (!gpu) return nullptr;
  g_builtin.tried[form][pair] = true;
  const std::string head = kVertexHead, pixelHead = kPixelHead;
  std::string vertex, pixel;
  if (form == kFormFull) {
    vertex = head + (pair == kPairUntextured ? kVertexUntextured : pair == kPairLit ? kVertexLit : kVertexTextured);
    pixel = pixelHead + (pair == kPairUntextured ? kPixelUntextured : kPixelTextured);
  } else {
    vertex = head + (pair == kPairUntextured ? kVertexPlainUntextured : kVertexPlainTextured);
    pixel = pixelHead + (pair == kPairUntextured ? kPixelPlainUntextured : kPixelPlainTextured);
    if (form != kFormPlain) {
      const bool flat = form == kFormFlatColour;
      vertex = ScreenLinear(vertex, true, flat);
      pixel = ScreenLinear(pixel, false, flat);
    }
  }
  GpuProgramBindings bindings;
  bindings.blocks = kBlocks;
  bindings.blockCount = 4;
  bindings.samplers = kSamplers;
  bindings.samplerCount = 1;
  std::string log;
  GpuProgram* program = gpu->CreateProgram(vertex.c_str(), pixel.c_str(), bindings, &log);
  g_builtin.programs[form][pair] = program;
  if (!program && form == kFormFull) {
    ErrorConsole->Output("Built-in shader %d failed: %s\n", pair, log.c_str());
    Graphics_CheckHRESULT(kGpuFailed, "", __FILE__, __LINE__);
  }
  return program;
}

}  // namespace

void Graphics_CreateBuiltinShaders() {
  Graphics_FreeBatchAndBuiltinShaders();
  GpuDevice* gpu = Graphics_Device();
  if (!gpu) return;
  const GpuVertexElement f16[] = {{kGpuAttrPosition, kGpuFloat3, 0}, {kGpuAttrColour, kGpuUNorm4x8, 12}};
  const GpuVertexElement f24[] = {
      {kGpuAttrTexCoord, kGpuFloat2, 0}, {kGpuAttrColour, kGpuUNorm4x8, 8}, {kGpuAttrPosition, kGpuFloat3, 12}};
  const GpuVertexElement f36[] = {{kGpuAttrPosition, kGpuFloat3, 0},
                                  {kGpuAttrNormal, kGpuFloat3, 12},
                                  {kGpuAttrColour, kGpuUNorm4x8, 24},
                                  {kGpuAttrTexCoord, kGpuFloat2, 28}};
  g_builtin.fixed[0] = gpu->CreateLayout(f16, 2, 16);
  g_builtin.fixed[1] = gpu->CreateLayout(f24, 3, 24);
  g_builtin.fixed[2] = gpu->CreateLayout(f36, 4, 36);
  for (GpuLayout* l : g_builtin.fixed)
    if (!l) Graphics_CheckHRESULT(kGpuFailed, "GR_D3D_Device->CreateInputLayout", __FILE__, __LINE__);
}

void Graphics_FreeBatchAndBuiltinShaders() {
  Graphics_DestroyBatchRing();
  GpuDevice* gpu = Graphics_Device();
  for (GpuLayout*& l : g_builtin.fixed) {
    if (gpu) gpu->DestroyLayout(l);
    l = nullptr;
  }
  for (int form = 0; form < kFormCount; ++form) {
    for (int pair = 0; pair < kPairCount; ++pair) {
      GpuProgram*& p = g_builtin.programs[form][pair];
      if (gpu && p) gpu->DestroyProgram(p);
      p = nullptr;
      g_builtin.tried[form][pair] = false;
    }
  }
  for (InputLayoutCache& c : g_builtin.caches) Graphics_ClearInputLayoutCache(&c);
}

GpuProgram* Graphics_GetBuiltinProgram(int pair, bool colourPerTriangle) {
  if (pair < 0 || pair >= kPairCount) return nullptr;
  if (pair <= kPairTextured) {
    const DeviceStateValues& v = Graphics_GetStateBlock().values;
    if (!v.fogEnable && !v.alphaTestEnable) {
      // The form drawn is the only one compiled; one that does not compile
      // leaves the next plainer one to draw.
      if (Graphics_KeepsWAtOne()) {
        if (colourPerTriangle)
          if (GpuProgram* flat = BuiltinProgram(kFormFlatColour, pair)) return flat;
        if (GpuProgram* linear = BuiltinProgram(kFormScreenLinear, pair)) return linear;
      }
      if (GpuProgram* plain = BuiltinProgram(kFormPlain, pair)) return plain;
    }
  }
  return BuiltinProgram(kFormFull, pair);
}

GpuLayout* Graphics_GetFixedLayout(int format) {
  int i = FixedIndex(format);
  return i >= 0 ? g_builtin.fixed[i] : nullptr;
}

GpuLayout* Graphics_GetBuiltinLayout(int pair, const VertexFormat* format) {
  if (!format || pair < 0 || pair >= kPairCount) return nullptr;
  const std::vector<ShaderInput>& inputs = PairInputs(pair);
  return Graphics_GetInputLayout(format->id, &g_builtin.caches[pair], inputs.data(), int(inputs.size()));
}
