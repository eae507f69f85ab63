#include "gfx/backend_shader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <strings.h>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "gfx/graphics_display.h"
#include "gfx/shader_table.h"
#include "gfx/vertex_format.h"
#include "value/script_error.h"

namespace {

// The back-end shader table: a shader's index is its place.
struct BackEndModule {
  std::vector<BackEndShader*> shaders;
  ShaderErrorRaiser raiser = nullptr;
};

BackEndModule g_backEnd;

// A GLSL ES text as the driver compiles it, in its own language: its
// #version line (a text without one is ES 1.00) and its #extension lines
// first, written plainly, so that they come before anything the device puts
// in front of the body; they stay behind as empty lines and "#line 1" keeps
// the author's line numbers.
std::string PrepareES(const char* text) {
  std::string version, extensions, body;
  for (const char* p = text; *p;) {
    const char* end = std::strchr(p, '\n');
    const size_t length = end ? size_t(end - p) : std::strlen(p);
    const std::string line(p, length);
    const size_t first = line.find_first_not_of(" \t");
    const bool directive = first != std::string::npos && line[first] == '#';
    const size_t word = directive ? line.find_first_not_of(" \t", first + 1) : std::string::npos;
    if (word != std::string::npos && line.compare(word, 7, "version") == 0 && version.empty()) {
      version.append("#").append(line, word).append("\n");
      body += "\n";
    } else if (word != std::string::npos && line.compare(word, 9, "extension") == 0) {
      extensions.append("#").append(line, word).append("\n");
      body += "\n";
    } else {
      body += line + "\n";
    }
    p += length;
    if (*p == '\n') ++p;
  }
  return (version.empty() ? std::string("#version 100\n") : version) + extensions + "#line 1\n" + body;
}

// The usage and semantic index a vertex input's name stands for: the name
// after an "in_" prefix, without trailing digits (which give the index),
// matched without regard to case; any other name counts as a texture
// coordinate.
ShaderInput InputOfName(const std::string& full, int location) {
  std::string name = full;
  if (name.size() > 3 && strncasecmp(name.c_str(), "in_", 3) == 0) name.erase(0, 3);
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const int index = digits < name.size() ? std::atoi(name.c_str() + digits) : 0;
  name.resize(digits);
  static const struct {
    const char* name;
    int usage;
  } kNames[] = {{"Position", 1},   {"Colour", 2},     {"Color", 2},    {"Normal", 3},        {"TextureCoord", 4},
                {"TexCoord", 4},   {"BlendWeight", 5}, {"BlendIndices", 6}, {"PSize", 7},    {"PointSize", 7},
                {"Tangent", 8},    {"Binormal", 9},   {"TessFactor", 10}, {"PositionT", 11}, {"Fog", 12}};
  int usage = kUsageTexCoord;
  for (const auto& k : kNames)
    if (strcasecmp(name.c_str(), k.name) == 0) usage = k.usage;
  return ShaderInput{usage, index, location};
}

// The tokens of a GLSL text without its comments and preprocessor lines:
// names, numbers and single punctuation marks. A name that a #define in
// force gives a plain integer (an array length's usual spelling) is that
// integer; other macros are left as they are.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::vector<std::pair<std::string, std::string>> integers;  // the #defines of integers in force
  auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  bool lineStart = true;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      i = text.find('\n', i);
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? end : end + 2;
    } else if (c == '#' && lineStart) {
      // A directive runs to the end of its line, backslash continuations too.
      const size_t start = i;
      while (i < text.size() && text[i] != '\n') i += text[i] == '\\' && i + 1 < text.size() ? 2 : 1;
      std::vector<std::string> words;  // "#define NAME 8" and "#undef NAME" are read
      for (size_t w = start + 1; w < i && words.size() < 4;) {
        size_t e = w;
        while (e < i && isName(text[e])) ++e;
        if (e == w) {
          if (text[w] == '/') break;  // a comment ends it
          if (text[w] != ' ' && text[w] != '\t') words.emplace_back(1, text[w]);
          ++w;
        } else {
          words.emplace_back(text, w, e - w);
          w = e;
        }
      }
      if (words.size() >= 2 && (words[0] == "define" || words[0] == "undef"))
        std::erase_if(integers, [&](const auto& d) { return d.first == words[1]; });
      if (words.size() == 3 && words[0] == "define" && std::isdigit(static_cast<unsigned char>(words[2][0])))
        integers.emplace_back(words[1], words[2]);
    } else if (c == '\n') {
      lineStart = true, ++i;
      continue;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    } else {
      size_t end = i + 1;
      if (isName(c) || c == '.')
        while (end < text.size() && (isName(text[end]) || text[end] == '.')) ++end;
      tokens.emplace_back(text, i, end - i);
      for (const auto& d : integers)
        if (d.first == tokens.back()) tokens.back() = d.second;
      i = end;
    }
    if (i == std::string::npos) break;
    lineStart = false;
  }
  return tokens;
}

