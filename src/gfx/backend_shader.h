// The script half of the back end's shaders: a script shader's program made
// from its GLSL texts, the uniforms and samplers the compiled program
// reports, the uniform setters (CPU copies uploaded once before the next
// draw), and the input layouts of each pair of shader and vertex format.
// The built-in pairs' layouts for script-made formats come from the same
// input-layout code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/gpu.h"

struct Shader;
struct VertexFormat;

// A vertex input of a shader: what it means (a usage code of the vertex
// formats), which one of that usage (its semantic index) and its location.
struct ShaderInput {
  int32_t usage;
  int32_t semanticIndex;
  int32_t location;
};

// (vertex format id, layout or null) pairs and the last hit. A pair that
// could not be made is kept with no layout, so it is not tried again.
struct InputLayoutCache {
  struct Entry {
    int32_t format;
    GpuLayout* layout;
  };
  std::vector<Entry> entries;
  int32_t lastHit = -1;
};

// Type codes of a uniform: 1 bool, 2 int, 3 float, 5 float matrix, 6
// sampler.
enum : int32_t { kShaderTypeBool = 1, kShaderTypeInt = 2, kShaderTypeFloat = 3, kShaderTypeMatrix = 5, kShaderTypeSampler = 6 };

struct ShaderUniform {
  GpuUniformInfo device;
  int32_t offset;    // of its bytes in the shader's CPU copy
  int32_t size;      // bytes: columns x rows x 4 for every element
  int32_t typeCode;  // as above
  int32_t columns, rows, elements;  // elements 0: not an array; else as many as the driver keeps
  int32_t declared;                 // elements of the array as its text declares it (at least elements)
  bool dirty;
};

struct ShaderSampler {
  std::string name;
  int32_t stage;  // the texture stage it samples
};

struct BackEndShader {
  // The descriptions the device objects are made from (kept across device
  // loss): the prepared texts and the entry's attribute names.
  std::string vertexSource, pixelSource;
  std::vector<std::string> attributes;
  int32_t value = 0;
  GpuProgram* program = nullptr;
  std::vector<ShaderUniform> uniforms;
  std::vector<uint8_t> constants;  // the uniforms' CPU copies, zeroed at start
  bool constantsDirty = false;
  std::vector<ShaderSampler> samplers;
  std::vector<ShaderInput> inputs;
  InputLayoutCache layouts;
};

// Script shaders can be used on this back end.
bool Graphics_ShadersSupported();
// Makes a back-end shader from a vertex and a fragment text (GLSL) whose
// vertex inputs named in `attributes` take the locations of their places;
// its index, or -1 when the vertex stage could not be made, -2 when the
// fragment stage or the link failed (then *log holds the driver's text and
// nothing is added).
int Graphics_CreateShader(const char* vertexSource, const char* pixelSource, const char* const* attributes,
                          int attributeCount, int value, std::string* log);
BackEndShader* Graphics_GetBackEndShader(int index);
int Graphics_BackEndShaderCount();
// Frees every back-end shader (the shader table is loaded again).
void Graphics_FreeShaders();

// Makes the record's back-end shader from its texts and fills its back-end
// fields; false with the record's error text set when it cannot.
[[nodiscard]] bool Shader_Compile(Shader* shader);
// Raises the record's error text as a script error, in the report of a
// shader's compilation; nothing when it has none.
void Shader_ReportError(Shader* shader);

int Graphics_GetSamplerRegister(const Shader* shader, const char* name);
int Graphics_GetUniformIndex(const Shader* shader, const char* name);

// The uniform setters, on the applied script shader; false when the index
// is negative or past its uniforms, no script shader is applied or it has no
// back-end shader, or the data does not fit the uniform (said on the debug
// console).
[[nodiscard]] bool Graphics_SetUniformInts(int index, int count, const double values[4]);
[[nodiscard]] bool Graphics_SetUniformFloats(int index, int count, const double values[4]);
[[nodiscard]] bool Graphics_SetUniformFloatArray(int index, int count, const float* values);
[[nodiscard]] bool Graphics_SetUniformIntArray(int index, int count, const int32_t* values);
[[nodiscard]] bool Graphics_SetUniformMatrices(int index, int count, const float* matrices);
// Writes bytes of data into a uniform's CPU copy (see the .cpp for arrays);
// false (nothing written) as the setters above.
[[nodiscard]] bool Graphics_SetShaderUniform(BackEndShader* shader, int index, const void* data, int bytes);
// Uploads the dirty uniforms (before every draw with the shader).
void Graphics_ApplyShaderConstants(BackEndShader* shader);

GpuLayout* Graphics_GetShaderInputLayout(BackEndShader* shader, int format);
// The layout of a vertex format for a shader's inputs through the cache;
// null when the format supplies none of them or misses one (reported once).
GpuLayout* Graphics_GetInputLayout(int format, InputLayoutCache* cache, const ShaderInput* inputs, int inputCount);
// Destroys a cache's layouts and empties it.
void Graphics_ClearInputLayoutCache(InputLayoutCache* cache);

// A script-made format's input elements, built at vertex_format_end.
void Graphics_BuildInputElements(VertexFormat* format);
void Graphics_FreeInputElements(VertexFormat* format);
