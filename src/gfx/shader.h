// Script shaders as the loader, the asset queries and the drawing passes
// reach them.
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;
class KXObjectBase;

// SHDR reader; a damaged chunk throws the load error.
void Shader_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Registers the shader built-ins.
void InitShaderFunctions();
// The first script shader with exactly that name, or -1.
int Shader_Find(const char* name);
// The name of a script shader, null when the index names none.
const char* Shader_GetName(int index);
// The number of script shader slots (indexes 0 to count - 1).
int32_t Shader_Count();
// shader_set and shader_reset, which layer drawing calls to set a layer's
// shader around its drawing.
void F_ShaderSet(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_ShaderReset(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