// The element count of a uniform array as a text's tokens declare it, written
// either way GLSL allows ("uniform float v[8];" or "uniform float[8] v;");
// 0 when the text does not declare it with a plain integer (or a macro of
// one), or not at all.
int32_t DeclaredElements(const std::vector<std::string>& t, const std::string& name) {
  auto count = [&](size_t at) -> int32_t {  // "[" integer "]" at at
    if (at + 2 >= t.size() || t[at] != "[" || t[at + 2] != "]" || !std::isdigit(static_cast<unsigned char>(t[at + 1][0])))
      return 0;
    char* end = nullptr;
    const long long n = std::strtoll(t[at + 1].c_str(), &end, 0);
    return *end == '\0' && n > 0 && n <= (1 << 24) ? int32_t(n) : 0;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != "uniform") continue;
    size_t end = i;
    while (end < t.size() && t[end] != ";" && t[end] != "{") ++end;
    if (end == t.size() || t[end] == "{") {  // an interface block: its members are not set one by one
      i = end;
      continue;
    }
    for (size_t k = i + 1; k < end; ++k) {
      if (t[k] != name) continue;
      if (int32_t n = count(k + 1)) return n;
      if (k >= 3 && t[k - 1] == "]") return count(k - 3);
      return 0;
    }
    i = end;
  }
  return 0;
}

int32_t TypeCodeOf(const GpuUniformInfo& u) {
  switch (u.type) {
    case kGpuUniformBool: return kShaderTypeBool;
    case kGpuUniformInt: return kShaderTypeInt;
    case kGpuUniformSampler: return kShaderTypeSampler;
    default: return u.rows > 1 ? kShaderTypeMatrix : kShaderTypeFloat;
  }
}

bool IsBaseTexture(const std::string& name) { return name == "qv_BaseTexture"; }

// Reflects the program's uniforms, samplers and inputs into the record and
// gives each sampler its texture stage: the base texture stage 0, the others
// the next free ones (none past stage 7). Uniform values set before survive
// when the uniforms come back the same (device loss).
void Reflect(GpuDevice* gpu, BackEndShader* s) {
  std::vector<GpuUniformInfo> reported;
  std::vector<GpuInputInfo> inputs;
  gpu->ReflectProgram(s->program, &reported, &inputs);
  const size_t oldBytes = s->constants.size();
  s->uniforms.clear();
  s->samplers.clear();
  s->inputs.clear();
  std::vector<std::string> vertexTokens, pixelTokens;  // read at the first array
  int32_t offset = 0;
  for (const GpuUniformInfo& u : reported) {
    if (u.type == kGpuUniformSampler) continue;
    ShaderUniform su{};
    su.device = u;
    su.columns = u.columns, su.rows = u.rows, su.elements = u.arraySize;
    // The driver reports an array only as far as the program reads it; its
    // declared length still bounds what a setter may hand it.
    su.declared = u.arraySize;
    if (u.arraySize > 0) {
      if (vertexTokens.empty()) vertexTokens = Tokens(s->vertexSource), pixelTokens = Tokens(s->pixelSource);
      const int32_t declared = std::max(DeclaredElements(vertexTokens, u.name), DeclaredElements(pixelTokens, u.name));
      su.declared = std::max(su.declared, declared);
    }
    su.typeCode = TypeCodeOf(u);
    su.size = int32_t(u.columns) * u.rows * 4 * std::max(u.arraySize, 1);
    su.offset = offset;
    su.dirty = true;
    offset += su.size;
    s->uniforms.push_back(su);
  }
  if (size_t(offset) != oldBytes) s->constants.assign(size_t(offset), 0);
  s->constantsDirty = !s->uniforms.empty();
  int32_t nextStage = 1;
  for (int pass = 0; pass < 2; ++pass) {
    for (const GpuUniformInfo& u : reported) {
      if (u.type != kGpuUniformSampler || IsBaseTexture(u.name) != (pass == 0)) continue;
      const int32_t stage = pass == 0 ? 0 : nextStage++;
      if (stage > 7) continue;
      s->samplers.push_back(ShaderSampler{u.name, stage});
      gpu->SetUniform(s->program, u, 1, &stage);
    }
  }
  for (const GpuInputInfo& in : inputs) s->inputs.push_back(InputOfName(in.name, in.location));
}

