// The shader table: the game's script shaders from the SHDR chunk, in entry
// order, and which one draws. The pending shader is the one last chosen
// (shader_set, shader_reset); the applied shader is the one the back end
// draws with (null: the built-in shaders). A shader that could not be made
// stays in the table with its error text; applying it raises the text.
#pragma once
#include <cstdint>

struct GpuProgram;
struct GpuLayout;

struct Shader {
  int32_t index;
  const char* name;  // in the game image
  int32_t kind;
  // Texts kept with the shader: GLSL ES vertex and fragment, GLSL vertex and
  // fragment, HLSL vertex and fragment (null when absent).
  const char* sources[6];
  // The two compiled-shader offsets; where only one is given, the text there
  // is the error of a shader that did not compile.
  const uint8_t* vertexBlob;
  const uint8_t* pixelBlob;
  const uint8_t* otherBlobs[4];
  const uint8_t* version2Blobs[2];
  uint32_t otherBlobSizes[4];
  char* errorText;     // null when usable; an allocator block
  uint8_t errorStage;  // 0 vertex, 1 fragment
  int32_t attributeCount;
  const char** attributes;  // allocator block of pointers into the image
  int32_t backEnd;          // back-end shader index, -1 when none
  int32_t baseTextureStage;
  // Uniform handles of the built-in uniforms, -1 when absent.
  int32_t matricesHandle, lightsDirectionHandle, lightsPosRangeHandle, lightsColourHandle, ambientColourHandle,
      lightingEnabledHandle;
};

bool Shader_Exists(int index);
// The shader of a slot, or null.
Shader* Shader_Get(int index);
// -1 means none; an index outside the table raises "Illegal shader handle".
void Shader_SetByIndex(int index);
// Chooses a shader (null: none) without applying it.
void Shader_SetPending(Shader* shader);
// Makes the pending shader the applied one and sends it the built-in
// uniforms; raises its error text when it has one.
void Shader_Apply();
// Whether the pending shader waits to be applied.
bool Shader_ChangePending();
// The applied script shader, or null while the built-in shaders draw.
Shader* Shader_GetCurrent();
// The pending shader's index, -1 when none.
int Shader_GetPendingIndex();
// The shader's index in the back end's shader table, -1 when it has none.
int Shader_GetBackEndIndex(const Shader* shader);
// Readies back-end shader index for a draw in a vertex format: its program,
// its input layout for the format (null when none fits) and its uniforms.
// False when the index names no back-end shader.
bool Graphics_PrepareShaderDraw(int backEndIndex, int format, GpuProgram** program, GpuLayout** layout);
// Sends the five device matrices (view, projection, world, world x view,
// world x view x projection) to the applied shader's matrix uniform.
void Graphics_SetShaderMatrices(const float matrices[5][16]);

// Script shaders' device objects: released on device loss, made again from
// their kept descriptions afterwards.
void Graphics_ReleaseShaderObjects();
void Graphics_RecreateShaderObjects();

// Raises a shader's error as the report of its compilation: the report's
// heading names the stage and the shader. The world fills it at start-up
// (it keeps the report's context); without it the text is raised plainly.
using ShaderErrorRaiser = void (*)(bool fragment, const char* shaderName, const char* text);
void Shader_InstallErrorRaiser(ShaderErrorRaiser raiser);

// Frees the table (shutdown, or before the chunk is read again).
void Shader_FreeAll();
