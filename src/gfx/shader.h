// Shaders.
#pragma once
#include <cstddef>
#include <cstdint>

// SHDR reader.
bool Shader_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Registers the shader built-ins.
void InitShaderFunctions();