GpuProgram* MakeProgram(GpuDevice* gpu, BackEndShader* s, std::string* log, GpuProgramStage* failed) {
  std::vector<const char*> names;
  for (const std::string& a : s->attributes) names.push_back(a.c_str());
  GpuProgramBindings bindings;
  bindings.attributes = names.data();
  bindings.attributeCount = int(names.size());
  bindings.failedStage = failed;
  return gpu->CreateProgram(s->vertexSource.c_str(), s->pixelSource.c_str(), bindings, log);
}

BackEndShader* AppliedBackEnd() {
  const Shader* shader = Shader_GetCurrent();
  return shader ? Graphics_GetBackEndShader(shader->backEnd) : nullptr;
}

// The fixed layouts' elements by usage, for matching shader inputs.
struct FixedElement {
  int32_t usage;
  GpuElementType type;
  uint16_t offset;
};
const std::vector<FixedElement>* FixedElements(int format) {
  static const std::vector<FixedElement> k16 = {{1, kGpuFloat3, 0}, {2, kGpuUNorm4x8, 12}};
  static const std::vector<FixedElement> k24 = {{4, kGpuFloat2, 0}, {2, kGpuUNorm4x8, 8}, {1, kGpuFloat3, 12}};
  static const std::vector<FixedElement> k36 = {
      {1, kGpuFloat3, 0}, {3, kGpuFloat3, 12}, {2, kGpuUNorm4x8, 24}, {4, kGpuFloat2, 28}};
  return format == 16 ? &k16 : format == 24 ? &k24 : format == 36 ? &k36 : nullptr;
}

GpuElementType ElementTypeOf(int type) {
  switch (type) {
    case 1: return kGpuFloat1;
    case 2: return kGpuFloat2;
    case 3: return kGpuFloat3;
    case 5: return kGpuUNorm4x8;
    case 6: return kGpuUInt4x8;
    default: return kGpuFloat4;
  }
}

}  // namespace

bool Graphics_ShadersSupported() { return true; }

int Graphics_CreateShader(const char* vertexSource, const char* pixelSource, const char* const* attributes,
                          int attributeCount, int value, std::string* log) {
  GpuDevice* gpu = Graphics_Device();
  if (!gpu) {
    if (log) *log = "no graphics device";
    return -1;
  }
  auto* s = new BackEndShader;
  s->vertexSource = vertexSource ? vertexSource : "";
  s->pixelSource = pixelSource ? pixelSource : "";
  for (int i = 0; i < attributeCount; ++i) s->attributes.emplace_back(attributes[i] ? attributes[i] : "");
  s->value = value;
  GpuProgramStage failed = kGpuStageNone;
  s->program = MakeProgram(gpu, s, log, &failed);
  if (!s->program) {
    delete s;
    return failed == kGpuStageVertex ? -1 : -2;
  }
  Reflect(gpu, s);
  g_backEnd.shaders.push_back(s);
  return int(g_backEnd.shaders.size()) - 1;
}

