// Shaders.
#pragma once

// Registers the shader built-ins.
void InitShaderFunctions();
