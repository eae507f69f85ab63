// Script shaders as the draw path sees them.
#pragma once

struct Shader;
struct GpuProgram;
struct GpuLayout;

// The script shader applied with shader_set, or null while the built-in
// shaders draw.
Shader* Shader_GetCurrent();
// The shader's index in the back end's shader table, -1 when it has none.
int Shader_GetBackEndIndex(const Shader* shader);
// Readies back-end shader index for a draw in a vertex format: its program,
// its input layout for the format (null when none fits) and its uniforms.
// False when the index names no back-end shader.
bool Graphics_PrepareShaderDraw(int backEndIndex, int format, GpuProgram** program, GpuLayout** layout);

// Makes a script shader current again, or none (null), around the back
// end's own drawing.
void Shader_SetCurrent(Shader* shader);
// Hands the five device matrices (view, projection, world, world x view,
// world x view x projection) to the current script shader's matrix uniform.
void Graphics_SetShaderMatrices(const float matrices[5][16]);

// Script shaders' device objects: released on device loss, made again from
// their kept descriptions afterwards.
void Graphics_ReleaseShaderObjects();
void Graphics_RecreateShaderObjects();