BackEndShader* Graphics_GetBackEndShader(int index) {
  return index >= 0 && size_t(index) < g_backEnd.shaders.size() ? g_backEnd.shaders[size_t(index)] : nullptr;
}

int Graphics_BackEndShaderCount() { return int(g_backEnd.shaders.size()); }

void Graphics_FreeShaders() {
  Graphics_ReleaseShaderObjects();
  for (BackEndShader* s : g_backEnd.shaders) delete s;
  g_backEnd.shaders.clear();
}

void Graphics_ReleaseShaderObjects() {
  GpuDevice* gpu = Graphics_Device();
  for (BackEndShader* s : g_backEnd.shaders) {
    Graphics_ClearInputLayoutCache(&s->layouts);
    if (gpu && s->program) gpu->DestroyProgram(s->program);
    s->program = nullptr;
    s->samplers.clear();
    s->inputs.clear();
  }
}

void Graphics_RecreateShaderObjects() {
  GpuDevice* gpu = Graphics_Device();
  if (!gpu) return;
  for (BackEndShader* s : g_backEnd.shaders) {
    if (s->program) continue;
    std::string log;
    s->program = MakeProgram(gpu, s, &log, nullptr);
    if (!s->program) continue;  // skipped: its draws fall back as for a shader without one
    Reflect(gpu, s);
    for (ShaderUniform& u : s->uniforms) u.dirty = true;
  }
}

bool Shader_Compile(Shader* shader) {
  shader->backEnd = -1;
  const bool vertexBlob = shader->vertexBlob != nullptr, pixelBlob = shader->pixelBlob != nullptr;
  // The tool's compiler left its error text where one of the two went.
  if (vertexBlob != pixelBlob) {
    const char* text = reinterpret_cast<const char*>(vertexBlob ? shader->vertexBlob : shader->pixelBlob);
    const size_t length = std::strlen(text);
    shader->errorText = static_cast<char*>(KX_ALLOC(length + 1));
    std::memcpy(shader->errorText, text, length + 1);
    shader->errorStage = vertexBlob ? 0 : 1;
    return false;
  }
  // The desktop pair as written, else the ES pair.
  std::string vertex, pixel;
  if (shader->sources[2] && shader->sources[3]) {
    vertex = shader->sources[2], pixel = shader->sources[3];
  } else if (shader->sources[0] && shader->sources[1]) {
    vertex = PrepareES(shader->sources[0]), pixel = PrepareES(shader->sources[1]);
  } else {
    return false;
  }
  std::string log;
  const int index =
      Graphics_CreateShader(vertex.c_str(), pixel.c_str(), shader->attributes, shader->attributeCount, 0, &log);
  if (index < 0) {
    const char* what = index == -1 ? "Vertex shader not compatible with this device" : "Pixel shader not compatible with this device";
    const size_t a = std::strlen(what), b = log.size();
    shader->errorText = static_cast<char*>(KX_ALLOC(a + 1 + b + 1));
    std::memcpy(shader->errorText, what, a);
    shader->errorText[a] = '\n';
    std::memcpy(shader->errorText + a + 1, log.c_str(), b + 1);
    shader->errorStage = index == -1 ? 0 : 1;
    return false;
  }
  shader->backEnd = index;
  shader->baseTextureStage = Graphics_GetSamplerRegister(shader, "qv_BaseTexture");
  shader->matricesHandle = Graphics_GetUniformIndex(shader, "qv_Matrices");
  shader->lightsDirectionHandle = Graphics_GetUniformIndex(shader, "qv_Lights_Direction");
  shader->lightsPosRangeHandle = Graphics_GetUniformIndex(shader, "qv_Lights_PosRange");
  shader->lightsColourHandle = Graphics_GetUniformIndex(shader, "qv_Lights_Colour");
  shader->ambientColourHandle = Graphics_GetUniformIndex(shader, "qv_AmbientColour");
  shader->lightingEnabledHandle = Graphics_GetUniformIndex(shader, "qv_LightingEnabled");
  return true;
}

