// Shaders.
#pragma once
#include <cstddef>
#include <cstdint>

// SHDR reader.
bool Shader_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Registers the shader built-ins.
void InitShaderFunctions();
// The first script shader with exactly that name, or -1.
int Shader_Find(const char* name);
// The name of a script shader, null when the index names none.
const char* Shader_GetName(int index);
// The number of script shader slots (indexes 0 to count - 1).
int32_t Shader_Count();