void Shader_InstallErrorRaiser(ShaderErrorRaiser raiser) { g_backEnd.raiser = raiser; }

void Shader_ReportError(Shader* shader) {
  if (!shader || !shader->errorText) return;
  if (g_backEnd.raiser)
    g_backEnd.raiser(shader->errorStage == 1, shader->name, shader->errorText);
  else
    VM_Error("%s", shader->errorText);
}

int Graphics_GetSamplerRegister(const Shader* shader, const char* name) {
  const BackEndShader* s = shader ? Graphics_GetBackEndShader(shader->backEnd) : nullptr;
  if (!s || !name) return -1;
  for (const ShaderSampler& sampler : s->samplers) {
    const std::string& n = sampler.name;
    if (n == name || (n.size() > 9 && n.compare(0, 9, "sampler__") == 0 && n.compare(9, std::string::npos, name) == 0))
      return sampler.stage;
  }
  return -1;
}

int Graphics_GetUniformIndex(const Shader* shader, const char* name) {
  const BackEndShader* s = shader ? Graphics_GetBackEndShader(shader->backEnd) : nullptr;
  if (!s || !name) return -1;
  for (size_t i = 0; i < s->uniforms.size(); ++i) {
    const std::string& n = s->uniforms[i].device.name;
    if (n == name || (n.size() > 1 && n[0] == '_' && n.compare(1, std::string::npos, name) == 0)) return int(i);
  }
  return -1;
}

bool Graphics_SetShaderUniform(BackEndShader* shader, int index, const void* data, int bytes) {
  if (!shader || index < 0 || size_t(index) >= shader->uniforms.size() || !data || bytes < 0) return false;
  ShaderUniform& u = shader->uniforms[size_t(index)];
  // An array of scalars or short vectors takes whole elements only, and no
  // more of them than it is declared with; of those, the elements the
  // driver keeps are written.
  if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
    const int count = bytes / (u.columns * 4);
    if (count < 1) {
      DebugConsole->Output("Trying to set too little data for shader uniform %s...\n", u.device.name.c_str());
      return false;
    }
    if (count > u.declared) {
      DebugConsole->Output("Trying to set too much data for shader uniform %s...\n", u.device.name.c_str());
      return false;
    }
  }
  // Never past the uniform's own bytes.
  std::memcpy(shader->constants.data() + u.offset, data, size_t(std::min(bytes, u.size)));
  u.dirty = true;
  shader->constantsDirty = true;
  return true;
}

void Graphics_ApplyShaderConstants(BackEndShader* shader) {
  GpuDevice* gpu = Graphics_Device();
  if (!shader || !shader->constantsDirty || !gpu || !shader->program) return;
  for (ShaderUniform& u : shader->uniforms) {
    if (!u.dirty) continue;
    gpu->SetUniform(shader->program, u.device, std::max(u.elements, 1), shader->constants.data() + u.offset);
    u.dirty = false;
  }
  shader->constantsDirty = false;
}

bool Graphics_SetUniformInts(int index, int count, const double values[4]) {
  int32_t data[4] = {};
  count = std::clamp(count, 0, 4);
  for (int i = 0; i < count; ++i) data[i] = Saturate_ToInt32(values[i]);
  return Graphics_SetShaderUniform(AppliedBackEnd(), index, data, count * 4);
}

bool Graphics_SetUniformFloats(int index, int count, const double values[4]) {
  float data[4] = {};
  count = std::clamp(count, 0, 4);
  for (int i = 0; i < count; ++i) data[i] = float(values[i]);
  return Graphics_SetShaderUniform(AppliedBackEnd(), index, data, count * 4);
}

bool Graphics_SetUniformFloatArray(int index, int count, const float* values) {
  if (count < 0 || count > (1 << 24)) return false;
  return Graphics_SetShaderUniform(AppliedBackEnd(), index, values, count * 4);
}

bool Graphics_SetUniformIntArray(int index, int count, const int32_t* values) {
  if (count < 0 || count > (1 << 24)) return false;
  return Graphics_SetShaderUniform(AppliedBackEnd(), index, values, count * 4);
}

bool Graphics_SetUniformMatrices(int index, int count, const float* matrices) {
  if (count < 0 || count > (1 << 20)) return false;
  return Graphics_SetShaderUniform(AppliedBackEnd(), index, matrices, count * 64);
}

GpuLayout* Graphics_GetShaderInputLayout(BackEndShader* shader, int format) {
  if (!shader) return nullptr;
  return Graphics_GetInputLayout(format, &shader->layouts, shader->inputs.data(), int(shader->inputs.size()));
}

GpuLayout* Graphics_GetInputLayout(int format, InputLayoutCache* cache, const ShaderInput* inputs, int inputCount) {
  GpuDevice* gpu = Graphics_Device();
  if (!gpu || !cache) return nullptr;
  if (cache->lastHit >= 0 && cache->entries[size_t(cache->lastHit)].format == format)
    return cache->entries[size_t(cache->lastHit)].layout;
  for (size_t i = 0; i < cache->entries.size(); ++i)
    if (cache->entries[i].format == format) {
      cache->lastHit = int32_t(i);
      return cache->entries[i].layout;
    }
  // One element per input the format supplies; an input it lacks makes the
  // pair unusable, as the shader would read nothing there.
  GpuVertexElement elements[16];
  int count = 0, missing = 0, stride = 0;
  const VertexFormat* custom = (format & kVertexFormatCustomBit) ? VertexFormat_Find(format) : nullptr;
  const std::vector<FixedElement>* fixed = custom ? nullptr : FixedElements(format);
  if (custom || fixed) {
    stride = custom ? custom->byteSize : format;
    for (int i = 0; i < inputCount && count < 16; ++i) {
      const ShaderInput& in = inputs[i];
      bool found = false;
      if (custom) {
        for (int32_t e = 0; e < custom->elementCount && !found; ++e) {
          const VertexInputElement& d = custom->inputs[e];
          if (d.usage == in.usage && d.semanticIndex == in.semanticIndex) {
            elements[count++] = GpuVertexElement{uint8_t(in.location), ElementTypeOf(d.type), uint16_t(d.offset)};
            found = true;
          }
        }
      } else {
        for (const FixedElement& f : *fixed)
          if (!found && f.usage == in.usage) {
            elements[count++] = GpuVertexElement{uint8_t(in.location), f.type, f.offset};
            found = true;
          }
      }
      if (!found) ++missing;
    }
  }
  GpuLayout* layout = nullptr;
  if (count > 0) {
    if (!missing) layout = gpu->CreateLayout(elements, count, stride);
    if (!layout)
      ErrorConsole->Output(
          "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
  }
  cache->entries.push_back(InputLayoutCache::Entry{format, layout});
  cache->lastHit = int32_t(cache->entries.size()) - 1;
  return layout;
}

void Graphics_ClearInputLayoutCache(InputLayoutCache* cache) {
  GpuDevice* gpu = Graphics_Device();
  for (InputLayoutCache::Entry& e : cache->entries)
    if (gpu && e.layout) gpu->DestroyLayout(e.layout);
  cache->entries.clear();
  cache->lastHit = -1;
}

void Graphics_BuildInputElements(VertexFormat* format) {
  Graphics_FreeInputElements(format);
  if (format->elementCount <= 0) return;
  format->inputs =
      static_cast<VertexInputElement*>(KX_ALLOC(sizeof(VertexInputElement) * size_t(format->elementCount)));
  if (!format->inputs) return;
  for (int32_t i = 0; i < format->elementCount; ++i) {
    const VertexFormatElement& e = format->elements[i];
    int32_t index = 0;
    for (int32_t j = 0; j < i; ++j)
      if (format->elements[j].usage == e.usage && e.usage >= 1 && e.usage <= 14) ++index;
    format->inputs[i] = VertexInputElement{e.usage, index, e.type, e.offset};
  }
}

void Graphics_FreeInputElements(VertexFormat* format) {
  if (!format) return;
  KX_FREE(format->inputs);
  format->inputs = nullptr;
}
